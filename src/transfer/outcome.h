// What a transfer tells: how far it has come while it runs, and what became
// of each file when it is done. The summary, the log records, the command
// line and the window read these directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/content_hash.h"

namespace ff {

// How far one transfer has come.
struct TransferProgress {
  std::size_t filesDone = 0;
  std::size_t filesTotal = 0;
  // bytesTotal counts the regular files among the sources as they were when
  // the transfer began.
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  // The source being worked on, or what the transfer waits for (another
  // import into the same archive).
  std::string_view current;
  // True once every file was started: the last copies are being checked,
  // all copies made durable and the sources of a move removed. A cancel is
  // ignored then.
  bool finishing = false;
};

// Progress and cancel of a running transfer; a dialog in the window, a bar
// on a terminal, a script in tests.
class FileOperationProgress {
 public:
  virtual ~FileOperationProgress() = default;
  // Called on the thread running the transfer at the start of every file
  // and after every few MiB of a large one, so keep it cheap. Answer false
  // to cancel: the file in progress is given up without a trace and the
  // rest is not started.
  virtual bool Report(const TransferProgress& status) = 0;
};

// Why a file did not arrive, or did not stay. Each fault has one text
// (FaultText) and one errno value that stands for it in an outcome's code
// (FaultCode), so that a log or a caller that knows only errno values still
// reads a meaningful code.
enum class TransferFault {
  kNone,
  kSystem,         // a system call failed: code holds its errno value
  kCancelled,      // the user cancelled before the file was done
  kSourceChanged,  // the source changed while it was copied
  kCopyDiffers,    // the copy read back from its disk differs from the source
  kSourceDiffers,  // the source read a second time differs from its copy
  kLinkSource,     // the source is a symbolic link
  kCopyChanged,    // the copy changed after its check, before its source went
  kNameRefused,    // the target file system refuses a name
  kNoSpace,        // not started: the archive is full
  kSourceGone,     // not started: the card was removed
  kShotSplit,      // not kept: another file of its shot did not arrive
};

// The errno value that stands for fault in an outcome's code; 0 for kNone
// and kSystem (whose code is the system's own).
int FaultCode(TransferFault fault);

// The reason of a fault in words: for kSystem the system's text for code;
// detail is the name refused (kNameRefused) or the file of the shot that did
// not arrive (kShotSplit).
std::string FaultText(TransferFault fault, int code = 0, std::string_view detail = {});

// Where a file's failure happened.
enum class FileOpSide {
  kNone,           // no failure, or a cancel
  kSource,         // opening or reading the source
  kTarget,         // making the target folder or writing, checking or naming the copy in it
  kSourceRemoval,  // taking the source away (a move, a delete)
};

// What became of one further copy of a file (a backup).
struct CopyOutcome {
  std::string planned;  // the path the job asked for
  // Where the verified, durable copy stands (the planned path or its free
  // name, or the identical file there already); empty when it did not
  // arrive or was taken back.
  std::string target;
  TransferFault fault = TransferFault::kNone;
  int code = 0;
  std::string reason;  // FaultText of fault and code
  bool alreadyThere = false;

  bool Arrived() const { return !target.empty() && fault == TransferFault::kNone; }
};

// What became of one file.
struct FileOutcome {
  std::string source;
  // The path the request asked for; empty for a delete.
  std::string planned;
  // Where the complete file now stands: planned, a free name beside it
  // ("name (2).ext") when that was taken, or the identical file that was
  // there already; for a delete to the trash the path in the trash. Empty
  // when the file did not arrive. It can be set while code is not 0: a move
  // whose copy arrived but whose source could not be removed.
  std::string target;
  // What went wrong; kNone for a success.
  TransferFault fault = TransferFault::kNone;
  // 0, or an errno value: the system's for kSystem, FaultCode's for the
  // other faults (kShotSplit takes the code of the file that failed).
  int code = 0;
  // FaultText of fault and code.
  std::string reason;
  // What went wrong in plain words, the side and the reason, without the
  // source's name (FailureText); empty for a success.
  std::string error;
  FileOpSide side = FileOpSide::kNone;
  // The target (or one of its free names) held the same content already:
  // nothing was copied, and target names that file.
  bool alreadyThere = false;
  // The content at target was compared with the source's and found equal
  // (read back from its disk after a copy).
  bool verified = false;
  // The source was read a second time from its disk, its cached pages
  // dropped, and gave the same hash as its copy.
  bool readTwice = false;
  // A move whose file arrived and verified but whose source could not be
  // removed; error tells why.
  bool sourceKept = false;
  // Left as it was because the user cancelled (fault kCancelled, or
  // kShotSplit when the cancel left another file of its shot).
  bool cancelled = false;
  // The source is gone: moved, or removed once its copy was safe.
  bool sourceRemoved = false;
  // The content's hash, as the verified copy computed it; hashed tells
  // whether there is one (a copy made by this run).
  ContentDigest digest;
  bool hashed = false;
  // One per copy the job asked for, in its order. A copy that failed fails
  // the file (side kTarget, its reason in error) while target may still
  // hold the verified copy in the archive: see InArchive.
  std::vector<CopyOutcome> copies;

  bool Succeeded() const { return fault == TransferFault::kNone; }
  bool Renamed() const { return !target.empty() && target != planned && !alreadyThere; }
  // The one rule for a file that arrived: its content stands at target,
  // verified and durable; only the removal of a moved file's source may
  // have failed. What the summary counts, the history notes and a format
  // may erase.
  // With copies: only when every copy arrived too.
  bool Arrived() const {
    if (!InArchive()) return false;
    for (const CopyOutcome& copy : copies)
      if (!copy.Arrived()) return false;
    return code == 0 || (sourceKept && side == FileOpSide::kSourceRemoval);
  }
  // Its content stands at target, verified and durable, whatever became of
  // its copies: what the history notes as held by the archive, so that a
  // later run fills in only the copies that failed.
  bool InArchive() const { return !target.empty() && verified && !cancelled; }
};

// A failure told in words: the side it happened on and the reason, for
// example "cannot write to the target folder /pics/2008: No space left on
// device", "arrived as /pics/a.jpg, but its backup /bak/a.jpg failed: No
// space left on device", or "arrived as /pics/a.jpg, but the source could
// not be removed: Permission denied". Empty for a success. The source itself is not named:
// the caller puts it in front.
std::string FailureText(const FileOutcome& outcome);

}  // namespace ff

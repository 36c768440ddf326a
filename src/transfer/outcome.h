// What a transfer tells: how far it has come while it runs, and what became
// of each file when it is done. The summary, the log records, the command
// line and the window read these directly.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Where a file's failure happened.
enum class FileOpSide {
  kNone,           // no failure, or a cancel
  kSource,         // opening or reading the source
  kTarget,         // making the target folder or writing, checking or naming the copy in it
  kSourceRemoval,  // taking the source away (a move, a delete)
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
  // 0 or an errno value (ECANCELED for a file a cancel left).
  int code = 0;
  // The system's text for code (or the transfer's own for the failures the
  // system has no text for).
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
  // A move whose file arrived and verified but whose source could not be
  // removed; error tells why.
  bool sourceKept = false;
  // Left as it was because the user cancelled.
  bool cancelled = false;
  // The source is gone: moved, or removed once its copy was safe.
  bool sourceRemoved = false;
  // The content's hash, as the verified copy computed it; hashed tells
  // whether there is one (a copy made by this run).
  ContentDigest digest;
  bool hashed = false;

  bool Succeeded() const { return code == 0; }
  bool Renamed() const { return !target.empty() && target != planned && !alreadyThere; }
  // The one rule for a file that arrived: its content stands at target,
  // verified and durable; only the removal of a moved file's source may
  // have failed. What the summary counts, the history notes and a format
  // may erase.
  bool Arrived() const {
    return !target.empty() && verified && !cancelled &&
           (code == 0 || (sourceKept && side == FileOpSide::kSourceRemoval));
  }
};

// A failure told in words: the side it happened on and the reason, for
// example "cannot write to the target folder /pics/2008: No space left on
// device", or "arrived as /pics/a.jpg, but the source could not be removed:
// Permission denied". Empty for a success. The source itself is not named:
// the caller puts it in front.
std::string FailureText(const FileOutcome& outcome);

// The failures the system has no message of its own for, with the errno
// value that stands for each in the code.
inline constexpr int kSourceChangedError = EBUSY;
inline constexpr char kSourceChangedText[] = "the source changed while it was copied";
inline constexpr int kCopyDiffersError = EIO;
inline constexpr char kCopyDiffersText[] =
    "the copy read back from the disk differs from the source; it was removed";
inline constexpr int kSourceDiffersError = EIO;
inline constexpr char kSourceDiffersText[] =
    "the source read a second time from its disk differs from its copy; the copy was removed";
inline constexpr int kLinkSourceError = ELOOP;
inline constexpr char kLinkSourceText[] = "it is a symbolic link; only the file itself is imported";
inline constexpr int kCopyChangedError = EBUSY;
inline constexpr char kCopyChangedText[] = "its copy in the archive changed after it was checked";

}  // namespace ff

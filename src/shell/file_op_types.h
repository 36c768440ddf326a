// The vocabulary of a file operation: what to do, how, the request as the
// shell function takes it, progress with cancel, and the result per file.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ff {

enum class TStFileOp { fopCopy, fopDelete, fopMove, fopRename };

// Each option's value is the request flag it adds.
enum class TStFileOpOption : std::uint32_t {
  foAllowUndo = 0x40,
  foFilesOnly = 0x80,
  foNoConfirmation = 0x10,
  foNoConfirmMkDir = 0x200,
  foNoErrorUI = 0x400,
  foRenameCollision = 0x8,
  foSilent = 0x4,
  foSimpleProgress = 0x100,
};

class TStFileOpOptionsSet {
 public:
  constexpr TStFileOpOptionsSet() = default;
  constexpr TStFileOpOptionsSet(std::initializer_list<TStFileOpOption> options) {
    for (TStFileOpOption option : options) Include(option);
  }
  constexpr bool Contains(TStFileOpOption option) const {
    return (bits_ & static_cast<std::uint32_t>(option)) != 0;
  }
  constexpr void Include(TStFileOpOption option) { bits_ |= static_cast<std::uint32_t>(option); }
  constexpr void Exclude(TStFileOpOption option) { bits_ &= ~static_cast<std::uint32_t>(option); }
  // The request flags of all options in the set.
  constexpr std::uint32_t Flags() const { return bits_; }
  friend constexpr bool operator==(TStFileOpOptionsSet, TStFileOpOptionsSet) = default;

 private:
  std::uint32_t bits_ = 0;
};

// Request function codes.
inline constexpr unsigned kFoMove = 1;
inline constexpr unsigned kFoCopy = 2;
inline constexpr unsigned kFoDelete = 3;
inline constexpr unsigned kFoRename = 4;
// Request flag: the target list holds one full target path per source.
inline constexpr std::uint32_t kFofMultiDestFiles = 0x1;

// One request as it is carried out: the function, the flags, and the source
// and target lists. In mapping mode targets[i] is the full target path of
// sources[i]; otherwise targets holds Destination alone (nothing for a
// delete).
struct FileOpRequest {
  unsigned function = 0;
  std::uint32_t flags = 0;
  bool mapped = false;
  std::vector<std::string> sources;
  std::vector<std::string> targets;
};

// The path list form: every path followed by a NUL character and the whole
// list by one more.
std::string PathListBuffer(const std::vector<std::string>& paths);

struct FileOperationStatus {
  std::size_t filesDone = 0;
  std::size_t filesTotal = 0;
  // bytesTotal counts the regular files among the sources as they were when
  // the operation began.
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  // The source being worked on, or what the operation waits for (another
  // import into the same archive).
  std::string_view current;
  // True once every file was started: the last copies are being checked,
  // all copies made durable and the sources of a move across volumes
  // removed. A cancel is ignored then.
  bool finishing = false;
};

// Progress and cancel of a running operation; a dialog in the window, a bar
// on a terminal, a script in tests.
class FileOperationProgress {
 public:
  virtual ~FileOperationProgress() = default;
  // Called on the thread running Execute at the start of every file and
  // after every few MiB of a large one, so keep it cheap. Answer false to
  // cancel: the file in progress is given up without a trace and the rest
  // is not started.
  virtual bool Report(const FileOperationStatus& status) = 0;
};

// Where a file's failure happened.
enum class FileOpSide {
  kNone,           // no failure, or a cancel
  kSource,         // opening or reading the source
  kTarget,         // making the target folder or writing, checking or naming the copy in it
  kSourceRemoval,  // taking the source away (a move, a delete)
};

// What became of one source of the request.
struct FileOpResult {
  std::string source;
  // The path the request asked for; empty for a delete.
  std::string target;
  // Where the complete file now stands: target, or a free name beside it
  // ("name (2).ext") when target was taken; for a delete to the trash the
  // path in the trash. Empty when the file did not arrive. It can be set
  // while error is not 0: a move whose copy arrived but whose source could
  // not be removed.
  std::string finalPath;
  // 0, an errno value, or kErrorCancelled for a file the operation did not
  // reach or gave up because of a cancel.
  int error = 0;
  // The system's text for error (or the engine's own for the failures the
  // system has no text for).
  std::string errorText;
  FileOpSide side = FileOpSide::kNone;
  // The target (or one of its free names) held the same content already:
  // nothing was copied, and finalPath names that file.
  bool alreadyThere = false;
  // The content at finalPath was compared with the source's and found equal
  // (read back from the disk after a copy).
  bool verified = false;
  // A move whose file arrived and verified but whose source could not be
  // removed; error tells why.
  bool sourceKept = false;

  bool Succeeded() const { return error == 0; }
  bool Renamed() const { return !finalPath.empty() && finalPath != target && !alreadyThere; }
};

// A failure told in words: the side it happened on and the reason, for
// example "cannot write to the target folder /pics/2008: No space left on
// device", or "arrived as /pics/a.jpg, but the source could not be removed:
// Permission denied". Empty for a success. The source itself is not named:
// the caller puts it in front.
std::string FailureText(const FileOpResult& result);

// The failures the system has no message of its own for, with the errno
// value that stands for each in ErrorCode.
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

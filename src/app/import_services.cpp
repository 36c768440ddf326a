#include "app/import_services.h"

namespace ff {
namespace {

class ProgressRelay : public FileOperationProgress {
 public:
  explicit ProgressRelay(const TransferProgressFn& progress) : progress_(progress) {}
  bool Report(const TransferProgress& status) override { return progress_(status); }

 private:
  const TransferProgressFn& progress_;
};

}  // namespace

TransferResult ShellTransfer::Transfer(const ImportList& list, bool move, const std::string& root,
                                       const TransferProgressFn& progress) {
  return Transfer(list, move, false, root, progress);
}

TransferResult ShellTransfer::Transfer(const ImportList& list, bool move, bool secondRead,
                                       const std::string& root,
                                       const TransferProgressFn& progress) {
  operation_.SetSecondRead(secondRead);
  operation_.SetLockFolder(root);
  operation_.SetOperation(move ? TStFileOp::fopMove : TStFileOp::fopCopy);
  operation_.SetOptions({TStFileOpOption::foAllowUndo, TStFileOpOption::foFilesOnly,
                         TStFileOpOption::foNoConfirmMkDir, TStFileOpOption::foRenameCollision});
  operation_.SetDestination(root);
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(list.size());
  for (const ImportEntry& entry : list) pairs.emplace_back(entry.source, entry.target);
  if (pairs.empty())
    operation_.SetSourceFiles({});  // refused: "No source files specified"
  else
    operation_.SetSourcePairs(std::move(pairs));

  ProgressRelay relay(progress);
  operation_.SetProgress(progress ? &relay : nullptr);
  operation_.Execute();
  operation_.SetProgress(nullptr);
  operation_.SetLockFolder({});

  TransferResult result;
  result.cancelled = operation_.Aborted();
  result.items = operation_.Results();
  return result;
}

std::string ShellDrives::DriveOf(const std::string& path) {
  return VolumeMountPoint(path, mounts_);
}

std::string ShellDrives::DriveTypeName(const std::string& drive) {
  return ff::DriveTypeName(drive, mounts_);
}

std::string ShellDrives::FormatVolumeOf(const std::string& drive, std::string& why) {
  formatDrive_.SetDrive(drive);
  const std::optional<FormatVolume> volume = formatDrive_.Check(why);
  if (!volume) return {};
  return volume->device + ", " + volume->fsType +
         (volume->label.empty() ? "" : ", \"" + volume->label + "\"");
}

bool ShellDrives::Format(const std::string& drive, std::string& why) {
  formatDrive_.SetDrive(drive);
  formatDrive_.SetOptions(TStFormatOptionsSet{TStFormatOptions::fmtFull});
  return formatDrive_.FormatAsked(why);
}

}  // namespace ff

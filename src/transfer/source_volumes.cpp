/*
 * Records before a run which device each source folder resolves to and the mount point that holds
 * it, then answers whether a failed source's volume has since vanished. Note fills folders_ once;
 * Gone may then run on several threads, reading folders_ without a lock and guarding only gone_.
 */
#include "transfer/source_volumes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/mounts.h"
#include "transfer/target_folders.h"

namespace ff {
namespace {

std::string FolderOf(const std::string& path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  return folder;
}

// Looks folder up through the links in its path, its own included.
Status Resolve(Disk& disk, const std::string& folder, struct stat& st) {
  // The added "/." follows a link at the folder itself and fails where the path is no longer a
  // folder.
  return disk.Stat(AT_FDCWD, folder + "/.", st);
}

}  // namespace

void SourceVolumes::Note(const std::vector<TransferJob>& jobs) {
  MountTable mounts;
  bool read = false;
  for (const TransferJob& job : jobs) {
    const auto [entry, fresh] = folders_.try_emplace(FolderOf(job.source));
    if (!fresh) continue;
    struct stat st {};
    if (!Resolve(disk_, entry->first, st).ok()) {
      folders_.erase(entry);  // not there now: nothing can go
      continue;
    }
    // The mount table is read once, and only if some folder resolves.
    if (!read) {
      mounts = MountTable::Read();
      read = true;
    }
    const MountEntry* mount = mounts.VolumeOf(entry->first);
    const bool own = mount && mount->mountPoint != "/";
    // A folder on the root file system is named by itself rather than by "/".
    entry->second = {st.st_dev, own ? mount->mountPoint : entry->first};
  }
}

bool SourceVolumes::MayBeGone(int error) {
  return error == EIO || error == ENODEV || error == ENXIO || error == ENOENT ||
         error == ENOTCONN || error == ESHUTDOWN || error == ESTALE || error == ENOTDIR;
}

bool SourceVolumes::Gone(const std::string& source) {
  const std::string folder = FolderOf(source);
  const auto noted = folders_.find(folder);
  if (noted == folders_.end()) return false;
  {
    const std::lock_guard lock(mutex_);
    // A folder once found gone stays gone, even if it resolves again later.
    if (gone_.contains(folder)) return true;
  }
  struct stat st {};
  // The stat runs outside the lock; a failed lookup and a different device both count as gone.
  if (Resolve(disk_, folder, st).ok() && st.st_dev == noted->second.dev) return false;
  const std::lock_guard lock(mutex_);
  gone_.insert(folder);
  return true;
}

std::string SourceVolumes::GoneText(const std::string& source) const {
  if (std::string told = disk_.GoneText(FolderOf(source)); !told.empty()) return told;
  const auto noted = folders_.find(FolderOf(source));
  return "the card " + (noted == folders_.end() ? FolderOf(source) : noted->second.name) +
         " was removed";
}

}  // namespace ff

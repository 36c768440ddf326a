/*
 * Lets only one import at a time into an archive root, by an flock on the root folder, and cleans
 * up after imports that died. Take locks the root and then deletes stale temporary files in every
 * folder named in the root's list file. Note appends folders to that list, and Done removes it
 * when a run ends normally.
 */
#include "transfer/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/temp_files.h"

namespace ff {
namespace {

// In a locked archive root: the folders that held hidden temporary files.
constexpr char kUnfinishedList[] = ".fotoferry-unfinished";

}  // namespace

int RemoveLeftovers(Disk& disk, int dirFd, std::string_view tempPrefix) {
  std::vector<std::string> names;
  if (!disk.ReadFolder(dirFd, names).ok()) return 0;
  int removed = 0;
  for (const std::string& name : names) {
    // Only regular files with a stale temporary name are unlinked. An entry that fails to stat or
    // unlink is skipped and not counted.
    if (!IsStaleTempName(name, tempPrefix)) continue;
    struct stat st {};
    if (disk.Stat(dirFd, name, st).ok() && S_ISREG(st.st_mode) && disk.UnlinkAt(dirFd, name).ok())
      ++removed;
  }
  return removed;
}

ArchiveLock::~ArchiveLock() {
  if (fd_ >= 0) disk_.Close(fd_);
}

bool ArchiveLock::Take(const std::string& root, std::string_view tempPrefix,
                       const std::function<bool(const std::string&)>& waiting) {
  // A second Take while the lock is already held does nothing.
  if (root.empty() || fd_ >= 0) return true;
  // A root that cannot be opened fails each file on its own.
  if (!disk_.Open(AT_FDCWD, root, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd_).ok()) return true;
  const std::string waitingFor = "Waiting for another import into " + root + " to finish";
  for (;;) {
    const Status locked = disk_.LockFile(fd_);
    if (locked.ok()) break;
    // EWOULDBLOCK means another process holds the lock and EINTR an interrupted call; both retry
    // every 100 ms.
    if (locked.error() != EWOULDBLOCK && locked.error() != EINTR)
      return true;  // a file system without locks
    // On giving up, the root stays open until the destructor closes it.
    if (waiting && !waiting(waitingFor)) return false;
    usleep(100'000);
  }
  RemoveUnfinished(tempPrefix);
  return true;
}

void ArchiveLock::RemoveUnfinished(std::string_view tempPrefix) {
  int list = -1;
  if (!disk_.Open(fd_, kUnfinishedList, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0, list).ok()) return;
  std::string text;
  {
    const DiskFd closer(disk_, list);
    char buffer[4096];
    for (std::size_t n = 0; disk_.Read(list, buffer, sizeof buffer, n).ok() && n > 0;)
      text.append(buffer, n);
  }
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    int folder = -1;
    // Each line names one folder. An empty line, or a folder that is gone or is a symlink, fails
    // to open and is skipped.
    if (disk_
            .Open(AT_FDCWD, text.substr(start, end - start),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW, 0, folder)
            .ok()) {
      const DiskFd closer(disk_, folder);
      RemoveLeftovers(disk_, folder, tempPrefix);
    }
    start = end + 1;
  }
  // Every run into this root holds the lock: nothing listed is in use now.
  disk_.UnlinkAt(fd_, kUnfinishedList);
}

void ArchiveLock::Note(const std::string& folder) {
  // Each folder is listed once per run, and nothing is listed unless Take opened a root.
  if (fd_ < 0 || !noted_.insert(folder).second) return;
  int list = -1;
  if (!disk_
           .Open(fd_, kUnfinishedList, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600,
                 list)
           .ok())
    return;
  const DiskFd closer(disk_, list);
  disk_.Write(list, (folder + "\n").data(), folder.size() + 1);
}

void ArchiveLock::Done() {
  if (fd_ >= 0 && !noted_.empty()) disk_.UnlinkAt(fd_, kUnfinishedList);
}

}  // namespace ff

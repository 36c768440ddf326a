/*
 * Checks whether a mounted card holds files that an import did not bring over. FilesLeftBehind
 * records each brought-over file by its device and inode. Walk then recurses from the drive's
 * folder descriptor and reports every non-folder entry missing from that set, plus every entry it
 * cannot stat or open.
 */
#include "import/card_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "platform/paths.h"

namespace ff {
namespace {

using FileId = std::pair<dev_t, ino_t>;

class Walk {
 public:
  Walk(const std::set<FileId>& known, std::size_t keep, LeftBehind& out)
      : known_(known), keep_(keep), out_(out) {}

  void Folder(int dirFd, const std::string& path, dev_t dev) {
    // fdopendir takes ownership of the descriptor, and closedir closes it later. Only on failure
    // is it closed by hand.
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
      close(dirFd);
      Lost(path);
      return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    // Sorting the names gives a stable name order to the paths kept in first.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string child = JoinPath(path, name);
      struct stat st {};
      if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Lost(child);
        continue;
      }
      if (!S_ISDIR(st.st_mode)) {
        if (!known_.count({st.st_dev, st.st_ino})) Lost(child);
        continue;
      }
      // A folder on another device is a mount below the card, so it is not entered.
      if (st.st_dev != dev) continue;  // another volume, not formatted with this one
      const int fd =
          openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        Lost(child);
        continue;
      }
      Folder(fd, child, dev);
    }
    closedir(dir);
  }

  void Lost(const std::string& path) {
    // Every loss is counted, but only the first keep paths are stored.
    if (out_.first.size() < keep_) out_.first.push_back(path);
    ++out_.count;
  }

 private:
  const std::set<FileId>& known_;
  std::size_t keep_;
  LeftBehind& out_;
};

}  // namespace

LeftBehind FilesLeftBehind(const std::string& drive, const std::vector<std::string>& broughtOver,
                           std::size_t keep) {
  std::set<FileId> known;
  for (const std::string& path : broughtOver) {
    struct stat st {};
    // A brought-over path that cannot be stat'ed adds nothing to known, so its file on the card
    // counts as lost.
    if (lstat(path.c_str(), &st) == 0) known.insert({st.st_dev, st.st_ino});
  }
  LeftBehind result;
  Walk walk(known, keep, result);
  const int fd = open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  // A drive that cannot be opened counts as one lost entry under its own path.
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    walk.Lost(drive);
    return result;
  }
  walk.Folder(fd, drive, st.st_dev);
  return result;
}

}  // namespace ff

#include "transfer/target_folders.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

#include "transfer/archive_lock.h"

namespace ff {
namespace {

// The characters FAT and exFAT refuse in names; they become "." as ":" does
// when the names are made.
constexpr char kRefusedCharacters[] = "\"*<>?|\\";

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Whether the file system holding fd is FAT or exFAT (also through FUSE on
// a block device), which refuse kRefusedCharacters.
bool RefusesCharacters(Disk& disk, int fd) {
  constexpr long kMsdos = 0x4d44, kExfat = 0x2011BAB0, kFuse = 0x65735546;
  FileSystemInfo fs;
  struct stat st {};
  if (!disk.StatFs(fd, fs).ok() || !disk.Stat(fd, {}, st).ok()) return false;
  return fs.type == kMsdos || fs.type == kExfat || (fs.type == kFuse && major(st.st_dev) != 0);
}

std::string WithoutRefused(std::string text) {
  for (char& c : text)
    if (c != '\0' && std::strchr(kRefusedCharacters, c)) c = '.';
  return text;
}

Failure Failed(const Status& status) { return Failure::Of(status, FileOpSide::kTarget); }

}  // namespace

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  // Built as new strings and swapped in: GCC 12 takes the assignment of a
  // literal for a copy that may overlap and refuses it when optimising.
  const size_t slash = path.rfind('/');
  std::string folderPart(slash == std::string::npos ? std::string_view(".")
                         : slash == 0               ? std::string_view("/")
                                                    : std::string_view(path).substr(0, slash));
  std::string namePart(slash == std::string::npos ? std::string_view(path)
                                                  : std::string_view(path).substr(slash + 1));
  folder.swap(folderPart);
  name.swap(namePart);
}

TargetFolders::~TargetFolders() {
  for (auto& [path, folder] : folders_) disk_.Close(folder.fd);
}

Failure TargetFolders::Open(const std::string& target, TargetFolder*& folder, std::string& name) {
  std::string path;
  SplitPath(target, path, name);
  if (name.empty() || name == "." || name == "..") return Failed(Status(EINVAL));
  if (auto found = folders_.find(path); found != folders_.end()) {
    folder = &found->second;
    if (folder->refusesCharacters) name = WithoutRefused(std::move(name));
    return {};
  }
  int fd = -1;
  const Status opened = disk_.Open(AT_FDCWD, path, kFolderFlags, 0, fd);
  std::string made = path;
  if (opened.error() == ENOENT) {
    // The folders to make take names their file system accepts.
    size_t existing = path.size();
    struct stat st {};
    while (existing != std::string::npos && existing > 0 &&
           !disk_.Stat(AT_FDCWD, path.substr(0, existing), st).ok())
      existing = path.rfind('/', existing - 1);
    if (existing != std::string::npos && existing > 0) {
      int parent = -1;
      if (disk_.Open(AT_FDCWD, path.substr(0, existing), kFolderFlags, 0, parent).ok()) {
        const DiskFd closer(disk_, parent);
        if (RefusesCharacters(disk_, parent))
          made = path.substr(0, existing) + WithoutRefused(path.substr(existing));
      }
    }
    if (const Status madeStatus = disk_.MakeFolders(made); !madeStatus.ok()) {
      // A folder that cannot be made below one that stands has a name its
      // file system refuses (some say EINVAL, others ENOENT).
      const int error = madeStatus.error();
      if (error != EINVAL && error != ENOENT) return Failed(madeStatus);
      size_t end = existing == std::string::npos ? 0 : existing + 1;
      for (;;) {
        end = made.find('/', end + 1);
        if (end == std::string::npos || !disk_.Stat(AT_FDCWD, made.substr(0, end), st).ok()) break;
      }
      const size_t start = made.rfind('/', end == std::string::npos ? end : end - 1);
      return Failure(TransferFault::kNameRefused, FileOpSide::kTarget, 0,
                     made.substr(start + 1, end == std::string::npos ? end : end - start - 1));
    }
    if (Status reopened = disk_.Open(AT_FDCWD, made, kFolderFlags, 0, fd); !reopened.ok())
      return Failed(reopened);
  } else if (!opened.ok()) {
    return Failed(opened);
  }
  DiskFd owned(disk_, fd);
  struct stat st {};
  if (Status looked = disk_.Stat(fd, {}, st); !looked.ok()) return Failed(looked);
  // What a killed import left in this folder goes now.
  if (opened.ok()) RemoveLeftovers(disk_, fd, tempPrefix_);
  TargetFolder entry{owned.release(), st.st_dev, made, false, RefusesCharacters(disk_, fd),
                     !opened.ok()};
  folder = &folders_.emplace(path, std::move(entry)).first->second;
  if (folder->refusesCharacters) name = WithoutRefused(std::move(name));
  return {};
}

}  // namespace ff

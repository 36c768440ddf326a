#include "import/staging_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "import/camera_stage.h"

namespace ff {

int StagingDisk::StagedFd(int fd) const {
  const std::lock_guard lock(mutex_);
  const auto found = fds_.find(fd);
  return found == fds_.end() ? -1 : found->second;
}

int StagingDisk::Staged(int dirFd, const std::string& name) const {
  return dirFd == AT_FDCWD ? stage_.IndexOf(name) : -1;
}

Status StagingDisk::Open(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) {
  const int index = Staged(dirFd, name);
  Status opened = PosixDisk::Open(dirFd, name, flags, mode, fd);
  if (!opened.ok() || index < 0) return opened;
  // The transfer opens its sources in the order it copies them (and a few
  // ahead): the camera is read in that order. A file the camera sent once
  // is read again only when it is read again.
  ContentDigest sent;
  std::uint64_t size = 0;
  if (!stage_.Digest(index, sent, size)) stage_.Want(index);
  const std::lock_guard lock(mutex_);
  fds_[fd] = index;
  ++readings_[index].open;
  return opened;
}

void StagingDisk::Advise(int fd, int advice) {
  // A source the transfer reads ahead.
  if (const int index = StagedFd(fd); index >= 0) {
    // Not passed on: the kernel would fill the pages of a file still
    // streaming in with zeros, to be read again.
    if (advice == POSIX_FADV_WILLNEED) stage_.Want(index);
    return;
  }
  PosixDisk::Advise(fd, advice);
}

Status StagingDisk::Duplicate(int fd, int& copy) {
  Status made = PosixDisk::Duplicate(fd, copy);
  const int index = StagedFd(fd);
  if (made.ok() && index >= 0) {
    const std::lock_guard lock(mutex_);
    fds_[copy] = index;
    ++readings_[index].open;
  }
  return made;
}

Status StagingDisk::Close(int fd) {
  int drop = -1;
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = fds_.find(fd); found != fds_.end()) {
      const int index = found->second;
      fds_.erase(found);
      // Sent whole and no longer open: the stage's copy of it is needed no
      // more (a later need reads the camera again).
      ContentDigest sent;
      std::uint64_t size = 0;
      if (--readings_[index].open == 0 && stage_.Digest(index, sent, size)) drop = index;
    }
  }
  Status closed = PosixDisk::Close(fd);
  if (drop >= 0) stage_.Drop(drop);
  return closed;
}

Status StagingDisk::Stat(int dirFd, const std::string& name, struct stat& st) {
  const int index = name.empty() ? StagedFd(dirFd) : Staged(dirFd, name);
  // A folder of the stage looked up through "/." tells whether the camera
  // is still there.
  if (index < 0 && dirFd == AT_FDCWD && name.ends_with("/.") && name.starts_with(stage_.Root()) &&
      !stage_.Gone().ok())
    return stage_.Gone();
  Status looked = PosixDisk::Stat(dirFd, name, st);
  if (looked.ok() && index >= 0 && !name.empty()) stage_.Rank(index);
  if (looked.ok() && index >= 0) {
    // As the camera listed it: the bytes arriving change the stage file's
    // time, and its size until they all came.
    const SourceFile& file = stage_.FileAt(index);
    st.st_size = static_cast<off_t>(file.size);
    st.st_mtim = {static_cast<time_t>(file.time.seconds), file.time.nanoseconds};
  }
  return looked;
}

Status StagingDisk::Read(int fd, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  const int index = StagedFd(fd);
  if (index < 0) return PosixDisk::Read(fd, buffer, size, got);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return Status(errno);
  if (Status waited = stage_.WaitFor(index, static_cast<std::uint64_t>(at) + size); !waited.ok())
    return waited;
  return PosixDisk::Read(fd, buffer, size, got);
}

Status StagingDisk::ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                           std::size_t& got) {
  got = 0;
  if (const int index = StagedFd(fd); index >= 0) {
    if (Status waited = stage_.WaitFor(index, offset + size); !waited.ok()) return waited;
  }
  return PosixDisk::ReadAt(fd, buffer, size, offset, got);
}

// A stage file's second read is answered with what the camera sent: its
// first read was held against that already (SourceDigest), and reading the
// camera again would cost a second transfer over USB.
bool StagingDisk::AsSent(int fd, std::uint64_t& read, ContentDigest& digest) {
  const int index = StagedFd(fd);
  return index >= 0 && stage_.Digest(index, digest, read);
}

std::optional<ContentDigest> StagingDisk::SourceDigest(int fd) {
  ContentDigest sent;
  std::uint64_t size = 0;
  const int index = StagedFd(fd);
  if (index < 0 || !stage_.Digest(index, sent, size)) return std::nullopt;
  return sent;
}

Status StagingDisk::HashStored(int fd, ContentHash& hash, std::uint64_t& read,
                               std::vector<char>& buffer, std::uint64_t expected) {
  read = 0;
  if (const int index = StagedFd(fd); index >= 0) {
    if (Status waited = stage_.WaitFor(index, UINT64_MAX); !waited.ok()) return waited;
  }
  return PosixDisk::HashStored(fd, hash, read, buffer, expected);
}

void StagingDisk::HashStoredFiles(std::vector<FileToHash>& files, std::vector<char>& buffer) {
  std::vector<FileToHash> ready;
  std::vector<std::size_t> readyOf;
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (const int index = StagedFd(files[k].fd); index >= 0) {
      if (AsSent(files[k].fd, files[k].read, files[k].digest)) {
        files[k].status = {};
        continue;
      }
      if (Status waited = stage_.WaitFor(index, UINT64_MAX); !waited.ok()) {
        files[k].status = waited;
        continue;
      }
    }
    ready.push_back(files[k]);
    readyOf.push_back(k);
  }
  PosixDisk::HashStoredFiles(ready, buffer);
  for (std::size_t k = 0; k < ready.size(); ++k) files[readyOf[k]] = ready[k];
}

Status StagingDisk::RenameNoReplace(int fromDir, const std::string& from, int toDir,
                                    const std::string& to) {
  // A stage file is never taken away by a rename: a move copies it, so
  // that the copy is verified before the camera's file goes.
  if (Staged(fromDir, from) >= 0) return Status(EXDEV, from);
  return PosixDisk::RenameNoReplace(fromDir, from, toDir, to);
}

Status StagingDisk::Link(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (Staged(fromDir, from) >= 0) return Status(EXDEV, from);
  return PosixDisk::Link(fromDir, from, toDir, to);
}

Status StagingDisk::Rename(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (Staged(fromDir, from) >= 0) return Status(EXDEV, from);
  return PosixDisk::Rename(fromDir, from, toDir, to);
}

Status StagingDisk::Unlink(const std::string& path) {
  if (const int index = stage_.IndexOf(path); index >= 0) return stage_.Remove(index);
  return PosixDisk::Unlink(path);
}

std::string StagingDisk::GoneText(const std::string& folder) {
  if (!folder.starts_with(stage_.Root())) return {};
  const Status gone = stage_.Gone();
  return gone.ok() ? std::string() : gone.message();
}

}  // namespace ff

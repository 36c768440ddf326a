#include "transfer/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_copy.h"
#include "platform/paths.h"
#include "platform/temp_files.h"

namespace ff {

int Disk::CopyData(int in, int out, std::uint64_t size, ContentHash& hash, std::uint64_t& copied,
                   const CopyChunkCallback& onChunk) {
  if (buffer_.empty()) buffer_.resize(kChunk);
  copied = 0;
  writeFailed_ = false;
  std::uint64_t unreported = 0;
  const auto report = [&] {
    const bool go = !onChunk || onChunk(unreported);
    unreported = 0;
    return go;
  };
  while (copied < size) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(buffer_.size(), size - copied));
    size_t n = 0;
    if (const Status read = Read(in, buffer_.data(), want, n); !read.ok()) return read.error();
    if (n == 0) break;
    hash.Update(buffer_.data(), n);
    if (const Status written = Write(out, buffer_.data(), n); !written.ok()) {
      writeFailed_ = true;
      return written.error();
    }
    copied += n;
    unreported += n;
    if (unreported >= kReportEvery && !report()) return ECANCELED;
  }
  if (unreported != 0 && !report()) return ECANCELED;
  return 0;
}

Status Disk::HashFile(int fd, ContentHash& hash, std::uint64_t& read, std::vector<char>& buffer) {
  read = 0;
  if (buffer.empty()) buffer.resize(kChunk);
  for (;;) {
    size_t n = 0;
    if (Status status = ReadAt(fd, buffer.data(), buffer.size(), read, n); !status.ok())
      return status;
    if (n == 0) return {};
    hash.Update(buffer.data(), n);
    read += n;
  }
}

Status PosixDisk::Open(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) {
  fd = openat(dirFd, name.c_str(), flags, mode);
  return fd >= 0 ? Status() : Status(errno, name);
}

Status PosixDisk::OpenUnnamed(int dirFd, int& fd) {
  fd = OpenUnnamedFile(dirFd);
  if (fd >= 0) return {};
  const int error = -fd;
  fd = -1;
  return Status(error);
}

Status PosixDisk::Stat(int dirFd, const std::string& name, struct stat& st) {
  if (name.empty()) return StatusOf(fstat(dirFd, &st));
  return StatusOf(fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), name);
}

Status PosixDisk::MakeFolders(const std::string& path) { return ff::MakeFolders(path); }

void PosixDisk::Advise(int fd, int advice) { posix_fadvise(fd, 0, 0, advice); }

Status PosixDisk::Read(int fd, char* buffer, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    got = n < 0 ? 0 : static_cast<std::size_t>(n);
    return StatusOf(n < 0 ? -1 : 0);
  }
}

Status PosixDisk::ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                         std::size_t& got) {
  for (;;) {
    const ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    got = n < 0 ? 0 : static_cast<std::size_t>(n);
    return StatusOf(n < 0 ? -1 : 0);
  }
}

Status PosixDisk::Write(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t w = write(fd, data + written, size - written);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return Status(errno);
    written += static_cast<std::size_t>(w);
  }
  return {};
}

Status PosixDisk::SetMode(int fd, mode_t mode) { return StatusOf(fchmod(fd, mode)); }

Status PosixDisk::SetTimes(int fd, const timespec times[2]) {
  return StatusOf(futimens(fd, times));
}

void PosixDisk::StartWriteBack(int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

Status PosixDisk::WriteBack(int fd) {
  if (sync_file_range(
          fd, 0, 0,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0)
    return {};
  // File systems without ranges write back on the next sync; their pages
  // then stay and the read-back cannot be trusted more than the cache.
  if (errno == ESPIPE || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
    return StatusOf(fdatasync(fd));
  return Status(errno);
}

void PosixDisk::DropCache(int fd) { posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

Status PosixDisk::SyncFileSystem(int fd) { return StatusOf(syncfs(fd)); }

Status PosixDisk::LinkUnnamed(int fd, int dirFd, const std::string& name) {
  return Status(LinkUnnamedFile(fd, dirFd, name.c_str()));
}

Status PosixDisk::RenameNoReplace(int fromDir, const std::string& from, int toDir,
                                  const std::string& to) {
  return Status(ff::RenameNoReplace(fromDir, from.c_str(), toDir, to.c_str()));
}

Status PosixDisk::Unlink(const std::string& path) { return StatusOf(unlink(path.c_str())); }

}  // namespace ff

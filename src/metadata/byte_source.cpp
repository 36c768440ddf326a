/*
 * Implements the byte sources. The base ReadAt counts every call and the bytes returned before
 * handing over to the subclass. File sources read with pread, a prefetched source answers from its
 * read-ahead bytes and opens the file only when a read leaves them, and a memory source copies
 * from a view. All opens share one process-wide flag recording whether O_NOATIME was refused.
 */
#include "metadata/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace ff {
namespace {

// Cleared once the system refused O_NOATIME (a file of another owner):
// later opens do without it instead of asking twice.
std::atomic<bool> noAtimeAllowed{true};

// openat(folderFd, path, flags), without updating the access time where
// the process may.
int OpenForReading(int folderFd, const char* path, int flags) {
  flags |= O_RDONLY | O_CLOEXEC | O_NOCTTY;
  if (noAtimeAllowed.load(std::memory_order_relaxed)) {
    const int fd = ::openat(folderFd, path, flags | O_NOATIME);
    // Only EPERM means the flag itself was refused; any other failure is answered as is.
    if (fd >= 0 || errno != EPERM) return fd;
    // Relaxed order suffices: a thread still seeing true merely tries O_NOATIME once more and
    // falls back the same way.
    noAtimeAllowed.store(false, std::memory_order_relaxed);
  }
  return ::openat(folderFd, path, flags);
}

}  // namespace

int FileSourceOpenFlags() {
  return O_RDONLY | O_CLOEXEC | O_NOCTTY |
         (noAtimeAllowed.load(std::memory_order_relaxed) ? O_NOATIME : 0);
}

std::size_t ByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  ++reads_;
  // A zero-size read never reaches the subclass but still counts as a call.
  const std::size_t got = size == 0 ? 0 : DoReadAt(offset, buffer, size);
  bytesRead_ += got;
  return got;
}

FileSource::FileSource(const std::string& path) {
  fd_ = OpenForReading(AT_FDCWD, path.c_str(), 0);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  struct stat st {};
  // Only a regular file is kept; a folder or device is closed again, with EINVAL as the error.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    size_ = static_cast<std::uint64_t>(st.st_size);
  } else {
    error_ = ::fstat(fd_, &st) == 0 ? EINVAL : errno;
    ::close(fd_);
    fd_ = -1;
  }
}

FileSource::FileSource(const std::string& path, std::uint64_t size)
    : FileSource(AT_FDCWD, path.c_str(), size) {}

FileSource::FileSource(int folderFd, const char* name, std::uint64_t size) : size_(size) {
  // With O_NONBLOCK, opening a FIFO or device does not wait; no fstat checks the file's kind here.
  fd_ = OpenForReading(folderFd, name, O_NONBLOCK);
  if (fd_ < 0) error_ = errno;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::DoReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < size) {
    const ssize_t got = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // 0 is end of file and a negative value other than EINTR is an error; either way the bytes
    // gathered so far are answered.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t PrefetchedSource::DoReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  // Only a read lying wholly inside the prefetched bytes is served from them: with 4096
  // prefetched, 200 bytes at 4000 go to the file.
  if (offset < first_.size() && size <= first_.size() - offset) {
    std::memcpy(buffer, first_.data() + offset, size);
    return size;
  }
  // Opened at most once; if that open failed, file_ stays set but not Ok, so later reads answer 0
  // without retrying.
  if (!file_) file_ = std::make_unique<FileSource>(folderFd_, name_, size_);
  return file_->Ok() ? file_->ReadAt(offset, buffer, size) : 0;
}

std::size_t MemorySource::DoReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (offset >= bytes_.size()) return 0;
  // Clipped to the end: 10 bytes at offset 95 of a 100-byte view copy 5.
  const std::size_t n = std::min<std::uint64_t>(size, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, n);
  return n;
}

}  // namespace ff

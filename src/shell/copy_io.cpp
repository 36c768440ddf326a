/*
 * Default copy path: a read/write loop through one reused buffer that hashes every byte read and
 * reports progress through onChunk. SetMode and SetTimes wrap fchmod and futimens and turn failure
 * into errno.
 */
#include "shell/copy_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ff {

int CopyIo::CopyData(int in, int out, std::uint64_t size, ContentHash& hash, std::uint64_t& copied,
                     const CopyChunkCallback& onChunk) {
  // The buffer is allocated on the first copy and reused after that.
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
    // For example, size 300 KiB is read as 256 KiB and then 44 KiB.
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(buffer_.size(), size - copied));
    const ssize_t n = read(in, buffer_.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    // Hashing happens before writing, so the hash covers every byte that was read.
    hash.Update(buffer_.data(), static_cast<size_t>(n));
    ssize_t written = 0;
    // Short writes are retried until the whole chunk is out.
    while (written < n) {
      const ssize_t w = write(out, buffer_.data() + written, static_cast<size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        writeFailed_ = true;
        return errno;
      }
      written += w;
    }
    copied += static_cast<std::uint64_t>(n);
    unreported += static_cast<std::uint64_t>(n);
    if (unreported >= kReportEvery && !report()) return ECANCELED;
  }
  // Reports the bytes left since the last report.
  if (unreported != 0 && !report()) return ECANCELED;
  return 0;
}

int CopyIo::SetMode(int fd, mode_t mode) { return fchmod(fd, mode) == 0 ? 0 : errno; }

int CopyIo::SetTimes(int fd, const timespec times[2]) {
  return futimens(fd, times) == 0 ? 0 : errno;
}

}  // namespace ff

/*
 * Implements the copy and hash loops shared by every Disk, and the PosixDisk calls that sit on the
 * system's own. CopyData and CopyToAll move data in kChunk pieces through one member buffer,
 * hashing each chunk once and reporting progress to the callback every kReportEvery bytes.
 * HashFile and the HashStored variants read a written file back from offset 0, asking for one byte
 * past the expected size so that a longer file shows. PosixDisk reads back around the cache with
 * O_DIRECT where it can, and sends small files to the disk together through a per-thread io_uring
 * ring. MoveNoReplace steps down from renameat2 to link and unlink, then to a stat and a rename,
 * so that no name is ever replaced.
 */
#include "transfer/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/paths.h"
#include "platform/temp_files.h"
#include "transfer/ring_reads.h"

namespace ff {

Status Disk::CopyData(int in, int out, std::uint64_t size, ContentHash& hash, std::uint64_t& copied,
                      const CopyChunkCallback& onChunk) {
  // The buffer is made on first use and kept, which is why two copies must not run on one object
  // at once.
  if (buffer_.empty()) buffer_.resize(kChunk);
  copied = 0;
  // Reset so that WriteFailed describes only this call; a failed read returns with it still false.
  writeFailed_ = false;
  std::uint64_t unreported = 0;
  // An empty callback means go on. Example: 10 MiB in 256 KiB chunks reports 4 MiB twice, then the
  // last 2 MiB after the loop.
  const auto report = [&] {
    const bool go = !onChunk || onChunk(unreported);
    unreported = 0;
    return go;
  };
  while (copied < size) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(buffer_.size(), size - copied));
    size_t n = 0;
    if (Status read = Read(in, buffer_.data(), want, n); !read.ok()) return read;
    // The input ended before size: no failure, and copied tells how far it got.
    if (n == 0) break;
    // Hashed before the write, so the digest covers what was read from in even when writing out
    // fails.
    hash.Update(buffer_.data(), n);
    if (Status written = Write(out, buffer_.data(), n); !written.ok()) {
      writeFailed_ = true;
      return written;
    }
    copied += n;
    unreported += n;
    // Cancelling is looked at only at report points; copied still counts the bytes already
    // written.
    if (unreported >= kReportEvery && !report()) return Status(ECANCELED);
  }
  if (unreported != 0 && !report()) return Status(ECANCELED);
  return {};
}

Status Disk::CopyToAll(int in, const std::vector<int>& outs, std::uint64_t size, ContentHash& hash,
                       std::uint64_t& copied, std::vector<Status>& written,
                       const CopyChunkCallback& onChunk) {
  if (buffer_.empty()) buffer_.resize(kChunk);
  copied = 0;
  // Every out starts as ok; left counts those still being written, and the loop ends when it
  // reaches zero.
  written.assign(outs.size(), Status());
  std::size_t left = outs.size();
  std::uint64_t unreported = 0;
  const auto report = [&] {
    const bool go = !onChunk || onChunk(unreported);
    unreported = 0;
    return go;
  };
  while (copied < size && left != 0) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(buffer_.size(), size - copied));
    size_t n = 0;
    if (Status read = Read(in, buffer_.data(), want, n); !read.ok()) return read;
    if (n == 0) break;
    hash.Update(buffer_.data(), n);
    for (std::size_t k = 0; k < outs.size(); ++k) {
      // A failed out is skipped, so it is not written again and left is not lowered twice.
      // Example: with three outs, if the second fails at chunk 5, chunks 6 on go to the first and
      // third only.
      if (!written[k].ok()) continue;
      written[k] = Write(outs[k], buffer_.data(), n);
      if (!written[k].ok()) --left;
    }
    copied += n;
    unreported += n;
    if (unreported >= kReportEvery && !report()) return Status(ECANCELED);
  }
  if (unreported != 0 && !report()) return Status(ECANCELED);
  // Success here even if every out failed; those failures are only in written.
  return {};
}

Status Disk::HashFile(int fd, ContentHash& hash, std::uint64_t& read, std::vector<char>& buffer,
                      std::uint64_t expected) {
  read = 0;
  if (buffer.empty()) buffer.resize(kChunk);
  for (;;) {
    // The last read is the one whose remaining expected bytes fit the buffer; the first test keeps
    // the subtraction from wrapping. With the default UINT64_MAX it never holds, and reading ends
    // at n == 0.
    const bool last = expected >= read && expected - read < buffer.size();
    // Example: expected 300 KiB with a 256 KiB buffer. The second read asks 44 KiB + 1; an exact
    // file gives 44 KiB and returns without another read. A longer file gives the extra byte, so
    // read and the digest differ.
    const size_t want = last ? static_cast<size_t>(expected - read + 1) : buffer.size();
    size_t n = 0;
    if (Status status = ReadAt(fd, buffer.data(), want, read, n); !status.ok()) return status;
    if (n == 0) return {};
    hash.Update(buffer.data(), n);
    read += n;
    if (last && read >= expected) return {};
  }
}

Status Disk::HashStored(int fd, ContentHash& hash, std::uint64_t& read, std::vector<char>& buffer,
                        std::uint64_t expected) {
  // Dropping first makes the read come from storage; pages not yet written back stay, hence the
  // WriteBack precondition.
  DropCache(fd);
  return HashFile(fd, hash, read, buffer, expected);
}

void Disk::HashStoredFiles(std::vector<FileToHash>& files, std::vector<char>& buffer) {
  for (FileToHash& file : files) {
    // A fresh hash per file; status and digest are set even when the read failed part way.
    ContentHash hash;
    file.status = HashStored(file.fd, hash, file.read, buffer, file.size);
    file.digest = hash.Digest();
  }
}

Status Disk::ReadFully(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                       std::size_t& got) {
  got = 0;
  while (got < size) {
    std::size_t n = 0;
    if (Status status = ReadAt(fd, buffer + got, size - got, offset + got, n); !status.ok())
      return status;
    // End of file: got stays below size with no failure.
    if (n == 0) break;
    got += n;
  }
  return {};
}

namespace {

// The files read through the ring: up to kRingFile bytes each, kRingBytes
// for one submission.
constexpr std::uint64_t kRingFile = 1u << 20;
constexpr std::size_t kRingBytes = 8u << 20;
// Each small file's slot in the ring buffer starts on a 4096 boundary. Example: a 1 MiB file wants
// 1 MiB + 1, so its slot is 1 MiB + 4 KiB, and seven such fit in kRingBytes.
constexpr std::size_t kRingSlotAlign = 4096;

// renameat2 answers these when it cannot rename without replacing, as opposed to EEXIST when the
// name is taken.
bool RenameNoReplaceRefused(int error) { return error == EINVAL || error == ENOSYS; }

// Errors meaning the file system gives no second name; any other, EEXIST among them, is answered
// as it is.
bool LinkRefused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

}  // namespace

Status MoveNoReplace(Disk& disk, int fromDir, const std::string& from, int toDir,
                     const std::string& to) {
  Status renamed = disk.RenameNoReplace(fromDir, from, toDir, to);
  if (renamed.ok() || !RenameNoReplaceRefused(renamed.error())) return renamed;
  // A second name for the same file cannot replace anything either.
  Status linked = disk.Link(fromDir, from, toDir, to);
  if (linked.ok()) {
    // The UnlinkAt status is not looked at; the new name already stands.
    disk.UnlinkAt(fromDir, from);
    return {};
  }
  if (!LinkRefused(linked.error())) return linked;
  struct stat st {};
  // Only a confirmed absence (ENOENT) goes on to the replacing rename; any other Stat failure is
  // answered.
  const Status looked = disk.Stat(toDir, to, st);
  if (looked.ok()) return Status(EEXIST, to);
  if (looked.error() != ENOENT) return looked;
  return disk.Rename(fromDir, from, toDir, to);
}

namespace {

// Direct reads want their buffer, offsets and lengths aligned to the
// device's logical block; a page covers every common one.
constexpr std::size_t kDirectAlign = 4096;

struct AlignedFree {
  // Memory from aligned_alloc goes back through free, not delete.
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

Status PosixDisk::HashStored(int fd, ContentHash& hash, std::uint64_t& read,
                             std::vector<char>& buffer, std::uint64_t expected) {
  const int flags = fcntl(fd, F_GETFL);
  // Where the flags cannot be read or O_DIRECT is refused, the cached path (dropping pages first)
  // is taken.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_DIRECT) != 0)
    return Disk::HashStored(fd, hash, read, buffer, expected);
  // One buffer per thread: the checks run on a thread of their own.
  thread_local std::unique_ptr<char, AlignedFree> aligned(
      static_cast<char*>(std::aligned_alloc(kDirectAlign, kChunk)));
  Status status;
  read = 0;
  for (;;) {
    // The read that reaches expected asks for a byte more, which only a
    // longer file gives; lengths are whole blocks.
    const bool last = expected >= read && expected - read < kChunk;
    std::size_t want = last ? static_cast<std::size_t>(expected - read + 1) : kChunk;
    // Direct reads want whole blocks. Example: 44 KiB + 1 = 45057 becomes 49152; an exact 300 KiB
    // file still gives only 45056 bytes.
    want = (want + kDirectAlign - 1) / kDirectAlign * kDirectAlign;
    const ssize_t n = pread(fd, aligned.get(), want, static_cast<off_t>(read));
    if (n < 0 && errno == EINTR) continue;
    // Only at offset 0 does EINVAL mean the file system took the flag but not the read, and
    // nothing is hashed yet; later it is a failure.
    if (n < 0 && errno == EINVAL && read == 0) {
      // The file system took the flag but not the read: through the cache.
      fcntl(fd, F_SETFL, flags);
      return Disk::HashStored(fd, hash, read, buffer, expected);
    }
    if (n < 0) {
      status = Status(errno);
      break;
    }
    if (n == 0) break;
    hash.Update(aligned.get(), static_cast<std::size_t>(n));
    read += static_cast<std::uint64_t>(n);
    if (last && read >= expected) break;
  }
  // Restored on every path out of the loop, so the descriptor is not left reading around the
  // cache.
  fcntl(fd, F_SETFL, flags);
  return status;
}

void PosixDisk::HashStoredFiles(std::vector<FileToHash>& files, std::vector<char>& buffer) {
  // A ring and its buffer for each thread that checks.
  thread_local RingReads ring;
  // The buffer is sized only where a ring exists; otherwise every file takes hashOne.
  thread_local std::vector<char> ringBuffer(ring.ok() ? kRingBytes : 0);
  std::vector<RingRead> reads;
  std::vector<FileToHash*> readOf;
  std::size_t used = 0;
  // A large file is read through the cache, its pages dropped first: the
  // kernel reads ahead of each read, where a direct read left the disk
  // waiting between two (measured on a virtual disk: 24 MB files went 20%
  // slower). A small one without the ring is read around the cache.
  const auto hashOne = [&](FileToHash& file) {
    ContentHash hash;
    file.status = file.size > kRingFile
                      ? Disk::HashStored(file.fd, hash, file.read, buffer, file.size)
                      : HashStored(file.fd, hash, file.read, buffer, file.size);
    file.digest = hash.Digest();
  };
  const auto submit = [&] {
    // A submission that fails as a whole falls back to hashing each of its files alone.
    if (!ring.Read(reads)) {
      for (FileToHash* file : readOf) hashOne(*file);
    } else {
      for (std::size_t i = 0; i < reads.size(); ++i) {
        RingRead& read = reads[i];
        FileToHash& file = *readOf[i];
        file.status = read.status;
        // A read that stopped short of the size goes on, to tell the end
        // of the file from a pause.
        while (file.status.ok() && read.got < file.size) {
          std::size_t n = 0;
          file.status = ReadAt(file.fd, read.buffer + read.got, read.want - read.got, read.got, n);
          if (n == 0) break;
          read.got += n;
        }
        ContentHash hash;
        // After a failure the digest is of no bytes and read is 0.
        if (file.status.ok()) hash.Update(read.buffer, read.got);
        file.read = file.status.ok() ? read.got : 0;
        file.digest = hash.Digest();
      }
    }
    reads.clear();
    readOf.clear();
    used = 0;
  };
  for (FileToHash& file : files) {
    if (!ring.ok() || file.size > kRingFile) {
      hashOne(file);
      continue;
    }
    // Dropped before queuing, so the ring read comes from storage.
    DropCache(file.fd);
    // One byte past the size tells a file that grew.
    const std::size_t want = static_cast<std::size_t>(file.size) + 1;
    const std::size_t slot = (want + kRingSlotAlign - 1) / kRingSlotAlign * kRingSlotAlign;
    // The batch goes out before it would exceed the ring's count or the buffer.
    if (reads.size() == RingReads::kBatch || used + slot > ringBuffer.size()) submit();
    reads.push_back({file.fd, ringBuffer.data() + used, want, 0, {}});
    readOf.push_back(&file);
    used += slot;
  }
  if (!reads.empty()) submit();
}

Status PosixDisk::Open(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) {
  fd = openat(dirFd, name.c_str(), flags, mode);
  return fd >= 0 ? Status() : Status(errno, name);
}

Status PosixDisk::OpenUnnamed(int dirFd, int& fd) { return OpenUnnamedFile(dirFd, fd); }

Status PosixDisk::Duplicate(int fd, int& copy) {
  copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return copy >= 0 ? Status() : Status(errno);
}

Status PosixDisk::Close(int fd) {
  // The descriptor is gone after EINTR too; it must not be closed again.
  if (close(fd) == 0 || errno == EINTR) return {};
  return Status(errno);
}

Status PosixDisk::Stat(int dirFd, const std::string& name, struct stat& st) {
  // An empty name looks up dirFd itself.
  if (name.empty()) return StatusOf(fstat(dirFd, &st));
  return StatusOf(fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), name);
}

Status PosixDisk::Access(int dirFd, const std::string& name, int mode) {
  return StatusOf(faccessat(dirFd, name.c_str(), mode, AT_EACCESS), name);
}

Status PosixDisk::StatFs(int fd, FileSystemInfo& info) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return Status(errno);
  info.type = static_cast<long>(fs.f_type);
  // The counts are in fragments where the file system names a fragment size.
  info.blockSize = static_cast<std::uint64_t>(fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize);
  // f_bavail: blocks an unprivileged user may still take.
  info.freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * info.blockSize;
  return {};
}

Status PosixDisk::ReadFolder(int dirFd, std::vector<std::string>& names) {
  names.clear();
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return Status(errno);
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    const int error = errno;
    // dir does not own listFd until fdopendir succeeds; errno is saved because close may change
    // it.
    close(listFd);
    return Status(error);
  }
  // readdir answers null both at the end and on failure; only errno tells them apart, so it is
  // cleared first.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  // closedir also closes listFd.
  closedir(dir);
  return Status(error);
}

// LOCK_NB: a held lock answers EWOULDBLOCK at once instead of waiting.
Status PosixDisk::LockFile(int fd) { return StatusOf(flock(fd, LOCK_EX | LOCK_NB)); }

mode_t PosixDisk::FileCreationMask() {
  // umask() can only be read by setting it; /proc tells it as it is.
  constexpr mode_t kUsual = 022;
  // "e" opens close-on-exec; a missing /proc or a missing Umask line leaves 022.
  FILE* status = fopen("/proc/self/status", "re");
  if (!status) return kUsual;
  mode_t mask = kUsual;
  char line[256];
  unsigned value = 0;
  while (fgets(line, sizeof line, status))
    if (sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  fclose(status);
  return mask;
}

Status PosixDisk::MakeFolders(const std::string& path) { return ff::MakeFolders(path); }

// Offset 0 with length 0 covers the whole file.
void PosixDisk::Advise(int fd, int advice) { posix_fadvise(fd, 0, 0, advice); }

Status PosixDisk::Read(int fd, char* buffer, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    // Interrupted reads are retried; a failure leaves got at 0.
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
  // Short writes are continued until every byte is out.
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

// Starts writing only; its result is not looked at.
void PosixDisk::StartWriteBack(int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

Status PosixDisk::WriteBack(int fd) {
  // WAIT_BEFORE waits for writes already under way, WRITE starts the rest, WAIT_AFTER waits for
  // all of them.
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

// Only clean pages go; dirty ones stay until written back.
void PosixDisk::DropCache(int fd) { posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

Status PosixDisk::SyncFileSystem(int fd) { return StatusOf(syncfs(fd)); }

Status PosixDisk::LinkUnnamed(int fd, int dirFd, const std::string& name) {
  return LinkUnnamedFile(fd, dirFd, name);
}

Status PosixDisk::RenameNoReplace(int fromDir, const std::string& from, int toDir,
                                  const std::string& to) {
  // A taken name answers EEXIST, reported under to.
  return StatusOf(renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE), to);
}

Status PosixDisk::Link(int fromDir, const std::string& from, int toDir, const std::string& to) {
  return StatusOf(linkat(fromDir, from.c_str(), toDir, to.c_str(), 0), to);
}

Status PosixDisk::Rename(int fromDir, const std::string& from, int toDir, const std::string& to) {
  return StatusOf(renameat(fromDir, from.c_str(), toDir, to.c_str()), to);
}

Status PosixDisk::Unlink(const std::string& path) { return StatusOf(unlink(path.c_str()), path); }

Status PosixDisk::UnlinkAt(int dirFd, const std::string& name) {
  return StatusOf(unlinkat(dirFd, name.c_str(), 0), name);
}

}  // namespace ff

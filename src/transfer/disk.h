// The disk as the transfer sees it: every system call by which a file is
// opened, looked up, read, written, made durable, checked, named and its
// source removed goes through this interface, so that a twin can make the faults the kernel
// cannot make on demand (a bit flipped on a read, a read-back served from
// the cache, data lost when the power fails, a call that fails).
//
// Contract: every call answers Status() or the errno value the system
// would give; none throws. Descriptors stay the caller's, who closes them
// with Close. One object may be used by two threads at once (the copier and
// the checker); an implementation guards its own state.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"
#include "transfer/content_hash.h"

namespace ff {

// Called every Disk::kReportEvery bytes and after the last chunk, with the
// bytes since the last call; answering false stops the copy with ECANCELED.
using CopyChunkCallback = std::function<bool(std::uint64_t bytes)>;

// What a file system tells of itself.
struct FileSystemInfo {
  long type = 0;                // f_type: the file system's magic number
  std::uint64_t freeBytes = 0;  // free to an unprivileged user
  std::uint64_t blockSize = 0;  // the unit a file's size is rounded up to
};

// One file of Disk::HashStoredFiles.
struct FileToHash {
  int fd = -1;
  std::uint64_t size = 0;  // the bytes it should hold
  ContentDigest digest;    // of the bytes read, from offset 0 on
  // How many bytes were read: size exactly when the file holds size bytes,
  // another count when it holds fewer or more.
  std::uint64_t read = 0;
  Status status;  // a read that failed
};

class Disk {
 public:
  // Bytes per read and write: small enough that the bytes just read are
  // still in the processor's cache when they are hashed and written.
  static constexpr std::uint64_t kChunk = 256u << 10;
  // Bytes between two copy callbacks (and after the last chunk).
  static constexpr std::uint64_t kReportEvery = 4u << 20;

  virtual ~Disk() = default;

  // openat: opens name in dirFd (AT_FDCWD for a path) with flags and mode;
  // fd receives the descriptor, which the caller closes with Close.
  virtual Status Open(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) = 0;
  // Opens an unnamed file in the folder dirFd for reading and writing
  // (O_TMPFILE); EOPNOTSUPP, EISDIR or EINVAL where the file system has none.
  virtual Status OpenUnnamed(int dirFd, int& fd) = 0;
  // A second descriptor of the open file fd (close-on-exec).
  virtual Status Duplicate(int fd, int& copy) = 0;
  // Closes fd; the descriptor is gone even when the answer is a failure
  // (some file systems report a failed write only here).
  virtual Status Close(int fd) = 0;
  // Looks name up in dirFd without following a link; an empty name looks
  // dirFd itself up.
  virtual Status Stat(int dirFd, const std::string& name, struct stat& st) = 0;
  // Whether this process may access name in dirFd as mode (W_OK, ...) asks,
  // by its effective ids (faccessat with AT_EACCESS).
  virtual Status Access(int dirFd, const std::string& name, int mode) = 0;
  // The file system that holds the open file or folder fd.
  virtual Status StatFs(int fd, FileSystemInfo& info) = 0;
  // The names in the open folder dirFd, without "." and "..".
  virtual Status ReadFolder(int dirFd, std::vector<std::string>& names) = 0;
  // Makes the folder path and every missing folder above it.
  virtual Status MakeFolders(const std::string& path) = 0;
  // Takes the exclusive lock of fd (flock) without waiting; EWOULDBLOCK
  // while another holds it. The lock goes with the descriptor.
  virtual Status LockFile(int fd) = 0;
  // The process's file mode creation mask, read without changing it, so
  // that no other thread sees another mask meanwhile.
  virtual mode_t FileCreationMask() = 0;
  // Tells the cache how fd will be read (posix_fadvise: sequentially, soon).
  virtual void Advise(int fd, int advice) = 0;
  // Reads up to size bytes from the current offset of fd; got receives how
  // many (0 at the end of the file).
  virtual Status Read(int fd, char* buffer, std::size_t size, std::size_t& got) = 0;
  // Reads up to size bytes at offset without moving the file offset.
  virtual Status ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                        std::size_t& got) = 0;
  // Writes all size bytes at the current offset of fd.
  virtual Status Write(int fd, const char* data, std::size_t size) = 0;
  // fchmod and futimens.
  virtual Status SetMode(int fd, mode_t mode) = 0;
  virtual Status SetTimes(int fd, const timespec times[2]) = 0;
  // Starts writing the file's changed pages to its storage; does not wait.
  virtual void StartWriteBack(int fd) = 0;
  // Writes the file's data to its storage and waits until it is there, so
  // that its cached pages are clean. Not a promise of durability: the names
  // and the storage's own cache wait for SyncFileSystem.
  virtual Status WriteBack(int fd) = 0;
  // Drops the file's clean cached pages, so that the next read comes from
  // its storage. Pages not yet written back stay, as the kernel keeps them.
  virtual void DropCache(int fd) = 0;
  // Makes everything written on the file system that holds fd durable,
  // names included (syncfs).
  virtual Status SyncFileSystem(int fd) = 0;
  // Gives the unnamed file fd the name name in dirFd; never replaces a
  // file (EEXIST).
  virtual Status LinkUnnamed(int fd, int dirFd, const std::string& name) = 0;
  // Renames from in fromDir to to in toDir unless to exists (EEXIST);
  // EINVAL or ENOSYS where the file system cannot rename so (renameat2 with
  // RENAME_NOREPLACE). MoveNoReplace goes round that.
  virtual Status RenameNoReplace(int fromDir, const std::string& from, int toDir,
                                 const std::string& to) = 0;
  // A second name to for the file from (linkat); EEXIST when to is taken.
  virtual Status Link(int fromDir, const std::string& from, int toDir, const std::string& to) = 0;
  // Renames from to to, replacing what stands there (renameat).
  virtual Status Rename(int fromDir, const std::string& from, int toDir, const std::string& to) = 0;
  // Removes the file at path (a source).
  virtual Status Unlink(const std::string& path) = 0;
  // Removes the file name in dirFd (a temporary file or a copy).
  virtual Status UnlinkAt(int dirFd, const std::string& name) = 0;
  // The hash the open source fd must give, where this disk knows it (a
  // camera's file, hashed as it came in): a copy whose reading gives another
  // fails as one whose job expected a hash (TransferJob::expected). None by
  // default.
  virtual std::optional<ContentDigest> SourceDigest(int fd) {
    (void)fd;
    return std::nullopt;
  }
  // How the going away of the volume that holds the source folder folder
  // is told ("the camera Canon EOS R6 was disconnected"); empty: as a card's
  // removal.
  virtual std::string GoneText(const std::string& folder) {
    (void)folder;
    return {};
  }

  // Copies up to size bytes from the current offset of in to the current
  // offset of out through Read and Write, feeding every byte read into
  // hash. Stops early, without a failure, when the input ends first; copied
  // receives the bytes written. Not thread-safe.
  virtual Status CopyData(int in, int out, std::uint64_t size, ContentHash& hash,
                          std::uint64_t& copied, const CopyChunkCallback& onChunk);
  // Copies as CopyData does, but to every one of outs at once: each chunk
  // is read once, hashed once and written to each out in turn, so that the
  // slowest out sets the pace and no more than a chunk is held. An out whose
  // Write fails is written no more, its failure in written (one per out);
  // the others go on, and the copy stops once none is left. Answers a
  // failure of reading in, or ECANCELED. Not thread-safe.
  virtual Status CopyToAll(int in, const std::vector<int>& outs, std::uint64_t size,
                           ContentHash& hash, std::uint64_t& copied, std::vector<Status>& written,
                           const CopyChunkCallback& onChunk);
  // Whether the last CopyData failed writing out (rather than reading in).
  bool WriteFailed() const { return writeFailed_; }
  // Hashes everything fd holds, read with ReadAt from offset 0; read
  // receives the byte count. A file expected to hold expected bytes is read
  // without a last read that finds its end: the read that reaches expected
  // asks for one byte more, which a longer file gives.
  Status HashFile(int fd, ContentHash& hash, std::uint64_t& read, std::vector<char>& buffer,
                  std::uint64_t expected = UINT64_MAX);
  // Hashes what the storage of fd holds rather than its cache: its pages
  // must have been written back (WriteBack). Drops the cached pages and
  // hashes with HashFile; the system's disk reads around the cache where
  // the file system lets it. As HashFile otherwise.
  virtual Status HashStored(int fd, ContentHash& hash, std::uint64_t& read,
                            std::vector<char>& buffer, std::uint64_t expected);
  // Hashes what the storage of each of files holds, as HashStored does with
  // the file's size expected, answering for each in its digest, read and
  // status; buffer is working room. An implementation may read many files
  // at once. Here: one HashStored after the other.
  virtual void HashStoredFiles(std::vector<FileToHash>& files, std::vector<char>& buffer);
  // Reads size bytes at offset with ReadAt, fewer only at the end of the
  // file; got receives how many.
  Status ReadFully(int fd, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got);

 protected:
  bool writeFailed_ = false;

 private:
  std::vector<char> buffer_;
};

// Renames from to to through disk, never replacing a file (EEXIST): with
// RenameNoReplace, or where the file system refuses that, with a Link and an
// UnlinkAt of from, or where it cannot link either, with a Stat of to and a
// Rename (only then does a narrow race with another writer remain).
Status MoveNoReplace(Disk& disk, int fromDir, const std::string& from, int toDir,
                     const std::string& to);

// A descriptor opened through a Disk, closed through it when the object
// goes.
class DiskFd {
 public:
  DiskFd(Disk& disk, int fd) : disk_(disk), fd_(fd) {}
  ~DiskFd() {
    if (fd_ >= 0) disk_.Close(fd_);
  }
  DiskFd(const DiskFd&) = delete;
  DiskFd& operator=(const DiskFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  Disk& disk_;
  int fd_;
};

// The system's own calls.
class PosixDisk : public Disk {
 public:
  Status Open(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) override;
  Status OpenUnnamed(int dirFd, int& fd) override;
  Status Duplicate(int fd, int& copy) override;
  Status Close(int fd) override;
  Status Stat(int dirFd, const std::string& name, struct stat& st) override;
  Status Access(int dirFd, const std::string& name, int mode) override;
  Status StatFs(int fd, FileSystemInfo& info) override;
  Status ReadFolder(int dirFd, std::vector<std::string>& names) override;
  Status MakeFolders(const std::string& path) override;
  Status LockFile(int fd) override;
  mode_t FileCreationMask() override;
  void Advise(int fd, int advice) override;
  Status Read(int fd, char* buffer, std::size_t size, std::size_t& got) override;
  Status ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                std::size_t& got) override;
  Status Write(int fd, const char* data, std::size_t size) override;
  Status SetMode(int fd, mode_t mode) override;
  Status SetTimes(int fd, const timespec times[2]) override;
  void StartWriteBack(int fd) override;
  Status WriteBack(int fd) override;
  void DropCache(int fd) override;
  Status SyncFileSystem(int fd) override;
  Status LinkUnnamed(int fd, int dirFd, const std::string& name) override;
  Status RenameNoReplace(int fromDir, const std::string& from, int toDir,
                         const std::string& to) override;
  Status Link(int fromDir, const std::string& from, int toDir, const std::string& to) override;
  Status Rename(int fromDir, const std::string& from, int toDir, const std::string& to) override;
  Status Unlink(const std::string& path) override;
  Status UnlinkAt(int dirFd, const std::string& name) override;
  // Reads around the cache (O_DIRECT) where the file system lets it: no
  // page is cached, copied or dropped for a read-back.
  Status HashStored(int fd, ContentHash& hash, std::uint64_t& read, std::vector<char>& buffer,
                    std::uint64_t expected) override;
  // The small files, their cached pages dropped, are read through one
  // io_uring submission per batch (a ring for each calling thread), so that
  // the disk gets their reads together; the larger ones through the cache
  // with their pages dropped (the kernel reads ahead of each read), and all
  // where the system gives no ring with HashStored, one after the other.
  void HashStoredFiles(std::vector<FileToHash>& files, std::vector<char>& buffer) override;
};

}  // namespace ff

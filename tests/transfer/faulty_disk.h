// A disk twin for tests that need no root: the system's own calls with the
// faults a real disk makes only now and then, on demand. It models what the
// kernel does with a copy's pages: written pages are dirty until written
// back; only clean pages can be dropped; a read of dropped pages comes from
// the storage, which may hold something else than the cache did.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "transfer/disk.h"

namespace ff::test {

class FaultyDisk : public PosixDisk {
 public:
  FaultyDisk() = default;
  ~FaultyDisk() override;
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  // The call named call (a Disk method's name: "Read", "Write", "Close",
  // "UnlinkAt", "StatFs", ...) fails with error: only its nth call from now
  // (1 the next), or every call for 0.
  void FailCall(const std::string& call, int error, int nth = 1);
  // How many times the call named call was made (failed ones included).
  int Calls(const std::string& call);
  // How many descriptors opened through this disk are not closed yet.
  std::size_t OpenDescriptors();
  // A move's source renamed by its path fails with EXDEV, as between two
  // volumes, so that the move copies.
  void ActAsTwoVolumes() { twoVolumes_ = true; }
  // The next read of file ino (Read or ReadAt) that covers offset gives that
  // byte with one bit flipped. For a file not written through this disk (a
  // source) the bad byte stays in its cached page: every later read gives it
  // again until DropCache, after which the storage gives the right one.
  void FlipBitOnRead(ino_t ino, std::uint64_t offset);
  // How many times the file at path was read whole, from its first byte to
  // its last in order, by Read or ReadAt (a file of one byte or more).
  int WholeReads(const std::string& path);
  // The next read of the nth file written through this disk (0 the first)
  // that covers offset gives that byte with one bit flipped.
  void FlipBitOnReadBack(std::size_t nth, std::uint64_t offset);
  // What the nth file written through this disk (0 the first) gets on its
  // storage has one bit flipped at offset; its cache stays right.
  void CorruptOnStorage(std::size_t nth, std::uint64_t offset);
  // What path would hold after a power failure now: nothing when its name
  // or its data were not made durable yet. A file never written through
  // this disk is durable as it is.
  std::optional<std::string> Durable(const std::string& path);
  // StatFs answers bytes free for the file system that holds folder.
  void FreeSpace(const std::string& folder, std::uint64_t bytes);
  // The card whose folder is folder is pulled now: every path below it is
  // gone (ENOENT), and every descriptor opened below it fails (EIO).
  void PullCard(const std::string& folder);
  // Called with the path before every Unlink.
  std::function<void(const std::string& path)> beforeUnlink;
  // Called with the source and the copy after every CopyData that did not
  // fail, and for each copy written whole by a CopyToAll that did not: the
  // moment between a copy's writing and its check.
  std::function<void(int in, int out)> afterCopy;

  Status CopyData(int in, int out, std::uint64_t size, ContentHash& hash, std::uint64_t& copied,
                  const CopyChunkCallback& onChunk) override;
  Status CopyToAll(int in, const std::vector<int>& outs, std::uint64_t size, ContentHash& hash,
                   std::uint64_t& copied, std::vector<Status>& written,
                   const CopyChunkCallback& onChunk) override;
  // One file after the other through HashStored, where the faults are made.
  void HashStoredFiles(std::vector<FileToHash>& files, std::vector<char>& buffer) override;
  // Drops the cached pages and reads through ReadAt, as the model of the
  // cache asks, never around the cache.
  Status HashStored(int fd, ContentHash& hash, std::uint64_t& read, std::vector<char>& buffer,
                    std::uint64_t expected) override {
    return Disk::HashStored(fd, hash, read, buffer, expected);
  }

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
  Status Read(int fd, char* buffer, std::size_t size, std::size_t& got) override;
  Status ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                std::size_t& got) override;
  Status Write(int fd, const char* data, std::size_t size) override;
  Status SetMode(int fd, mode_t mode) override;
  Status SetTimes(int fd, const timespec times[2]) override;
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

 private:
  // A file written through this disk.
  struct File {
    int fd = -1;  // a descriptor of its own, to read what it holds
    std::size_t order = 0;
    bool dirty = false;                 // written since its last write-back
    bool dropped = false;               // its cache was dropped: reads come from stored
    bool nameDurable = false;           // its name survives a power failure
    std::optional<std::string> stored;  // what its storage holds
  };
  struct Fault {
    int error = 0;
    int countdown = 0;  // 0: every call
  };
  Status Fails(const std::string& call);
  Status Opened(Status status, int fd, const std::string& path);
  // ENOENT for a path below a pulled card, EIO for a descriptor opened there
  // (name empty).
  Status Pulled(int dirFd, const std::string& name);
  bool Below(const std::string& path) const;
  static ino_t InodeOf(int fd);
  void Store(File& file);
  // A file got a name that is not durable yet.
  void NewName(ino_t ino);
  void AfterRead(int fd, char* buffer, std::size_t got, std::uint64_t offset);

  bool twoVolumes_ = false;
  std::mutex mutex_;
  std::map<std::string, Fault> faults_;
  std::map<std::string, int> calls_;
  std::set<int> open_;                // descriptors opened through this disk
  std::map<int, std::string> paths_;  // their paths, where opened by one
  std::map<dev_t, std::uint64_t> freeSpace_;
  std::vector<std::string> pulled_;
  std::map<ino_t, std::uint64_t> flips_;
  std::map<ino_t, std::set<std::uint64_t>> cachedFlips_;  // bad bytes in cached pages
  struct ReadPass {
    std::uint64_t next = 0;  // the offset the pass reads next
    bool reading = false;
    int whole = 0;  // passes completed
  };
  std::map<ino_t, ReadPass> passes_;
  std::map<std::size_t, std::uint64_t> corruptions_;
  std::map<std::size_t, std::uint64_t> readBackFlips_;
  std::map<ino_t, File> files_;
};

}  // namespace ff::test

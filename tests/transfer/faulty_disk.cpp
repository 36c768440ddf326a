/*
 * Wraps the POSIX disk calls so a test can make any named call fail, flip bits on reads, corrupt
 * what reaches storage, pull a card or fake free space, and can count calls, open descriptors and
 * whole read passes. All fault and bookkeeping state sits behind one mutex. Each file first
 * written through Write gets a File record with its own duplicated descriptor and an order number.
 * WriteBack and SyncFileSystem copy its content into the modelled storage, DropCache of a clean
 * file makes later ReadAt calls answer from that storage, and Durable reports what a power failure
 * would leave.
 */
#include "faulty_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ff::test {

FaultyDisk::~FaultyDisk() {
  // Each descriptor closed here is the duplicate taken in Write, not one the transfer opened, so
  // OpenDescriptors never counted it.
  for (auto& [ino, file] : files_) close(file.fd);
}

void FaultyDisk::FailCall(const std::string& call, int error, int nth) {
  std::lock_guard lock(mutex_);
  // A second FailCall for the same call replaces the first, including its countdown.
  faults_[call] = {error, nth};
}

void FaultyDisk::FlipBitOnRead(ino_t ino, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  flips_[ino] = offset;
}

void FaultyDisk::FlipBitOnReadBack(std::size_t nth, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  readBackFlips_[nth] = offset;
}

void FaultyDisk::CorruptOnStorage(std::size_t nth, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  corruptions_[nth] = offset;
}

int FaultyDisk::Calls(const std::string& call) {
  std::lock_guard lock(mutex_);
  return calls_[call];
}

Status FaultyDisk::CopyData(int in, int out, std::uint64_t size, ContentHash& hash,
                            std::uint64_t& copied, const CopyChunkCallback& onChunk) {
  // The hook runs only after a successful copy, between its writing and whatever check follows.
  Status status = PosixDisk::CopyData(in, out, size, hash, copied, onChunk);
  if (status.ok() && afterCopy) afterCopy(in, out);
  return status;
}

Status FaultyDisk::CopyToAll(int in, const std::vector<int>& outs, std::uint64_t size,
                             ContentHash& hash, std::uint64_t& copied, std::vector<Status>& written,
                             const CopyChunkCallback& onChunk) {
  Status status = PosixDisk::CopyToAll(in, outs, size, hash, copied, written, onChunk);
  // Only targets whose own written status is ok reach the hook; a target that failed mid-copy is
  // skipped.
  if (status.ok() && afterCopy)
    for (std::size_t k = 0; k < outs.size(); ++k)
      if (written[k].ok()) afterCopy(in, outs[k]);
  return status;
}

void FaultyDisk::HashStoredFiles(std::vector<FileToHash>& files, std::vector<char>& buffer) {
  {
    std::lock_guard lock(mutex_);
    // Counted once per batch, not per file, and the Disk version runs rather than PosixDisk's, so
    // reads go through this class's overrides.
    ++calls_["HashStoredFiles"];
  }
  Disk::HashStoredFiles(files, buffer);
}

std::size_t FaultyDisk::OpenDescriptors() {
  std::lock_guard lock(mutex_);
  return open_.size();
}

// Every call is counted before its fault is looked up, so Calls includes failed ones.
Status FaultyDisk::Fails(const std::string& call) {
  std::lock_guard lock(mutex_);
  ++calls_[call];
  const auto found = faults_.find(call);
  if (found == faults_.end()) return {};
  Fault& fault = found->second;
  if (fault.countdown == 0) return Status(fault.error);
  // With nth 5 the countdown goes 4, 3, 2, 1 on calls one to four, which pass; the fifth reaches
  // 0, fails, and erases the fault, so later calls pass again. A countdown of 0 is never erased
  // and fails every call.
  if (--fault.countdown != 0) return {};
  const int error = fault.error;
  faults_.erase(found);
  return Status(error);
}

ino_t FaultyDisk::InodeOf(int fd) {
  struct stat st {};
  // Inode 0 stands for a descriptor that cannot be stat'ed, so lookups by it find nothing.
  return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// What the file holds now goes to its storage (with its corruption, if one
// was asked for); its pages are clean then.
void FaultyDisk::Store(File& file) {
  std::string content;
  char buffer[65536];
  // Reads through the file's own descriptor with pread, which moves no shared offset, until end of
  // file or an error.
  for (off_t at = 0;;) {
    const ssize_t n = pread(file.fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    content.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  // The corruption is not erased, so every later Store of the same file flips the same bit again;
  // an offset past the end is ignored.
  if (const auto corrupt = corruptions_.find(file.order);
      corrupt != corruptions_.end() && corrupt->second < content.size())
    content[corrupt->second] = static_cast<char>(content[corrupt->second] ^ 0x10);
  file.stored = std::move(content);
  file.dirty = false;
}

int FaultyDisk::WholeReads(const std::string& path) {
  struct stat st {};
  // A path that no longer exists reports 0.
  if (lstat(path.c_str(), &st) != 0) return 0;
  std::lock_guard lock(mutex_);
  const auto pass = passes_.find(st.st_ino);
  return pass == passes_.end() ? 0 : pass->second.whole;
}

// got bytes were read at offset from fd into buffer: the flips asked for
// are made, and a flip on a file not written through the twin stays in its
// cached page until that is dropped.
void FaultyDisk::AfterRead(int fd, char* buffer, std::size_t got, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  const ino_t ino = st.st_ino;
  const auto within = [&](std::uint64_t at) { return at >= offset && at < offset + got; };
  const auto flip = [&](std::uint64_t at) {
    buffer[at - offset] = static_cast<char>(buffer[at - offset] ^ 0x01);
  };
  const auto file = files_.find(ino);
  // Bad bytes remembered from an earlier flip on a source are applied again to every read that
  // covers them, as a cached page would give them.
  if (const auto cached = cachedFlips_.find(ino); cached != cachedFlips_.end())
    for (std::uint64_t at : cached->second)
      if (within(at)) flip(at);
  if (const auto once = flips_.find(ino); once != flips_.end() && within(once->second)) {
    flip(once->second);
    // Only a file not written through the twin keeps the flip in its cache; a copy's flip is made
    // once.
    if (file == files_.end()) cachedFlips_[ino].insert(once->second);
    flips_.erase(once);
  }
  if (file != files_.end()) {
    if (const auto back = readBackFlips_.find(file->second.order);
        back != readBackFlips_.end() && within(back->second)) {
      flip(back->second);
      readBackFlips_.erase(back);
    }
  }
  // A pass begins at offset 0 and counts once it has read every byte in order.
  ReadPass& pass = passes_[ino];
  // A read at offset 0 restarts the pass but keeps the count of completed passes.
  if (offset == 0) pass = {0, true, pass.whole};
  // Any read out of order, or one made while no pass runs, ends the pass without counting it.
  if (!pass.reading || offset != pass.next) {
    pass.reading = false;
    return;
  }
  pass.next += got;
  // A 300,000-byte file read in 65,536-byte chunks passes offsets 0, 65536 and so on; the last
  // read reaches 300,000 and completes one pass. A zero-byte read never completes one, so an empty
  // file always reports 0.
  if (got != 0 && pass.next >= static_cast<std::uint64_t>(st.st_size)) {
    ++pass.whole;
    pass.reading = false;
  }
}

// The calls the twin only fails or counts.
#define FF_FAILABLE(call, ...)                                   \
  if (Status failed = Fails(#call); !failed.ok()) return failed; \
  return PosixDisk::call(__VA_ARGS__)

Status FaultyDisk::Stat(int dirFd, const std::string& name, struct stat& st) {
  // The pulled check comes first here, so a stat below a pulled card is not counted as a call.
  if (Status gone = Pulled(dirFd, name); !gone.ok()) return gone;
  FF_FAILABLE(Stat, dirFd, name, st);
}
Status FaultyDisk::Access(int dirFd, const std::string& name, int mode) {
  FF_FAILABLE(Access, dirFd, name, mode);
}
Status FaultyDisk::StatFs(int fd, FileSystemInfo& info) {
  if (Status failed = Fails("StatFs"); !failed.ok()) return failed;
  Status status = PosixDisk::StatFs(fd, info);
  struct stat st {};
  std::lock_guard lock(mutex_);
  // When fstat fails the lookup uses device 0; the real free space is replaced only when the real
  // call succeeded.
  if (const auto free = freeSpace_.find(fstat(fd, &st) == 0 ? st.st_dev : 0);
      status.ok() && free != freeSpace_.end())
    info.freeBytes = free->second;
  return status;
}

void FaultyDisk::FreeSpace(const std::string& folder, std::uint64_t bytes) {
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
  std::lock_guard lock(mutex_);
  freeSpace_[st.st_dev] = bytes;
}

void FaultyDisk::PullCard(const std::string& folder) {
  std::lock_guard lock(mutex_);
  pulled_.push_back(folder);
}

bool FaultyDisk::Below(const std::string& path) const {
  for (const std::string& folder : pulled_)
    if (path == folder || path.starts_with(folder + "/")) return true;
  return false;
}

Status FaultyDisk::Pulled(int dirFd, const std::string& name) {
  std::lock_guard lock(mutex_);
  // A name relative to AT_FDCWD is a path and gives ENOENT; otherwise only an empty name, meaning
  // the descriptor itself, is checked against the path recorded for it and gives EIO. Descriptors
  // opened relative to a folder are recorded without a path and never count as pulled.
  if (dirFd == AT_FDCWD ? Below(name) : name.empty() && Below(paths_[dirFd]))
    return Status(dirFd == AT_FDCWD ? ENOENT : EIO);
  return {};
}
Status FaultyDisk::ReadFolder(int dirFd, std::vector<std::string>& names) {
  FF_FAILABLE(ReadFolder, dirFd, names);
}
Status FaultyDisk::MakeFolders(const std::string& path) { FF_FAILABLE(MakeFolders, path); }
Status FaultyDisk::LockFile(int fd) { FF_FAILABLE(LockFile, fd); }
Status FaultyDisk::SetMode(int fd, mode_t mode) { FF_FAILABLE(SetMode, fd, mode); }
Status FaultyDisk::SetTimes(int fd, const timespec times[2]) { FF_FAILABLE(SetTimes, fd, times); }
Status FaultyDisk::Link(int fromDir, const std::string& from, int toDir, const std::string& to) {
  FF_FAILABLE(Link, fromDir, from, toDir, to);
}
Status FaultyDisk::Rename(int fromDir, const std::string& from, int toDir, const std::string& to) {
  FF_FAILABLE(Rename, fromDir, from, toDir, to);
}
Status FaultyDisk::UnlinkAt(int dirFd, const std::string& name) {
  FF_FAILABLE(UnlinkAt, dirFd, name);
}
#undef FF_FAILABLE

// A descriptor opened is noted until it is closed, with its path.
Status FaultyDisk::Opened(Status status, int fd, const std::string& path) {
  if (status.ok()) {
    std::lock_guard lock(mutex_);
    open_.insert(fd);
    paths_[fd] = path;
  }
  return status;
}

Status FaultyDisk::Open(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) {
  // Unlike Stat, the injected fault is counted and returned before the pulled check.
  if (Status failed = Fails("Open"); !failed.ok()) return failed;
  if (Status gone = Pulled(dirFd, name); !gone.ok()) return gone;
  Status status = PosixDisk::Open(dirFd, name, flags, mode, fd);
  return Opened(status, fd, dirFd == AT_FDCWD ? name : std::string());
}

Status FaultyDisk::OpenUnnamed(int dirFd, int& fd) {
  if (Status failed = Fails("OpenUnnamed"); !failed.ok()) return failed;
  Status status = PosixDisk::OpenUnnamed(dirFd, fd);
  return Opened(status, fd, {});
}

Status FaultyDisk::Duplicate(int fd, int& copy) {
  if (Status failed = Fails("Duplicate"); !failed.ok()) return failed;
  Status status = PosixDisk::Duplicate(fd, copy);
  std::string path;
  {
    std::lock_guard lock(mutex_);
    // A duplicate inherits the path of the descriptor it copies, so pulling the card also fails
    // reads through the copy.
    path = paths_[fd];
  }
  return Opened(status, copy, path);
}

// A Close that fails still lets the descriptor go, as the kernel does.
Status FaultyDisk::Close(int fd) {
  Status failed = Fails("Close");
  {
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    paths_.erase(fd);
  }
  Status closed = PosixDisk::Close(fd);
  // An injected failure wins over the real result, but the descriptor is closed and forgotten
  // either way.
  return failed.ok() ? closed : failed;
}

Status FaultyDisk::Read(int fd, char* buffer, std::size_t size, std::size_t& got) {
  if (Status failed = Fails("Read"); !failed.ok()) return failed;
  if (Status gone = Pulled(fd, {}); !gone.ok()) return gone;
  // The offset is taken before the read because Read advances it; where it cannot be had, no flips
  // or passes are recorded.
  const off_t offset = lseek(fd, 0, SEEK_CUR);
  Status status = PosixDisk::Read(fd, buffer, size, got);
  if (status.ok() && offset >= 0) AfterRead(fd, buffer, got, static_cast<std::uint64_t>(offset));
  return status;
}

Status FaultyDisk::ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                          std::size_t& got) {
  if (Status failed = Fails("ReadAt"); !failed.ok()) return failed;
  if (Status gone = Pulled(fd, {}); !gone.ok()) return gone;
  bool fromStorage = false;
  {
    std::lock_guard lock(mutex_);
    const auto file = files_.find(InodeOf(fd));
    // Only a copy whose cache was dropped after a write-back answers from stored; sources and
    // dirty copies read through the kernel.
    if (file != files_.end() && file->second.dropped && file->second.stored) {
      const std::string& stored = *file->second.stored;
      // With stored 300,000 bytes, offset 262,144 and size 65,536 give 37,856 bytes; an offset at
      // or past the end gives 0.
      got = offset >= stored.size() ? 0 : std::min(size, stored.size() - offset);
      if (got != 0) stored.copy(buffer, got, offset);
      fromStorage = true;
    }
  }
  if (!fromStorage) {
    if (Status status = PosixDisk::ReadAt(fd, buffer, size, offset, got); !status.ok())
      return status;
  }
  // Flips apply to storage reads too, so a read-back flip lands on what the storage answered.
  AfterRead(fd, buffer, got, offset);
  return {};
}

Status FaultyDisk::Write(int fd, const char* data, std::size_t size) {
  if (Status failed = Fails("Write"); !failed.ok()) return failed;
  {
    std::lock_guard lock(mutex_);
    const ino_t ino = InodeOf(fd);
    auto [entry, fresh] = files_.try_emplace(ino);
    File& file = entry->second;
    // The first write to an inode registers it; order equals the count of files before it, so the
    // first file written is 0, as FlipBitOnReadBack and CorruptOnStorage number them.
    if (fresh) {
      file.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      file.order = files_.size() - 1;
    }
    file.dirty = true;
    // New data makes the file dirty, so any earlier drop no longer serves reads from the old
    // stored content.
    file.dropped = false;
  }
  return PosixDisk::Write(fd, data, size);
}

Status FaultyDisk::WriteBack(int fd) {
  if (Status failed = Fails("WriteBack"); !failed.ok()) return failed;
  Status status = PosixDisk::WriteBack(fd);
  std::lock_guard lock(mutex_);
  // Storage is updated only after a successful write-back and only for files written through the
  // twin.
  if (const auto file = files_.find(InodeOf(fd)); status.ok() && file != files_.end())
    Store(file->second);
  return status;
}

void FaultyDisk::DropCache(int fd) {
  PosixDisk::DropCache(fd);
  std::lock_guard lock(mutex_);
  const ino_t ino = InodeOf(fd);
  const auto file = files_.find(ino);
  // Dirty pages stay in the cache, as the kernel keeps them; a file only
  // read has clean pages, and the next read gives what its storage holds.
  if (file != files_.end() && !file->second.dirty) file->second.dropped = true;
  // Dropping a source's cache forgets its bad bytes, so the next read from the card gives the
  // right byte.
  if (file == files_.end()) cachedFlips_.erase(ino);
}

Status FaultyDisk::SyncFileSystem(int fd) {
  if (Status failed = Fails("SyncFileSystem"); !failed.ok()) return failed;
  Status status = PosixDisk::SyncFileSystem(fd);
  if (!status.ok()) return status;
  std::lock_guard lock(mutex_);
  for (auto& [ino, file] : files_) {
    // Files never stored get their content captured as well; after a successful sync every name
    // counts as durable.
    if (file.dirty || !file.stored) Store(file);
    file.nameDurable = true;
  }
  return status;
}

Status FaultyDisk::LinkUnnamed(int fd, int dirFd, const std::string& name) {
  if (Status failed = Fails("LinkUnnamed"); !failed.ok()) return failed;
  Status status = PosixDisk::LinkUnnamed(fd, dirFd, name);
  // The new name stays not durable until the next successful SyncFileSystem.
  NewName(InodeOf(fd));
  return status;
}

Status FaultyDisk::RenameNoReplace(int fromDir, const std::string& from, int toDir,
                                   const std::string& to) {
  if (Status failed = Fails("RenameNoReplace"); !failed.ok()) return failed;
  // An absolute source path counts as on another volume and gets EXDEV, which makes the caller
  // copy.
  if (twoVolumes_ && from.starts_with('/')) return Status(EXDEV);
  Status status = PosixDisk::RenameNoReplace(fromDir, from, toDir, to);
  struct stat st {};
  // The inode is found through the new name, since the rename may be within or across folders.
  if (status.ok() && fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) NewName(st.st_ino);
  return status;
}

void FaultyDisk::NewName(ino_t ino) {
  std::lock_guard lock(mutex_);
  if (const auto file = files_.find(ino); file != files_.end()) file->second.nameDurable = false;
}

Status FaultyDisk::Unlink(const std::string& path) {
  // The hook runs before any check or removal, so it can still read the source and inspect the
  // copy.
  if (beforeUnlink) beforeUnlink(path);
  if (Status gone = Pulled(AT_FDCWD, path); !gone.ok()) return gone;
  if (Status failed = Fails("Unlink"); !failed.ok()) return failed;
  return PosixDisk::Unlink(path);
}

std::optional<std::string> FaultyDisk::Durable(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    const auto file = files_.find(st.st_ino);
    if (file != files_.end()) {
      // A dirty file or one whose name was not synced yet would not survive, so nothing is
      // reported.
      if (!file->second.nameDurable || file->second.dirty) return std::nullopt;
      return file->second.stored;
    }
  }
  // A file never written through the twin is read as it stands on disk.
  std::string content;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[65536];
  for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
    content.append(buffer, static_cast<size_t>(n));
  if (fd >= 0) close(fd);
  return content;
}

}  // namespace ff::test

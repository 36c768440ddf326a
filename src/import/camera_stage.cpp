/*
 * Builds and runs the stage. Open takes an exclusive lock on a per-camera folder, empties its root
 * and lists the camera. It then creates one placeholder per listed file, sized and timed like the
 * file but holding no bytes, and starts the filler thread. Prepare reads plan data on the caller's
 * thread. The import disk calls Rank, Want and WaitFor, which queue files for Fill to stream
 * through ReadWhole while waiters block on changed_. mutex_ guards entry state, the queue, gone_
 * and stopping_. Camera I/O runs without it.
 */
#include "import/camera_stage.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "import/staging_disk.h"
#include "platform/fd.h"
#include "platform/paths.h"
#include "source/card_identity.h"

namespace ff {
namespace {

// What the plan reads of a file where the camera reads ranges: its head
// (Exif, a raw's first directories, an embedded preview) and, for a movie
// whose header follows its data, its tail.
constexpr std::uint64_t kHead = 256u << 10;
// kHead is 256 KiB and kTail is 1 MiB.
constexpr std::uint64_t kTail = 1u << 20;
// How many files after the one the transfer opens are read ahead.
constexpr std::size_t kAheadFiles = 16;

timespec TimeOf(Instant t) { return {static_cast<time_t>(t.seconds), t.nanoseconds}; }

// A stage file keeps the camera's time: its name and its history key are
// made of it, and every write changes it.
void KeepTime(int fd, const SourceFile& file) {
  const timespec times[2] = {TimeOf(file.time), TimeOf(file.time)};
  // Sets both access and modification time. A failure is ignored.
  futimens(fd, times);
}

Status WriteAt(int fd, const char* data, std::size_t size, std::uint64_t offset,
               const std::string& path) {
  // Loops over short writes and retries writes interrupted by a signal.
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status(errno, path);
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

int RemoveOne(const char* path, const struct stat*, int type, FTW*) {
  // FTW_DEPTH reports a folder as FTW_DP after its contents, so the folder is already empty when
  // rmdir runs. Returning 0 keeps the walk going past failures.
  if (type == FTW_DP)
    rmdir(path);
  else
    unlink(path);
  return 0;
}

void RemoveTree(const std::string& folder) {
  // FTW_PHYS removes symbolic links themselves rather than what they point to. 16 caps the
  // descriptors nftw keeps open.
  nftw(folder.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

// Whether a camera's failure says it no longer answers at all.
bool SaysGone(int error) {
  // Any other error is treated as a failure of one file, not of the camera.
  return error == ENODEV || error == EIO || error == ENXIO || error == ESHUTDOWN ||
         error == ENOTCONN || error == ETIMEDOUT;
}

// "camera Canon EOS R6" for "Camera: Canon EOS R6".
std::string Called(const SourceIdentity& identity) {
  constexpr std::string_view kCamera = "Camera: ";
  // A display without the "Camera: " prefix is named "source " followed by the whole display.
  return identity.display.starts_with(kCamera) ? "camera " + identity.display.substr(kCamera.size())
                                               : "source " + identity.display;
}

}  // namespace

CameraStage::CameraStage(Source& source, SourceIdentity identity, std::string folder)
    : source_(source),
      identity_(std::move(identity)),
      folder_(std::move(folder)),
      root_(StageRootOf(folder_)) {}

std::unique_ptr<CameraStage> CameraStage::Open(Source& source, Status& status) {
  status = {};
  const SourceIdentity identity = source.Identity();
  std::unique_ptr<CameraStage> stage(
      new CameraStage(source, identity, CameraStageFolder(identity.id)));
  if (status = MakeFolders(stage->folder_); !status.ok()) return nullptr;
  const std::string lockPath = JoinPath(stage->folder_, "lock");
  stage->lock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (stage->lock_ < 0) {
    status = Status(errno, lockPath);
    return nullptr;
  }
  // The lock is non-blocking: a second run fails at once with EBUSY instead of waiting. The
  // descriptor stays open, so the lock is held until the destructor closes it.
  if (flock(stage->lock_, LOCK_EX | LOCK_NB) != 0) {
    status = Status(EBUSY, identity.display,
                    "The " + Called(identity) + " is being read by another run of Fotoferry");
    return nullptr;
  }
  // The earlier stage's files are removed only once the lock is held, so a live run's files are
  // never removed.
  RemoveTree(stage->root_);
  if (!NoteStagedCamera(stage->folder_, identity.id, identity.display)) {
    status =
        Status(EIO, stage->folder_, "The stage folder " + stage->folder_ + " cannot be written");
    // On any failure past this point, the returned null destroys the stage. Its destructor removes
    // the folder and releases the lock, and there is no filler thread to join.
    return nullptr;
  }
  std::vector<SourceFile> files;
  if (status = source.List("", true, files); !status.ok()) return nullptr;
  if (status = stage->Place(files); !status.ok()) return nullptr;
  // The filler starts only after Place has built entries_. entries_ is never resized afterwards,
  // so Entry references held by other threads stay valid.
  stage->filler_ = std::thread([s = stage.get()] { s->Fill(); });
  return stage;
}

CameraStage::~CameraStage() {
  {
    const std::lock_guard lock(mutex_);
    // stopping_ is set under the mutex so that Fill's wait predicate and ReadWhole's stream
    // callback both see it.
    stopping_ = true;
  }
  changed_.notify_all();
  // The filler is joined before the disk is reset and the folder is removed, so no read still
  // writes into files being deleted.
  if (filler_.joinable()) filler_.join();
  disk_.reset();
  RemoveTree(folder_);
  if (lock_ >= 0) close(lock_);
}

Status CameraStage::Place(const std::vector<SourceFile>& files) {
  if (Status made = MakeFolders(root_); !made.ok()) return made;
  entries_.reserve(files.size());
  // One listed folder's files are contiguous, so MakeFolders runs only when the parent changes.
  // After "root/DCIM/100/A.JPG", "root/DCIM/100/B.JPG" makes no folder.
  std::string made = root_;  // the folder made last: the files of one folder come together
  for (const SourceFile& file : files) {
    // Only regular files inside the root get a placeholder.
    if (file.kind != SourceFile::Kind::kFile || !InsideRoot(file.path)) continue;
    Entry entry;
    entry.file = file;
    entry.path = JoinPath(root_, file.path);
    const std::size_t slash = entry.path.rfind('/');
    if (entry.path.compare(0, slash, made) != 0 || made.size() != slash) {
      made = entry.path.substr(0, slash);
      if (Status folder = MakeFolders(made); !folder.ok()) return folder;
    }
    // O_EXCL makes a path listed twice fail Place instead of sharing one placeholder.
    const Fd fd(open(entry.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return Status(errno, entry.path);
    // The placeholder takes the camera's size without holding data.
    if (ftruncate(fd.get(), static_cast<off_t>(file.size)) != 0) return Status(errno, entry.path);
    KeepTime(fd.get(), file);
    byPath_.emplace(entry.path, entries_.size());
    entries_.push_back(std::move(entry));
  }
  return {};
}

Status CameraStage::Prepare(const std::function<bool(const SourceFile&)>& needed,
                            const Progress& progress, std::vector<std::string>& problems) {
  const std::lock_guard one(preparing_);
  std::vector<std::size_t> wanted;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // needed runs with mutex_ held, so it must not call a member that locks mutex_.
    const std::lock_guard lock(mutex_);
    // Files already holding first pages or their whole content are not read again.
    if (entries_[i].held == Held::kNothing && needed(entries_[i].file)) wanted.push_back(i);
  }
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    if (progress && !progress(k, wanted.size())) return Status(ECANCELED, identity_.display);
    const std::size_t i = wanted[k];
    Status read = ReadFirstPages(i);
    // ENOTSUP means the camera reads no ranges, so the whole file is streamed instead. It is then
    // kept for the copy.
    if (read.error() == ENOTSUP) read = ReadWhole(i);
    if (read.ok()) continue;
    // A disconnection ends Prepare. Any other failure is recorded and the next file is tried.
    if (Status gone = Gone(); !gone.ok()) return gone;
    problems.push_back(read.Text());
  }
  if (progress) progress(wanted.size(), wanted.size());
  return {};
}

Status CameraStage::ReadFirstPages(std::size_t index) {
  const SourceFile file = FileAt(static_cast<int>(index));
  if (!source_.Abilities().partialReads) return Status(ENOTSUP, file.path);
  const std::string& path = entries_[index].path;
  const Fd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return Status(errno, path);
  const std::uint64_t head = std::min(file.size, kHead);
  // The tail is taken from what remains after the head, so the two ranges never overlap. For 300
  // KiB: the head is 0–256 KiB and the tail is 44 KiB at offset 256 KiB. For 100 KiB the tail is 0
  // and is skipped.
  const std::uint64_t tail = std::min(file.size - head, kTail);
  std::vector<char> buffer(static_cast<std::size_t>(std::max(head, tail)));
  for (const auto& [offset, size] : {std::pair{std::uint64_t{0}, head}, {file.size - tail, tail}}) {
    if (size == 0) continue;
    std::size_t got = 0;
    if (Status read = source_.ReadRange(file.path, offset, static_cast<std::size_t>(size),
                                        buffer.data(), got);
        !read.ok()) {
      if (SaysGone(read.error())) NoteGone(read);
      return read;
    }
    // Only the bytes the camera actually gave are written, at the range's own offset.
    if (Status written = WriteAt(fd.get(), buffer.data(), got, offset, path); !written.ok())
      return written;
  }
  // Runs after the writes, since each write changes the modification time.
  KeepTime(fd.get(), file);
  const std::lock_guard lock(mutex_);
  // Only moves up from kNothing, so a whole file streamed meanwhile by the filler keeps kWhole.
  if (entries_[index].held == Held::kNothing) entries_[index].held = Held::kFirstPages;
  return {};
}

Status CameraStage::ReadWhole(std::size_t index) {
  Entry& entry = entries_[index];
  const Fd fd(open(entry.path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return Status(errno, entry.path);
  {
    const std::lock_guard lock(mutex_);
    // filled restarts at 0 so that WaitFor measures only this stream's bytes.
    entry.streaming = true;
    entry.filled = 0;
  }
  ContentHash hash;
  std::uint64_t filled = 0;
  Status written;
  const Status read = source_.ReadStream(entry.file.path, [&](std::string_view bytes) {
    // Each chunk is written at the running offset and hashed in arrival order. Returning false
    // stops the stream when a write fails or the stage is stopping.
    written = WriteAt(fd.get(), bytes.data(), bytes.size(), filled, entry.path);
    if (!written.ok()) return false;
    hash.Update(bytes.data(), bytes.size());
    filled += bytes.size();
    const std::lock_guard lock(mutex_);
    entry.filled = filled;
    // Waiters are woken per chunk only when WaitFor is blocked.
    if (waiting_ > 0) changed_.notify_all();
    return !stopping_;
  });
  // A write failure takes precedence over the read's status, which may only report the stop the
  // callback asked for.
  Status status = !written.ok() ? written : read;
  // If the camera sent a different length than it listed, the file is cut to what arrived. Size
  // and file.size then record that length.
  if (status.ok() && filled != entry.file.size && ftruncate(fd.get(), static_cast<off_t>(filled)))
    status = Status(errno, entry.path);
  KeepTime(fd.get(), entry.file);
  {
    const std::lock_guard lock(mutex_);
    entry.streaming = false;
    if (status.ok()) {
      entry.held = Held::kWhole;
      entry.sent = true;
      entry.digest = hash.Digest();
      entry.size = filled;
      entry.filled = filled;
      entry.file.size = filled;
    } else {
      entry.failure = status;
      // Clearing wanted and waited lets a later Want queue the file again. WaitFor returns the
      // stored failure until then.
      entry.wanted = false;
      entry.waited = false;
    }
  }
  if (!status.ok() && SaysGone(status.error())) NoteGone(status);
  // Wakes waiters on success and on failure alike.
  changed_.notify_all();
  return status;
}

void CameraStage::NoteGone(const Status& status) {
  {
    const std::lock_guard lock(mutex_);
    // Only the first disconnection is kept.
    if (gone_.ok())
      gone_ = Status(status.error(), identity_.display,
                     "the " + Called(identity_) + " was disconnected");
  }
  changed_.notify_all();
}

Status CameraStage::Gone() const {
  const std::lock_guard lock(mutex_);
  return gone_;
}

void CameraStage::Fill() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    // A file waited for first; else the one the transfer takes first.
    auto next = queue_.begin();
    // A waited-for file wins. Otherwise the lowest rank wins, and unranked files (SIZE_MAX) come
    // last. Ties keep the earliest queued entry. For a rank 5, b rank 2 and c rank 9 with c waited
    // for, c is chosen.
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      const Entry& e = entries_[*it];
      const Entry& best = entries_[*next];
      if (e.waited != best.waited ? e.waited : e.rank < best.rank) next = it;
    }
    const std::size_t index = *next;
    queue_.erase(next);
    // A file already whole is skipped, and once the camera is gone the rest of the queue is
    // drained unread.
    if (entries_[index].held == Held::kWhole || !gone_.ok()) continue;
    // The mutex is released during the camera read so Want and WaitFor can run meanwhile.
    lock.unlock();
    ReadWhole(index);
    lock.lock();
  }
}

Disk& CameraStage::ImportDisk() {
  if (!disk_) disk_ = std::make_unique<StagingDisk>(*this);
  return *disk_;
}

int CameraStage::IndexOf(const std::string& path) const {
  const auto found = byPath_.find(path);
  return found == byPath_.end() ? -1 : static_cast<int>(found->second);
}

void CameraStage::Want(int index, bool now) {
  const std::lock_guard lock(mutex_);
  Entry& entry = entries_[index];
  if (entry.held == Held::kWhole || entry.streaming) return;
  const auto i = static_cast<std::size_t>(index);
  // A file already queued is not queued twice. Being waited for only moves it ahead.
  if (entry.wanted) {
    // Asked for ahead, and now waited for: it goes first.
    entry.waited = entry.waited || now;
    return;
  }
  // The transfer takes its sources in their order: the ones before this
  // one come first, and a few after it are read ahead, so that the copying
  // rarely waits for the camera.
  if (entry.rank != SIZE_MAX) {
    // asked_ only moves forward. For rank 3, files byRank_[asked_] through byRank_[19] are queued,
    // capped at byRank_.size(). This includes unasked files ranked before this one.
    const std::size_t last = std::min(byRank_.size(), entry.rank + 1 + kAheadFiles);
    for (; asked_ < last; ++asked_) {
      Entry& other = entries_[byRank_[asked_]];
      // A file sent once and then dropped is not read ahead again. Only a direct Want re-reads it.
      if (other.held == Held::kWhole || other.sent || other.wanted || other.streaming) continue;
      other.wanted = true;
      // A past failure is cleared so WaitFor does not return a stale one.
      other.failure = {};
      queue_.push_back(byRank_[asked_]);
    }
  }
  entry.wanted = true;
  entry.waited = entry.waited || now;
  entry.failure = {};
  queue_.push_back(i);
  changed_.notify_all();
}

Status CameraStage::WaitFor(int index, std::uint64_t end) {
  // Called before taking the lock, since Want locks mutex_ itself.
  Want(index, true);
  std::unique_lock lock(mutex_);
  const Entry& entry = entries_[index];
  for (;;) {
    if (entry.held == Held::kWhole) return {};
    // A partial stream satisfies a bounded request. With end equal to UINT64_MAX only kWhole does.
    if (entry.streaming && end != UINT64_MAX && entry.filled >= end) return {};
    if (!entry.failure.ok()) return entry.failure;
    if (!gone_.ok()) return gone_;
    if (stopping_) return Status(ECANCELED, entry.path);
    // Counting waiters lets ReadWhole skip notifications when nobody waits.
    ++waiting_;
    changed_.wait(lock);
    --waiting_;
  }
}

void CameraStage::Rank(int index) {
  const std::lock_guard lock(mutex_);
  // A file keeps its first rank. Later calls change nothing.
  if (entries_[index].rank != SIZE_MAX) return;
  entries_[index].rank = byRank_.size();
  byRank_.push_back(static_cast<std::size_t>(index));
}

bool CameraStage::Digest(int index, ContentDigest& digest, std::uint64_t& size) const {
  const std::lock_guard lock(mutex_);
  const Entry& entry = entries_[index];
  // sent stays true after Drop, so the digest outlives the dropped bytes.
  if (!entry.sent) return false;
  digest = entry.digest;
  size = entry.size;
  return true;
}

Status CameraStage::Remove(int index) {
  const Entry& entry = entries_[index];
  // The stage copy is unlinked only after the camera removed the file. The unlink's result is
  // ignored.
  if (Status removed = source_.Remove(entry.file.path); !removed.ok()) return removed;
  unlink(entry.path.c_str());
  return {};
}

void CameraStage::Drop(int index) {
  const std::lock_guard lock(mutex_);
  Entry& entry = entries_[index];
  // A file still streaming or not fully held is left as it is.
  if (entry.held != Held::kWhole || entry.streaming) return;
  const Fd fd(open(entry.path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return;
  // The hole frees the bytes but keeps the length, so the placeholder still shows the camera's
  // size. If punching fails, the entry stays kWhole.
  if (fallocate(fd.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0,
                static_cast<off_t>(entry.filled)) != 0)
    return;
  KeepTime(fd.get(), entry.file);
  // sent and digest are kept. Clearing wanted lets a later Want read the camera again.
  entry.held = Held::kNothing;
  entry.wanted = false;
  entry.waited = false;
}

}  // namespace ff

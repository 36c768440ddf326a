#include "transfer/copy_verifier.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "transfer/free_names.h"
#include "transfer/source_volumes.h"

namespace ff {
namespace {

// How far the copies may run ahead of their checks.
constexpr std::size_t kMaxQueuedFiles = 64;
constexpr std::uint64_t kMaxQueuedBytes = 256u << 20;
constexpr std::size_t kReadChunk = 256u << 10;  // stays in the processor's cache

}  // namespace

std::string CollisionName(const std::string& name, unsigned n) {
  if (n <= 1) return name;
  const size_t dot = name.rfind('.');
  const size_t stemEnd = (dot == std::string::npos || dot == 0) ? name.size() : dot;
  return name.substr(0, stemEnd) + " (" + std::to_string(n) + ")" + name.substr(stemEnd);
}

Status PublishFile(Disk& disk, int fromDir, const std::string& fromName, int fd, int dirFd,
                   const std::string& name, unsigned firstFree, bool renameOnCollision,
                   std::string& finalName) {
  for (unsigned n = firstFree; n <= kMaxCollisionNumber; ++n) {
    finalName = CollisionName(name, n);
    Status published = fromName.empty() ? disk.LinkUnnamed(fd, dirFd, finalName)
                                        : MoveNoReplace(disk, fromDir, fromName, dirFd, finalName);
    if (published.error() != EEXIST || !renameOnCollision) return published;
  }
  return Status(EEXIST);
}

CopyVerifier::CopyVerifier(Disk& disk, bool renameOnCollision, std::vector<VerifyOutcome>& outcomes,
                           std::function<bool(std::size_t)> sourceGone)
    : disk_(disk),
      renameOnCollision_(renameOnCollision),
      outcomes_(outcomes),
      sourceGone_(std::move(sourceGone)) {}

bool CopyVerifier::Full(std::size_t& index) const {
  index = full_.load();
  return index != kNone;
}

CopyVerifier::~CopyVerifier() {
  Finish({});
  // Copies that were never checked (an error on the way) are given up.
  for (VerifyJob& job : queue_) {
    if (!job.tempName.empty()) disk_.UnlinkAt(job.dirFd, job.tempName);
    disk_.Close(job.fd);
    if (job.sourceFd >= 0) disk_.Close(job.sourceFd);
  }
}

void CopyVerifier::Add(VerifyJob job, const std::function<void()>& waiting) {
  if (!thread_.joinable()) thread_ = std::thread([this] { Work(); });
  std::unique_lock lock(mutex_);
  while (!room_.wait_for(lock, std::chrono::milliseconds(100), [&] {
    return queue_.empty() ||
           (queue_.size() < kMaxQueuedFiles && queuedBytes_ + job.size <= kMaxQueuedBytes);
  })) {
    if (waiting) {
      lock.unlock();
      waiting();
      lock.lock();
    }
  }
  queuedBytes_ += job.size;
  queue_.push_back(std::move(job));
  wake_.notify_one();
}

void CopyVerifier::Finish(const std::function<void()>& waiting) {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    done_ = true;
    wake_.notify_one();
    while (!room_.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return queue_.empty() && !busy_; })) {
      if (waiting) {
        lock.unlock();
        waiting();
        lock.lock();
      }
    }
  }
  thread_.join();
}

void CopyVerifier::Work() {
  buffer_.resize(kReadChunk);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return done_ || !queue_.empty(); });
    if (queue_.empty()) return;
    VerifyJob job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    Check(job);
    lock.lock();
    busy_ = false;
    queuedBytes_ -= job.size;
    room_.notify_all();
  }
}

void CopyVerifier::Check(VerifyJob& job) {
  VerifyOutcome& outcome = outcomes_[job.index];
  // The data goes to the storage first, so that the dropped pages are clean
  // and the read below comes from the disk, not from what was written into
  // memory.
  Failure failure = Failure::Of(disk_.WriteBack(job.fd), FileOpSide::kTarget);
  disk_.DropCache(job.fd);

  ContentHash hash;
  std::uint64_t read = 0;
  if (!failure)
    failure = Failure::Of(disk_.HashFile(job.fd, hash, read, buffer_), FileOpSide::kTarget);
  if (!failure && (read != job.size || !(hash.Digest() == job.digest)))
    failure = Failure(TransferFault::kCopyDiffers, FileOpSide::kTarget);

  // The source read a second time from its disk: a bit that flipped on the
  // first read went into the copy and into its hash alike.
  // Its cached pages go first, so that the read comes from the card: the
  // pages of the first read would give the same flipped bit again. Only
  // clean pages can be dropped; a source written to a moment ago (a file
  // imported from a folder of the same machine) is written back before.
  if (!failure && job.sourceFd >= 0) {
    disk_.WriteBack(job.sourceFd);
    disk_.DropCache(job.sourceFd);
    ContentHash again;
    std::uint64_t readAgain = 0;
    const Status reread = disk_.HashFile(job.sourceFd, again, readAgain, buffer_);
    if (!reread.ok()) {
      // A card pulled meanwhile leaves the copy as the one that stands: it
      // matched the first read, and what the card held cannot be asked any
      // more. A card still there that cannot be read keeps its file.
      if (SourceVolumes::MayBeGone(reread.error()) && sourceGone_ && sourceGone_(job.index))
        outcome.unconfirmed = reread.error();
      else
        failure = Failure::Of(reread, FileOpSide::kSource);
    } else if (readAgain != job.size || !(again.Digest() == job.digest)) {
      failure = Failure(TransferFault::kSourceDiffers, FileOpSide::kSource);
    }
    outcome.readTwice = !failure && outcome.unconfirmed == 0;
  }
  if (job.sourceFd >= 0) disk_.Close(job.sourceFd);
  job.sourceFd = -1;

  // A name found taken meanwhile may hold the same picture, published by
  // another import a moment ago: then it is there already.
  for (unsigned n = job.firstFree; !failure; ++n) {
    if (n > kMaxCollisionNumber || (n > job.firstFree && !renameOnCollision_)) {
      failure = Failure::Of(Status(EEXIST), FileOpSide::kTarget);
      break;
    }
    outcome.finalName = CollisionName(job.name, n);
    const int published =
        job.tempName.empty()
            ? disk_.LinkUnnamed(job.fd, job.dirFd, outcome.finalName).error()
            : MoveNoReplace(disk_, job.dirFd, job.tempName, job.dirFd, outcome.finalName).error();
    if (published == 0) {
      job.tempName.clear();  // it has its real name now
      struct stat st {};
      if (disk_.Stat(job.fd, {}, st).ok()) outcome.identity = FileIdentity::Of(st);
      break;
    }
    if (published == EINVAL) {
      failure = Failure(TransferFault::kNameRefused, FileOpSide::kTarget, 0, job.name);
      break;
    }
    if (published != EEXIST) {
      failure = Failure::Of(Status(published), FileOpSide::kTarget);
      break;
    }
    bool same = false;
    SameContent(disk_, job.fd, job.dirFd, outcome.finalName, job.size, buffer_, same);
    if (same) {
      struct stat st {};
      if (disk_.Stat(job.dirFd, outcome.finalName, st).ok())
        outcome.identity = FileIdentity::Of(st);
      outcome.alreadyThere = true;
      break;
    }
  }
  // Some file systems report a failed write only when the file is closed.
  if (Status closed = disk_.Close(job.fd); !closed.ok() && !failure && !outcome.alreadyThere) {
    failure = Failure::Of(closed, FileOpSide::kTarget);
    disk_.UnlinkAt(job.dirFd, outcome.finalName);
  }
  if (!job.tempName.empty()) disk_.UnlinkAt(job.dirFd, job.tempName);
  if (failure) outcome.finalName.clear();
  if (failure.ArchiveFull()) {
    std::size_t none = kNone;
    full_.compare_exchange_strong(none, job.index);
  }
  outcome.failure = std::move(failure);
}

}  // namespace ff

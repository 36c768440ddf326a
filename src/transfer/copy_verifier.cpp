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

// How many batches of copies are checked at once: the storage takes their
// write-backs and read-backs together, where one after the other each
// waited for the last.
constexpr std::size_t kCheckers = 4;
// How far the copies may run ahead of their checks.
constexpr std::size_t kMaxQueuedFiles = 64;
constexpr std::uint64_t kMaxQueuedBytes = 256u << 20;
constexpr std::size_t kReadChunk = 256u << 10;  // stays in the processor's cache
// A batch of checks begins once this many copies or bytes wait, or when the
// copies come slowly, this long after the first.
constexpr std::size_t kBatchFiles = 32;
constexpr std::uint64_t kBatchBytes = 8u << 20;
constexpr auto kBatchWait = std::chrono::milliseconds(100);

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

bool CopyVerifier::Full(std::size_t& index, int& error) const {
  index = full_.load();
  error = fullError_.load();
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
  if (threads_.empty())
    for (std::size_t i = 0; i < kCheckers; ++i) threads_.emplace_back([this] { Work(); });
  std::unique_lock lock(mutex_);
  const auto room = [&] {
    return queue_.empty() ||
           (queue_.size() < kMaxQueuedFiles && queuedBytes_ + job.size <= kMaxQueuedBytes);
  };
  if (!room()) {
    adding_ = true;
    wake_.notify_one();
    while (!room_.wait_for(lock, std::chrono::milliseconds(100), room)) {
      if (waiting) {
        lock.unlock();
        waiting();
        lock.lock();
      }
    }
    adding_ = false;
  }
  queuedBytes_ += job.size;
  waitingBytes_ += job.size;
  queue_.push_back(std::move(job));
  // The checker is woken for a whole batch, not for every copy.
  if (queue_.size() == kBatchFiles || waitingBytes_ >= kBatchBytes) wake_.notify_one();
}

void CopyVerifier::Finish(const std::function<void()>& waiting) {
  if (threads_.empty()) return;
  {
    std::unique_lock lock(mutex_);
    done_ = true;
    wake_.notify_all();
    while (!room_.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return queue_.empty() && busy_ == 0; })) {
      if (waiting) {
        lock.unlock();
        waiting();
        lock.lock();
      }
    }
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void CopyVerifier::Work() {
  std::vector<char> buffer(kReadChunk);
  std::vector<VerifyJob> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Waiting releases the lock, also when no batch is ready in time.
    wake_.wait_for(lock, kBatchWait, [&] {
      return done_ || (!queue_.empty() &&
                       (adding_ || queue_.size() >= kBatchFiles || waitingBytes_ >= kBatchBytes));
    });
    if (queue_.empty()) {
      if (done_) return;
      continue;
    }
    std::uint64_t bytes = 0;
    while (!queue_.empty() && batch.size() < kBatchFiles &&
           (batch.empty() || bytes < kBatchBytes)) {
      bytes += queue_.front().size;
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    waitingBytes_ -= bytes;
    ++busy_;
    lock.unlock();
    Check(batch, buffer);
    batch.clear();
    lock.lock();
    --busy_;
    queuedBytes_ -= bytes;
    room_.notify_all();
  }
}

void CopyVerifier::Check(std::vector<VerifyJob>& jobs, std::vector<char>& buffer) {
  std::vector<Failure> failures(jobs.size());
  std::vector<FileToHash> reads;
  std::vector<std::size_t> readOf;
  // The data goes to the storage first, so that the dropped pages are clean
  // and the reads below come from the disk, not from what was written into
  // memory.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    failures[i] = Failure::Of(disk_.WriteBack(jobs[i].fd), FileOpSide::kTarget);
    if (failures[i]) continue;
    reads.push_back({jobs[i].fd, jobs[i].size, {}, 0, {}});
    readOf.push_back(i);
  }
  disk_.HashStoredFiles(reads, buffer);
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const FileToHash& read = reads[k];
    const VerifyJob& job = jobs[readOf[k]];
    Failure& failure = failures[readOf[k]];
    failure = Failure::Of(read.status, FileOpSide::kTarget);
    if (!failure && (read.read != job.size || !(read.digest == job.digest)))
      failure = Failure(TransferFault::kCopyDiffers, FileOpSide::kTarget);
  }

  // The source read a second time from its disk: a bit that flipped on the
  // first read went into the copy and into its hash alike.
  // Its cached pages go first, so that the read comes from the card: the
  // pages of the first read would give the same flipped bit again. Only
  // clean pages can be dropped; a source written to a moment ago (a file
  // imported from a folder of the same machine) is written back before.
  reads.clear();
  readOf.clear();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (failures[i] || jobs[i].sourceFd < 0) continue;
    disk_.WriteBack(jobs[i].sourceFd);
    reads.push_back({jobs[i].sourceFd, jobs[i].size, {}, 0, {}});
    readOf.push_back(i);
  }
  disk_.HashStoredFiles(reads, buffer);
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const FileToHash& reread = reads[k];
    const VerifyJob& job = jobs[readOf[k]];
    VerifyOutcome& outcome = outcomes_[job.index];
    Failure& failure = failures[readOf[k]];
    if (!reread.status.ok()) {
      // A card pulled meanwhile leaves the copy as the one that stands: it
      // matched the first read, and what the card held cannot be asked any
      // more. A card still there that cannot be read keeps its file.
      if (SourceVolumes::MayBeGone(reread.status.error()) && sourceGone_ && sourceGone_(job.index))
        outcome.unconfirmed = reread.status.error();
      else
        failure = Failure::Of(reread.status, FileOpSide::kSource);
    } else if (reread.read != job.size || !(reread.digest == job.digest)) {
      failure = Failure(TransferFault::kSourceDiffers, FileOpSide::kSource);
    }
    outcome.readTwice = !failure && outcome.unconfirmed == 0;
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].sourceFd >= 0) disk_.Close(jobs[i].sourceFd);
    jobs[i].sourceFd = -1;
    Publish(jobs[i], std::move(failures[i]), buffer);
  }
}

void CopyVerifier::Publish(VerifyJob& job, Failure failure, std::vector<char>& buffer) {
  VerifyOutcome& outcome = outcomes_[job.index];
  if (!failure) disk_.SetTimes(job.fd, job.times.data());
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
    SameContent(disk_, job.fd, job.dirFd, outcome.finalName, job.size, buffer, same);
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
    int none = 0;
    if (fullError_.compare_exchange_strong(none, failure.code)) full_.store(job.index);
  }
  outcome.failure = std::move(failure);
}

}  // namespace ff

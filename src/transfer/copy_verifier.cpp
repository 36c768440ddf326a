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

std::size_t NumberPlace(std::string_view name, std::size_t numberAt) {
  if (numberAt != std::string_view::npos) return std::min(numberAt, name.size());
  const size_t dot = name.rfind('.');
  return (dot == std::string_view::npos || dot == 0) ? name.size() : dot;
}

std::string CollisionName(const std::string& name, unsigned n, std::size_t numberAt) {
  if (n <= 1) return name;
  const size_t place = NumberPlace(name, numberAt);
  return name.substr(0, place) + " (" + std::to_string(n) + ")" + name.substr(place);
}

Status PublishFile(Disk& disk, int fromDir, const std::string& fromName, int fd, int dirFd,
                   const std::string& name, unsigned firstFree, bool renameOnCollision,
                   std::string& finalName, std::size_t numberAt) {
  for (unsigned n = firstFree; n <= kMaxCollisionNumber; ++n) {
    finalName = CollisionName(name, n, numberAt);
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

bool CopyVerifier::Full(std::size_t& index, std::size_t& slot, int& error) const {
  index = full_.load();
  slot = fullSlot_.load();
  error = fullError_.load();
  return index != kNone;
}

CopyVerifier::~CopyVerifier() {
  Finish({});
  // Copies that were never checked (an error on the way) are given up.
  for (VerifyJob& job : queue_) {
    for (VerifyTarget& target : job.targets) {
      if (!target.tempName.empty()) disk_.UnlinkAt(target.dirFd, target.tempName);
      disk_.Close(target.fd);
    }
    if (job.sourceFd >= 0) disk_.Close(job.sourceFd);
  }
}

void CopyVerifier::Add(VerifyJob job, const std::function<void()>& waiting) {
  if (threads_.empty())
    for (std::size_t i = 0; i < kCheckers; ++i) threads_.emplace_back([this] { Work(); });
  std::unique_lock lock(mutex_);
  const std::uint64_t bytes = Bytes(job);
  const auto room = [&] {
    return queue_.empty() ||
           (queue_.size() < kMaxQueuedFiles && queuedBytes_ + bytes <= kMaxQueuedBytes);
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
  queuedBytes_ += bytes;
  waitingBytes_ += bytes;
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
      bytes += Bytes(queue_.front());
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
  // One failure per target of each job.
  std::vector<std::vector<Failure>> failures(jobs.size());
  std::vector<FileToHash> reads;
  std::vector<std::pair<std::size_t, std::size_t>> readOf;  // job, target
  // The data goes to the storage first, so that the dropped pages are clean
  // and the reads below come from the disk, not from what was written into
  // memory.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    failures[i].resize(jobs[i].targets.size());
    for (std::size_t t = 0; t < jobs[i].targets.size(); ++t) {
      const VerifyTarget& target = jobs[i].targets[t];
      failures[i][t] = Failure::Of(disk_.WriteBack(target.fd), FileOpSide::kTarget);
      if (failures[i][t]) continue;
      reads.push_back({target.fd, jobs[i].size, {}, 0, {}});
      readOf.emplace_back(i, t);
    }
  }
  disk_.HashStoredFiles(reads, buffer);
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const FileToHash& read = reads[k];
    const VerifyJob& job = jobs[readOf[k].first];
    Failure& failure = failures[readOf[k].first][readOf[k].second];
    failure = Failure::Of(read.status, FileOpSide::kTarget);
    if (!failure && (read.read != job.size || !(read.digest == job.digest)))
      failure = Failure(TransferFault::kCopyDiffers, FileOpSide::kTarget);
  }

  // The source read a second time from its disk: a bit that flipped on the
  // first read went into the copies and into their hash alike.
  // Its cached pages go first, so that the read comes from the card: the
  // pages of the first read would give the same flipped bit again. Only
  // clean pages can be dropped; a source written to a moment ago (a file
  // imported from a folder of the same machine) is written back before.
  // A source none of whose copies stands is not read again.
  reads.clear();
  readOf.clear();
  const auto anyStands = [](const std::vector<Failure>& of) {
    return std::any_of(of.begin(), of.end(), [](const Failure& f) { return !f; });
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!anyStands(failures[i]) || jobs[i].sourceFd < 0) continue;
    disk_.WriteBack(jobs[i].sourceFd);
    reads.push_back({jobs[i].sourceFd, jobs[i].size, {}, 0, {}});
    readOf.emplace_back(i, 0);
  }
  disk_.HashStoredFiles(reads, buffer);
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const FileToHash& reread = reads[k];
    const VerifyJob& job = jobs[readOf[k].first];
    VerifyOutcome& outcome = outcomes_[job.index];
    Failure failure;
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
    // The source's failure is every copy's.
    if (failure)
      for (Failure& each : failures[readOf[k].first])
        if (!each) each = failure;
    outcome.readTwice = !failure && outcome.unconfirmed == 0;
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].sourceFd >= 0) disk_.Close(jobs[i].sourceFd);
    jobs[i].sourceFd = -1;
    Publish(jobs[i], failures[i], buffer);
  }
}

void CopyVerifier::Publish(VerifyJob& job, std::vector<Failure>& failures,
                           std::vector<char>& buffer) {
  VerifyOutcome& outcome = outcomes_[job.index];
  unsigned number = job.firstFree;
  for (std::size_t t = 0; t < job.targets.size(); ++t) {
    VerifyTarget& target = job.targets[t];
    TargetCheck& check = outcome.targets[target.slot];
    Failure& failure = failures[t];
    // The archive's copy may move on to a later number; the others follow it.
    const bool advance = target.slot == 0 && renameOnCollision_;
    if (!failure) {
      const unsigned got = Name(job, target, number, advance, failure, check, buffer);
      if (target.slot == 0 && !failure) number = got;
    }
    // Some file systems report a failed write only when the file is closed.
    if (Status closed = disk_.Close(target.fd); !closed.ok() && !failure && !check.alreadyThere) {
      failure = Failure::Of(closed, FileOpSide::kTarget);
      disk_.UnlinkAt(target.dirFd, check.finalName);
    }
    if (!target.tempName.empty()) disk_.UnlinkAt(target.dirFd, target.tempName);
    if (failure) check.finalName.clear();
    if (failure.ArchiveFull()) {
      int none = 0;
      if (fullError_.compare_exchange_strong(none, failure.code)) {
        fullSlot_.store(target.slot);
        full_.store(job.index);
      }
    }
    check.failure = std::move(failure);
  }
}

unsigned CopyVerifier::Name(const VerifyJob& job, VerifyTarget& target, unsigned number,
                            bool advance, Failure& failure, TargetCheck& check,
                            std::vector<char>& buffer) {
  disk_.SetTimes(target.fd, job.times.data());
  // A name found taken meanwhile may hold the same picture, published by
  // another import a moment ago: then it is there already.
  for (unsigned n = number;; ++n) {
    if (n > kMaxCollisionNumber || (n > number && !advance)) {
      failure = Failure::Of(Status(EEXIST), FileOpSide::kTarget);
      return n;
    }
    check.finalName = CollisionName(target.name, n, job.numberAt);
    const int published =
        target.tempName.empty()
            ? disk_.LinkUnnamed(target.fd, target.dirFd, check.finalName).error()
            : MoveNoReplace(disk_, target.dirFd, target.tempName, target.dirFd, check.finalName)
                  .error();
    if (published == 0) {
      target.tempName.clear();  // it has its real name now
      struct stat st {};
      if (disk_.Stat(target.fd, {}, st).ok()) check.identity = FileIdentity::Of(st);
      return n;
    }
    if (published == EINVAL) {
      failure = Failure(TransferFault::kNameRefused, FileOpSide::kTarget, 0, target.name);
      return n;
    }
    if (published != EEXIST) {
      failure = Failure::Of(Status(published), FileOpSide::kTarget);
      return n;
    }
    bool same = false;
    SameContent(disk_, target.fd, target.dirFd, check.finalName, job.size, buffer, same);
    if (same) {
      struct stat st {};
      if (disk_.Stat(target.dirFd, check.finalName, st).ok()) check.identity = FileIdentity::Of(st);
      check.alreadyThere = true;
      return n;
    }
  }
}

}  // namespace ff

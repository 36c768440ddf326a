/*
 * Checks written copies on a worker thread and then gives each one its final name. Add starts the
 * worker on first use and blocks while the queue is full by count or by bytes. Work pops one job
 * at a time and runs Check outside the lock. Check makes the file reach storage, drops its cached
 * pages, rereads and hashes it, compares size and digest, publishes it through PublishFile and
 * writes outouts_[job.index]. Finish lets the worker drain the queue and joins it; the destructor
 * calls Finish.
 */
#include "shell/copy_verifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/file_copy.h"
#include "platform/temp_files.h"
#include "shell/free_names.h"

namespace ff {
namespace {

// How far the copies may run ahead of their checks.
constexpr std::size_t kMaxQueuedFiles = 64;
constexpr std::uint64_t kMaxQueuedBytes = 256u << 20;
constexpr std::size_t kReadChunk = 256u << 10;  // stays in the processor's cache

}  // namespace

// For example, ("IMG.JPG", 3) gives "IMG (3).JPG" and "a.tar.gz" gives "a.tar (2).gz". A leading
// dot is not an extension, so ".bashrc" gives ".bashrc (2)". Any n of 1 or less keeps the name.
std::string CollisionName(const std::string& name, unsigned n) {
  if (n <= 1) return name;
  const size_t dot = name.rfind('.');
  const size_t stemEnd = (dot == std::string::npos || dot == 0) ? name.size() : dot;
  return name.substr(0, stemEnd) + " (" + std::to_string(n) + ")" + name.substr(stemEnd);
}

int PublishFile(int fromDir, const std::string& fromName, int fd, int dirFd,
                const std::string& name, unsigned firstFree, bool renameOnCollision,
                std::string& finalName) {
  // Returns on success or on any error other than EEXIST. With renaming off, it also returns on
  // the first EEXIST. finalName is left holding the last name tried.
  for (unsigned n = firstFree; n <= kMaxCollisionNumber; ++n) {
    finalName = CollisionName(name, n);
    // An empty fromName links the unnamed file behind fd; otherwise the named file is renamed
    // without replacing.
    const int error = fromName.empty()
                          ? LinkUnnamedFile(fd, dirFd, finalName.c_str())
                          : RenameNoReplace(fromDir, fromName.c_str(), dirFd, finalName.c_str());
    if (error != EEXIST || !renameOnCollision) return error;
  }
  return EEXIST;
}

CopyVerifier::CopyVerifier(bool renameOnCollision, std::vector<VerifyOutcome>& outcomes)
    : renameOnCollision_(renameOnCollision), outcomes_(outcomes) {}

CopyVerifier::~CopyVerifier() {
  Finish({});
  // Copies that were never checked (an error on the way) are given up.
  for (VerifyJob& job : queue_) {
    if (!job.tempName.empty()) unlinkat(job.dirFd, job.tempName.c_str(), 0);
    close(job.fd);
  }
}

void CopyVerifier::Add(VerifyJob job, const std::function<void()>& waiting) {
  if (!thread_.joinable()) thread_ = std::thread([this] { Work(); });
  std::unique_lock lock(mutex_);
  // The 100 ms timeout lets the caller's waiting callback run regularly while blocked, with the
  // lock released. An empty queue always admits a job, so a single job larger than kMaxQueuedBytes
  // still gets in.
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
    // Also waits for busy_ to clear, so the last popped job has finished Check before the thread
    // is joined.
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
    // Woken with done_ set, the worker still drains every queued job before it exits.
    if (queue_.empty()) return;
    VerifyJob job = std::move(queue_.front());
    queue_.pop_front();
    // busy_ covers the job that has been popped but not yet checked, because an empty queue alone
    // does not mean the work is done.
    busy_ = true;
    lock.unlock();
    Check(job);
    lock.lock();
    busy_ = false;
    // Bytes are released only after the check, so the limit also counts the job being checked.
    queuedBytes_ -= job.size;
    // Both Add and Finish wait on room_, so all waiters are woken.
    room_.notify_all();
  }
}

void CopyVerifier::Check(VerifyJob& job) {
  VerifyOutcome& outcome = outcomes_[job.index];
  // The data goes to the storage first, so that the dropped pages are clean
  // and the read below comes from the disk, not from what was written into
  // memory.
  int error = 0;
  // Errors that mean the call does not apply to this file are ignored; any other error fails the
  // job.
  if (sync_file_range(
          job.fd, 0, 0,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
      errno != ESPIPE && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    error = errno;
  posix_fadvise(job.fd, 0, 0, POSIX_FADV_DONTNEED);

  ContentHash hash;
  std::uint64_t read = 0;
  while (error == 0) {
    // pread at an explicit offset leaves the file offset from the writes unused.
    const ssize_t n = pread(job.fd, buffer_.data(), buffer_.size(), static_cast<off_t>(read));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    hash.Update(buffer_.data(), static_cast<size_t>(n));
    read += static_cast<std::uint64_t>(n);
  }
  // A file that is shorter, longer or different in content becomes kCopyDiffers.
  if (error == 0 && (read != job.size || !(hash.Digest() == job.digest))) error = kCopyDiffers;

  if (error == 0)
    error = PublishFile(job.dirFd, job.tempName, job.fd, job.dirFd, job.name, job.firstFree,
                        renameOnCollision_, outcome.finalName);
  if (error == 0) job.tempName.clear();  // it has its real name now
  // Some file systems report a failed write only when the file is closed.
  if (close(job.fd) != 0 && error == 0) {
    // The close error happens after publishing, so the published name is removed again.
    error = errno;
    unlinkat(job.dirFd, outcome.finalName.c_str(), 0);
  }
  if (error != 0) {
    if (!job.tempName.empty()) unlinkat(job.dirFd, job.tempName.c_str(), 0);
    // A failed job leaves no final name in its outcome.
    outcome.finalName.clear();
  }
  outcome.error = error;
}

}  // namespace ff

// Checks finished copies while later ones are still being made: each copy's
// data is written out to the target's storage, its cached pages are dropped,
// and it is read back and hashed; only a copy whose hash equals the source's
// is given its real name. A copy that does not match is removed.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/content_hash.h"
#include "transfer/disk.h"
#include "transfer/failure.h"

namespace ff {

// A complete copy under a temporary identity, waiting to be checked.
struct VerifyJob {
  std::size_t index = 0;   // the job's place in the operation
  int dirFd = -1;          // the target folder; not owned
  std::string name;        // the name the copy is to get
  unsigned firstFree = 1;  // the first collision number worth trying
  int fd = -1;             // the copy, open for reading and writing; owned
  std::string tempName;    // its hidden name in dirFd; empty for an unnamed file
  ContentDigest digest;    // of the bytes read from the source
  std::uint64_t size = 0;
  // The source, to be read a second time from its disk and to give digest
  // again before the copy gets its name; -1 for none. Owned.
  int sourceFd = -1;
  // Its access and modification times, given it before its name.
  std::array<timespec, 2> times{};
};

// Who a file is: it must still be the same when its source is removed.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  static FileIdentity Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  }
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct VerifyOutcome {
  Failure failure;        // none when the copy got its name
  std::string finalName;  // the name the copy got, in the job's folder
  // An identical file took the name meanwhile (another import): the copy
  // was dropped and finalName names that file.
  bool alreadyThere = false;
  FileIdentity identity;   // of the file at finalName
  bool readTwice = false;  // the source's second read gave the digest again
  // The errno value of a second read that failed because the source's card
  // was gone: the copy got its name unconfirmed, and its source stays.
  int unconfirmed = 0;
};

// The name a file gets when its wanted name is taken n - 1 times over:
// n = 1 gives name itself, n = 2 "stem (2).ext" (the extension starting at
// the last "." that is not the first character).
std::string CollisionName(const std::string& name, unsigned n);

// Publishes a finished file: moves the temporary file fromName in fromDir
// (or, when fromName is empty, links the unnamed file fd) to name in dirFd,
// or to the first free "name (n).ext" from firstFree on when the name is
// taken and renameOnCollision is set. Never replaces a file; EEXIST without
// renameOnCollision.
Status PublishFile(Disk& disk, int fromDir, const std::string& fromName, int fd, int dirFd,
                   const std::string& name, unsigned firstFree, bool renameOnCollision,
                   std::string& finalName);

// Runs the checks on threads of its own, a few batches at once (many small
// copies are read back together); Add and Finish are called from one thread. Outcomes are written
// to outcomes[job.index], which must not be read before Finish returned.
class CopyVerifier {
 public:
  // Every call goes through disk, which must outlive the verifier.
  // sourceGone(index) tells whether the card of a job's source is gone; it
  // is called on the verifier's thread.
  CopyVerifier(Disk& disk, bool renameOnCollision, std::vector<VerifyOutcome>& outcomes,
               std::function<bool(std::size_t index)> sourceGone = {});
  ~CopyVerifier();
  CopyVerifier(const CopyVerifier&) = delete;
  CopyVerifier& operator=(const CopyVerifier&) = delete;

  // Queues a copy. Blocks while too many copies or bytes wait unchecked, so
  // that the copies cannot run far ahead of the disk, calling waiting about
  // ten times a second meanwhile.
  void Add(VerifyJob job, const std::function<void()>& waiting);
  // Waits until every queued copy is checked, calling waiting about ten
  // times a second meanwhile.
  void Finish(const std::function<void()>& waiting);
  // Whether a check found the target's file system full; index receives the
  // job and error its errno value (ENOSPC, EDQUOT). Safe while the checks
  // run.
  bool Full(std::size_t& index, int& error) const;

 private:
  void Work();
  // Checks a batch of copies: their write-backs first, then their reads
  // back and the second reads of their sources together, then each is named.
  void Check(std::vector<VerifyJob>& jobs, std::vector<char>& buffer);
  void Publish(VerifyJob& job, Failure failure, std::vector<char>& buffer);

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  Disk& disk_;
  bool renameOnCollision_;
  std::vector<VerifyOutcome>& outcomes_;
  std::function<bool(std::size_t)> sourceGone_;
  std::atomic<std::size_t> full_{kNone};
  std::atomic<int> fullError_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;
  std::deque<VerifyJob> queue_;
  std::uint64_t queuedBytes_ = 0;   // of the copies queued and in the check
  std::uint64_t waitingBytes_ = 0;  // of the copies queued
  std::size_t busy_ = 0;            // checks under way
  bool adding_ = false;             // Add waits for room
  bool done_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ff

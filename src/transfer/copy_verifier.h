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
#include <string_view>
#include <thread>
#include <vector>

#include "transfer/content_hash.h"
#include "transfer/disk.h"
#include "transfer/failure.h"

namespace ff {

// One destination of a copy: the file written there under a temporary
// identity, and the name it is to get.
struct VerifyTarget {
  std::size_t slot = 0;  // 0 the archive, k + 1 the job's copy k (a backup)
  int dirFd = -1;        // the target folder; not owned
  std::string name;      // the name the copy is to get
  int fd = -1;           // the copy, open for reading and writing; owned
  std::string tempName;  // its hidden name in dirFd; empty for an unnamed file
};

// A complete copy, written to one or more destinations from one read of
// its source, waiting to be checked.
struct VerifyJob {
  std::size_t index = 0;  // the job's place in the operation
  // The archive's first (where it is one of them): it may take a later free
  // number when its own is found taken, and the others take the number it
  // got, so that the file has one name everywhere.
  std::vector<VerifyTarget> targets;
  unsigned firstFree = 1;                    // the first collision number worth trying
  std::size_t numberAt = std::string::npos;  // see CollisionName
  ContentDigest digest;                      // of the bytes read from the source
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

// What the check of one destination found.
struct TargetCheck {
  Failure failure;        // none when the copy got its name
  std::string finalName;  // the name the copy got, in its folder
  // An identical file took the name meanwhile (another import): the copy
  // was dropped and finalName names that file.
  bool alreadyThere = false;
  FileIdentity identity;  // of the file at finalName
};

struct VerifyOutcome {
  // By slot (VerifyTarget::slot); sized by the caller before the job is
  // added. A slot that was not among the job's targets stays as it was.
  std::vector<TargetCheck> targets;
  bool readTwice = false;  // the source's second read gave the digest again
  // The errno value of a second read that failed because the source's card
  // was gone: the copy got its name unconfirmed, and its source stays.
  int unconfirmed = 0;
};

// Where a free number goes in name: after numberAt bytes (at most all of
// them), or for npos before its extension (which starts at the last "."
// that is not the first character).
std::size_t NumberPlace(std::string_view name, std::size_t numberAt);

// The name a file gets when its wanted name is taken n - 1 times over:
// n = 1 gives name itself, n = 2 "stem (2).ext", the number at
// NumberPlace(name, numberAt).
std::string CollisionName(const std::string& name, unsigned n,
                          std::size_t numberAt = std::string::npos);

// Publishes a finished file: moves the temporary file fromName in fromDir
// (or, when fromName is empty, links the unnamed file fd) to name in dirFd,
// or to the first free "name (n).ext" from firstFree on when the name is
// taken and renameOnCollision is set (the number placed as numberAt says).
// Never replaces a file; EEXIST without renameOnCollision.
Status PublishFile(Disk& disk, int fromDir, const std::string& fromName, int fd, int dirFd,
                   const std::string& name, unsigned firstFree, bool renameOnCollision,
                   std::string& finalName, std::size_t numberAt = std::string::npos);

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
  // Whether a check found a target's file system full; index receives the
  // job, slot its destination and error its errno value (ENOSPC, EDQUOT).
  // Safe while the checks run.
  bool Full(std::size_t& index, std::size_t& slot, int& error) const;

 private:
  void Work();
  // Checks a batch of copies: their write-backs first, then their reads
  // back and the second reads of their sources together, then each is named.
  void Check(std::vector<VerifyJob>& jobs, std::vector<char>& buffer);
  // Names every target of job whose check found no failure (failures, one
  // per target), and closes them.
  void Publish(VerifyJob& job, std::vector<Failure>& failures, std::vector<char>& buffer);
  // Names one checked target: from number on where it may take a later one
  // (advance), else under number only. Answers the number it got.
  unsigned Name(const VerifyJob& job, VerifyTarget& target, unsigned number, bool advance,
                Failure& failure, TargetCheck& check, std::vector<char>& buffer);
  // The bytes a job puts on its target disks.
  static std::uint64_t Bytes(const VerifyJob& job) { return job.size * job.targets.size(); }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  Disk& disk_;
  bool renameOnCollision_;
  std::vector<VerifyOutcome>& outcomes_;
  std::function<bool(std::size_t)> sourceGone_;
  std::atomic<std::size_t> full_{kNone};
  std::atomic<std::size_t> fullSlot_{0};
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

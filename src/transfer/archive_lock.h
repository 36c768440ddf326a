// One import at a time per archive: a lock on the archive root's folder,
// and a list in it of the folders that held hidden temporary files, so that
// the next import into any folder of the root removes what a killed one
// left there.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "transfer/disk.h"

namespace ff {

// Removes from the folder dirFd the hidden temporary files (named
// tempPrefix + pid ...) that processes which no longer run left there.
// Answers how many; a folder that cannot be read removes nothing.
int RemoveLeftovers(Disk& disk, int dirFd, std::string_view tempPrefix);

// Every call goes through the disk given, which must outlive the lock.
class ArchiveLock {
 public:
  explicit ArchiveLock(Disk& disk) : disk_(disk) {}
  // Releases the lock.
  ~ArchiveLock();
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;

  // Takes the lock of the folder root (flock, so it dies with the process),
  // waiting while another import holds it: waiting is called about ten
  // times a second with what it waits for and answers false to give up.
  // Then removes the hidden files (named tempPrefix + pid ...) of dead
  // processes from the folders the root lists. Answers false when given up;
  // a root that cannot be opened or locked is not waited for.
  bool Take(const std::string& root, std::string_view tempPrefix,
            const std::function<bool(const std::string& waitingFor)>& waiting);
  // Lists folder in the root before a hidden temporary file is made in it.
  void Note(const std::string& folder);
  // The run is over: nothing it listed is left.
  void Done();

 private:
  void RemoveUnfinished(std::string_view tempPrefix);

  Disk& disk_;
  int fd_ = -1;
  std::unordered_set<std::string> noted_;
};

}  // namespace ff

// The names incoming files take in their target folders. A taken name is
// never replaced: the file gets a free number, "name (2).ext", … and the
// files of one shot (the targets that share a folder and a base name, as the
// counters give them) take the same number, so that a shot stays together
// beside an older one. The next number worth trying is remembered per base
// name and folder, so the ten-thousandth clash costs what the first did.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/status.h"
#include "transfer/disk.h"

namespace ff {

// The highest collision number tried.
inline constexpr unsigned kMaxCollisionNumber = 1'000'000;

// Whether the file name in dirFd holds exactly the size bytes the open file
// fd holds, compared through disk; buffer is working room. A file that
// cannot be opened or read is not the same; only a failure to read fd
// fails.
Status SameContent(Disk& disk, int fd, int dirFd, const std::string& name, std::uint64_t size,
                   std::vector<char>& buffer, bool& same);

// Every call goes through the disk given, which must outlive the object.
class FreeNames {
 public:
  explicit FreeNames(Disk& disk) : disk_(disk) {}

  // Groups the targets of one operation into shots: in order, a target joins
  // the latest shot of its folder and base name unless that shot already
  // holds its name, which starts the next shot.
  void Plan(std::size_t count, const std::function<std::string_view(std::size_t)>& target);

  // A file that stands already under a job's name or one of its free names.
  struct Found {
    unsigned number = 0;    // 0: none; 1: the name itself; n: "name (n).ext"
    bool sameFile = false;  // it is the source itself
  };
  // Looks among the files that stood under target's name (name, in the
  // folder dirFd) and its free names when the operation first asked for it,
  // for the source in itself or its content; fails only when the source
  // cannot be read. Files this operation brought in are not looked at.
  Status FindIdentical(int in, const struct stat& st, int dirFd, const std::string& target,
                       const std::string& name, Found& found);
  // The job's file stands already under number; the rest of its shot takes
  // that number where it is free.
  void NoteThere(std::size_t job, unsigned number);
  // The number the job's file is to take: its shot's, chosen when the first
  // of the shot asks, the lowest from the remembered one on under which
  // every name of the shot is free in dirFd. In a folder this run made
  // (fresh) only the run's own names are taken, and none is looked up.
  unsigned FreeNumber(std::size_t job, int dirFd, const std::string& name, bool fresh = false);

 private:
  struct Shot {
    std::string key;  // folder and base name
    std::vector<std::string> names;
    unsigned number = 0;  // 0: not chosen yet
    unsigned there = 0;   // the number a member stands under already
  };
  struct Candidate {
    unsigned number;
    dev_t dev;
    ino_t ino;
  };
  using SizeIndex = std::unordered_multimap<off_t, Candidate>;

  const SizeIndex& Existing(int dirFd, const std::string& target, const std::string& name);
  // Whether name stands in dirFd; the name that Existing last found free
  // is answered without asking the file system again.
  bool Taken(int dirFd, const std::string& name);
  bool fresh_ = false;  // the folder of the number being chosen was made by this run

  Disk& disk_;
  std::vector<Shot> shots_;
  std::vector<std::size_t> shotOf_;
  std::unordered_map<std::string, unsigned> nextFree_;   // shot key -> next number to try
  std::unordered_map<std::string, SizeIndex> existing_;  // target -> files under its names
  std::vector<char> buffer_;
  int freeDir_ = -1;  // the folder and name Existing last found free
  std::string freeName_;
};

}  // namespace ff

// The names incoming files take in their target folders. A taken name is
// never replaced: the file gets a free number, "name (2).ext", … and the
// files of one shot (the targets that share a folder and a base name, as the
// counters give them) take the same number, so that a shot stays together
// beside an older one, and the same one in every folder the files go to
// (the archive's and the backups'). The next number worth trying is
// remembered per base name and folder, so the ten-thousandth clash costs
// what the first did.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/status.h"
#include "transfer/disk.h"
#include "transfer/transfer.h"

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
  // the latest shot of its folder and the part of its name before its
  // number's place (TransferJob::numberAt) unless that shot already holds its
  // name, which starts the next shot.
  void Plan(const std::vector<TransferJob>& jobs);

  // A file that stands already under a job's name or one of its free names.
  struct Found {
    unsigned number = 0;    // 0: none; 1: the name itself; n: "name (n).ext"
    bool sameFile = false;  // it is the source itself
  };
  // Looks among the files that stood under target's name (name, in the
  // folder dirFd) and its free names (numbered as numberAt says) when the
  // operation first asked for it, for the source in itself or its content;
  // fails only when the source cannot be read. Files this operation brought
  // in are not looked at.
  Status FindIdentical(int in, const struct stat& st, int dirFd, const std::string& target,
                       const std::string& name, std::size_t numberAt, Found& found);
  // The job's file stands already under number; the rest of its shot takes
  // that number where it is free.
  void NoteThere(std::size_t job, unsigned number);
  // A folder a job's file goes to (the archive's, a backup's).
  struct Folder {
    int fd = -1;
    // Made by this run: only the run's own names are taken in it, and none
    // is looked up.
    bool fresh = false;
  };
  // The number the job's file (name) is to take: its shot's, chosen when
  // the first of the shot asks, the lowest from the remembered one on under
  // which every name of the shot is free in every one of folders, so that
  // the file takes one name in each.
  unsigned FreeNumber(std::size_t job, const std::string& name, const std::vector<Folder>& folders);

 private:
  struct Shot {
    std::string key;  // folder and the names' part before their number
    std::vector<std::string> names;
    std::size_t place = 0;  // where the number goes in each name
    unsigned number = 0;    // 0: not chosen yet
    unsigned there = 0;     // the number a member stands under already
  };
  struct Candidate {
    unsigned number;
    dev_t dev;
    ino_t ino;
  };
  using SizeIndex = std::unordered_multimap<off_t, Candidate>;

  const SizeIndex& Existing(int dirFd, const std::string& target, const std::string& name,
                            std::size_t numberAt);
  // Whether name stands in folder; the name that Existing last found free
  // is answered without asking the file system again.
  bool Taken(const Folder& folder, const std::string& name);
  // Whether the name stands in any of folders.
  bool TakenInAny(const std::vector<Folder>& folders, const std::string& name);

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

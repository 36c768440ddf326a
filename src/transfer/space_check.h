// Whether what a run will write fits on its target file systems, asked
// before the first copy: a run that cannot fit copies nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transfer/disk.h"
#include "transfer/transfer.h"

namespace ff {

// A source as the run found it at its start.
struct SourceSize {
  bool regular = false;  // a regular file: it is copied, not renamed
  std::uint64_t size = 0;
  dev_t dev = 0;
};

// A target file system too small for the run.
struct SpaceShortage {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  std::string folder;  // the existing folder it was asked for
};

// The bytes, in the file system's blocks, that the jobs will write on each
// target file system, their backups' included (every regular source of a
// copy; of a move without backups only those that cross volumes, as a
// rename writes nothing; none for a target that holds a file of the
// source's size already), against what is free there:
// the first file system that cannot take its share, or none. Looks up the
// nearest existing folder above each target through disk.
std::optional<SpaceShortage> FindShortage(Disk& disk, const std::vector<TransferJob>& jobs,
                                          const std::vector<SourceSize>& sources,
                                          const TransferOptions& options);

// "needs 3.6 MB, 2.1 MB free on /mnt/archive": the mount point of the file
// system too small.
std::string ShortageText(const SpaceShortage& shortage);

}  // namespace ff

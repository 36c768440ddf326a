// File lookups and file times.
#pragma once

#include <cstdint>
#include <string>

#include "platform/datetime.h"
#include "platform/status.h"

struct statx;

namespace ff {

struct FileStatus {
  bool isDirectory = false;
  bool isRegular = false;
  bool isLink = false;  // only from StatEntry: a symbolic link, not followed
  std::uint64_t size = 0;
  // When the picture was taken: the earlier of the birth time (where the
  // file system reports one) and the modification time. A camera writes
  // both at the shot; a copied folder keeps only the modification time.
  Instant creation;
  Instant modified;  // the modification time
};

// Looks path up, following symbolic links.
Status StatPath(const std::string& path, FileStatus& status);

// Looks up name inside the open folder dirFd (no path walk); as StatPath.
Status StatAt(int dirFd, const char* name, FileStatus& status);

// Looks name up inside the open folder dirFd without following a symbolic
// link: a link reports isLink and neither isDirectory nor isRegular. As
// StatPath otherwise.
Status StatEntry(int dirFd, const char* name, FileStatus& status);

// The creation instant of a statx result, by the rule of FileStatus.
Instant CreationInstant(const struct statx& sx);

// Sets the access and modification time of path to instant, exactly;
// never creates the file.
Status SetFileTimes(const std::string& path, Instant instant);

}  // namespace ff

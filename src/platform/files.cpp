/*
 * Fills FileStatus from statx, asking for type, size, modification time and birth time in one
 * call. StatAt, StatEntry and StatPath differ only in how the name is given and whether a final
 * symbolic link is followed. All of them share Fill, which derives the creation instant through
 * CreationInstant. SetFileTimes writes an Instant back as both access and modification time.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace ff {
namespace {

// The birth time is requested but may not be delivered; stx_mask tells whether it was.
constexpr unsigned kStatMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

Instant ToInstant(const statx_timestamp& ts) {
  return Instant{ts.tv_sec, static_cast<std::int32_t>(ts.tv_nsec)};
}

void Fill(const struct statx& sx, FileStatus& status) {
  status.isDirectory = S_ISDIR(sx.stx_mode);
  status.isRegular = S_ISREG(sx.stx_mode);
  status.isLink = S_ISLNK(sx.stx_mode);
  status.size = sx.stx_size;
  status.creation = CreationInstant(sx);
  status.modified = ToInstant(sx.stx_mtime);
}

}  // namespace

// The birth time is used only when statx reported it, it is not zero, and it is earlier than the
// modification time. Example: a file copied at 10:05 whose modification time says 10:00 keeps
// 10:00.
Instant CreationInstant(const struct statx& sx) {
  const Instant modified = ToInstant(sx.stx_mtime);
  if ((sx.stx_mask & STATX_BTIME) != 0) {
    const Instant born = ToInstant(sx.stx_btime);
    // A birth time of zero is a file system that keeps none.
    if ((born.seconds != 0 || born.nanoseconds != 0) && born < modified) return born;
  }
  return modified;
}

Status StatAt(int dirFd, const char* name, FileStatus& status) {
  struct statx sx {};
  // No AT_SYMLINK_NOFOLLOW here, so a link is reported as the file it points to.
  // AT_STATX_SYNC_AS_STAT syncs with the server as stat does.
  if (statx(dirFd, name, AT_STATX_SYNC_AS_STAT, kStatMask, &sx) != 0) return Status(errno, name);
  Fill(sx, status);
  return Status();
}

Status StatEntry(int dirFd, const char* name, FileStatus& status) {
  struct statx sx {};
  if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatMask, &sx) != 0)
    return Status(errno, name);
  Fill(sx, status);
  return Status();
}

Status StatPath(const std::string& path, FileStatus& status) {
  // An empty path returns ENOENT without a system call.
  if (path.empty()) return Status(ENOENT);
  return StatAt(AT_FDCWD, path.c_str(), status);
}

Status SetFileTimes(const std::string& path, Instant instant) {
  const timespec times[2] = {{static_cast<time_t>(instant.seconds), instant.nanoseconds},
                             {static_cast<time_t>(instant.seconds), instant.nanoseconds}};
  // Flag 0 follows a symbolic link, so the times change on the file it points to.
  return StatusOf(utimensat(AT_FDCWD, path.c_str(), times, 0), path);
}

}  // namespace ff

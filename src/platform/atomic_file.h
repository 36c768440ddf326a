// Small files that several processes change: whole-file reads, an exclusive
// lock beside the file, and replacement that never leaves a partial file.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace ff {

// An exclusive flock on path (created when missing), held until destruction.
// Blocks while another process holds it. The lock dies with the process.
class FileLock {
 public:
  // Check locked() afterwards; status() tells why not.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool locked() const { return fd_ >= 0; }
  Status status() const { return Status(error_, path_); }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
};

// Reads the whole file (ENOENT for a missing file); content is empty on
// failure.
Status ReadWholeFile(const std::string& path, std::string& content);

// Replaces path with content: writes a hidden temporary file in the same
// folder, flushes it to disk, renames it over path and flushes the folder.
// A crash at any moment leaves either the old or the new file whole. An
// existing file's permissions are kept, a new file gets mode (less umask).
// Where path is a symbolic link, the file it points to is replaced (beside
// itself) and the link stays. On failure path is unchanged.
Status ReplaceFile(const std::string& path, std::string_view content, unsigned mode = 0644);

// Moves path aside to path + suffix, or path + suffix + ".2", ".3", ... when
// that name is taken; never replaces an existing file. aside receives the
// new name (empty when the file could not be moved).
Status MoveAside(const std::string& path, const std::string& suffix, std::string& aside);

// The file path names once symbolic links are followed in its last part (a
// relative link counts from the link's folder; a dangling link gives the
// name it points at). path itself when it is no link or the chain is too
// long.
std::string LinkTarget(const std::string& path);

// True when this process may write path (an existing file, followed through
// links) or create files in the folder that would hold it.
bool CanWrite(const std::string& path);
// What keeps this process from writing path; Status() when nothing does.
Status WriteAccess(const std::string& path);

}  // namespace ff

/*
 * Renames a file to a new name without replacing an existing one, falling back step by step where
 * the file system lacks a means. Rename tries RENAME_NOREPLACE first, then a hard link followed by
 * removing the old name. Only when both are refused does it check for the new name and do a plain
 * rename. It returns an errno value, or 0 on success, which RenameNoReplace puts into a Status
 * with the new name.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ff {
namespace {

// Error numbers by which the kernel or file system says it does not support the RENAME_NOREPLACE
// flag.
bool RenameNoReplaceRefused(int error) { return error == EINVAL || error == ENOSYS; }

// Errors that mean no hard link can be made there. EEXIST is not among them, so a taken name is
// reported instead of falling through to the check-and-rename step.
bool LinkRefused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

int Rename(int oldDir, const char* oldName, int newDir, const char* newName) {
  if (renameat2(oldDir, oldName, newDir, newName, RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (!RenameNoReplaceRefused(error)) return error;

  // A second name for the same file cannot replace anything either.
  if (linkat(oldDir, oldName, newDir, newName, 0) == 0) {
    // The new name already holds the file, so removing the old name completes the move.
    unlinkat(oldDir, oldName, 0);
    return 0;
  }
  error = errno;
  if (!LinkRefused(error)) return error;

  struct stat st {};
  // A name that exists, even as a dangling symbolic link, counts as taken.
  if (fstatat(newDir, newName, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return renameat(oldDir, oldName, newDir, newName) == 0 ? 0 : errno;
}

}  // namespace

Status RenameNoReplace(int oldDir, const std::string& oldName, int newDir,
                       const std::string& newName) {
  return Status(Rename(oldDir, oldName.c_str(), newDir, newName.c_str()), newName);
}

}  // namespace ff

/*
 * Names temporary files prefix + pid + "-" + a per-process counter, and recognises and removes
 * such names left by processes that no longer run. It also opens unnamed O_TMPFILE files that are
 * linked into a folder only once complete. LinkUnnamedFile tries linkat with AT_EMPTY_PATH first
 * and falls back to the /proc/self/fd path, remembering in a process-wide flag when the direct way
 * was refused.
 */
#include "platform/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <vector>

namespace ff {
namespace {

std::atomic<unsigned long> tempSequence{0};

// The pid that name carries after prefix, or 0.
pid_t PidOf(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  long pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-')
    return 0;
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 only checks the process. EPERM means the process exists under another user, so it
// counts as running.
bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

bool IsStaleTempName(std::string_view name, std::string_view prefix) {
  const pid_t pid = PidOf(name, prefix);
  // This process's own pid is never stale, so its live temporary files are kept.
  return pid != 0 && pid != getpid() && !ProcessRuns(pid);
}

Status OpenUnnamedFile(int dirFd, int& fd, unsigned mode) {
  fd = -1;
  // The file gets its name through /proc; without it an unnamed file could
  // never be kept.
  static const bool canLink = access("/proc/self/fd", X_OK) == 0;
  if (!canLink) return Status(EOPNOTSUPP);
  fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
  return fd >= 0 ? Status() : Status(errno);
}

bool UnnamedFilesRefused(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

Status LinkUnnamedFile(int fd, int dirFd, const std::string& name) {
  // The descriptor itself where the kernel lets its opener link it (Linux
  // 6.10 on, or with CAP_DAC_READ_SEARCH): no path through /proc to walk.
  static std::atomic<bool> direct{true};
  if (direct.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return Status();
    if (errno == EEXIST) return Status(EEXIST, name);
    // These errors switch the direct way off for the rest of the process. Other errors, such as
    // ENOSPC, keep trying it.
    if (errno == ENOENT || errno == EPERM || errno == EINVAL)
      direct.store(false, std::memory_order_relaxed);
  }
  char path[40];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return StatusOf(linkat(AT_FDCWD, path, dirFd, name.c_str(), AT_SYMLINK_FOLLOW), name);
}

std::string TempFileName(std::string_view prefix, std::string_view suffix) {
  std::string name(prefix);
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(++tempSequence);
  name += suffix;
  return name;
}

int RemoveStaleTempFiles(int dirFd, std::string_view prefix) {
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return 0;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return 0;
  }
  // Names are collected first and removed only after the listing is closed, so the folder does not
  // change while readdir walks it.
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir))
    if (IsStaleTempName(entry->d_name, prefix)) stale.emplace_back(entry->d_name);
  closedir(dir);
  int removed = 0;
  for (const std::string& name : stale) {
    struct stat st {};
    // Only regular files are removed. Links are not followed, and folders and links stay.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace ff

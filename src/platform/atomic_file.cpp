/*
 * Reads, locks and replaces small files that several processes share, working on POSIX
 * descriptors. ReplaceFile resolves symbolic links with LinkTarget, writes the content into an
 * unnamed or hidden temporary file in the target's folder, syncs it and renames it over the name,
 * so readers see the old or the new content whole. FileLock makes writers take turns through flock
 * on a separate file, and MoveAside renames without ever replacing. The internal helpers report an
 * errno through an out parameter, and the public functions wrap it in a Status with the path.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/temp_files.h"

namespace ff {
namespace {

// The folder part of path, used to open its directory: "name" gives ".", "/name" gives "/", and
// "a/b/name" gives "a/b".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Loops because write may store fewer bytes than asked. An interrupted call is retried, and a call
// that writes nothing is reported as ENOSPC so the loop cannot spin forever.
bool WriteAll(int fd, std::string_view data, int& error) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// fd_ is set only after the lock is held, so locked() is false both when the open fails and when
// flock fails. In the second case the descriptor is closed here, because the destructor would not
// see it.
FileLock::FileLock(const std::string& path) : path_(path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error_ = errno;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

namespace {

// Reads in 64 KiB pieces until read returns 0 at end of file. On any failure content is cleared,
// so a caller never sees part of a file.
bool ReadWhole(const std::string& path, std::string& content, int& error) {
  content.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      ::close(fd);
      content.clear();
      return false;
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool Replace(const std::string& link, std::string_view content, int& error, unsigned mode) {
  // The new content goes beside the file a link points to, so that the
  // rename replaces that file and the link stays a link.
  const std::string path = LinkTarget(link);
  const std::string folder = FolderOf(path);
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    error = errno;
    return false;
  }
  // The temporary names carry the process id, so that what a killed writer
  // left is recognised and removed by the next one.
  const std::string prefix = "." + name + ".tmp-";
  // Runs before the new temporary is created, so only files left by earlier writers can match the
  // prefix.
  RemoveStaleTempFiles(dirFd, prefix);

  struct stat existing {};
  mode_t wanted;
  // An existing file keeps its permission bits, and a new one gets mode less the umask. umask can
  // only be read by setting it, so it is set to 0 and restored at once. Example: mode 0644 with
  // umask 027 gives 0640.
  if (::stat(path.c_str(), &existing) == 0) {
    wanted = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    wanted = static_cast<mode_t>(mode) & ~mask;
  }

  // The content goes into an unnamed file where the file system has them:
  // a crash while it is written leaves nothing behind.
  int fd = -1;
  // Without unnamed files, a visible name from TempFileName is created with O_EXCL, so it can
  // never open a file another writer is using.
  const bool unnamed = OpenUnnamedFile(dirFd, fd).ok();
  std::string temp;
  if (!unnamed) {
    temp = TempFileName(prefix, "");
    fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = errno;
      ::close(dirFd);
      return false;
    }
  }
  // Each step runs only when all earlier ones succeeded. The assignment to error inside the comma
  // expression records the errno of the first step that fails.
  bool ok = ::fchmod(fd, wanted) == 0 || (error = errno, false);
  ok = ok && WriteAll(fd, content, error);
  // The data must be on disk before the rename makes it visible; otherwise a crash could leave the
  // name pointing at an empty or partial file.
  ok = ok && (::fsync(fd) == 0 || (error = errno, false));
  if (ok && unnamed) {
    temp = TempFileName(prefix, "");
    if (const Status linked = LinkUnnamedFile(fd, dirFd, temp); !linked.ok()) {
      error = linked.error();
      ok = false;
      // Cleared so the cleanup below does not unlink a name that was never created; the unnamed
      // file goes away when fd is closed.
      temp.clear();
    }
  }
  // A close failure can be a late write error, so it fails the replacement, but it does not
  // overwrite the error of an earlier step.
  if (::close(fd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  // The rename stays within dirFd, so it replaces name in one step. On failure the temporary is
  // unlinked and path keeps its old content.
  ok = ok && (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0 || (error = errno, false));
  if (!ok) {
    if (!temp.empty()) ::unlinkat(dirFd, temp.c_str(), 0);
    ::close(dirFd);
    return false;
  }
  ::fsync(dirFd);
  ::close(dirFd);
  return true;
}

// Tries path + suffix, then path + suffix + ".2" up to ".999". RENAME_NOREPLACE makes the kernel
// refuse a taken name with EEXIST, which moves on to the next name. Example: with "photo.bak"
// taken, suffix ".bak" yields "photo.bak.2".
std::string Aside(const std::string& path, const std::string& suffix, int& error) {
  for (int n = 1; n < 1000; ++n) {
    std::string target = path + suffix;
    if (n > 1) target += '.' + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return target;
    if (errno == EEXIST) continue;
    // EINVAL and ENOSYS mean RENAME_NOREPLACE is not supported there; any other error ends the
    // search.
    if (errno != EINVAL && errno != ENOSYS) {
      error = errno;
      return {};
    }
    // The file system cannot refuse a replacement itself: link, then unlink.
    if (::link(path.c_str(), target.c_str()) == 0) {
      ::unlink(path.c_str());
      return target;
    }
    if (errno == EEXIST) continue;
    error = errno;
    return {};
  }
  error = EEXIST;
  return {};
}

}  // namespace

Status ReadWholeFile(const std::string& path, std::string& content) {
  int error = 0;
  return ReadWhole(path, content, error) ? Status() : Status(error, path);
}

Status ReplaceFile(const std::string& path, std::string_view content, unsigned mode) {
  int error = 0;
  return Replace(path, content, error, mode) ? Status() : Status(error, path);
}

Status MoveAside(const std::string& path, const std::string& suffix, std::string& aside) {
  int error = 0;
  aside = Aside(path, suffix, error);
  return aside.empty() ? Status(error, path) : Status();
}

// Follows at most 40 links. An lstat failure ends the walk at the current name, which is how a
// dangling link yields the name it points at. Example: "/a/l" linking to "x" gives "/a/x", and "x"
// linking to "/b/y" gives "/b/y".
std::string LinkTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // The buffer is one byte larger than the link's reported size (or 256 bytes when that size is
    // zero). A reply that fills the buffer may be cut short, so the original path is returned
    // instead.
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return path;
    std::string next(buffer.data(), static_cast<size_t>(n));
    if (next.front() != '/') next = FolderOf(current) + "/" + next;
    current = std::move(next);
  }
  return path;
}

// An existing target must be writable. Whether or not it exists, its folder must allow writing and
// searching, which creating a temporary and renaming it there needs. The errno of the access call
// that failed goes into the status.
Status WriteAccess(const std::string& path) {
  const std::string target = LinkTarget(path);
  if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
    return Status(errno, target);
  if (::access(FolderOf(target).c_str(), W_OK | X_OK) != 0) return Status(errno, FolderOf(target));
  return Status();
}

bool CanWrite(const std::string& path) { return WriteAccess(path).ok(); }

}  // namespace ff

/*
 * Serves a folder's files through POSIX calls. Every path a caller gives is checked by InsideRoot
 * before Full joins it to the absolute root. Listing uses no-follow stats, so links are neither
 * listed nor entered, and opening uses O_NOFOLLOW, so a link at the end of a path fails to open.
 * Identity reads the mount table on each call to name the card.
 */
#include "source/folder_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "metadata/byte_source.h"
#include "platform/fd.h"
#include "platform/paths.h"
#include "source/card_identity.h"

namespace ff {
namespace {

// Each ReadStream call holds one buffer of 256 KiB.
constexpr std::size_t kChunk = 256u << 10;

Instant ModificationTime(const struct stat& st) {
  // Keeps the nanoseconds, so times compare at full precision.
  return {static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
}

// Opens a file to read without following a link, and without touching its
// access time where the process may (only a file's owner may ask that).
int OpenToRead(const std::string& path) {
  int fd = ::open(path.c_str(), FileSourceOpenFlags() | O_NOFOLLOW);
  // When the first open is refused with EPERM, it retries with plain read-only flags, still
  // without following a link.
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd;
}

}  // namespace

FolderSource::FolderSource(std::string root, MountSource mounts)
    : root_(AbsolutePath(root)), mounts_(std::move(mounts)) {}

std::string FolderSource::Full(const std::string& path) const {
  // An empty path means the root itself.
  return path.empty() ? root_ : JoinPath(root_, path);
}

SourceIdentity FolderSource::Identity() const {
  const CardIdentity card = IdentifyCard(root_, mounts_);
  return {card.id, root_};
}

SourceAbilities FolderSource::Abilities() const {
  return {.partialReads = true, .removal = true, .thumbnails = false, .eject = false};
}

Status FolderSource::List(const std::string& folder, bool recurse, std::vector<SourceFile>& files) {
  files.clear();
  // An empty folder asks for the root. files is cleared first, so on a failure it holds what was
  // listed before the failure.
  if (!folder.empty() && !InsideRoot(folder))
    return Status(EINVAL, folder, "'" + folder + "' is not a folder below " + root_);
  return ListFolder(folder, recurse, files);
}

Status FolderSource::ListFolder(const std::string& folder, bool recurse,
                                std::vector<SourceFile>& files) {
  const std::string full = Full(folder);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(full.c_str()), closedir);
  if (!dir) return Status(errno, full);
  std::vector<std::string> folders;
  // readdir answers null both at the end and on an error, so errno is zeroed before each call to
  // tell them apart afterwards.
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Entries that vanish or cannot be stated are skipped. A link is neither a regular file nor a
    // folder, so it is dropped.
    if (fstatat(dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = folder.empty() ? name : folder + "/" + name;
    if (S_ISREG(st.st_mode))
      files.push_back({path, static_cast<std::uint64_t>(st.st_size), ModificationTime(st)});
    else if (S_ISDIR(st.st_mode) && recurse && name.front() != '.')
      folders.push_back(path);
    errno = 0;
  }
  if (errno != 0) return Status(errno, full);
  // Subfolders are walked after the loop, so a folder's own files come before its subfolders'
  // files. A failure below stops the whole listing.
  for (const std::string& sub : folders)
    if (Status status = ListFolder(sub, true, files); !status.ok()) return status;
  return {};
}

Status FolderSource::ReadRange(const std::string& path, std::uint64_t offset, std::size_t size,
                               char* buffer, std::size_t& got) {
  got = 0;
  if (!InsideRoot(path)) return Status(EINVAL, path);
  const std::string full = Full(path);
  const Fd fd(OpenToRead(full));
  if (fd.get() < 0) return Status(errno, full);
  // Loops until size bytes or the end of the file. With size 100 and 60 bytes left after offset,
  // got is 60 and the answer is success. On an error, got keeps the count read so far.
  while (got < size) {
    const ssize_t n = ::pread(fd.get(), buffer + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status(errno, full);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

Status FolderSource::ReadStream(const std::string& path, const SourceChunk& chunk) {
  if (!InsideRoot(path)) return Status(EINVAL, path);
  const std::string full = Full(path);
  const Fd fd(OpenToRead(full));
  if (fd.get() < 0) return Status(errno, full);
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status(errno, full);
    if (n == 0) return {};
    // A chunk callback answering false ends the read with ECANCELED.
    if (!chunk({buffer.data(), static_cast<std::size_t>(n)})) return Status(ECANCELED, full);
  }
}

Status FolderSource::Thumbnail(const std::string& path, std::string& jpeg) {
  jpeg.clear();
  // Always refuses, matching thumbnails = false in Abilities.
  return Status(ENOTSUP, Full(path));
}

Status FolderSource::Remove(const std::string& path) {
  if (!InsideRoot(path)) return Status(EINVAL, path);
  const std::string full = Full(path);
  // unlink removes only files; a folder fails with its errno.
  return ::unlink(full.c_str()) == 0 ? Status() : Status(errno, full);
}

}  // namespace ff

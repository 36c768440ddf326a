/*
 * Moves a file or folder into a trash made of files/ and info/ folders. The home trash is used
 * when it is on the same device as the path; otherwise a trash at the top of the path's volume is
 * used, with the path recorded relative to that top. MoveInto first reserves an info entry with
 * O_EXCL, writes its Path and DeletionDate, and then renames the item into files/ under the same
 * name without replacing anything. When the rename fails, the info entry is removed again.
 */
#include "shell/file_op_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/datetime.h"
#include "platform/file_copy.h"
#include "platform/paths.h"
#include "transfer/engine.h"

namespace ff {
namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A path without a slash, or directly under root, gives "/".
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Percent-encodes everything but unreserved characters and "/".
std::string EncodePath(const std::string& path) {
  // For example, a space becomes "%20". Every byte of a multi-byte UTF-8 character is encoded on
  // its own.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string DeletionDate() { return FormatSeconds(std::time(nullptr), "%Y-%m-%dT%H:%M:%S", true); }

int MakeFolder(const std::string& path) {
  // EEXIST counts as success, so preparing an existing trash again does nothing. New folders are
  // private (0700).
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

// A trash folder with its files/ and info/ folders, made when missing.
int PrepareTrash(const std::string& trash) {
  if (int error = MakeFolder(trash)) return error;
  if (int error = MakeFolder(trash + "/files")) return error;
  return MakeFolder(trash + "/info");
}

// The top folder of the volume holding path: the highest folder above it on
// the same device.
std::string TopFolder(const std::string& path, dev_t device) {
  // Climbs while the parent is on the same device, and stops at "/" or where stat fails. For
  // example, for /media/u/CARD/DCIM/a.jpg, with CARD mounted from another device than /media/u,
  // the result is /media/u/CARD.
  std::string folder = ParentOf(path);
  while (folder != "/") {
    const std::string parent = ParentOf(folder);
    struct stat st {};
    if (stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = parent;
  }
  return folder;
}

// $topdir/.Trash/$uid where $topdir/.Trash is a real, sticky folder; else
// $topdir/.Trash-$uid, a real folder of our own. Empty when neither.
std::string VolumeTrash(const std::string& top) {
  const std::string uid = std::to_string(getuid());
  // An empty base for root keeps the paths from starting with "//".
  const std::string base = top == "/" ? "" : top;
  struct stat st {};
  const std::string shared = base + "/.Trash";
  // lstat rejects a symbolic link; the shared folder must also carry the sticky bit.
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const std::string mine = shared + "/" + uid;
    // The per-user folder must be a real folder owned by the caller.
    if (PrepareTrash(mine) == 0 && lstat(mine.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == getuid())
      return mine;
  }
  const std::string own = base + "/.Trash-" + uid;
  if (PrepareTrash(own) == 0 && lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == getuid())
    return own;
  return {};
}

int WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Reserves a name in trash/info, then moves path to trash/files under it.
int MoveInto(const std::string& trash, const std::string& path, const std::string& recorded,
             std::string& trashedPath) {
  const std::string name(FileNamePart(path));
  const std::string info =
      "[Trash Info]\nPath=" + EncodePath(recorded) + "\nDeletionDate=" + DeletionDate() + "\n";
  // Tries "a.jpg", then "a (2).jpg" and so on, up to 9999 names.
  for (unsigned n = 1; n < 10000; ++n) {
    const std::string entry = CollisionName(name, n);
    const std::string infoPath = trash + "/info/" + entry + ".trashinfo";
    // O_EXCL claims the info name atomically; a name that is taken moves on to the next number.
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int error = WriteAll(fd, info);
    if (close(fd) != 0 && error == 0) error = errno;
    const std::string filesPath = trash + "/files/" + entry;
    // A files/ entry without info also gives EEXIST, which removes this info file and tries the
    // next number.
    if (error == 0) error = RenameNoReplace(AT_FDCWD, path, AT_FDCWD, filesPath).error();
    if (error == 0) {
      trashedPath = filesPath;
      return 0;
    }
    unlink(infoPath.c_str());
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

std::string HomeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // XDG_DATA_HOME is used only when it is absolute; otherwise ~/.local/share is used.
  const std::string base =
      (data && data[0] == '/') ? std::string(data) : JoinPath(HomeFolder(), ".local/share");
  return JoinPath(base, "Trash");
}

}  // namespace

int MoveToTrash(const std::string& given, std::string& trashedPath) {
  // Made absolute so that the recorded Path is absolute.
  const std::string path = AbsolutePath(given);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno;
  // Root and paths without a file name part are refused.
  if (FileNamePart(path).empty() || path == "/") return EINVAL;

  const std::string home = HomeTrash();
  // The result is not checked here; PrepareTrash and stat below decide whether the home trash is
  // usable.
  MakeFolders(ParentOf(home));
  struct stat homeSt {};
  // The home trash is used only on the path's own device, because a rename cannot cross devices.
  if (PrepareTrash(home) == 0 && stat(home.c_str(), &homeSt) == 0 && homeSt.st_dev == st.st_dev)
    return MoveInto(home, path, path, trashedPath);

  const std::string top = TopFolder(path, st.st_dev);
  const std::string trash = VolumeTrash(top);
  // EXDEV when the volume offers no usable trash.
  if (trash.empty()) return EXDEV;
  // Paths in a volume's trash are recorded relative to its top folder.
  const std::string recorded = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
  return MoveInto(trash, path, recorded, trashedPath);
}

}  // namespace ff

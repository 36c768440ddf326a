/*
 * Finds the processes that use a folder by scanning each numeric entry of a proc tree. For each
 * process, Uses checks the working, root and executable links, then each open descriptor's link,
 * then the file names in its maps, and stops at the first hit. Unreadable links and files count as
 * no hit, so processes that cannot be inspected drop out.
 */
#include "platform/open_files.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>

namespace ff {
namespace {

// A folder ending in '/' matches any path that starts with it; otherwise "/mnt/a" matches "/mnt/a"
// and "/mnt/a/x" but not "/mnt/ab".
bool AtOrBelow(std::string_view path, std::string_view folder) {
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

std::string LinkTarget(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  // readlink does not terminate its result, and a length equal to the buffer may be cut off; both
  // count as failure, and the empty string matches no folder.
  if (length <= 0 || length == static_cast<ssize_t>(sizeof target)) return {};
  return std::string(target, static_cast<size_t>(length));
}

// The numeric entries of a /proc folder: process ids, or descriptors.
std::vector<std::string> NumericEntries(const std::string& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    // Only all-digit names pass, which skips ".", ".." and named entries such as self.
    if (!name.empty() &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      names.emplace_back(name);
  }
  return names;
}

// A line of /proc/PID/maps names its file after five fields.
bool MapsFileBelow(const std::string& maps, const std::string& folder) {
  std::ifstream in(maps);
  std::string line;
  while (std::getline(in, line)) {
    // The first '/' starts the file name, since the fields before it hold none; anonymous mappings
    // have no '/' and are passed over.
    const size_t slash = line.find('/');
    if (slash != std::string::npos && AtOrBelow(std::string_view(line).substr(slash), folder))
      return true;
  }
  return false;
}

bool Uses(const std::string& process, const std::string& folder) {
  for (const char* link : {"/cwd", "/root", "/exe"})
    if (AtOrBelow(LinkTarget(process + link), folder)) return true;
  for (const std::string& fd : NumericEntries(process + "/fd"))
    if (AtOrBelow(LinkTarget(process + "/fd/" + fd), folder)) return true;
  return MapsFileBelow(process + "/maps", folder);
}

}  // namespace

std::vector<FolderUser> ProcessesUsing(const std::string& folder, const std::string& procRoot) {
  std::vector<FolderUser> users;
  // An empty or relative folder yields no users before any scan.
  if (folder.empty() || folder.front() != '/') return users;
  for (const std::string& pid : NumericEntries(procRoot)) {
    const std::string process = procRoot + "/" + pid;
    if (!Uses(process, folder)) continue;
    FolderUser user{std::atoi(pid.c_str()), {}};
    std::ifstream comm(process + "/comm");
    std::getline(comm, user.program);
    // A program without a name is told as one; a new string, since GCC 12
    // takes a literal assigned here for a copy that may overlap.
    if (user.program.empty()) user.program = std::string(1, '?');
    users.push_back(std::move(user));
  }
  // Sorted by pid because directory order is unspecified.
  std::sort(users.begin(), users.end(),
            [](const FolderUser& a, const FolderUser& b) { return a.pid < b.pid; });
  return users;
}

}  // namespace ff

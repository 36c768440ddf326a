/*
 * Builds the program's folder and file paths from the environment, the password database and the
 * running executable. Environment folders count only when absolute, and each lookup falls back
 * step by step; e.g. the pictures folder tries XDG_PICTURES_DIR, then user-dirs.dirs, then
 * Pictures in the home folder. Path text is handled as plain strings split at '/'.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace ff {
namespace {

std::string EnvFolder(const char* name) {
  const char* value = std::getenv(name);
  // A missing or relative value gives an empty string, which callers treat as unset.
  return (value && value[0] == '/') ? std::string(value) : std::string();
}

// Reads XDG_PICTURES_DIR from user-dirs.dirs ("$HOME/Pictures" form).
std::string PicturesFromUserDirs(const std::string& home) {
  std::string config = EnvFolder("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_PICTURES_DIR=";
  while (std::getline(file, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    // The first matching line whose value becomes a full path wins; surrounding quotes are
    // stripped and a leading $HOME replaced, so "$HOME/Photos" becomes the home folder plus
    // "/Photos".
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (IsFullPath(value)) return value;
  }
  return {};
}

}  // namespace

std::string_view FileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// room reserves extra capacity for later appends; a '/' goes between unless folder already ends in
// one, and an empty folder gives "/name".
std::string JoinPath(std::string_view folder, std::string_view name, std::size_t room) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size() + room);
  path.append(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool HasParentLevel(std::string_view path) {
  size_t start = 0;
  // Looks for a whole ".." component: "a/../b" and ".." are true, "a..b" is false. start may equal
  // the size to test the last segment, then passes it and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string AbsolutePath(std::string_view path) {
  if (path.empty()) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  // If absolute fails, the path is normalized as given.
  if (ec) p = std::filesystem::path(path);
  // lexically_normal folds "." and ".." by text alone, without the file system; the trailing slash
  // is then dropped except for "/", e.g. "/a/./b/" becomes "/a/b".
  std::string text = p.lexically_normal().string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string HomeFolder() {
  std::string home = EnvFolder("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // Without an absolute HOME, the password entry of the effective user is used, and "/" when that
  // lookup fails.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_dir;
  return "/";
}

std::string UserPicturesFolder() {
  std::string folder = EnvFolder("XDG_PICTURES_DIR");
  if (!folder.empty()) return folder;
  const std::string home = HomeFolder();
  folder = PicturesFromUserDirs(home);
  return folder.empty() ? JoinPath(home, "Pictures") : folder;
}

std::string ConfigFolder() {
  std::string base = EnvFolder("XDG_CONFIG_HOME");
  if (base.empty()) base = JoinPath(HomeFolder(), ".config");
  return JoinPath(base, "fotoferry");
}

std::string DefaultLogFolder() {
  std::string base = EnvFolder("XDG_STATE_HOME");
  if (base.empty()) base = JoinPath(HomeFolder(), ".local/state");
  return JoinPath(base, "fotoferry/Log");
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  // One byte of the buffer is kept spare; a failed readlink gives an empty path.
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

std::string FindDeliveredFile(const std::string& executable, std::string_view name) {
  const size_t slash = executable.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string folder = executable.substr(0, slash);
  // For "/opt/x/bin/ff" the candidates are "/opt/x/bin/name" and then
  // "/opt/x/bin/../share/fotoferry/name"; the first readable one wins.
  for (const std::string& candidate :
       {JoinPath(folder, name), JoinPath(JoinPath(folder, "../share/fotoferry"), name)}) {
    if (::access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return {};
}

Status MakeFolders(const std::string& path) {
  if (path.empty()) return Status(ENOENT);
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Each pass takes the next prefix: for "/a/b" first "/a", then, when find gives npos, the
    // whole path, which also ends the loop.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty() || partial == "/") continue;
    // EEXIST is accepted at every level, so the final stat must confirm that the path is a folder
    // and not a file.
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return Status(errno, partial);
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Status(errno, path);
  if (!S_ISDIR(st.st_mode)) return Status(ENOTDIR, path);
  return Status();
}

}  // namespace ff

/*
 * Makes unique temporary folders for tests and removes them with their contents, restoring folder
 * permissions first so the removal can go through. The file helpers create missing parent folders,
 * read a whole file, test for existence without following links, and set file times. UtcInstant
 * turns calendar fields into seconds since 1970. FilesBelow lists regular files as sorted relative
 * paths. XdgFolders points the XDG variables into a TempDir while it lives.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"

namespace ff::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fotoferry-test-XXXXXX").string();
  // If the folder cannot be made, an exception is thrown, so no TempDir is left without a path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made unreadable must be readable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Folders are set back to 0755 so their contents can be listed and deleted; a walk error
    // simply ends the loop.
    if (it->is_directory(ec)) chmod(it->path().c_str(), 0755);
  }
  chmod(path_.c_str(), 0755);
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary);
  file << content;
  // Failure to open or write throws, so a test never goes on with a missing fixture.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void SetTime(const std::string& path, Instant instant) {
  if (!SetFileTimes(path, instant).ok()) throw std::runtime_error("cannot set time of " + path);
}

Instant UtcInstant(int year, int month, int day, int hour, int minute, int second,
                   int nanoseconds) {
  const std::int64_t days = DaysFromCivil(year, month, day) - 25'569;  // since 1970-01-01
  // For example, hour 10 adds 36000 seconds to the day's start.
  return Instant{days * 86'400 + hour * 3600 + minute * 60 + second, nanoseconds};
}

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec))
      files.push_back(std::filesystem::relative(it->path(), folder).string());
  }
  // Paths are sorted so tests can compare against a fixed list.
  std::sort(files.begin(), files.end());
  return files;
}

XdgFolders::XdgFolders(const TempDir& folder) {
  // The last argument of 1 overwrites any value already set.
  setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  setenv("XDG_PICTURES_DIR", (folder / "Pictures").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
}

XdgFolders::~XdgFolders() {
  // The variables are removed rather than set back to their earlier values.
  unsetenv("XDG_STATE_HOME");
  unsetenv("XDG_PICTURES_DIR");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
}

}  // namespace ff::test

// Volumes and users that a test needs real: a small tmpfs, an exFAT card
// (both mounted as root; a test skips where they cannot be had), a user whom
// permissions bind, and the content and leftovers of copies.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/mounts.h"
#include "support/temp_dir.h"

namespace ff::test {

// Where device is mounted now; empty when it is not.
inline std::string MountPointOf(const std::string& device) {
  const MountTable table = MountTable::Read();
  for (const MountEntry& entry : table.Entries())
    if (entry.source == device) return entry.mountPoint;
  return {};
}

// A tmpfs of the given size mounted at path while the object lives.
class Tmpfs {
 public:
  Tmpfs(const std::string& path, const std::string& size) : path_(path) {
    mkdir(path.c_str(), 0755);
    const std::string options = "size=" + size;
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted_ && umount(path_.c_str()) != 0) umount2(path_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

#define FF_REQUIRE_TMPFS(fs) \
  if (!(fs).mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << (fs).error()

// A card's volume mounted at path while the object lives: an image file on
// a loop device. exFAT, as on a camera card, goes through exfat-fuse and has
// no unnamed files and keeps no permission bits; ext4 is mounted by the
// kernel.
class LoopVolume {
 public:
  enum class Kind { kExfat, kExt4 };
  LoopVolume(const std::string& path, Kind kind);
  ~LoopVolume();
  LoopVolume(const LoopVolume&) = delete;
  LoopVolume& operator=(const LoopVolume&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // The image file that holds the volume's storage.
  const std::string& image() const { return image_; }
  // Unmounts the volume at once, lazily, as a card pulled from its reader:
  // its files are gone from the folders, descriptors open on it still read.
  void Pull();

 private:
  bool Step(const std::string& command, std::string* output = nullptr);

  std::string path_;
  std::string image_;
  std::string device_;
  bool mounted_ = false;
  std::string error_;
};

#define FF_REQUIRE_VOLUME(fs) \
  if (!(fs).mounted()) GTEST_SKIP() << "cannot mount a loop volume: " << (fs).error()

// True when some file below folder is an unfinished copy.
inline bool HasTemporaryFiles(const std::string& folder) {
  for (const std::string& file : FilesBelow(folder))
    if (std::filesystem::path(file).filename().string().rfind(".fotoferry-", 0) == 0) return true;
  return false;
}

// Content that tells files and their positions apart.
inline std::string Pattern(size_t size, char seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + static_cast<char>(i % 251));
  return text;
}

// Drops the effective user to "nobody" while it lives (when drop is set),
// so that permissions apply to a test that runs as root.
class AsNobody {
 public:
  explicit AsNobody(bool drop = true) : wasRoot_(drop && geteuid() == 0) {
    if (wasRoot_ && seteuid(65534) != 0) wasRoot_ = false;
  }
  ~AsNobody() {
    if (wasRoot_ && seteuid(0) != 0) std::abort();
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

 private:
  bool wasRoot_;
};

}  // namespace ff::test

// The loop volumes of tests: mkfs, losetup and mount (mount.exfat-fuse for
// exFAT), as root.
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/volumes.h"

namespace ff::test {

// The steps are: make the mount folder, make a sparse 32 MiB image, run mkfs, attach a loop
// device, and mount; a failed step leaves mounted_ false with the reason in error_.
LoopVolume::LoopVolume(const std::string& path, Kind kind) : path_(path), image_(path + ".img") {
  mkdir(path.c_str(), 0755);
  // A leftover image is emptied first; a missing image, reported as ENOENT, is fine.
  if (truncate(image_.c_str(), 0) != 0 && errno != ENOENT) return;
  FILE* image = fopen(image_.c_str(), "w");
  if (!image || ftruncate(fileno(image), 32 << 20) != 0) {
    error_ = "cannot make the image: " + std::string(std::strerror(errno));
    if (image) fclose(image);
    return;
  }
  fclose(image);
  const bool exfat = kind == Kind::kExfat;
  if (!Step(exfat ? "mkfs.exfat -L CARD '" + image_ + "'" : "mkfs.ext4 -q '" + image_ + "'"))
    return;
  // --show prints the chosen device name, which is captured into device_.
  if (!Step("losetup -f --show '" + image_ + "'", &device_)) return;
  mounted_ = Step((exfat ? "mount.exfat-fuse '" : "mount '") + device_ + "' '" + path_ + "'");
}

void LoopVolume::Pull() {
  if (mounted_ && umount2(path_.c_str(), MNT_DETACH) == 0) mounted_ = false;
}

LoopVolume::~LoopVolume() {
  // A plain unmount is tried first, and a lazy detach is used if it fails.
  if (mounted_ && umount(path_.c_str()) != 0) umount2(path_.c_str(), MNT_DETACH);
  // The loop device is detached only when one was attached.
  if (!device_.empty()) Step("losetup -d '" + device_ + "'");
  unlink(image_.c_str());
}

// stderr is merged into the captured text, and trailing newlines and spaces are trimmed; a nonzero
// status puts the command and its output into error_.
bool LoopVolume::Step(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    error_ = command + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  const int status = pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (status != 0) {
    error_ = command + ": " + text;
    return false;
  }
  if (output) *output = text;
  return true;
}

}  // namespace ff::test

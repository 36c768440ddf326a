// A folder that this test process may read but not change, for as long as
// the object lives: as root (whom permission bits do not bind) a read-only
// bind mount of the folder onto itself, in a mount namespace of the test
// process's own; otherwise the folder's permission bits. Where neither can
// be had, available() is false and the test skips.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ff::test {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
      mounted_ = false;
      available_ = ::chmod(folder_.c_str(), 0555) == 0;
      if (!available_) why_ = std::strerror(errno);
      return;
    }
    if (!PrivateMounts()) return;
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::string("bind mount: ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
        0) {
      why_ = std::string("read-only remount: ") + std::strerror(errno);
      ::umount2(folder_.c_str(), MNT_DETACH);
      return;
    }
    mounted_ = true;
    available_ = true;
  }
  ~ReadOnlyFolder() {
    if (!available_) return;
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    } else {
      ::chmod(folder_.c_str(), 0755);
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool available() const { return available_; }
  const std::string& why() const { return why_; }

 private:
  // Mounts made from here on are seen by this process alone.
  bool PrivateMounts() {
    static int error = [] {
      if (::unshare(CLONE_NEWNS) != 0) return errno;
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
      return 0;
    }();
    if (error != 0) why_ = std::string("no mount namespace of its own: ") + std::strerror(error);
    return error == 0;
  }

  std::string folder_;
  bool available_ = false;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace ff::test

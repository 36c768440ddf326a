// The desktop's disk service, as far as the program needs it: formatting a
// card, and unmounting a card's drive and powering it off or ejecting it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/mounts.h"
#include "platform/status.h"

namespace ff {

// A volume as the disk service knows it.
struct FormatVolume {
  std::string id;      // the service's name for the block device
  std::string device;  // "/dev/sdb1"
  std::string fsType;  // the file system it has now, and gets again: "vfat", "exfat", ...
  std::string label;   // kept across the format
  std::uint64_t size = 0;
  bool systemDevice = false;  // one of the system's own disks
};

// How far the release of a card's drive went.
enum class CardRelease {
  Kept,        // still mounted: nothing may be removed
  Unmounted,   // every file system of the drive is unmounted
  PoweredOff,  // unmounted, and the drive powered off
  Ejected,     // unmounted, and the medium ejected
};

class DiskService {
 public:
  virtual ~DiskService() = default;
  // False when the service cannot be reached (not running, no system bus).
  virtual bool Available() = 0;
  // The block device mounted as mount; nullopt when the service knows none.
  virtual std::optional<FormatVolume> FindVolume(const MountEntry& mount) = 0;
  // Unmounts the volume, gives it a new file system of its type and label
  // (full: every block overwritten first) and mounts it again. True only
  // when the format completed; otherwise error holds the reason. Blocks the
  // caller until the service is done, without taking user input meanwhile.
  virtual bool Format(const FormatVolume& volume, bool full, std::string& error) = 0;
  // Unmounts every mounted file system of the drive holding volume (all the
  // partitions of its disk; a drive-less device such as a loop device counts
  // as a disk of its own), the volume's own first; then powers the drive off
  // where it can, else ejects its medium where it is ejectable. A failed
  // unmount ends it there: nothing is powered off or ejected. released says
  // how far it went; the Status is the first failure, in the service's
  // words: EBUSY with the mount point in use as its path for a file system
  // that is busy, and also a power-off or eject that failed after every
  // unmount succeeded (released is Unmounted then). Blocks as Format does.
  virtual Status ReleaseDrive(const FormatVolume& volume, CardRelease& released) = 0;
};

// The disk service of the desktop: UDisks2 on the system bus (the address
// in DBUS_SYSTEM_BUS_ADDRESS where set), in a module loaded on first use.
// Each service made has a bus connection of its own, opened on first use.
std::unique_ptr<DiskService> MakeUDisks2Service();

}  // namespace ff

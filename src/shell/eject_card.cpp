/*
 * Decides whether a card may be taken out, asks the disk service to release its drive and turns
 * the result into a sentence for the user. EjectCard checks, in order: that the path is on a
 * removable volume that is not root, that the service is available and knows the volume, that it
 * is not a system device, and that no target lies on the same drive. Each refusal goes through
 * Refused before the drive is touched. Drives are compared by the whole-disk sysfs folder from
 * DiskOf. After ReleaseDrive, KeptText or ReleasedText writes the message.
 */
#include "shell/eject_card.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/open_files.h"

namespace ff {
namespace {

namespace fs = std::filesystem;

// How many programs holding a busy card open are named.
constexpr size_t kNamedUsers = 3;

// The sysfs folder of the whole disk a mounted volume lies on; empty when it
// lies on no block device.
std::string DiskOf(const MountEntry& mount, const std::string& sysfsRoot) {
  unsigned major = mount.major;
  unsigned minor = mount.minor;
  // A FUSE mount (exFAT through exfat-fuse) has a number of its own; its
  // source names the device.
  struct stat st {};
  // A major number of 0 falls back to the source's device; a source that is not a block device
  // gives an empty disk.
  if (major == 0) {
    if (::stat(mount.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    major = ::major(st.st_rdev);
    minor = ::minor(st.st_rdev);
  }
  std::error_code ec;
  // The sysfs dev/block entry resolves to the device's folder. A partition's folder holds a
  // "partition" file, and its parent is the whole disk: for example, .../sdb/sdb1 gives .../sdb.
  const fs::path device = fs::canonical(
      fs::path(sysfsRoot) / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)),
      ec);
  if (ec) return {};
  return (fs::exists(device / "partition", ec) ? device.parent_path() : device).string();
}

// The first of targets that lies on the card's drive: on the card itself or
// on another partition of its disk.
std::optional<std::string> TargetOnDrive(const MountTable& table, const MountEntry& card,
                                         const std::vector<std::string>& targets,
                                         const std::string& sysfsRoot) {
  // The card's disk is worked out once. When it is empty, only a target on the card's own mount
  // point matches.
  const std::string disk = DiskOf(card, sysfsRoot);
  for (const std::string& target : targets) {
    const MountEntry* mount = table.VolumeOf(target);
    if (!mount) continue;
    if (mount->mountPoint == card.mountPoint ||
        (!disk.empty() && DiskOf(*mount, sysfsRoot) == disk))
      return target;
  }
  return std::nullopt;
}

// Adds a final period when missing; empty text stays empty.
std::string Sentence(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

// "sleep (pid 4242)", "sleep (pid 4242) and gimp (pid 77)", ...
std::string UsersText(const std::vector<FolderUser>& users) {
  std::string text;
  // At most kNamedUsers are named. For example, 2 users give "a and b", 3 give "a, b and c", and 5
  // give "a, b, c and 2 more".
  const size_t named = std::min(users.size(), kNamedUsers);
  for (size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == named && users.size() == named ? " and " : ", ";
    text += users[i].program + " (pid " + std::to_string(users[i].pid) + ")";
  }
  if (users.size() > named) text += " and " + std::to_string(users.size() - named) + " more";
  return text;
}

std::string ReleasedText(const std::string& card, CardRelease release) {
  // Unmounted, and any other value, reads as " is unmounted".
  const char* how = release == CardRelease::PoweredOff ? " is unmounted and powered off"
                    : release == CardRelease::Ejected  ? " is unmounted and ejected"
                                                       : " is unmounted";
  return "The card " + card + how + ": you can remove it.";
}

std::string KeptText(const std::string& card, const Status& status, const std::string& mountPoint) {
  std::string text = "The card " + card + " stays mounted: ";
  // Any failure other than EBUSY is reported with the status text as its own sentence.
  if (status.error() != EBUSY) return text + Sentence(status.Text());
  const std::vector<FolderUser> users =
      ProcessesUsing(status.path().empty() ? mountPoint : status.path());
  // When no process is found, the service's own text is shown instead.
  if (users.empty()) return text + "it is busy (" + status.Text() + ").";
  return text + "it is busy, held open by " + UsersText(users) +
         ". Close what uses it and eject the card again.";
}

// A refusal keeps the defaults ok false and release Kept.
CardEjection Refused(int error, const std::string& path, std::string message) {
  CardEjection ejection;
  ejection.status = Status(error, path, message);
  ejection.message = std::move(message);
  return ejection;
}

}  // namespace

CardEjection EjectCard(const std::string& cardPath, const std::vector<std::string>& targets,
                       DiskService& service, const MountSource& mounts) {
  const MountTable table = MountTable::Read(mounts);
  const MountEntry* mount = table.VolumeOf(cardPath);
  // The root mount is refused even if it is on a removable drive.
  if (!mount || mount->mountPoint == "/" || table.TypeOf(*mount) != DriveType::Removable)
    return Refused(ENODEV, cardPath, cardPath + " is not on a removable card: nothing is ejected.");
  const std::string& drive = mount->mountPoint;
  if (!service.Available()) return Refused(ENOTCONN, drive, kEjectNotAvailable);
  const std::optional<FormatVolume> volume = service.FindVolume(*mount);
  if (!volume)
    return Refused(ENODEV, drive,
                   "The disk service knows no disk mounted at " + drive + ": nothing is ejected.");
  if (volume->systemDevice)
    return Refused(EPERM, drive, drive + " is one of the system's own disks: it is not ejected.");
  const std::string card = volume->label.empty() ? volume->device : volume->label;
  if (const std::optional<std::string> target =
          TargetOnDrive(table, *mount, targets, mounts.sysfsRoot))
    return Refused(EBUSY, *target,
                   "The card " + card + " is not ejected: " + *target + " lies on its drive.");

  CardEjection ejection;
  ejection.status = service.ReleaseDrive(*volume, ejection.release);
  // ok follows the release, not the status: a failed power-off after a complete unmount still lets
  // the card be removed.
  ejection.ok = ejection.release != CardRelease::Kept;
  if (!ejection.ok) {
    ejection.message = KeptText(card, ejection.status, drive);
  } else {
    ejection.message = ReleasedText(card, ejection.release);
    // That later failure is appended after the success sentence.
    if (!ejection.status.ok())
      ejection.message.append(1, ' ').append(Sentence(ejection.status.Text()));
  }
  return ejection;
}

CardEjection EjectCard(const std::string& cardPath, const std::vector<std::string>& targets) {
  // Uses the default MountSource.
  const std::unique_ptr<DiskService> service = MakeUDisks2Service();
  return EjectCard(cardPath, targets, *service);
}

}  // namespace ff

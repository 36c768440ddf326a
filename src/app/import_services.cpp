#include "app/import_services.h"

namespace ff {
std::string ShellDrives::DriveOf(const std::string& path) {
  return VolumeMountPoint(path, mounts_);
}

std::string ShellDrives::DriveTypeName(const std::string& drive) {
  return ff::DriveTypeName(drive, mounts_);
}

std::string ShellDrives::FormatVolumeOf(const std::string& drive, std::string& why) {
  formatDrive_.SetDrive(drive);
  const std::optional<FormatVolume> volume = formatDrive_.Check(why);
  if (!volume) return {};
  return volume->device + ", " + volume->fsType +
         (volume->label.empty() ? "" : ", \"" + volume->label + "\"");
}

bool ShellDrives::Format(const std::string& drive, std::string& why) {
  formatDrive_.SetDrive(drive);
  formatDrive_.SetOptions(TStFormatOptionsSet{TStFormatOptions::fmtFull});
  return formatDrive_.FormatAsked(why);
}

}  // namespace ff

/*
 * Adapts the import run's SourceDrives calls to the shell. Drive lookups go through the mount
 * table held in mounts_, and formatting goes through the shared TStFormatDrive. Because one
 * formatter object serves every drive, each call first points it at the drive it is given.
 * Ejecting hands the source and targets to EjectCard and passes back its message and result.
 */
#include "app/import_services.h"

#include "shell/eject_card.h"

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
  // The text is the device, then the file system, then the quoted label when there is one, for
  // example: device, fsType, "label".
  return volume->device + ", " + volume->fsType +
         (volume->label.empty() ? "" : ", \"" + volume->label + "\"");
}

bool ShellDrives::Format(const std::string& drive, std::string& why) {
  formatDrive_.SetDrive(drive);
  formatDrive_.SetOptions(TStFormatOptionsSet{TStFormatOptions::fmtFull});
  return formatDrive_.FormatAsked(why);
}

bool ShellDrives::Eject(const std::string& source, const std::vector<std::string>& targets,
                        std::string& message) {
  const CardEjection ejection = EjectCard(source, targets);
  message = ejection.message;
  return ejection.ok;
}

}  // namespace ff

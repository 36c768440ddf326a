/*
 * Formats one removable volume through a DiskService. Check reads the mount table again on each
 * call and asks the service for the volume under Drive. Execute wraps Check with the confirmation
 * dialog and messages of a FormatInteraction, while FormatAsked formats with no dialog or message.
 */
#include "shell/format_drive.h"

namespace ff {

TStFormatDrive::TStFormatDrive() : TStFormatDrive(MakeUDisks2Service(), MountSource{}) {}

TStFormatDrive::TStFormatDrive(std::unique_ptr<DiskService> service, MountSource mounts)
    : service_(std::move(service)), mounts_(std::move(mounts)) {}

// Drive is resolved once here; later mount changes are only picked up by another SetDrive.
void TStFormatDrive::SetDrive(std::string_view path) { drive_ = VolumeMountPoint(path, mounts_); }

std::optional<FormatVolume> TStFormatDrive::Check(std::string& why) {
  // Read on every call, so a card pulled since SetDrive is noticed here.
  const MountTable table = MountTable::Read(mounts_);
  const MountEntry* mount = table.VolumeOf(drive_);
  // Drive must still be a mounted volume of its own: a card pulled since
  // leaves its mount point folder (if any) on the volume above it.
  if (table.DriveTypeOf(drive_) != DriveType::Removable || !mount || mount->mountPoint != drive_)
    throw ESsShellFormatError(kFormatNotRemovable);
  why.clear();
  // A missing service is reported through why and nullopt, not thrown.
  if (!service_ || !service_->Available()) {
    why = kFormatNotAvailable;
    return std::nullopt;
  }
  std::optional<FormatVolume> volume = service_->FindVolume(*mount);
  if (!volume) {
    why = "The disk service knows no disk mounted at " + drive_ + ".";
  } else if (volume->systemDevice) {
    why = drive_ + " is one of the system's own disks; it is not formatted.";
    // The volume is dropped so the caller gets nullopt together with the reason.
    volume.reset();
  }
  return volume;
}

bool TStFormatDrive::Execute() {
  std::string why;
  const std::optional<FormatVolume> volume = Check(why);
  // Check has already run, so a non-removable drive throws even when no interaction is set.
  if (!interaction_) return false;
  if (!volume) {
    interaction_->Inform(why);
    return false;
  }
  const bool full = options_.Contains(TStFormatOptions::fmtFull);
  if (!interaction_->ConfirmFormat(drive_, *volume, full)) return false;
  std::string error;
  // service_ is set here, because Check only returns a volume when the service was there.
  if (!service_->Format(*volume, full, error)) {
    interaction_->Inform("Formatting " + drive_ + " did not complete: " + error);
    return false;
  }
  return true;
}

bool TStFormatDrive::FormatAsked(std::string& why) {
  const std::optional<FormatVolume> volume = Check(why);
  if (!volume) return false;
  std::string error;
  if (!service_->Format(*volume, options_.Contains(TStFormatOptions::fmtFull), error)) {
    why = "Formatting " + drive_ + " did not complete: " + error;
    return false;
  }
  return true;
}

}  // namespace ff

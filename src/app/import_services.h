// The import run's source drives, carried by the shell components: the
// mount table tells drive types, TStFormatDrive formats.
#pragma once

#include <memory>
#include <string>

#include "import/import_run.h"
#include "platform/mounts.h"
#include "shell/format_drive.h"

namespace ff {

// Drives from the mount table; formatting through a TStFormatDrive.
class ShellDrives : public SourceDrives {
 public:
  ShellDrives(TStFormatDrive& formatDrive, MountSource mounts = {})
      : formatDrive_(formatDrive), mounts_(std::move(mounts)) {}
  std::string DriveOf(const std::string& path) override;
  std::string DriveTypeName(const std::string& drive) override;
  std::string FormatVolumeOf(const std::string& drive, std::string& why) override;
  bool Format(const std::string& drive, std::string& why) override;
  bool Eject(const std::string& source, const std::vector<std::string>& targets,
             std::string& message) override;

 private:
  TStFormatDrive& formatDrive_;
  MountSource mounts_;
};

}  // namespace ff

// Opening a camera the desktop may hold: its mounts of the camera let go
// first, and a claim that still fails told with who holds it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "source/camera_claim.h"
#include "source/camera_source.h"

namespace ff {

// Opens a camera as CameraSource::Open does.
using CameraOpener = std::function<std::unique_ptr<CameraSource>(
    const CameraPort& camera, const std::string& folder, Status& status, int& gphotoCode)>;

struct ClaimOptions {
  CommandRunner run;  // runs gio; empty: the system's programs
  CameraOpener open;  // empty: CameraSource::Open
  std::string procRoot = "/proc";
  std::string devRoot = "/dev";
  std::function<void()> pause;  // between two tries; empty: a second's wait
};

// Lets the desktop's mounts of camera go (see ReleaseDesktopHold), then
// opens it; a camera that another program still holds is tried once more
// after a pause (the desktop may let go of it a moment late). Null where it
// cannot be had, status saying why: for a claim that failed, which program
// holds the camera and how to free it.
std::unique_ptr<CameraSource> ClaimCamera(const CameraPort& camera, const std::string& folder,
                                          Status& status, const ClaimOptions& options = {});

}  // namespace ff

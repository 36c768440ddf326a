// fotoferry-cli's side of cameras: listing them, and opening one as an
// import's source.
#pragma once

#include <memory>
#include <ostream>

#include "cli/options.h"
#include "import/camera_import.h"
#include "import/import_run.h"
#include "import/import_settings.h"
#include "source/camera_source.h"

namespace ff {

// `fotoferry-cli cameras`: one camera a line, model TAB port.
int ListCameras(std::ostream& out, std::ostream& err);

// Opens the camera options name and lists it onto its stage; settings
// then take the stage as their source folder (and are never formatted).
// Throws ff::Error naming the camera where it cannot be had.
CameraRun OpenCameraRun(const CliOptions& options, ImportSettings& settings);

// Reads what the plan of settings needs of the camera's files, telling
// progress on err where it is a terminal; a file that could not be read is
// warned of. Throws ff::Error where the camera went.
void PrepareCameraPlan(CameraRun& camera, const ImportSettings& settings, PastImports* history,
                       std::ostream& err, bool terminal);

}  // namespace ff

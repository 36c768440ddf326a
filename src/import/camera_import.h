// An import from a camera: what its plan needs to read of the camera.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "import/camera_stage.h"
#include "import/import_run.h"
#include "import/import_settings.h"
#include "source/camera_source.h"
#include "source/source.h"

namespace ff {

// A camera opened for plans and imports, its files on their stage.
struct CameraRun {
  std::unique_ptr<CameraSource> source;
  std::unique_ptr<CameraStage> stage;
};

// Claims the camera (see ClaimCamera) with folder on it as its root and
// lists it onto its stage. Null where it cannot be had, status saying why.
std::unique_ptr<CameraRun> OpenCameraRun(const CameraPort& camera, const std::string& folder,
                                         Status& status);

// Which of a camera's files the plan of settings reads (see
// CameraStage::Prepare): where a template names files by what they hold, or
// where the plan is shown with the pictures' thumbnails (shown), the files
// the wildcards take that the history (may be null) does not know, all of
// them with settings.again; otherwise none. stageRoot is the stage's folder
// the files stand in.
std::function<bool(const SourceFile&)> PlanNeeds(const ImportSettings& settings,
                                                 const std::string& stageRoot, PastImports* history,
                                                 bool shown = false);

}  // namespace ff

// An import from a camera: what its plan needs to read of the camera.
#pragma once

#include <functional>
#include <string>

#include "import/import_run.h"
#include "import/import_settings.h"
#include "source/source.h"

namespace ff {

// Which of a camera's files the plan of settings reads (see
// CameraStage::Prepare): where a template names files by what they hold,
// the files the wildcards take that the history (may be null) does not
// know, all of them with settings.again; none where no template reads the
// files. stageRoot is the stage's folder the files stand in.
std::function<bool(const SourceFile&)> PlanNeeds(const ImportSettings& settings,
                                                 const std::string& stageRoot,
                                                 PastImports* history);

}  // namespace ff

/*
 * Opens a camera for an import and decides which of its files a plan must read. OpenCameraRun
 * claims the camera, then opens a stage over that source, and keeps both in one CameraRun.
 * PlanNeeds returns a predicate for CameraStage::Prepare that filters files by recursion, wildcard
 * and import history.
 */
#include "import/camera_import.h"

#include <memory>
#include <vector>

#include "import/delimited_text.h"
#include "import/naming_template.h"
#include "import/wildcard.h"
#include "platform/paths.h"
#include "source/camera_open.h"

namespace ff {

std::unique_ptr<CameraRun> OpenCameraRun(const CameraPort& camera, const std::string& folder,
                                         Status& status) {
  // The stage holds a reference to the source. It is declared after the source in CameraRun, so it
  // is destroyed first.
  auto run = std::make_unique<CameraRun>();
  run->source = ClaimCamera(camera, folder, status);
  if (!run->source) return nullptr;
  run->stage = CameraStage::Open(*run->source, status);
  if (!run->stage) return nullptr;
  return run;
}

std::function<bool(const SourceFile&)> PlanNeeds(const ImportSettings& settings,
                                                 const std::string& stageRoot, PastImports* history,
                                                 bool shown) {
  // Nothing is read unless thumbnails are shown or a template names files by their content.
  const bool reads = shown || CompiledTemplate(settings.folderTemplate).UsesPicture() ||
                     CompiledTemplate(settings.fileTemplate).UsesPicture();
  if (!reads) return [](const SourceFile&) { return false; };
  // The wildcards are compiled once and shared, so every copy of the returned function uses the
  // same list.
  auto patterns = std::make_shared<std::vector<Wildcard>>(
      CompileWildcards(ReadDelimitedText(settings.searchPattern)));
  return [patterns, stageRoot, history, again = settings.again,
          recurse = settings.recurse](const SourceFile& file) {
    if (!recurse && file.path.find('/') != std::string::npos) return false;
    // For a root file, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
    // For "DCIM/100/A.JPG" the name is "A.JPG".
    const std::string name = file.path.substr(file.path.rfind('/') + 1);
    bool taken = false;
    for (const Wildcard& pattern : *patterns) taken = taken || pattern.Matches(name);
    if (!taken) return false;
    if (again || !history) return true;
    ImportEntry entry;
    // The history is asked with the stage path, the size and the camera time.
    entry.source = JoinPath(stageRoot, file.path);
    entry.size = file.size;
    entry.creation = file.time;
    return !history->ImportedBefore(entry);
  };
}

}  // namespace ff

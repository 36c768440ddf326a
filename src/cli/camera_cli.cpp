/*
 * Connects the command line to camera import. NamedCamera resolves the options to one attached
 * camera, and OpenCameraRun opens it and points the import settings at the run's stage.
 * PrepareCameraPlan then has the stage read what the plan needs before planning starts. Failed
 * detection, opening or preparing becomes an Error carrying the status text.
 */
#include "cli/camera_cli.h"

#include <vector>

#include "cli/terminal.h"
#include "import/camera_import.h"
#include "platform/error.h"

namespace ff {
namespace {

// The camera the options name, the one of its model or port that
// detection finds where only one of them is given.
CameraPort NamedCamera(const CliOptions& options) {
  // With both model and port given, detection is skipped and that pair is used as it stands.
  if (!options.camera.empty() && !options.port.empty()) return {options.camera, options.port};
  std::vector<CameraPort> found;
  if (const Status detected = DetectCameras(found); !detected.ok()) throw Error(detected.Text());
  std::vector<CameraPort> matching;
  for (const CameraPort& camera : found)
    if (options.camera.empty() ? camera.port == options.port : camera.model == options.camera)
      matching.push_back(camera);
  const std::string asked =
      options.camera.empty() ? "on the port " + options.port : "'" + options.camera + "'";
  if (matching.empty())
    throw Error("no camera " + asked +
                " is attached (fotoferry-cli cameras lists the cameras attached)");
  // More than one match, such as two cameras of one model, cannot be told apart without both
  // names.
  if (matching.size() > 1)
    throw Error("more than one camera " + asked + " is attached: name it with --camera and --port");
  return matching.front();
}

}  // namespace

int ListCameras(std::ostream& out, std::ostream& err) {
  std::vector<CameraPort> cameras;
  if (const Status detected = DetectCameras(cameras); !detected.ok()) {
    err << "fotoferry-cli: " << Printable(detected.Text()) << '\n';
    return 1;
  }
  for (const CameraPort& camera : cameras)
    out << Printable(camera.model) << '\t' << Printable(camera.port) << '\n';
  // No camera still returns 0: the note goes to err and nothing is written to out.
  if (cameras.empty()) err << "fotoferry-cli: no camera is attached\n";
  return 0;
}

CameraRun OpenCameraRun(const CliOptions& options, ImportSettings& settings) {
  Status status;
  std::unique_ptr<CameraRun> run = OpenCameraRun(NamedCamera(options), options.source, status);
  if (!run) throw Error(status.Text());
  // The stage's root becomes the source folder, and format is forced off so that no formatting is
  // asked of the camera.
  settings.sourceFolder = run->stage->Root();
  settings.format = false;
  return std::move(*run);
}

void PrepareCameraPlan(CameraRun& camera, const ImportSettings& settings, PastImports* history,
                       std::ostream& err, bool terminal) {
  std::vector<std::string> problems;
  const Status prepared = camera.stage->Prepare(
      PlanNeeds(settings, camera.stage->Root(), history),
      [&](std::size_t done, std::size_t total) {
        // Progress is drawn only on a terminal with a known total. The carriage return redraws one
        // line, and a newline ends it when done reaches total, for example at 12 of 12.
        if (terminal && total > 0)
          err << "\rReading the camera: " << done << " of " << total << " files"
              << (done == total ? "\n" : "") << std::flush;
        // The callback answers true on every call.
        return true;
      },
      problems);
  for (const std::string& problem : problems)
    err << "fotoferry-cli: warning: " << Printable(problem) << '\n';
  // The warnings are printed before a failure is thrown, so the files known to be unreadable are
  // still named.
  if (!prepared.ok()) throw Error(prepared.Text());
}

}  // namespace ff

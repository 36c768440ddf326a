#include "source/camera_open.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace ff {

std::unique_ptr<CameraSource> ClaimCamera(const CameraPort& camera, const std::string& folder,
                                          Status& status, const ClaimOptions& options) {
  const CommandRunner run = options.run ? options.run : SystemRunner();
  const CameraOpener open = options.open
                                ? options.open
                                : [](const CameraPort& c, const std::string& f, Status& s,
                                     int& code) { return CameraSource::Open(c, f, s, &code); };
  // What the desktop could not let go of is told only if the camera then
  // cannot be claimed: the claim's message says what to do.
  DesktopRelease release;
  ReleaseDesktopHold(camera.port, run, release);
  int code = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::unique_ptr<CameraSource> source = open(camera, folder, status, code);
    if (source || !CameraClaimFailed(code)) return source;
    if (attempt == 0) {
      if (options.pause)
        options.pause();
      else
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  status =
      Status(EBUSY, camera.port,
             ClaimFailureText(camera.model, camera.port, code, options.procRoot, options.devRoot));
  return nullptr;
}

}  // namespace ff

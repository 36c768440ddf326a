// Cameras and phones as the window's source: one that comes while media
// detection is on is offered as a card is, and its files are planned and
// imported from its stage.
#include <QApplication>
#include <algorithm>

#include "import/camera_import.h"
#include "source/camera_source.h"
#include "ui/main_form.h"

namespace ff {

std::string TMainForm::CameraPortInUse() const {
  const std::lock_guard lock(camera_->mutex);
  return camera_->run && camera_->run->stage->Root() == SourceFolder ? camera_->port.port
                                                                     : std::string();
}

void TMainForm::UseCamera(const CameraPort& camera) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Status status;
  std::unique_ptr<CameraRun> opened = services_.openCamera ? services_.openCamera(camera, status)
                                                           : OpenCameraRun(camera, "", status);
  QApplication::restoreOverrideCursor();
  if (!opened) {
    services_.dialogs.Message(status.Text(), MessageKind::kError, MessageButtons::kOk);
    return;
  }
  std::shared_ptr<CameraRun> run(std::move(opened));
  {
    const std::lock_guard lock(camera_->mutex);
    camera_->run = run;
    camera_->port = camera;
  }
  UseSource(run->stage->Root());
  // A camera is never formatted from here: its stage lies on this
  // computer's own disk.
  services_.setFormatDrive(std::string());
  edtFrom->setText(QString::fromStdString(run->stage->Identity().display));
  fromTaken_ = edtFrom->text();
}

void TMainForm::CameraArrived(const UsbCamera& camera) {
  if (!mediaDetect_) return;
  importRunner_->WhenIdle([this, camera] {
    // libgphoto2's own name of the camera on that port, else udev's.
    std::vector<CameraPort> found;
    DetectCameras(found);
    const auto known = std::find_if(found.begin(), found.end(),
                                    [&](const CameraPort& c) { return c.port == camera.port; });
    if (known == found.end()) return;  // not one the camera library can talk to
    tray->Restore(false);
    UseCamera(*known);
  });
}

void TMainForm::CameraLeft(const UsbCamera& camera) {
  importRunner_->WhenIdle([this, camera] {
    bool source = false;
    {
      const std::lock_guard lock(camera_->mutex);
      if (!camera_->run || camera_->port.port != camera.port) return;
      source = camera_->run->stage->Root() == SourceFolder;
    }
    // The camera that was the source took the window along, as a card does.
    if (source) {
      const std::vector<std::string> media = services_.presentMedia();
      UseSource(media.empty() ? std::string() : media.back());
      if (media.empty()) tray->MinimizeToTray();
    }
    const std::lock_guard lock(camera_->mutex);
    camera_->run.reset();
  });
}

}  // namespace ff

// Cameras and phones coming and going on USB, as udev marks them: a device
// node below /dev/bus/usb whose udev record says ID_GPHOTO2=1 (the camera
// library knows it). Its port is named as libgphoto2 names it:
// "usb:BBB,DDD".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace ff {

struct UsbCamera {
  std::string port;   // "usb:001,004"
  std::string model;  // as udev names it ("Canon_EOS_R6" made "Canon EOS R6"); may be empty
  friend bool operator==(const UsbCamera&, const UsbCamera&) = default;
};

// The cameras attached now, by port. devRoot holds bus/usb; udevData is
// udev's database of devices (/run/udev/data).
std::vector<UsbCamera> ScanUsbCameras(const std::string& devRoot = "/dev",
                                      const std::string& udevData = "/run/udev/data");

// Watches /dev/bus/usb and tells, on the thread of its Qt parent, each
// camera that came and each that went (a moment after udev recorded it).
class CameraWatch {
 public:
  using Event = std::function<void(const UsbCamera&)>;
  CameraWatch(QObject* parent, Event arrived, Event left, std::string devRoot = "/dev",
              std::string udevData = "/run/udev/data");
  ~CameraWatch();
  CameraWatch(const CameraWatch&) = delete;
  CameraWatch& operator=(const CameraWatch&) = delete;

  // Whether the system lets the folders be watched.
  bool Watching() const;
  const std::vector<UsbCamera>& Present() const { return present_; }
  // Looks again now (also what a change of the folders does).
  void Rescan();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<UsbCamera> present_;
  Event arrived_, left_;
  std::string devRoot_, udevData_;
};

}  // namespace ff

// Cameras on USB as udev marks them, over a device folder and a udev
// database of the test's own.
#include "shell/camera_watch.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ff {
namespace {

TEST(ScanUsbCamerasTest, ADeviceUdevMarksAsACameraIsOneByItsPort) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "dev/bus/usb/001");
  std::filesystem::create_directories(dir / "dev/bus/usb/002");
  struct Device {
    const char* node;
    unsigned minor;
    const char* record;  // none: udev has not written it yet
  };
  for (const Device& d : {
           Device{"001/004", 3, "I:123\nE:ID_MODEL=Canon_Digital_Camera\nE:ID_GPHOTO2=1\n"},
           Device{"001/005", 4, "E:ID_MODEL=USB_Keyboard\nE:ID_INPUT=1\n"},
           Device{"002/002", 129, "E:ID_GPHOTO2=1\nE:ID_MODEL=Pixel_7\nE:ID_MTP_DEVICE=1\n"},
           Device{"002/003", 130, nullptr},
       }) {
    const std::string node = dir / ("dev/bus/usb/" + std::string(d.node));
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(189, d.minor)) != 0)
      GTEST_SKIP() << "device nodes need root";
    if (d.record) test::WriteFile(dir / ("udev/c189:" + std::to_string(d.minor)), d.record);
  }
  EXPECT_EQ(ScanUsbCameras(dir / "dev", dir / "udev"),
            (std::vector<UsbCamera>{{"usb:001,004", "Canon Digital Camera"},
                                    {"usb:002,002", "Pixel 7"}}));
  EXPECT_TRUE(ScanUsbCameras(dir / "nodev", dir / "udev").empty());
}

}  // namespace
}  // namespace ff

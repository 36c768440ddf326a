// Freeing a camera from the desktop's mounts through a stand-in for gio, and
// the message that names what still holds it, over fake sysfs and /proc
// trees.
#include "source/camera_claim.h"

#include <gphoto2/gphoto2-port-result.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace ff {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// What `gio mount -l -i` prints on a desktop with a card reader, a camera
// its gphoto2 volume monitor found (newer gvfs names the mount after the
// device), mounts made without a volume (older gvfs names them after the
// port, at times percent-encoded), a phone and a network share.
constexpr const char* kListing = R"(Drive(0): Generic- SD/MMC
  Type: GProxyDrive (GProxyVolumeMonitorUDisks2)
  ids:
   unix-device: '/dev/sdb'
  is_media_removable=1
  Volume(0): CARD
    Type: GProxyVolume (GProxyVolumeMonitorUDisks2)
    ids:
     unix-device: '/dev/sdb1'
     label: 'CARD'
    can_mount=1
    Mount(0): CARD -> file:///media/ansel/CARD
      Type: GProxyMount (GProxyVolumeMonitorUDisks2)
      default_location=file:///media/ansel/CARD
      can_unmount=1
Volume(0): Canon EOS R6
  Type: GProxyVolume (GProxyVolumeMonitorGPhoto2)
  ids:
   unix-device: '/dev/bus/usb/001/004'
  activation_root=gphoto2://Canon_Inc._Canon_Digital_Camera_0123/
  themed icons:  [camera-photo]  [camera]  [camera-photo-symbolic]  [camera-symbolic]
  can_mount=1
  can_eject=0
  should_automount=1
  Mount(0): Canon EOS R6 -> gphoto2://Canon_Inc._Canon_Digital_Camera_0123/
    Type: GProxyMount (GProxyVolumeMonitorGPhoto2)
    default_location=gphoto2://Canon_Inc._Canon_Digital_Camera_0123/
    can_unmount=1
    can_eject=0
    is_shadowed=0
Mount(0): Nikon DSC D750 -> gphoto2://[usb:002,007]/
  Type: GDaemonMount
Mount(1): Nikon DSC Z 6 -> gphoto2://%5Busb%3A002%2C009%5D/
  Type: GDaemonMount
Mount(2): Pixel 7 -> mtp://Google_Pixel_7_28211FDH2000X2/
  Type: GDaemonMount
Mount(3): Canon Digital Camera -> gphoto2://Canon_Inc._Canon_Digital_Camera/
  Type: GDaemonMount
Mount(4): photos on nas -> smb://nas/photos/
  Type: GDaemonMount
)";

// A stand-in for gio: answers the listings in turn (the last once they run
// out), and each unmount with the next exit status of unmountAnswers (0 once
// they run out), noting every call.
struct FakeGio {
  bool installed = true;
  int listStatus = 0;
  std::vector<std::string> listings = {kListing};
  std::vector<int> unmountAnswers;
  std::vector<Argv> calls;
  size_t lists = 0;
  int waits = 0;

  CommandResult Run(const Argv& argv) {
    calls.push_back(argv);
    CommandResult result;
    if (!installed) return result;
    result.started = true;
    if (argv == Argv{"gio", "mount", "-l", "-i"}) {
      result.exitCode = listStatus;
      if (listStatus == 0) result.output = listings[std::min(lists++, listings.size() - 1)];
      return result;
    }
    const size_t turn = Unmounts().size() - 1;
    result.exitCode = turn < unmountAnswers.size() ? unmountAnswers[turn] : 0;
    if (result.exitCode != 0) result.errors = "gio: " + argv.back() + ": Device or resource busy\n";
    return result;
  }

  // The URIs given to `gio mount -u`, in order.
  std::vector<std::string> Unmounts() const {
    std::vector<std::string> uris;
    for (const Argv& argv : calls)
      if (argv.size() == 4 && argv[2] == "-u") uris.push_back(argv[3]);
    return uris;
  }

  Status Release(const std::string& port, DesktopRelease& release, const std::string& sysfs = "") {
    ReleaseOptions options;
    options.sysfsRoot = sysfs;
    options.wait = [this](std::chrono::milliseconds) { ++waits; };
    return ReleaseDesktopHold(
        port, [this](const Argv& argv) { return Run(argv); }, release, options);
  }
};

// A USB device in a fake sysfs, as the kernel shows it below bus/usb/devices.
void AddUsbDevice(const std::string& sysfs, const std::string& name, int bus, int device,
                  const std::string& maker, const std::string& product,
                  const std::string& serial = "") {
  const std::string folder = sysfs + "/bus/usb/devices/" + name + "/";
  test::WriteFile(folder + "busnum", std::to_string(bus) + "\n");
  test::WriteFile(folder + "devnum", std::to_string(device) + "\n");
  test::WriteFile(folder + "idVendor", "04a9\n");
  test::WriteFile(folder + "idProduct", "32f5\n");
  if (!maker.empty()) test::WriteFile(folder + "manufacturer", maker + "\n");
  if (!product.empty()) test::WriteFile(folder + "product", product + "\n");
  if (!serial.empty()) test::WriteFile(folder + "serial", serial + "\n");
}

TEST(ReleaseDesktopHold, UnmountsTheMountsOfTheCameraOnThePortAndNoOthers) {
  test::TempDir tmp;
  const std::string sysfs = tmp / "sys";
  // The Pixel is named with its serial number; the PowerShot's serial has a
  // comma, which udev leaves out; the same model at 1,9, with a serial
  // number, is not mounted at all.
  AddUsbDevice(sysfs, "3-2", 3, 12, "Google", "Pixel 7", "28211FDH2000X2");
  AddUsbDevice(sysfs, "1-6", 1, 6, " Canon Inc.", "Canon   Digital Camera ", "A1,B2");
  AddUsbDevice(sysfs, "1-9", 1, 9, "Canon Inc.", "Canon Digital Camera", "4711");
  AddUsbDevice(sysfs, "1-4", 1, 4, "", "");
  const struct {
    const char* port;
    std::vector<std::string> unmounted;
  } cases[] = {
      {"usb:001,004", {"gphoto2://Canon_Inc._Canon_Digital_Camera_0123/"}},  // by its volume
      {"usb:002,007", {"gphoto2://[usb:002,007]/"}},
      {"usb:002,009", {"gphoto2://%5Busb%3A002%2C009%5D/"}},
      {"usb:003,012", {"mtp://Google_Pixel_7_28211FDH2000X2/"}},
      {"usb:001,006", {"gphoto2://Canon_Inc._Canon_Digital_Camera/"}},
      {"usb:001,009", {}},
      {"usb:004,001", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    FakeGio gio;
    DesktopRelease release;
    EXPECT_TRUE(gio.Release(c.port, release, sysfs).ok());
    EXPECT_TRUE(release.looked);
    EXPECT_EQ(gio.Unmounts(), c.unmounted);
    EXPECT_EQ(release.unmounted, c.unmounted);
    EXPECT_TRUE(release.kept.empty());
    EXPECT_EQ(gio.waits, 0);
  }
}

TEST(ReleaseDesktopHold, UnmountIsTriedAgainAfterAPause) {
  const std::string uri = "gphoto2://[usb:002,007]/";
  FakeGio gio;
  gio.unmountAnswers = {2, 0};
  DesktopRelease release;
  EXPECT_TRUE(gio.Release("usb:002,007", release).ok());
  EXPECT_EQ(gio.Unmounts(), (std::vector<std::string>{uri, uri}));
  EXPECT_EQ(gio.waits, 1);
  EXPECT_EQ(release.unmounted, std::vector<std::string>{uri});
  EXPECT_TRUE(release.kept.empty());

  // Gone by the next listing (with another mount of the same device, or
  // unmounted by the user): nothing is left to free.
  FakeGio gone;
  gone.unmountAnswers = {2};
  std::string after = kListing;
  const std::string line = "Mount(0): Nikon DSC D750 -> " + uri + "\n";
  after.erase(after.find(line), line.size());
  gone.listings.push_back(after);
  EXPECT_TRUE(gone.Release("usb:002,007", release).ok());
  EXPECT_EQ(gone.lists, 2u);
  EXPECT_EQ(gone.Unmounts().size(), 1u);
  EXPECT_TRUE(release.unmounted.empty());
  EXPECT_TRUE(release.kept.empty());
}

TEST(ReleaseDesktopHold, AMountThatStaysIsAFailureInGiosWords) {
  FakeGio gio;
  gio.unmountAnswers = {2, 2, 2};
  DesktopRelease release;
  const Status status = gio.Release("usb:002,007", release);
  EXPECT_EQ(status.error(), EBUSY);
  EXPECT_EQ(status.Text(),
            "The desktop keeps the camera on usb:002,007 mounted as gphoto2://[usb:002,007]/ "
            "(gio: gphoto2://[usb:002,007]/: Device or resource busy): eject it in the file "
            "manager and try again.");
  EXPECT_EQ(gio.Unmounts().size(), 3u);
  EXPECT_EQ(gio.waits, 3);
  EXPECT_TRUE(release.unmounted.empty());
  EXPECT_EQ(release.kept, std::vector<std::string>{"gphoto2://[usb:002,007]/"});
}

TEST(ReleaseDesktopHold, NothingToDoWithoutGioOrForAPortOtherThanUsb) {
  FakeGio missing;
  missing.installed = false;
  DesktopRelease release;
  EXPECT_TRUE(missing.Release("usb:001,004", release).ok());
  EXPECT_FALSE(release.looked);
  EXPECT_EQ(missing.calls.size(), 1u);

  for (const char* port : {"disk:/media/ansel/CARD", "ptpip:192.168.1.20", "usb:", "usb:1,",
                           "usbscsi:/dev/sg2", "serial:/dev/ttyS0"}) {
    SCOPED_TRACE(port);
    FakeGio gio;
    EXPECT_TRUE(gio.Release(port, release).ok());
    EXPECT_FALSE(release.looked);
    EXPECT_TRUE(gio.calls.empty());
  }

  // gio there but unable to list: a failure, not "nothing mounted".
  FakeGio broken;
  broken.listStatus = 1;
  EXPECT_EQ(broken.Release("usb:001,004", release).error(), EIO);
  EXPECT_TRUE(broken.Unmounts().empty());
}

TEST(SystemRunner, RunsTheProgramWithoutAShell) {
  const CommandRunner run = SystemRunner(std::chrono::milliseconds(2000));
  const CommandResult echoed = run({"printf", "%s|", "a b;c", "$HOME"});
  EXPECT_TRUE(echoed.started);
  EXPECT_EQ(echoed.exitCode, 0);
  EXPECT_EQ(echoed.output, "a b;c|$HOME|");

  const CommandResult both = run({"sh", "-c", "echo out; echo err >&2; read line; exit 3"});
  EXPECT_EQ(both.output, "out\n");
  EXPECT_EQ(both.errors, "err\n");
  EXPECT_EQ(both.exitCode, 3);

  EXPECT_FALSE(run({"fotoferry-no-such-program"}).started);

  const auto start = std::chrono::steady_clock::now();
  const CommandResult slow = SystemRunner(std::chrono::milliseconds(200))({"sleep", "10"});
  EXPECT_TRUE(slow.started);
  EXPECT_EQ(slow.exitCode, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A fake /proc where processes hold files open, and the device files they
// point at below a fake /dev.
class ClaimFailureTextTest : public ::testing::Test {
 protected:
  void Holds(int pid, const std::string& program, const std::string& device) {
    const std::string process = tmp / ("proc/" + std::to_string(pid));
    test::WriteFile(process + "/comm", program + "\n");
    fs::create_directories(process + "/fd");
    fs::create_symlink("/dev/null", process + "/fd/0");
    fs::create_symlink(dev + "/bus/usb/" + device, process + "/fd/7");
  }

  std::string Text(int code = GP_ERROR_IO_USB_CLAIM) {
    return ClaimFailureText("Canon EOS R6", "usb:001,004", code, tmp / "proc", dev);
  }

  test::TempDir tmp;
  std::string dev = tmp / "dev";
};

TEST_F(ClaimFailureTextTest, NamesTheDesktopLayerAndHowToEjectTheCamera) {
  Holds(812, "gvfsd-gphoto2", "001/004");
  Holds(900, "darktable", "001/005");
  EXPECT_EQ(Text(),
            "The camera Canon EOS R6 on usb:001,004 is held by the desktop's file system layer, "
            "gvfsd-gphoto2 (pid 812). Eject the camera in the file manager (or run \"gio mount "
            "-s gphoto2\"), then try again.");
}

TEST_F(ClaimFailureTextTest, NamesAnotherProgramBesideTheDesktopLayer) {
  Holds(77, "shotwell", "001/004");
  Holds(78, "shotwell", "001/004");
  Holds(1204, "gvfsd-mtp", "001/004");
  EXPECT_EQ(Text(GP_ERROR_IO_LOCK),
            "The camera Canon EOS R6 on usb:001,004 is held by the desktop's file system layer, "
            "gvfsd-mtp (pid 1204), and by shotwell (pids 77, 78). Eject the camera in the file "
            "manager (or run \"gio mount -s mtp\") and close shotwell, then try again.");
}

TEST_F(ClaimFailureTextTest, WithoutAHolderItSaysAnotherProgramHoldsIt) {
  Holds(900, "darktable", "001/005");
  EXPECT_EQ(Text(),
            "The camera Canon EOS R6 on usb:001,004 is held by another program (libgphoto2 error "
            "-53). Close the programs that may use it (photo programs, a file manager showing the "
            "camera), or unplug the camera and plug it in again, then try again.");
  EXPECT_EQ(
      ClaimFailureText("", "ptpip:192.168.1.20", GP_ERROR_IO_LOCK, tmp / "proc", dev).substr(0, 59),
      "The camera on ptpip:192.168.1.20 is held by another program");
}

}  // namespace
}  // namespace ff

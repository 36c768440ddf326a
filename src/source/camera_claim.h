// Getting a camera on USB free for libgphoto2, and saying who keeps it when
// that fails.
//
// A Linux desktop mounts a camera or phone the moment it is plugged in: its
// file system layer (gvfs, through gvfsd-gphoto2 or gvfsd-mtp) then holds
// the USB device, and libgphoto2 cannot claim it (GP_ERROR_IO_USB_CLAIM,
// GP_ERROR_IO_LOCK). ReleaseDesktopHold unmounts those mounts through GIO's
// command-line tool before the camera is opened; ClaimFailureText tells the
// user which program still holds it and what to do, where opening fails all
// the same.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace ff {

// What a program run to its end answered.
struct CommandResult {
  bool started = false;  // false: not installed, or could not be run
  int exitCode = -1;     // its exit status; -1 where a signal or the time limit ended it
  std::string output;    // what it wrote on standard output
  std::string errors;    // what it wrote on standard error
};

// Runs argv (the program, looked up on PATH, then its arguments) and waits
// for its end.
using CommandRunner = std::function<CommandResult(const std::vector<std::string>& argv)>;

// The runner of real programs: no shell between, standard input from
// /dev/null (a program that asks a question gets no answer instead of
// waiting for one), the environment of this process. A program still running
// after timeout is killed.
CommandRunner SystemRunner(std::chrono::milliseconds timeout = std::chrono::seconds(30));

// What ReleaseDesktopHold did.
struct DesktopRelease {
  // gio was asked for the desktop's mounts; false for a port other than
  // "usb:BBB,DDD" and where gio is not installed: nothing to release then.
  bool looked = false;
  std::vector<std::string> unmounted;  // the mounts let go of, as their URIs
  std::vector<std::string> kept;       // those still mounted after the last attempt
};

struct ReleaseOptions {
  // The sysfs mount point: the USB device's names are read below it.
  std::string sysfsRoot = "/sys";
  // How often the mounts are listed and unmounted before giving up, and the
  // pause after an attempt where some stayed.
  int attempts = 3;
  std::chrono::milliseconds pause{500};
  // Waits out a pause; empty for the real wait (tests pass one that returns
  // at once).
  std::function<void(std::chrono::milliseconds)> wait;
};

// Unmounts the desktop's mounts of the camera on the libgphoto2 port port
// ("usb:001,004") with `gio mount -u`, as `gio mount -l -i` lists them: a
// mount whose URI names the port ("gphoto2://[usb:001,004]/"), one of the
// volume whose device is /dev/bus/usb/001/004, and a gphoto2:// or mtp://
// one named after the device as udev names it ("mtp://Google_Pixel_7_XXXX/":
// maker, product and serial number from sysfs). Other mounts are left
// alone. Answers Status() where nothing of the camera is left mounted (also
// where there was nothing to look at, see DesktopRelease::looked), EBUSY
// where a mount stayed after every attempt, EIO where gio could not list
// the mounts; the text names the mount and gio's own words.
Status ReleaseDesktopHold(const std::string& port, const CommandRunner& run,
                          DesktopRelease& release, const ReleaseOptions& options = {});

// The user's message for a camera libgphoto2 could not claim (gphotoCode,
// such as GP_ERROR_IO_USB_CLAIM): the programs that hold its device
// (devRoot/bus/usb/BBB/DDD) open, by kind, and how to free it. model may be
// empty.
std::string ClaimFailureText(const std::string& model, const std::string& port, int gphotoCode,
                             const std::string& procRoot = "/proc",
                             const std::string& devRoot = "/dev");

}  // namespace ff

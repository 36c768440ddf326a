/*
 * Finds the USB devices that udev marks with ID_GPHOTO2=1 and reports each one that arrives or
 * leaves. ScanUsbCameras walks devRoot/bus/usb/BUS/DEVICE and maps each character device node to
 * its udev record, named "c" MAJOR ":" MINOR, under udevData. CameraWatch stores a first scan in
 * present_ when it is built. It then feeds inotify events from the bus folders and the udev data
 * folder through a QSocketNotifier into a single-shot settle timer. The timer's timeout runs
 * Rescan, which compares a fresh scan against present_ by port.
 */
#include "shell/camera_watch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace ff {
namespace {

// Hidden entries are skipped, which also drops "." and "..". A folder that cannot be opened gives
// an empty list. Sorting makes the scan order, and so the callback order, the same from run to
// run.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get()))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  std::sort(names.begin(), names.end());
  return names;
}

// A value of udev's record: the line "E:KEY=value".
std::string Property(const std::string& record, const std::string& key) {
  const std::string line = "E:" + key + "=";
  // The key only counts at the start of the record or right after a newline, so the same text in
  // the middle of a line never matches.
  std::size_t at = record.rfind(line, 0) == 0 ? 0 : record.find("\n" + line);
  if (at == std::string::npos) return {};
  // Steps past the newline that find matched.
  if (at != 0) ++at;
  at += line.size();
  // On the last line with no trailing newline, find gives npos, and substr then takes the rest of
  // the record.
  return record.substr(at, record.find('\n', at) - at);
}

// How long after a change udev has most likely written its record.
constexpr int kSettleMs = 700;

}  // namespace

std::vector<UsbCamera> ScanUsbCameras(const std::string& devRoot, const std::string& udevData) {
  std::vector<UsbCamera> cameras;
  const std::string usb = devRoot + "/bus/usb";
  for (const std::string& bus : Names(usb)) {
    for (const std::string& device : Names(usb + "/" + bus)) {
      struct stat st {};
      // A stat failure or a node that is not a character device is skipped.
      if (stat((usb + "/" + bus + "/" + device).c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        continue;
      std::string record;
      // udev's record of a character device: "c" MAJOR ":" MINOR.
      std::string name(1, 'c');
      // For example, device 189:3 reads the record "c189:3".
      name.append(std::to_string(major(st.st_rdev))).append(1, ':');
      name.append(std::to_string(minor(st.st_rdev)));
      if (!ReadWholeFile(JoinPath(udevData, name), record).ok()) continue;
      // A missing property reads as empty, so a record without ID_GPHOTO2 is skipped.
      if (Property(record, "ID_GPHOTO2") != "1") continue;
      std::string model = Property(record, "ID_MODEL");
      std::replace(model.begin(), model.end(), '_', ' ');
      std::string port("usb:");
      // Bus and device numbers are used exactly as their folder names are spelled.
      port.append(bus).append(1, ',').append(device);
      cameras.push_back({port, model});
    }
  }
  return cameras;
}

struct CameraWatch::Impl {
  int fd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> settle;
  ~Impl() {
    // The notifier is destroyed before its descriptor is closed, so it never watches a closed fd.
    notifier.reset();
    if (fd >= 0) close(fd);
  }
};

CameraWatch::CameraWatch(QObject* parent, Event arrived, Event left, std::string devRoot,
                         std::string udevData)
    : impl_(std::make_unique<Impl>()),
      arrived_(std::move(arrived)),
      left_(std::move(left)),
      devRoot_(std::move(devRoot)),
      udevData_(std::move(udevData)) {
  present_ = ScanUsbCameras(devRoot_, udevData_);
  impl_->settle = std::make_unique<QTimer>(parent);
  impl_->settle->setSingleShot(true);
  impl_->settle->setInterval(kSettleMs);
  QObject::connect(impl_->settle.get(), &QTimer::timeout, [this] { Rescan(); });
  // Non-blocking, so the drain loop below ends once the queue is empty. If init fails, nothing is
  // watched and Watching is false, but present_ still holds the first scan and Rescan still works
  // when called.
  impl_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl_->fd < 0) return;
  // The bus folders, and the folder that holds them for a bus that comes.
  const std::string usb = devRoot_ + "/bus/usb";
  const uint32_t mask = IN_CREATE | IN_DELETE | IN_ATTRIB;
  // Watching the usb folder itself means the creation of a new bus folder also wakes the notifier.
  inotify_add_watch(impl_->fd, usb.c_str(), mask);
  for (const std::string& bus : Names(usb))
    inotify_add_watch(impl_->fd, (usb + "/" + bus).c_str(), mask);
  // Records that are written in place or renamed into place both count as changes.
  inotify_add_watch(impl_->fd, udevData_.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
  impl_->notifier = std::make_unique<QSocketNotifier>(impl_->fd, QSocketNotifier::Read, parent);
  QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [this] {
    char buffer[4096];
    // The events are only drained, not read: any event leads to a full rescan.
    while (read(impl_->fd, buffer, sizeof buffer) > 0) {
    }
    // A new bus folder is watched too.
    const std::string folder = devRoot_ + "/bus/usb";
    // Adding a watch for a path inotify already watches reuses its watch, so repeating this on
    // every wakeup is harmless.
    for (const std::string& bus : Names(folder))
      inotify_add_watch(impl_->fd, (folder + "/" + bus).c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB);
    // Restarting the timer merges a burst of events into one Rescan, run kSettleMs after the last
    // event.
    impl_->settle->start();
  });
}

CameraWatch::~CameraWatch() = default;

bool CameraWatch::Watching() const { return impl_->fd >= 0; }

void CameraWatch::Rescan() {
  const std::vector<UsbCamera> now = ScanUsbCameras(devRoot_, udevData_);
  // present_ is updated before any callback, so a callback that reads Present() sees the new list.
  const std::vector<UsbCamera> before = std::move(present_);
  present_ = now;
  // Departures are reported before arrivals. Only the port is compared, so a different model on
  // the same port is not reported.
  for (const UsbCamera& camera : before)
    if (std::find_if(now.begin(), now.end(),
                     [&](const UsbCamera& c) { return c.port == camera.port; }) == now.end() &&
        left_)
      left_(camera);
  for (const UsbCamera& camera : now)
    if (std::find_if(before.begin(), before.end(),
                     [&](const UsbCamera& c) { return c.port == camera.port; }) == before.end() &&
        arrived_)
      arrived_(camera);
}

}  // namespace ff

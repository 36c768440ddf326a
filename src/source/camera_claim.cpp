#include "source/camera_claim.h"

#include <fcntl.h>
#include <gphoto2/gphoto2-port-result.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/fd.h"
#include "platform/open_files.h"
#include "platform/text.h"

extern char** environ;

namespace ff {
namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Running a program

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  CommandResult result;
  if (argv.empty()) return result;
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  Fd outRead(out[0]);
  Fd outWrite(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return result;
  Fd errRead(err[0]);
  Fd errWrite(err[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
  // The program starts with no signal blocked, and with SIGPIPE as it comes
  // by default even where this process ignores it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t blocked;
  sigset_t defaulted;
  sigemptyset(&blocked);
  sigemptyset(&defaulted);
  sigaddset(&defaulted, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setsigdefault(&attributes, &defaulted);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // glibc answers the exec's own failure here (ENOENT for a program that is
  // not installed), the failed child already reaped.
  const int spawned =
      posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return result;
  result.started = true;
  outWrite = Fd();
  errWrite = Fd();

  const Clock::time_point deadline = Clock::now() + timeout;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  };
  pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = 2;
  bool late = false;
  while (open > 0 && !late) {
    const long long remaining = left();
    if (remaining <= 0) {
      late = true;
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(remaining, 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; ready > 0 && i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // The program has closed its output (or the time is up); it still gets
  // the rest of the time to end.
  int status = 0;
  pid_t ended = 0;
  while (!late) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) break;
    if (left() <= 0) late = true;
    if (!late) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (late) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  if (ended == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// ---------------------------------------------------------------------------
// The camera's USB device

struct UsbAddress {
  int bus = 0;
  int device = 0;
  bool operator==(const UsbAddress&) const = default;
};

// A number of one to three digits, 1 or more.
std::optional<int> SmallNumber(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

// "usb:001,004": bus 1, device 4. Any other port ("usb:" alone, "disk:…",
// "ptpip:…", "usbscsi:…") has none.
std::optional<UsbAddress> UsbAddressOf(std::string_view port) {
  constexpr std::string_view kPrefix = "usb:";
  if (port.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  port.remove_prefix(kPrefix.size());
  const size_t comma = port.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::optional<int> bus = SmallNumber(port.substr(0, comma));
  const std::optional<int> device = SmallNumber(port.substr(comma + 1));
  if (!bus || !device) return std::nullopt;
  return UsbAddress{*bus, *device};
}

std::string Padded(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", number);
  return text;
}

// The device file libgphoto2 opens for the camera, below devRoot.
std::string DevicePath(const UsbAddress& usb, const std::string& devRoot) {
  return devRoot + "/bus/usb/" + Padded(usb.bus) + "/" + Padded(usb.device);
}

// A sysfs attribute's text without its line end; nullopt where the device
// has none.
std::optional<std::string> Attribute(const std::filesystem::path& device, const char* name) {
  std::ifstream in(device / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool Blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the valid UTF-8 sequence at text[at]: 1 for ASCII and for a
// byte that starts none.
size_t MultibyteLength(std::string_view text, size_t at) {
  size_t next = at;
  DecodeUtf8(text, next);
  return next - at;
}

// A name as udev writes it into a device's properties: blanks at the ends
// dropped, every run of blanks inside one "_", then every character other
// than letters, digits, "#+-.:=@_/", "\x" and UTF-8 beyond ASCII "_".
std::string UdevName(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  std::string joined;
  bool blank = false;
  for (const char c : text) {
    if (Blank(c)) {
      blank = true;
      continue;
    }
    if (blank) joined += '_';
    blank = false;
    joined += c;
  }
  std::string name;
  for (size_t i = 0; i < joined.size();) {
    const unsigned char c = static_cast<unsigned char>(joined[i]);
    if (std::isalnum(c) ||
        std::string_view("#+-.:=@_/").find(joined[i]) != std::string_view::npos) {
      name += joined[i++];
    } else if (c == '\\' && i + 1 < joined.size() && joined[i + 1] == 'x') {
      name += "\\x";
      i += 2;
    } else if (const size_t length = MultibyteLength(joined, i); length > 1) {
      name.append(joined, i, length);
      i += length;
    } else {
      name += '_';
      ++i;
    }
  }
  return name;
}

// The device's ID_SERIAL as udev builds it for a USB device, which gvfs
// takes as the host of its newer gphoto2:// and mtp:// URIs: maker, product
// and serial number ("Canon_Inc._Canon_Digital_Camera_0123"), the vendor and
// product ids where the device tells no names, the serial number left out
// where it has none or one with characters outside printable ASCII or a
// comma. Empty where sysfs knows no device at that address.
std::string SerialId(const UsbAddress& usb, const std::string& sysfsRoot) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator it(fs::path(sysfsRoot) / "bus/usb/devices", error), end;
       !error && it != end; it.increment(error)) {
    const fs::path device = it->path();
    const std::optional<std::string> bus = Attribute(device, "busnum");
    const std::optional<std::string> number = Attribute(device, "devnum");
    if (!bus || !number || std::atoi(bus->c_str()) != usb.bus ||
        std::atoi(number->c_str()) != usb.device)
      continue;
    const std::string vendor = UdevName(
        Attribute(device, "manufacturer").value_or(Attribute(device, "idVendor").value_or("")));
    const std::string model = UdevName(
        Attribute(device, "product").value_or(Attribute(device, "idProduct").value_or("")));
    std::string id = vendor + "_" + model;
    if (const std::optional<std::string> serial = Attribute(device, "serial")) {
      bool plain = true;
      for (const char c : *serial)
        plain = plain && static_cast<unsigned char>(c) >= 0x20 &&
                static_cast<unsigned char>(c) <= 0x7f && c != ',';
      const std::string name = plain ? UdevName(*serial) : std::string();
      if (!name.empty()) id += "_" + name;
    }
    return id;
  }
  return {};
}

// ---------------------------------------------------------------------------
// The desktop's mounts

struct DesktopMount {
  std::string uri;     // the mount's root
  std::string device;  // the volume's device file, where gio -i tells one
};

// Parses `gio mount -l -i`: "Mount(0): NAME -> URI" lines, at the top level
// or indented below the volume they belong to; a volume tells its device in
// an "unix-device: '/dev/bus/usb/001/004'" line among its details.
std::vector<DesktopMount> ParseGioMounts(const std::string& listing) {
  struct Volume {
    size_t indent;
    std::string device;
  };
  std::vector<DesktopMount> mounts;
  std::vector<Volume> volumes;  // the volumes the current line may lie in
  bool inVolumeHead = false;    // the lines since the last Volume line are its details
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string_view line(listing.data() + start, end - start);
    start = end + 1;
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) continue;
    line.remove_prefix(indent);
    const bool volume = line.starts_with("Volume(");
    if (volume || line.starts_with("Mount(") || line.starts_with("Drive(")) {
      while (!volumes.empty() && volumes.back().indent >= indent) volumes.pop_back();
      inVolumeHead = volume;
      if (volume) volumes.push_back({indent, {}});
    }
    if (line.starts_with("Mount(")) {
      const size_t arrow = line.rfind(" -> ");
      if (arrow == std::string_view::npos) continue;
      DesktopMount mount{std::string(line.substr(arrow + 4)), {}};
      if (!volumes.empty()) mount.device = volumes.back().device;
      mounts.push_back(std::move(mount));
    } else if (constexpr std::string_view kDevice = "unix-device: '";
               inVolumeHead && !volumes.empty() && line.starts_with(kDevice) &&
               line.ends_with('\'')) {
      line.remove_prefix(kDevice.size());
      line.remove_suffix(1);
      volumes.back().device = std::string(line);
    }
  }
  return mounts;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Whether mount is one of the camera's: its volume is the device, or its URI
// names the device as gvfs does, by port ("gphoto2://[usb:001,004]/", in
// older versions also "mtp://[usb:001,004]/", brackets at times
// percent-encoded) or by udev's serial id.
bool OfTheCamera(const DesktopMount& mount, const UsbAddress& usb, const std::string& serialId) {
  if (!mount.device.empty()) return mount.device == DevicePath(usb, "/dev");
  const std::string_view uri = mount.uri;
  const size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos) return false;
  if (uri.substr(0, scheme) != "gphoto2" && uri.substr(0, scheme) != "mtp") return false;
  const std::string_view rest = uri.substr(scheme + 3);
  const std::string host = PercentDecoded(rest.substr(0, rest.find('/')));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return UsbAddressOf(std::string_view(host).substr(1, host.size() - 2)) == usb;
  return !serialId.empty() && host == serialId;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && Blank(text.back())) text.pop_back();
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first);
}

// gio's own words for a failure, or its exit status where it said nothing.
std::string GioFailure(const CommandResult& answer) {
  if (!answer.started) return "gio could not be run";
  std::string words = Trimmed(answer.errors);
  if (!words.empty()) return words;
  return answer.exitCode < 0 ? "gio did not end in time"
                             : "gio ended with status " + std::to_string(answer.exitCode);
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& entry : list)
    if (entry == item) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Who holds the device

// The desktop's file system layer: GNOME's gvfs (gvfsd-gphoto2, gvfsd-mtp,
// its volume monitors, which open a camera for a moment when it comes) or
// KDE's (kiod5, kioworker).
bool DesktopLayer(const std::string& program) {
  return program.starts_with("gvfs") || program.starts_with("kiod") ||
         program.starts_with("kioworker") || program.starts_with("kio_");
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// "gvfsd-gphoto2 (pid 812)", "gvfsd-gphoto2 (pids 812, 815)".
std::vector<std::string> ProgramsText(const std::vector<FolderUser>& users) {
  std::vector<std::string> names;
  std::vector<std::string> pids;
  for (const FolderUser& user : users) {
    size_t i = 0;
    while (i < names.size() && names[i] != user.program) ++i;
    if (i == names.size()) {
      names.push_back(user.program);
      pids.emplace_back();
    }
    pids[i] += (pids[i].empty() ? "" : ", ") + std::to_string(user.pid);
  }
  std::vector<std::string> texts;
  for (size_t i = 0; i < names.size(); ++i)
    texts.push_back(names[i] + (pids[i].find(',') == std::string::npos ? " (pid " : " (pids ") +
                    pids[i] + ")");
  return texts;
}

}  // namespace

CommandRunner SystemRunner(std::chrono::milliseconds timeout) {
  return [timeout](const std::vector<std::string>& argv) { return RunCommand(argv, timeout); };
}

Status ReleaseDesktopHold(const std::string& port, const CommandRunner& run,
                          DesktopRelease& release, const ReleaseOptions& options) {
  release = {};
  const std::optional<UsbAddress> usb = UsbAddressOf(port);
  if (!usb) return Status();
  const std::string serialId = SerialId(*usb, options.sysfsRoot);
  // gio's words for the mounts that stayed at the last attempt.
  std::vector<std::pair<std::string, std::string>> failures;
  for (int attempt = 1;; ++attempt) {
    const CommandResult listing = run({"gio", "mount", "-l", "-i"});
    if (!listing.started && attempt == 1) return Status();  // no gio: no desktop mounts to see
    if (!listing.started || listing.exitCode != 0)
      return Status(EIO, port,
                    "The desktop's mounts could not be listed to free the camera on " + port +
                        ": " + GioFailure(listing) + ".");
    release.looked = true;
    std::vector<std::string> held;
    for (const DesktopMount& mount : ParseGioMounts(listing.output))
      if (OfTheCamera(mount, *usb, serialId) && !Contains(held, mount.uri))
        held.push_back(mount.uri);
    if (held.empty()) return Status();
    if (attempt > options.attempts) {
      release.kept = held;
      std::vector<std::string> told;
      for (const std::string& uri : held) {
        told.push_back(uri);
        for (const auto& [failed, words] : failures)
          if (failed == uri) told.back() += " (" + words + ")";
      }
      return Status(EBUSY, port,
                    "The desktop keeps the camera on " + port + " mounted as " + Listed(told) +
                        ": eject it in the file manager and try again.");
    }
    failures.clear();
    bool all = true;
    for (const std::string& uri : held) {
      const CommandResult answer = run({"gio", "mount", "-u", uri});
      const bool unmounted = answer.started && answer.exitCode == 0;
      if (!unmounted)
        failures.emplace_back(uri, GioFailure(answer));
      else if (!Contains(release.unmounted, uri))
        release.unmounted.push_back(uri);
      all = all && unmounted;
    }
    if (all) return Status();
    // A mount gone with another of the same device fails to unmount, as
    // does one still busy for a moment: the next listing tells which.
    if (options.wait)
      options.wait(options.pause);
    else
      std::this_thread::sleep_for(options.pause);
  }
}

std::string ClaimFailureText(const std::string& model, const std::string& port, int gphotoCode,
                             const std::string& procRoot, const std::string& devRoot) {
  const std::string camera =
      "The camera " + (model.empty() ? std::string() : model + " ") + "on " + port;
  std::vector<FolderUser> desktop;
  std::vector<FolderUser> others;
  if (const std::optional<UsbAddress> usb = UsbAddressOf(port))
    for (FolderUser& user : ProcessesUsing(DevicePath(*usb, devRoot), procRoot))
      (DesktopLayer(user.program) ? desktop : others).push_back(std::move(user));

  if (desktop.empty() && others.empty()) {
    // Another user's program, or one that let go meanwhile: nothing to name.
    const bool held = gphotoCode == GP_ERROR_IO_USB_CLAIM || gphotoCode == GP_ERROR_IO_LOCK;
    return camera + (held ? " is held by another program" : " could not be opened") +
           " (libgphoto2 error " + std::to_string(gphotoCode) +
           "). Close the programs that may use it (photo programs, a file manager showing "
           "the camera), or unplug the camera and plug it in again, then try again.";
  }
  std::string holders;
  std::vector<std::string> remedies;
  if (!desktop.empty()) {
    holders = "the desktop's file system layer, " + Listed(ProgramsText(desktop));
    std::vector<std::string> commands;
    for (const FolderUser& user : desktop) {
      const std::string scheme = user.program == "gvfsd-gphoto2" ? "gphoto2"
                                 : user.program == "gvfsd-mtp"   ? "mtp"
                                                                 : "";
      if (!scheme.empty() && !Contains(commands, "\"gio mount -s " + scheme + "\""))
        commands.push_back("\"gio mount -s " + scheme + "\"");
    }
    remedies.push_back("eject the camera in the file manager" +
                       (commands.empty() ? std::string() : " (or run " + Listed(commands) + ")"));
  }
  if (!others.empty()) {
    holders += (holders.empty() ? "" : ", and by ") + Listed(ProgramsText(others));
    std::vector<std::string> names;
    for (const FolderUser& user : others)
      if (!Contains(names, user.program)) names.push_back(user.program);
    remedies.push_back("close " + Listed(names));
  }
  std::string remedy = Listed(remedies);
  remedy[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(remedy[0])));
  return camera + " is held by " + holders + ". " + remedy + ", then try again.";
}

}  // namespace ff

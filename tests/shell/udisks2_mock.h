// A UDisks2 of python-dbusmock (tests/shell/udisks2_mock.py) on a system bus
// of its own: the block devices and drives a test describes, and the order
// of the calls that change something. DBUS_SYSTEM_BUS_ADDRESS names its bus
// while it lives.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/disk_service.h"
#include "support/temp_dir.h"

extern char** environ;

namespace ff::test {

class MockUDisks2 {
 public:
  // Starts the bus and the mock with parameters (JSON, as the template
  // describes them); Missing() tells what the machine lacks for them.
  explicit MockUDisks2(const std::string& parameters) {
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) oldAddress_ = old;
    const std::string python = PythonWithDbusmock();
    if (python.empty()) {
      missing_ = "python3-dbusmock is not installed (tools/install-deps installs it)";
      return;
    }
    WriteFile(dir_ / "bus.conf", BusConfig(dir_ / "bus"));
    bus_ = Spawn({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf"), "--nofork", "--nopidfile"},
                 dir_ / "bus.out");
    if (bus_ <= 0 || !WaitFor([&] { return Exists(dir_ / "bus"); })) {
      missing_ = "dbus-daemon did not start: " + ReadFile(dir_ / "bus.out");
      return;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir_ / "bus")).c_str(), 1);
    mock_ = Spawn({python, "-m", "dbusmock", "--system", "-l", dir_ / "calls.log", "-t",
                   FOTOFERRY_UDISKS2_MOCK, "-p", parameters},
                  dir_ / "mock.out");
    // The mock answers calls only once the template has made its objects.
    if (mock_ <= 0 || !WaitFor([] { return MakeUDisks2Service()->Available(); }))
      missing_ = "the UDisks2 mock did not start: " + ReadFile(dir_ / "mock.out");
  }

  ~MockUDisks2() {
    for (pid_t pid : {mock_, bus_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (oldAddress_)
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", oldAddress_->c_str(), 1);
    else
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

  MockUDisks2(const MockUDisks2&) = delete;
  MockUDisks2& operator=(const MockUDisks2&) = delete;

  // Empty when the mock runs; otherwise why it does not.
  const std::string& Missing() const { return missing_; }

  // The calls that change something, in the order they came: "sdb1 Unmount",
  // "card PowerOff", "card Eject".
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::ifstream log(dir_ / "calls.log");
    std::string line;
    while (std::getline(log, line)) {
      const size_t at = line.find(" CALL ");
      if (at == std::string::npos) continue;
      const std::string call = line.substr(at + 6);
      calls.push_back(call.substr(call.rfind('/', call.find(' ')) + 1));
    }
    return calls;
  }

 private:
  static std::string PythonWithDbusmock() {
    // Debian's own first: a python3 of the user's earlier in PATH may lack
    // the package.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
      const std::string check = std::string(python) + " -c 'import dbusmock' >/dev/null 2>&1";
      if (std::system(check.c_str()) == 0) return python;
    }
    return {};
  }

  static std::string BusConfig(const std::string& socket) {
    return "<busconfig>\n  <type>system</type>\n  <listen>unix:path=" + socket +
           "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n  </policy>\n</busconfig>\n";
  }

  // Runs argv[0] from PATH with its output in output; 0 when it cannot.
  static pid_t Spawn(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  template <typename Ready>
  static bool WaitFor(Ready ready) {
    for (int i = 0; i < 200; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  TempDir dir_;
  std::optional<std::string> oldAddress_;
  std::string missing_;
  pid_t bus_ = 0;
  pid_t mock_ = 0;
};

}  // namespace ff::test

/*
 * Keeps process-wide start-up state in one static GuardState. InitInstanceGuard resets that state
 * and takes an exclusive non-blocking flock on a lock file named after the application title. It
 * then records the executable and builds the key paths. The accessors only read the state, and
 * DoneInstanceGuard closes the lock and clears it. The lock lasts as long as the descriptor stays
 * open, so a second process's flock fails and that process is not first.
 */
#include "app/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"
#include "platform/text.h"

namespace ff {
namespace {

constexpr char kProgramKeyBase[] = "Software\\Tallmark\\";
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr size_t kMaxTitle = 512;

struct GuardState {
  int lockFd = -1;
  std::string lockPath;
  bool firstInstance = false;
  std::string exeFileName;
  const VersionInfo* versionInfo = nullptr;
  std::string programKeyPath = kProgramKeyBase;
  std::string runKeyPath = kRunKey;
};

// The function-local static is built on first use, so every accessor shares one state whatever the
// order of static initialisation.
GuardState& State() {
  static GuardState state;
  return state;
}

// Opens the lock file and tries to lock it; the descriptor stays open either
// way, as a handle to the lock would.
void TakeLock(GuardState& state, const std::string& folder, const std::string& name) {
  // With no folder there is no lock: lockPath stays empty and firstInstance stays false.
  if (folder.empty()) return;
  state.lockPath = JoinPath(folder, name);
  // O_NOFOLLOW makes the open fail on a symbolic link at the lock path, and mode 0600 gives a new
  // file to the user alone.
  state.lockFd = ::open(state.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (state.lockFd < 0) return;
  int result;
  do {
    result = ::flock(state.lockFd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  // When another process holds the lock, flock fails with EWOULDBLOCK rather than waiting, and
  // firstInstance stays false.
  state.firstInstance = result == 0;
}

}  // namespace

std::string ApplicationTitle(std::string_view exeFileName) {
  std::string_view name = FileNamePart(exeFileName);
  name = name.substr(0, name.find('.'));
  std::string title(name);
  size_t first = 0;
  // first is passed to DecodeUtf8 with the whole title, so lowering starts after the first
  // character, which stays as it is. For example, "ABC.x" gives "Abc".
  if (!title.empty()) DecodeUtf8(title, first);
  for (size_t i = first; i < title.size(); ++i)
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
  return title;
}

bool EnsurePrivateFolder(const std::string& path) {
  // EEXIST is accepted here, which leaves it to the checks below to decide whether the existing
  // entry will do.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the directory test. A folder owned by
  // another user is refused.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  // chmod runs only when group or other permission bits are set.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

std::string InstanceLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && IsFullPath(runtime) && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    return runtime;
  const std::string folder = "/tmp/fotoferry-" + std::to_string(::geteuid());
  return EnsurePrivateFolder(folder) ? folder : std::string();
}

void InitInstanceGuard(const InstanceGuardSetup& setup) {
  GuardState& state = State();
  // A repeated call first closes the earlier descriptor, which releases that lock, and only then
  // takes the new one.
  if (state.lockFd >= 0) ::close(state.lockFd);
  state.lockFd = -1;
  state.lockPath.clear();
  state.firstInstance = false;
  const std::string exe = setup.exeFileName.empty() ? ExecutablePath() : setup.exeFileName;
  // 1-3: the lock and whether this is the first instance.
  std::string title = setup.title.empty() ? ApplicationTitle(exe) : setup.title;
  if (title.size() > kMaxTitle) title.resize(kMaxTitle);
  TakeLock(state, setup.lockFolder.empty() ? InstanceLockFolder() : setup.lockFolder,
           "PREVINST:" + title);
  // 5: the executable.
  state.exeFileName = exe;
  // 6-7: the version information and the program's key.
  state.versionInfo = setup.versionInfo;
  state.programKeyPath = kProgramKeyBase;
  state.runKeyPath = kRunKey;
  // GetVersionInfoString reads state.versionInfo, so it must be set above before the InternalName
  // string can be appended.
  if (state.versionInfo)
    state.programKeyPath += GetVersionInfoString("InternalName");
  else
    state.programKeyPath += FileNamePart(exe);
}

void DoneInstanceGuard() {
  GuardState& state = State();
  state.versionInfo = nullptr;
  // Closing the descriptor is what gives the lock up; the lock file itself stays where it is.
  if (state.lockFd >= 0) ::close(state.lockFd);
  state.lockFd = -1;
  state.lockPath.clear();
  state.firstInstance = false;
  state.programKeyPath.clear();
  state.runKeyPath.clear();
}

bool IsFirstInstance() { return State().firstInstance; }

const std::string& InstanceLockPath() { return State().lockPath; }

const std::string& ExeFileName() { return State().exeFileName; }

const std::string& ProgramKeyPath() { return State().programKeyPath; }

const std::string& RunKeyPath() { return State().runKeyPath; }

std::string GetVersionInfoString(std::string_view name) {
  const VersionInfo* info = State().versionInfo;
  return info ? QueryVersionString(*info, name) : std::string();
}

}  // namespace ff

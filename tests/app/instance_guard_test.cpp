/*
 * Tests the single-instance guard and the doorbell. They cover the title taken from the
 * executable's name, the key paths and version strings that InitInstanceGuard sets and
 * DoneInstanceGuard clears, the lock that refuses a second process with the same title in the same
 * folder, the checks on the lock folder, and the socket that a second start rings. The lock tests
 * fork child processes, because the lock has to be held by another process; each child reports
 * through a pipe whether it was first. Each InitInstanceGuard is paired with a DoneInstanceGuard
 * before the next one.
 */
#include "app/instance_guard.h"

#include "app/instance_doorbell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace ff {
namespace {

// Only the title and the folder are set; the later test shows that without an executable path,
// ExeFileName is the running process's own.
InstanceGuardSetup GuardSetup(const std::string& title, const std::string& lockFolder) {
  InstanceGuardSetup setup;
  setup.title = title;
  setup.lockFolder = lockFolder;
  return setup;
}

TEST(InstanceGuard, TitleIsTheFileNameUpToItsFirstDotWithLaterLettersLowered) {
  // A dot in a folder name does not count. A name that starts with a dot gives an empty title,
  // because the first dot comes before any letter.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/x/FotoFerry.Setup.exe", "Fotoferry"},
      {"/usr/bin/fotoferry", "fotoferry"},
      {"Fotoferry2.exe", "Fotoferry2"},
      {"/home/a.b/FOTOFERRY", "Fotoferry"},
      {"/x/\xC3\x84RGER.bin", "\xC3\x84rger"},  // the first character kept whole
      {"/x/.hidden", ""},
      {"", ""},
  };
  for (const auto& [exe, title] : cases) EXPECT_EQ(ApplicationTitle(exe), title) << exe;
}

TEST(InstanceGuard, KeyPathsAndVersionStringsFollowTheVersionInformation) {
  test::TempDir tmp;
  VersionInfo noInternalName;
  noInternalName.translations = {{0x0409, 0x04E4}};
  noInternalName.blocks = {{"040904E4", {{"ProductName", "Fotoferry"}}}};
  struct Case {
    const VersionInfo* info;
    std::string keyPath, fileVersion;
  };
  // Without version information the key ends in the executable's file name. With information that
  // lacks an internal name, the key stops at the separator. In both cases FileVersion is empty.
  const Case cases[] = {
      {&ProgramVersionInfo(), "Software\\Tallmark\\Fotoferry", "2.0.0.70"},
      {nullptr, "Software\\Tallmark\\Fotoferry.exe", ""},
      {&noInternalName, "Software\\Tallmark\\", ""},
  };
  for (const Case& c : cases) {
    InitInstanceGuard({"Fotoferry", tmp.path(), "/opt/fotoferry/Fotoferry.exe", c.info});
    EXPECT_EQ(ProgramKeyPath(), c.keyPath);
    EXPECT_EQ(RunKeyPath(), "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_EQ(ExeFileName(), "/opt/fotoferry/Fotoferry.exe");
    EXPECT_EQ(GetVersionInfoString("FileVersion"), c.fileVersion);
    EXPECT_TRUE(IsFirstInstance());
    DoneInstanceGuard();
    // DoneInstanceGuard empties these again, so no case leaks into the next.
    EXPECT_EQ(ProgramKeyPath(), "");
    EXPECT_EQ(GetVersionInfoString("FileVersion"), "");
  }
  InitInstanceGuard(GuardSetup("Fotoferry", tmp.path()));
  // The path is canonical, so a link to the test binary resolves to the file itself.
  EXPECT_EQ(ExeFileName(), std::filesystem::canonical("/proc/self/exe").string());
  DoneInstanceGuard();
}

// Starts a process that takes the lock of title in folder and reports
// whether it is the first instance; it then waits to be killed when hold
// is set, and ends otherwise.
struct Instance {
  pid_t pid = -1;
  bool first = false;
};

Instance StartInstance(const std::string& folder, const std::string& title, bool hold) {
  int report[2];
  if (::pipe(report) != 0) return {};
  const pid_t pid = ::fork();
  // The child keeps only the pipe's write end, answers with one byte, then either waits for a
  // signal or leaves.
  if (pid == 0) {
    ::alarm(30);  // never outlives a failed test for long
    ::close(report[0]);
    InitInstanceGuard(GuardSetup(title, folder));
    const char answer = IsFirstInstance() ? '1' : '0';
    // _exit skips the exit handlers and static destructors that the forked copy shares with the
    // test process.
    if (::write(report[1], &answer, 1) != 1) ::_exit(2);
    while (hold) ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  char answer = '?';
  // The parent closed its own write end, so a child that dies without answering gives end-of-file
  // here instead of a hang.
  const bool got = pid > 0 && ::read(report[0], &answer, 1) == 1;
  ::close(report[0]);
  // A child that does not hold the lock is reaped before returning, so its lock is gone before the
  // next start.
  if (!hold && pid > 0) ::waitpid(pid, nullptr, 0);
  // A failed pipe or fork gives pid -1 and not first.
  return {pid, got && answer == '1'};
}

TEST(InstanceGuard, SecondProcessIsRefusedUntilTheFirstHasEnded) {
  test::TempDir tmp;
  Instance first = StartInstance(tmp.path(), "Fotoferry", /*hold=*/true);
  ASSERT_GT(first.pid, 0);
  EXPECT_TRUE(first.first);
  EXPECT_FALSE(StartInstance(tmp.path(), "Fotoferry", false).first);
  EXPECT_TRUE(StartInstance(tmp.path(), "Fotoferry2", false).first);
  // Titles are compared exactly: a title that differs only in case gets its own lock.
  EXPECT_TRUE(StartInstance(tmp.path(), "fotoferry", false).first);
  // The lock dies with the process, however it ends.
  ::kill(first.pid, SIGKILL);
  ::waitpid(first.pid, nullptr, 0);
  EXPECT_TRUE(StartInstance(tmp.path(), "Fotoferry", false).first);

  // This process as the first one: refused while it holds the lock.
  InitInstanceGuard(GuardSetup("Fotoferry", tmp.path()));
  // The holding child was killed and every other child has ended, so this process gets the lock.
  EXPECT_TRUE(IsFirstInstance());
  EXPECT_FALSE(StartInstance(tmp.path(), "Fotoferry", false).first);
  DoneInstanceGuard();
  // DoneInstanceGuard releases the lock for the next process.
  EXPECT_TRUE(StartInstance(tmp.path(), "Fotoferry", false).first);
}

TEST(InstanceGuard, LockFolderIsPrivateOrRefused) {
  test::TempDir tmp;
  const std::string fresh = tmp / "fresh";
  ASSERT_TRUE(EnsurePrivateFolder(fresh));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // A new folder is created with mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string open = tmp / "open";
  ::mkdir(open.c_str(), 0777);
  ::chmod(open.c_str(), 0777);
  // An existing folder open to everyone is accepted and narrowed to 0700.
  EXPECT_TRUE(EnsurePrivateFolder(open));
  ASSERT_EQ(::stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link planted in place of the folder, or a file, is never used.
  std::filesystem::create_directory_symlink(fresh, tmp / "link");
  EXPECT_FALSE(EnsurePrivateFolder(tmp / "link"));
  test::WriteFile(tmp / "file");
  EXPECT_FALSE(EnsurePrivateFolder(tmp / "file"));

  // Without a lock folder no process is first.
  InitInstanceGuard(GuardSetup("Fotoferry", tmp / "file"));
  EXPECT_FALSE(IsFirstInstance());
  DoneInstanceGuard();

  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = runtime ? runtime : "";
  ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
  // The lock folder comes from XDG_RUNTIME_DIR.
  EXPECT_EQ(InstanceLockFolder(), tmp.path());
  // Restores the variable, or removes it if it was unset, so later tests see the original
  // environment.
  runtime ? ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace ff

namespace ff {
namespace {

TEST(InstanceDoorbell, ASecondStartRingsTheFirstAndNobodyAnswersWithoutOne) {
  test::TempDir dir;
  const std::string path = DoorbellPath(dir / "PREVINST:Fotoferry");
  // The bell's path is the given path with ".bell" appended.
  EXPECT_EQ(path, dir / "PREVINST:Fotoferry.bell");
  // Ringing fails when nobody is listening.
  EXPECT_FALSE(RingDoorbell(path));
  {
    InstanceDoorbell doorbell(path);
    ASSERT_GE(doorbell.Socket(), 0);
    EXPECT_FALSE(doorbell.Answer());
    EXPECT_TRUE(RingDoorbell(path));
    EXPECT_TRUE(RingDoorbell(path));
    // Two rings before an answer give one true Answer and then false: pending rings collapse into
    // one.
    EXPECT_TRUE(doorbell.Answer());
    EXPECT_FALSE(doorbell.Answer());
    // What a dead instance left is replaced.
    InstanceDoorbell again(path);
    EXPECT_GE(again.Socket(), 0);
  }
  // Once the doorbell is destroyed, nobody answers on its path.
  EXPECT_FALSE(RingDoorbell(path));
  // An empty base path gives a bell that nobody answers.
  EXPECT_FALSE(RingDoorbell(DoorbellPath("")));
}

}  // namespace
}  // namespace ff

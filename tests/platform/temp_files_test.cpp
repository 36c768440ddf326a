// Temporary files of the settings stores: what a killed writer left is
// removed by the next writer, what belongs to a running one stays.
#include "platform/temp_files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

// The child exits at once and is reaped, so its pid names no running process unless the system has
// reused it.
pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(TempFiles, AReplacementLeavesNoTemporaryFileAndSweepsDeadOnes) {
  test::TempDir dir;
  const std::string dead = ".store.reg.tmp-" + std::to_string(DeadPid()) + "-3";
  // The test's parent process is running, so this file belongs to a live writer and must stay.
  const std::string live = ".store.reg.tmp-" + std::to_string(getppid()) + "-3";
  test::WriteFile(dir / dead, "half");
  test::WriteFile(dir / live, "half");
  // This temporary name belongs to another store and is not judged by writes to store.reg.
  test::WriteFile(dir / ".other.reg.tmp-1-3", "not ours to judge");

  ASSERT_TRUE(ReplaceFile(dir / "store.reg", "new").ok());
  ASSERT_TRUE(ReplaceFile(dir / "store.reg", "newer").ok());

  EXPECT_EQ(test::ReadFile(dir / "store.reg"), "newer");
  EXPECT_EQ(test::FilesBelow(dir.path()),
            (std::vector<std::string>{".other.reg.tmp-1-3", live, "store.reg"}));
}

// Each name lacks the prefix, a numeric pid, or the dash and field after it, so none is removed
// and 0 is returned.
TEST(TempFiles, OnlyNamesThatCarryAPidAreJudged) {
  test::TempDir dir;
  for (const char* name : {".x-", ".x-abc-1", ".x-12", ".x--1", "x-1-1"})
    test::WriteFile(dir / name, "");
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(RemoveStaleTempFiles(fd, ".x-"), 0);
  close(fd);
  EXPECT_EQ(test::FilesBelow(dir.path()).size(), 5u);
}

}  // namespace
}  // namespace ff

/*
 * Tests for the daily log writer. Each record is the local time as HHMMSS, a tab, the message and
 * CRLF, appended to "YYYYMMDD Info.txt" under LogPath. Missing folders are created on the first
 * write. Messages without the always flag are written only while UseInfoLog is on. Write failures,
 * special files in the day's place and a full disk are raised as Error, and a failed write leaves
 * the file as it was.
 */
#include "log/log_handler.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using test::UtcInstant;

class LogHandlerTest : public ::testing::Test {
 protected:
  // dir_, env_ and clock_ are declared before log_, so they exist when log_ is built from them.
  // Reordering the fields would break that.
  LogHandlerTest() : clock_(UtcInstant(2007, 5, 12, 14, 5, 9)), log_(clock_, env_) {
    // The "deep" folder does not exist yet, so the first write must create the whole path.
    log_.LogPath = dir_ / "deep/Log";
  }
  std::string Today() { return test::ReadFile(dir_ / "deep/Log/20070512 Info.txt"); }

  test::TempDir dir_;
  test::FakeEnvironment env_;
  test::FakeClock clock_;
  TLogHandler log_;
};

TEST_F(LogHandlerTest, RecordsAreTimeTabMessageCrLfInTheDaysFile) {
  log_.WriteLog("first", true);
  log_.WriteLog("two\r\nlines\r\n", false);
  // A message ending in CRLF still gets its own CRLF, giving a blank line. Lines after the first
  // get no time prefix.
  EXPECT_EQ(Today(), "140509\tfirst\r\n140509\ttwo\r\nlines\r\n\r\n");
}

TEST_F(LogHandlerTest, ABatchIsOneRecordPerMessage) {
  log_.WriteLogRecords({"one", "two"}, false);
  EXPECT_EQ(Today(), "140509\tone\r\n140509\ttwo\r\n");
  log_.UseInfoLog = false;
  log_.WriteLogRecords({"three"}, false);
  // Only the message with the always flag passes once UseInfoLog is off.
  log_.WriteLogRecords({"four"}, true);
  EXPECT_EQ(Today(), "140509\tone\r\n140509\ttwo\r\n140509\tfour\r\n");
}

TEST_F(LogHandlerTest, InfoSwitchGatesOnlyMessagesWithoutTheAlwaysFlag) {
  log_.UseInfoLog = false;
  log_.UseDebugLog = true;
  log_.UseErrorLog = true;
  log_.WriteLog("quiet", false);
  EXPECT_FALSE(test::Exists(dir_ / "deep"));  // nothing touched, not even the folder
  log_.WriteLog("loud", true);
  EXPECT_EQ(Today(), "140509\tloud\r\n");
}

// The file name is taken from the time of each write, so one second after midnight goes into the
// next day's file.
TEST_F(LogHandlerTest, MidnightStartsANewFile) {
  clock_.Set(UtcInstant(2007, 5, 12, 23, 59, 59));
  log_.WriteLog("before", true);
  clock_.Set(UtcInstant(2007, 5, 13, 0, 0, 1));
  log_.WriteLog("after", true);
  EXPECT_EQ(Today(), "235959\tbefore\r\n");
  EXPECT_EQ(test::ReadFile(dir_ / "deep/Log/20070513 Info.txt"), "000001\tafter\r\n");
}

TEST_F(LogHandlerTest, UnwritableFolderFailsWithTheSystemsText) {
  test::WriteFile(dir_ / "file");
  // The parent is a plain file, so creating the folder fails with ENOTDIR.
  log_.LogPath = dir_ / "file/Log";
  try {
    log_.WriteLog("x", true);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Not a directory"), std::string::npos) << e.what();
  }
}

// A day's file that is a pipe or a link is refused with a message: a pipe
// would block the import, a link would write wherever it points.
TEST_F(LogHandlerTest, ADaysFileThatIsAPipeOrALinkIsRefused) {
  const std::string file = log_.LogFileName(clock_.Now());
  test::WriteFile(dir_ / "elsewhere.txt", "keep");
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }},
      {"link", [&] { ASSERT_EQ(symlink((dir_ / "elsewhere.txt").c_str(), file.c_str()), 0); }},
  };
  // Writing the day's file once creates its folder, which mkfifo and symlink need.
  test::WriteFile(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    c.make();
    try {
      log_.WriteLog("x", true);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("it is not a plain file"), std::string::npos)
          << e.what();
    }
  }
  // The link's target must keep its content, showing the write never followed the link.
  EXPECT_EQ(test::ReadFile(dir_ / "elsewhere.txt"), "keep");
}

TEST_F(LogHandlerTest, FullDiskLeavesTheFileAsItWas) {
  const std::string mountPoint = dir_ / "small";
  test::WriteFile(mountPoint + "/.keep");
  // Mounting needs privileges, so without them the test is skipped rather than failed.
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  log_.LogPath = mountPoint + "/Log";
  log_.WriteLog("kept", true);
  // 200000 bytes cannot fit in a 64 KiB tmpfs, so the write must fail.
  EXPECT_THROW(log_.WriteLog(std::string(200'000, 'x'), true), Error);
  const std::string content = test::ReadFile(mountPoint + "/Log/20070512 Info.txt");
  // The content is read before unmounting, and the detach lets the temporary folder be removed
  // afterwards.
  umount2(mountPoint.c_str(), MNT_DETACH);
  EXPECT_EQ(content, "140509\tkept\r\n");
}

}  // namespace
}  // namespace ff

// Backups made at import time, through the command line and the real
// engine: one name in every destination, refusals before the first byte,
// and a backup that failed filled in by a later run.
#include <filesystem>

#include <gtest/gtest.h>

#include "cli_fixture.h"

#include "shell/file_op_test_util.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using test::UtcInstant;

// The instance guard is set up by the environment of cli_test.cpp, part of
// the same program.
class CliBackupTest : public test::CliFixture {
 protected:
  void SetUp() override {
    Card("DCIM/IMG_0001.JPG", "one", UtcInstant(2008, 5, 7, 10));
    Card("DCIM/IMG_0002.JPG", "two", UtcInstant(2008, 5, 7, 11));
    std::filesystem::create_directories(dir_ / "backup");
  }
  void Card(const std::string& relative, const std::string& content, Instant created) {
    test::WriteFile(dir_ / ("card/" + relative), content);
    test::SetTime(dir_ / ("card/" + relative), created);
  }
  int Import(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"import",
                                     "--to",
                                     dir_ / "archive",
                                     "--folder",
                                     "{File.CreationYear}",
                                     "--file",
                                     "x{Incremental.Counter}"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(dir_ / "card");
    return Run(args);
  }
  std::string Archive(const std::string& name) {
    return test::ReadFile(dir_ / ("archive/2008/" + name));
  }
  std::string Backup(const std::string& name) {
    return test::ReadFile(dir_ / ("backup/2008/" + name));
  }
};

TEST_F(CliBackupTest, EveryFileTakesOneNameInTheArchiveAndTheBackup) {
  // A name taken in the archive, and another taken in the backup only: each
  // file takes the first number free in both.
  test::WriteFile(dir_ / "archive/2008/x-0002.JPG", "archive's own");
  test::WriteFile(dir_ / "backup/2008/x-0001.JPG", "backup's own");
  ASSERT_EQ(Import({"--backup", dir_ / "backup"}), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "Copied 2 of 2 files (6 B) to the archive and the backup, 0 already there, 0 failed, "
            "2 renamed to a free name, 2 verified\n");
  for (const char* name : {"x-0001 (2).JPG", "x-0002 (2).JPG"})
    EXPECT_EQ(Archive(name), Backup(name)) << name;
  EXPECT_EQ(Archive("x-0001 (2).JPG"), "one");
  EXPECT_EQ(
      test::FilesBelow(dir_ / "backup"),
      (std::vector<std::string>{"2008/x-0001 (2).JPG", "2008/x-0001.JPG", "2008/x-0002 (2).JPG"}));
  EXPECT_EQ(test::ReadFile(dir_ / "archive/2008/x-0002.JPG"), "archive's own");
  // The history knows where each copy went.
  ASSERT_EQ(Run({"history", dir_ / "card"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("x-0001 (2).JPG\t"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("\talso in " + dir_ / "backup" + "\n"), std::string::npos)
      << out_.str();
}

TEST_F(CliBackupTest, ABackupFolderThatCannotServeIsRefusedBeforeTheFirstByte) {
  test::WriteFile(dir_ / "a-file", "x");
  std::filesystem::create_directories(dir_ / "archive/inside");
  const struct {
    std::string folder;
    std::string message;
  } cases[] = {
      {dir_ / "nowhere", "The backup folder " + dir_ / "nowhere" + " does not exist"},
      {dir_ / "a-file", "The backup folder " + dir_ / "a-file" + " is no folder"},
      {dir_ / "archive", "The backup folder " + dir_ / "archive" + " lies in the archive"},
      {dir_ / "archive/inside", " lies in the archive " + dir_ / "archive"},
      {dir_.path(), " holds the archive " + dir_ / "archive"},
      {dir_ / "backup/",
       "The backup folders " + dir_ / "backup" + " and " + dir_ / "backup" + " overlap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(Import({"--backup", dir_ / "backup", "--backup", c.folder}), 1);
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("nothing was copied"), std::string::npos) << err_.str();
    EXPECT_TRUE(test::FilesBelow(dir_ / "archive").empty());
    EXPECT_TRUE(test::FilesBelow(dir_ / "backup").empty());
  }
  // --no-backup passes the backups by.
  EXPECT_EQ(Import({"--backup", dir_ / "nowhere", "--no-backup"}), 0) << err_.str();
}

TEST_F(CliBackupTest, ABackupThatFailedIsFilledInNextTimeFromTheArchivesCheckedCopy) {
  // The backup cannot take a folder "2008": the archive gets every file, the
  // backup none, and the run says so.
  test::WriteFile(dir_ / "backup/2008", "in the way");
  ASSERT_EQ(Import({"--backup", dir_ / "backup"}), 1);
  EXPECT_EQ(Archive("x-0001.JPG"), "one");
  EXPECT_NE(err_.str().find("but its backup " + dir_ / "backup/2008/x-0001.JPG"), std::string::npos)
      << err_.str();
  EXPECT_NE(out_.str().find("Copied 0 of 2 files"), std::string::npos) << out_.str();
  // Next time only the backup is written: the archive's copies are read,
  // the card's files are known and not copied again.
  std::filesystem::remove(dir_ / "backup/2008");
  ASSERT_EQ(Import({"--backup", dir_ / "backup"}), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "Copied 0 of 0 files (0 B) to the archive and the backup, 0 already there, 2 imported "
            "before (2 of them completed in the backup), 0 failed, 0 renamed to a free name, 0 "
            "verified\n");
  EXPECT_EQ(Backup("x-0001.JPG"), "one");
  EXPECT_EQ(Backup("x-0002.JPG"), "two");
  ASSERT_EQ(Import({"--backup", dir_ / "backup"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("2 imported before, 0 failed"), std::string::npos) << out_.str();
  // A new backup is filled in too; an archive copy that no longer holds
  // what was checked is never carried into it.
  std::filesystem::create_directories(dir_ / "second");
  test::WriteFile(dir_ / "archive/2008/x-0002.JPG", "TWO");
  EXPECT_EQ(Import({"--backup", dir_ / "backup", "--backup", dir_ / "second"}), 1);
  EXPECT_NE(out_.str().find("2 imported before (1 of them completed in the backups, 1 not)"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(test::ReadFile(dir_ / "second/2008/x-0001.JPG"), "one");
  EXPECT_FALSE(test::Exists(dir_ / "second/2008/x-0002.JPG"));
}

TEST_F(CliBackupTest, AMoveLeavesTheCardOnlyOnceTheBackupHoldsTheFileToo) {
  test::WriteFile(dir_ / "backup/2008", "in the way");
  EXPECT_EQ(Import({"--move", "--backup", dir_ / "backup"}), 1);
  EXPECT_EQ(Archive("x-0001.JPG"), "one");
  EXPECT_TRUE(test::Exists(dir_ / "card/DCIM/IMG_0001.JPG"));
  EXPECT_TRUE(test::Exists(dir_ / "card/DCIM/IMG_0002.JPG"));
  // With the backup free, a second move completes it and clears the card.
  std::filesystem::remove(dir_ / "backup/2008");
  ASSERT_EQ(Import({"--move", "--backup", dir_ / "backup"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("2 already in the archive and removed from the card"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(Backup("x-0002.JPG"), "two");
  EXPECT_FALSE(test::Exists(dir_ / "card/DCIM/IMG_0001.JPG"));
  EXPECT_FALSE(test::Exists(dir_ / "card/DCIM/IMG_0002.JPG"));
}

}  // namespace
}  // namespace ff

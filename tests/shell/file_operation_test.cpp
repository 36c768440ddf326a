// The component on real files: its plain and mapping modes, its error after
// a failure or a cancel, its rename and delete. What the transfer does with
// each file is shown in tests/transfer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "file_op_test_util.h"

namespace ff {
namespace {

using test::Exists;
using test::ReadFile;
using test::WriteFile;
using Lines = std::vector<std::string>;
using enum TStFileOpOption;

// Each test gets a fresh temporary folder and one component; options and progress set on op_
// before Run stay in force, since Run does not reset them.
class FileOperationTest : public testing::Test {
 protected:
  std::string In(const std::string& name) const { return dir_ / ("card/" + name); }
  std::string Out(const std::string& name) const { return dir_ / ("archive/" + name); }

  // Sets the destination to the archive on every call, so a plain line lands there, while a
  // source=target line carries its own target.
  bool Run(TStFileOp operation, const Lines& lines) {
    op_.SetOperation(operation);
    op_.SetSourceFiles(lines);
    op_.SetDestination(dir_ / "archive");
    return op_.Execute();
  }

  test::TempDir dir_;
  TStFileOperation op_;
};

TEST_F(FileOperationTest, PlainCopyTakesWildcardFilesIntoDestination) {
  WriteFile(In("a.jpg"), "a");
  WriteFile(In("b.jpg"), "b");
  WriteFile(In("c.txt"), "c");
  WriteFile(In("d.jpg/inner.jpg"), "folder named like a picture");
  // The wildcard also matches the folder d.jpg, yet only the three files are expected, both in the
  // listing and in the results.
  op_.SetOptions({foFilesOnly, foRenameCollision});

  ASSERT_TRUE(Run(TStFileOp::fopCopy, {In("*.jpg"), In("c.txt")}));
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), (Lines{"a.jpg", "b.jpg", "c.txt"}));
  EXPECT_EQ(op_.Results().size(), 3u);
}

// The component tells the first failure as its error, once, and every
// file's outcome in its results; the transfer goes on after it.
TEST_F(FileOperationTest, TheFirstFailureIsItsErrorAndTheRestGoesOn) {
  WriteFile(In("first.jpg"), "1");
  WriteFile(In("last.jpg"), "4");
  // A file stands where the second line needs a folder, so that line fails with ENOTDIR rather
  // than ENOENT for its missing source, and ENOTDIR is the first failure.
  WriteFile(Out("2008"), "a file where a folder should be");
  int notified = 0;
  // Counts the calls, to check that the two failing lines raise the event only once.
  op_.OnError = [&](TSsShellComponent& sender) {
    EXPECT_EQ(&sender, &op_);
    ++notified;
  };
  EXPECT_FALSE(Run(TStFileOp::fopCopy,
                   {In("first.jpg") + "=" + Out("1.jpg"), In("gone.jpg") + "=" + Out("2008/2.jpg"),
                    In("lost.jpg") + "=" + Out("3.jpg"), In("last.jpg") + "=" + Out("4.jpg")}));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(op_.ErrorCode(), ENOTDIR);
  EXPECT_EQ(op_.ErrorText(), ErrnoText(ENOTDIR));
  ASSERT_EQ(op_.Results().size(), 4u);
  EXPECT_EQ(op_.Results()[2].code, ENOENT);
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), (Lines{"1.jpg", "2008", "4.jpg"}));
}

// A cancel is the component's ERROR_CANCELLED, in its error and in every
// file it left; the disk it is given is the one the files go through.
TEST_F(FileOperationTest, ACancelIsErrorCancelled) {
  WriteFile(In("a.jpg"), "a");
  WriteFile(In("b.jpg"), "b");
  // Answers true only while no file is done, so once a.jpg counts as done the next report cancels
  // and b.jpg is left uncopied.
  test::ScriptedProgress progress([](const TransferProgress& p) { return p.filesDone == 0; });
  PosixDisk disk;
  op_.SetProgress(&progress);
  op_.SetDisk(&disk);
  EXPECT_FALSE(Run(TStFileOp::fopCopy,
                   {In("a.jpg") + "=" + Out("a.jpg"), In("b.jpg") + "=" + Out("b.jpg")}));
  // Both are locals of the test body; clearing them leaves op_, which lives on in the fixture,
  // with no pointer to them.
  op_.SetProgress(nullptr);
  op_.SetDisk(nullptr);
  EXPECT_TRUE(op_.Aborted());
  EXPECT_EQ(op_.ErrorCode(), kErrorCancelled);
  EXPECT_EQ(op_.ErrorText(), ErrnoText(ECANCELED));
  EXPECT_TRUE(op_.Results()[0].Succeeded());
  EXPECT_EQ(op_.Results()[1].code, kErrorCancelled);
  EXPECT_EQ(op_.Results()[1].error, "cancelled; left as it was");
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{"a.jpg"});
}

TEST_F(FileOperationTest, RenameMappedAndPlain) {
  WriteFile(In("a.jpg"), "a");
  WriteFile(In("b.jpg"), "b");
  WriteFile(In("taken.jpg"), "taken");

  // A mapped rename onto a name in use keeps that file and takes the next free name.
  ASSERT_TRUE(Run(TStFileOp::fopRename, {In("a.jpg") + "=" + In("taken.jpg")}));
  EXPECT_EQ(ReadFile(In("taken.jpg")), "taken");
  EXPECT_EQ(ReadFile(In("taken (2).jpg")), "a");

  // Plain mode without Run, which would set the archive as the destination: here the destination
  // is the new name itself.
  op_.SetOperation(TStFileOp::fopRename);
  op_.SetSourceFiles({In("b.jpg")});
  op_.SetDestination(In("renamed.jpg"));
  ASSERT_TRUE(op_.Execute());
  EXPECT_EQ(ReadFile(In("renamed.jpg")), "b");
  EXPECT_FALSE(Exists(In("b.jpg")));
}

TEST_F(FileOperationTest, ADeleteFromAWriteProtectedCardTellsItsSide) {
  WriteFile(In("a.jpg"), "a");
  // Opened to all so the unprivileged user can reach the card, which then gets no write
  // permission, so its entry cannot be unlinked.
  chmod(dir_.path().c_str(), 0777);
  chmod((dir_ / "card").c_str(), 0555);
  op_.SetOptions({foFilesOnly});  // not to the trash
  bool ok = true;
  {
    test::AsNobody nobody;
    ok = Run(TStFileOp::fopDelete, {In("a.jpg")});
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(op_.Results()[0].side, FileOpSide::kSourceRemoval);
  EXPECT_EQ(op_.Results()[0].error, "cannot remove the source: Permission denied");
  EXPECT_TRUE(Exists(In("a.jpg")));
}

TEST_F(FileOperationTest, DeleteWithoutUndoRemovesFilesAndFolders) {
  WriteFile(In("a.jpg"));
  WriteFile(In("sub/deeper/b.jpg"));
  op_.SetOptions({foFilesOnly});
  // The folder sub goes with everything below it.
  ASSERT_TRUE(Run(TStFileOp::fopDelete, {In("a.jpg"), In("sub")}));
  EXPECT_EQ(test::FilesBelow(dir_ / "card"), Lines{});
  EXPECT_FALSE(Exists(In("sub")));
}

TEST_F(FileOperationTest, DeleteWithUndoMovesToTheHomeTrashWithItsRecord) {
  // Pointed into the test folder so the home trash is dir_/data/Trash, and restored before any
  // ASSERT could return early and leave it changed.
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  WriteFile(In("a b.jpg"), "first");
  WriteFile(dir_ / "other/a b.jpg", "second");

  const bool ok = Run(TStFileOp::fopDelete, {In("a b.jpg"), dir_ / "other/a b.jpg"});
  if (saved)
    setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");

  ASSERT_TRUE(ok) << op_.ErrorText();
  const std::string trash = dir_ / "data/Trash";
  EXPECT_EQ(ReadFile(trash + "/files/a b.jpg"), "first");
  EXPECT_EQ(ReadFile(trash + "/files/a b (2).jpg"), "second");
  EXPECT_EQ(op_.Results()[1].target, trash + "/files/a b (2).jpg");
  const std::string info = ReadFile(trash + "/info/a b.jpg.trashinfo");
  // Path is absolute, with the space encoded as %20 as the freedesktop trash format has it; only
  // the part before the date is compared, because the date varies.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + dir_.path() + "/card/a%20b.jpg\nDeletionDate=", 0),
            0u)
      << info;
  EXPECT_FALSE(Exists(In("a b.jpg")));
}

TEST_F(FileOperationTest, DeleteWithUndoOnAnotherVolumeUsesThatVolumesTrash) {
  // The card is a volume of its own, so its trash is .Trash-<uid> at the volume's top, and Path is
  // relative to that top.
  test::Tmpfs card(dir_ / "card", "1m");
  FF_REQUIRE_TMPFS(card);
  WriteFile(In("DCIM/a.jpg"), "a");

  ASSERT_TRUE(Run(TStFileOp::fopDelete, {In("DCIM/a.jpg")})) << op_.ErrorText();
  const std::string trash = In(".Trash-" + std::to_string(getuid()));
  EXPECT_EQ(ReadFile(trash + "/files/a.jpg"), "a");
  EXPECT_EQ(ReadFile(trash + "/info/a.jpg.trashinfo").rfind("[Trash Info]\nPath=DCIM/a.jpg\n", 0),
            0u);
  EXPECT_FALSE(Exists(In("DCIM/a.jpg")));
}

}  // namespace
}  // namespace ff

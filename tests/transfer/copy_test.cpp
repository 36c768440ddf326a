// Every source to its own target, on real files through the twin: folders
// made as needed, the source's time kept, a taken name never replaced, and
// a file that fails costs the others nothing.
#include <sys/stat.h>

#include "transfer_fixture.h"

namespace ff {
namespace {

using test::Carry;
using test::Exists;
using test::Lines;
using test::ReadFile;
using test::WriteFile;

class CopyTest : public test::CarryTest {};

TEST_P(CopyTest, EachSourceGoesToItsOwnTargetWithItsTime) {
  WriteFile(In("a.jpg"), "alpha");
  WriteFile(In("b.cr2"), test::Pattern(3 << 20, 'b'));
  WriteFile(In("c.thm"), "");
  const Instant shot = test::UtcInstant(2008, 5, 7, 14, 5, 9, 123456789);
  test::SetTime(In("b.cr2"), shot);
  const std::string raw = ReadFile(In("b.cr2"));
  const ino_t inode = Inode(In("b.cr2"));

  Transfer({{In("a.jpg"), Out("2008/05/x1.jpg")},
            {In("b.cr2"), Out("2008/06/deep/x2.cr2")},
            {In("c.thm"), Out("x3.thm")}},
           Options());

  ASSERT_TRUE(AllArrived()) << Item(0).error << Item(1).error << Item(2).error;
  EXPECT_EQ(result_.stop, TransferStop::kNone);
  EXPECT_EQ(ReadFile(Out("2008/05/x1.jpg")), "alpha");
  EXPECT_EQ(ReadFile(Out("2008/06/deep/x2.cr2")), raw);
  EXPECT_EQ(ReadFile(Out("x3.thm")), "");
  struct stat st {};
  ASSERT_EQ(stat(Out("2008/06/deep/x2.cr2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, shot.seconds);
  EXPECT_EQ(st.st_mtim.tv_nsec, shot.nanoseconds);
  EXPECT_EQ(st.st_ino == inode, GetParam() == Carry::kRename);
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (Lines{"2008/05/x1.jpg", "2008/06/deep/x2.cr2", "x3.thm"}));
  EXPECT_EQ(Exists(In("a.jpg")), !moving());
  for (const FileOutcome& item : result_.items) {
    EXPECT_EQ(item.target, item.planned);
    EXPECT_FALSE(item.Renamed());
    EXPECT_EQ(item.sourceRemoved, moving());
    // A copy's hash is known; a rename reads nothing.
    EXPECT_EQ(item.hashed, GetParam() != Carry::kRename);
  }
}

// A time given with a job is the copy's, access and modification alike,
// even though the copy was read back after it was written; a file renamed
// keeps its own.
TEST_P(CopyTest, ACopyTakesTheTimeItsJobGives) {
  WriteFile(In("a.jpg"), test::Pattern(70000, 'a'));
  const Instant own = test::UtcInstant(2008, 5, 7, 14, 5, 9, 123456789);
  const Instant given = test::UtcInstant(2009, 1, 2, 3, 4, 5, 987654321);
  test::SetTime(In("a.jpg"), own);
  Transfer({{In("a.jpg"), Out("a.jpg"), 0, timespec{given.seconds, given.nanoseconds}}}, Options());

  ASSERT_TRUE(AllArrived()) << Item(0).error;
  struct stat st {};
  ASSERT_EQ(stat(Out("a.jpg").c_str(), &st), 0);
  const Instant want = GetParam() == Carry::kRename ? own : given;
  EXPECT_EQ(st.st_mtim.tv_sec, want.seconds);
  EXPECT_EQ(st.st_mtim.tv_nsec, want.nanoseconds);
  if (GetParam() != Carry::kRename) {
    EXPECT_EQ(st.st_atim.tv_sec, want.seconds);
    EXPECT_EQ(st.st_atim.tv_nsec, want.nanoseconds);
  }
}

// The target name and its first free alternative are taken; both stay as
// they were and the incoming file gets the next free name.
TEST_P(CopyTest, ATakenNameIsNeverReplaced) {
  WriteFile(In("IMG_1.JPG"), "incoming");
  WriteFile(In("noext"), "incoming without extension");
  WriteFile(Out("x.jpg"), "first");
  WriteFile(Out("x (2).jpg"), "second");
  WriteFile(Out("noext"), "taken");

  Transfer({{In("IMG_1.JPG"), Out("x.jpg")}, {In("noext"), Out("noext")}}, Options());

  ASSERT_TRUE(AllArrived()) << Item(0).error;
  EXPECT_EQ(ReadFile(Out("x.jpg")), "first");
  EXPECT_EQ(ReadFile(Out("x (2).jpg")), "second");
  EXPECT_EQ(ReadFile(Out("x (3).jpg")), "incoming");
  EXPECT_EQ(ReadFile(Out("noext (2)")), "incoming without extension");
  EXPECT_EQ(Item(0).target, Out("x (3).jpg"));
  EXPECT_TRUE(Item(0).Renamed());
  EXPECT_EQ(Item(1).target, Out("noext (2)"));
  EXPECT_EQ(Exists(In("IMG_1.JPG")), !moving());

  // Without free names the file fails and what stands stays.
  WriteFile(In("a.jpg"), "another");
  TransferOptions options = Options();
  options.renameOnCollision = false;
  Transfer(std::vector<TransferJob>{{In("a.jpg"), Out("x.jpg")}}, options);
  EXPECT_EQ(Item(0).code, EEXIST);
  EXPECT_EQ(ReadFile(Out("x.jpg")), "first");
  EXPECT_TRUE(Exists(In("a.jpg")));
}

TEST_P(CopyTest, FailedFilesAreToldAndTheRestGoesOn) {
  WriteFile(In("first.jpg"), "1");
  WriteFile(In("blocked.jpg"), "2");
  WriteFile(In("secret.jpg"), "3");
  WriteFile(In("last.jpg"), "4");
  WriteFile(Out("2008"), "a file where a folder should be");
  chmod(In("secret.jpg").c_str(), 0);
  // Permissions must bind even when the test runs as root.
  chmod(dir_.path().c_str(), 0777);
  chmod((dir_ / "archive").c_str(), 0777);
  chmod((dir_ / "card").c_str(), 0777);
  {
    test::AsNobody nobody;
    Transfer({{In("first.jpg"), Out("1.jpg")},
              {In("blocked.jpg"), Out("2008/05/2.jpg")},
              {In("secret.jpg"), Out("3.jpg")},
              {In("gone.jpg"), Out("4.jpg")},
              {In("last.jpg"), Out("5.jpg")}},
             Options());
  }
  EXPECT_EQ(ReadFile(Out("1.jpg")), "1");
  EXPECT_EQ(ReadFile(Out("5.jpg")), "4");
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), (Lines{"1.jpg", "2008", "5.jpg"}));
  EXPECT_EQ(Item(1).code, ENOTDIR);
  EXPECT_EQ(Item(1).side, FileOpSide::kTarget);
  // A rename asks nothing of the source's permissions.
  if (GetParam() != Carry::kRename) {
    EXPECT_EQ(Item(2).code, EACCES);
    EXPECT_EQ(Item(2).side, FileOpSide::kSource);
  }
  EXPECT_EQ(Item(3).code, ENOENT);
  EXPECT_EQ(Item(3).reason, ErrnoText(ENOENT));
  EXPECT_EQ(Item(3).side, FileOpSide::kSource);
  for (const std::size_t i : {1, 3}) EXPECT_EQ(Item(i).target, "") << i;
  EXPECT_EQ(result_.stop, TransferStop::kNone);
}

FF_CARRY_CASES(CopyTest);

}  // namespace
}  // namespace ff

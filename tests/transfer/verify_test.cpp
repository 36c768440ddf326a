// Trust in a copy: what is read back must equal the source, a copy is whole
// or a failure, a link is never followed, a copy changed before its source
// goes keeps the source, and a target that cannot hold every attribute
// still receives every file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "transfer_fixture.h"

namespace ff {
namespace {

using test::Carry;
using test::Exists;
using test::Lines;
using test::Pattern;
using test::ReadFile;
using test::WriteFile;

class VerifyTest : public test::CarryTest {};

// One flipped byte in the copy, cache and storage alike, as a bad cable or
// a failing card reader would leave it.
TEST_P(VerifyTest, ACopyDamagedOnItsWayIsCaughtRemovedAndItsSourceKept) {
  WriteFile(In("a.jpg"), Pattern(5000, 'a'));
  WriteFile(In("b.jpg"), Pattern(5000, 'b'));
  const ino_t a = Inode(In("a.jpg"));
  disk_.afterCopy = [&](int in, int out) {
    struct stat st {};
    fstat(in, &st);
    if (st.st_ino != a) return;
    char byte = 0;
    ASSERT_EQ(pread(out, &byte, 1, 100), 1);
    byte = static_cast<char>(byte ^ 0x20);
    ASSERT_EQ(pwrite(out, &byte, 1, 100), 1);
  };
  Transfer(Lines{"a.jpg", "b.jpg"}, Options());
  EXPECT_EQ(Item(0).fault, TransferFault::kCopyDiffers);
  EXPECT_EQ(Item(0).code, EIO);
  EXPECT_EQ(Item(0).target, "");
  EXPECT_FALSE(Item(0).verified);
  EXPECT_TRUE(Item(1).Arrived());
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{"b.jpg"});
  EXPECT_EQ(ReadFile(In("a.jpg")), Pattern(5000, 'a'));
  EXPECT_EQ(Exists(In("b.jpg")), !moving());
}

TEST_P(VerifyTest, ASourceThatChangesWhileItIsCopiedFails) {
  struct Change {
    const char* name;
    void (*apply)(const std::string& source);
  };
  const Change changes[] = {
      {"grows", [](const std::string& s) { WriteFile(s, Pattern(6000, 'g')); }},
      {"shrinks", [](const std::string& s) { ASSERT_EQ(truncate(s.c_str(), 10), 0); }},
      {"is rewritten",
       [](const std::string& s) {
         WriteFile(s, Pattern(5000, 'r'));
         test::SetTime(s, test::UtcInstant(2009, 1, 1));
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    WriteFile(In("a.jpg"), Pattern(5000, 'a'));
    disk_.afterCopy = [&](int, int) { change.apply(In("a.jpg")); };
    Transfer(Lines{"a.jpg"}, Options());
    EXPECT_EQ(Item(0).fault, TransferFault::kSourceChanged);
    EXPECT_EQ(Item(0).error, "cannot read the source: the source changed while it was copied");
    EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{});
    EXPECT_TRUE(Exists(In("a.jpg")));
  }
}

TEST_P(VerifyTest, ATargetThatRefusesPermissionsAndTimesStillReceivesTheFile) {
  WriteFile(In("a.jpg"), "alpha");
  disk_.FailCall("SetMode", EPERM, 0);
  disk_.FailCall("SetTimes", EOPNOTSUPP, 0);
  Transfer(Lines{"a.jpg"}, Options());
  EXPECT_TRUE(AllArrived()) << Item(0).error;
  EXPECT_EQ(ReadFile(Out("a.jpg")), "alpha");
}

// A link is never imported: neither moved as a link nor followed to a file
// that may lie outside the card.
TEST_P(VerifyTest, ALinkAmongTheSourcesIsRefusedAndStays) {
  WriteFile(dir_ / "elsewhere.jpg", "outside");
  std::filesystem::create_directories(dir_ / "card");
  ASSERT_EQ(symlink((dir_ / "elsewhere.jpg").c_str(), In("link.jpg").c_str()), 0);
  Transfer(Lines{"link.jpg"}, Options());
  EXPECT_EQ(Item(0).fault, TransferFault::kLinkSource);
  EXPECT_EQ(Item(0).code, ELOOP);
  EXPECT_EQ(Item(0).error,
            "cannot read the source: it is a symbolic link; only the file itself is imported");
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{});
  EXPECT_EQ(ReadFile(In("link.jpg")), "outside");
}

INSTANTIATE_TEST_SUITE_P(Carries, VerifyTest, testing::Values(Carry::kCopy, Carry::kMoveAcross),
                         test::CarryName);

class CopyCheckTest : public test::TransferTest {};

// Just before its source goes, the copy must still be the file that was
// checked: one rewritten meanwhile costs the card nothing.
TEST_F(CopyCheckTest, AMoveKeepsTheSourceOfACopyRewrittenBeforeTheRemoval) {
  WriteFile(In("a.jpg"), Pattern(9000, 'a'));
  disk_.ActAsTwoVolumes();
  test::ScriptedProgress progress([&](const TransferProgress& s) {
    if (s.finishing && s.current == In("a.jpg") && Exists(Out("a.jpg")))
      WriteFile(Out("a.jpg"), Pattern(9000, 'x'));
    return true;
  });
  Transfer(Lines{"a.jpg"}, Moving(), &progress);
  EXPECT_TRUE(Item(0).sourceKept);
  EXPECT_FALSE(Item(0).verified);
  EXPECT_EQ(Item(0).fault, TransferFault::kCopyChanged);
  EXPECT_EQ(Item(0).error,
            "the source stays: its copy in the archive changed after it was checked");
  EXPECT_EQ(ReadFile(In("a.jpg")), Pattern(9000, 'a'));
}

// Two imports into one archive: one waits for the other and says so, and
// a picture the other published a moment earlier is there already rather
// than a "(2)" copy.
TEST_F(CopyCheckTest, ImportsIntoOneArchiveTakeTurnsAndShareWhatArrived) {
  WriteFile(In("a.jpg"), Pattern(9000, 'a'));
  std::filesystem::create_directories(dir_ / "archive");
  test::HeldLock other(dir_ / "archive");
  // The other import publishes the same picture while this one checks it.
  disk_.afterCopy = [&](int, int) { WriteFile(Out("a.jpg"), Pattern(9000, 'a')); };
  TransferOptions options;
  options.lockFolder = dir_ / "archive";
  Transfer(Lines{"a.jpg"}, options, other.Progress());
  EXPECT_TRUE(AllArrived()) << Item(0).error;
  EXPECT_EQ(other.waited, "Waiting for another import into " + dir_ / "archive" + " to finish");
  EXPECT_TRUE(Item(0).alreadyThere);
  EXPECT_EQ(Item(0).target, Out("a.jpg"));
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{"a.jpg"});
}

// A file-size limit (ulimit -f) fails the one file that reaches it; the
// process lives on to tell the outcome.
TEST_F(CopyCheckTest, AFileSizeLimitFailsTheLargeFileAndTheRestArrives) {
  WriteFile(In("big.raw"), Pattern(200'000, 'b'));
  WriteFile(In("small.jpg"), Pattern(1000, 's'));
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{100'000, 100'000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const TransferResult result =
        TransferFiles({{In("big.raw"), Out("big.raw")}, {In("small.jpg"), Out("small.jpg")}},
                      TransferOptions{}, nullptr);
    _exit(result.items[0].code == EFBIG && result.items[1].Arrived() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{"small.jpg"});
}

}  // namespace
}  // namespace ff

// What a cancel, a killed process, a write-protected card and a card
// without unnamed files leave behind: complete files under real names only,
// and no source removed before its copy is safe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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

struct Picture {
  std::string name;
  size_t size;
};

class ReliabilityTest : public test::TransferTest {
 protected:
  // Writes the pictures to the card and answers their jobs, into
  // archive/2008.
  std::vector<TransferJob> Prepare(std::vector<Picture> pictures) {
    pictures_ = std::move(pictures);
    std::vector<TransferJob> jobs;
    for (size_t i = 0; i < pictures_.size(); ++i) {
      contents_.push_back(Pattern(pictures_[i].size, static_cast<char>('a' + i)));
      WriteFile(In(pictures_[i].name), contents_[i]);
      jobs.push_back({In(pictures_[i].name), Out("2008/" + pictures_[i].name)});
    }
    return jobs;
  }

  // Every file under a real name in the archive is a complete copy, and
  // every picture is complete at its source or its target (or both).
  void ExpectNothingLost() {
    for (const std::string& file : test::FilesBelow(dir_ / "archive")) {
      const std::string name = std::filesystem::path(file).filename().string();
      if (name.rfind(".fotoferry-", 0) == 0) continue;  // unfinished, hidden
      bool known = false;
      for (size_t i = 0; i < pictures_.size(); ++i) {
        if (pictures_[i].name != name) continue;
        known = true;
        EXPECT_EQ(ReadFile(Out(file)), contents_[i]) << file << " is incomplete";
      }
      EXPECT_TRUE(known) << file;
    }
    for (size_t i = 0; i < pictures_.size(); ++i) {
      const bool atSource = Exists(In(pictures_[i].name));
      const bool atTarget = Exists(Out("2008/" + pictures_[i].name));
      EXPECT_TRUE(atSource || atTarget) << pictures_[i].name << " was lost";
      if (atSource) {
        EXPECT_EQ(ReadFile(In(pictures_[i].name)), contents_[i]);
      }
    }
  }

  std::vector<Picture> pictures_;
  std::vector<std::string> contents_;
};

class CancelTest : public ReliabilityTest, public testing::WithParamInterface<Carry> {};

TEST_P(CancelTest, ACancelInsideALargeFileLeavesNoPartialFile) {
  constexpr size_t kSmall = 10'000;
  if (GetParam() == Carry::kMoveAcross) disk_.ActAsTwoVolumes();
  const std::vector<TransferJob> jobs =
      Prepare({{"a.jpg", kSmall}, {"b.jpg", kSmall}, {"big.raw", 12u << 20}, {"c.jpg", kSmall}});
  // Cancels once the large file is half copied.
  test::ScriptedProgress progress([&](const TransferProgress& status) {
    EXPECT_EQ(status.filesTotal, 4u);
    EXPECT_EQ(status.bytesTotal, 3 * kSmall + (12u << 20));
    return status.bytesDone < 2 * kSmall + (6u << 20);
  });
  TransferOptions options;
  options.move = GetParam() != Carry::kCopy;
  Transfer(jobs, options, &progress);

  EXPECT_TRUE(result_.cancelled);
  EXPECT_EQ(result_.stop, TransferStop::kCancelled);
  EXPECT_TRUE(Item(0).Arrived());
  EXPECT_TRUE(Item(1).Arrived());
  for (const std::size_t i : {2, 3}) {
    EXPECT_EQ(Item(i).fault, TransferFault::kCancelled) << i;
    EXPECT_EQ(Item(i).code, ECANCELED) << i;
    EXPECT_TRUE(Item(i).cancelled) << i;
    EXPECT_EQ(Item(i).error, "cancelled; left as it was") << i;
  }
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), (Lines{"2008/a.jpg", "2008/b.jpg"}));
  // A cancelled move still completes the files already copied.
  EXPECT_EQ(Exists(In("a.jpg")), GetParam() == Carry::kCopy);
  EXPECT_TRUE(Exists(In("big.raw")));
  ExpectNothingLost();
}

INSTANTIATE_TEST_SUITE_P(Carries, CancelTest, testing::Values(Carry::kCopy, Carry::kMoveAcross),
                         test::CarryName);

struct KillPoint {
  const char* name;
  // Answers true at the progress report at which the process is killed.
  bool (*now)(const TransferProgress& status);
};

class KilledMoveTest : public ReliabilityTest, public testing::WithParamInterface<KillPoint> {};

constexpr size_t kSmallPicture = 64 << 10;

TEST_P(KilledMoveTest, EveryFileIsCompleteAtItsSourceOrTarget) {
  const std::vector<TransferJob> jobs = Prepare({{"a.jpg", kSmallPicture},
                                                 {"b.jpg", kSmallPicture},
                                                 {"big.raw", 10u << 20},
                                                 {"c.jpg", kSmallPicture},
                                                 {"d.jpg", kSmallPicture}});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    disk_.ActAsTwoVolumes();
    test::ScriptedProgress progress([](const TransferProgress& status) {
      if (GetParam().now(status)) raise(SIGKILL);
      return true;
    });
    TransferOptions options = Moving();
    options.disk = &disk_;
    TransferFiles(jobs, options, &progress);
    _exit(3);  // the kill point was never reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ExpectNothingLost();
  // Unfinished copies were unnamed files: they died with the process.
  EXPECT_FALSE(test::HasTemporaryFiles(dir_ / "archive"));
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledMoveTest,
    testing::Values(
        KillPoint{"AfterTwoFiles", [](const TransferProgress& s) { return s.filesDone == 2; }},
        KillPoint{"InsideTheLargeFile",
                  [](const TransferProgress& s) {
                    return s.current.ends_with("big.raw") && s.bytesDone > 2 * kSmallPicture;
                  }},
        KillPoint{
            "AllCopiedNoneRemoved",
            [](const TransferProgress& s) { return s.filesDone == s.filesTotal && !s.finishing; }},
        KillPoint{
            "WhileRemovingSources",
            [](const TransferProgress& s) { return s.finishing && s.current.ends_with("c.jpg"); }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ReliabilityTest, AMoveKeepsASourceItCannotRemoveAndTellsTheCopy) {
  const std::vector<TransferJob> jobs = Prepare({{"a.jpg", 1000}, {"b.jpg", 1000}});
  disk_.ActAsTwoVolumes();
  // A write-protected card: the copies arrive, the sources cannot go.
  chmod(dir_.path().c_str(), 0777);
  std::filesystem::create_directories(dir_ / "archive");
  chmod((dir_ / "archive").c_str(), 0777);
  chmod((dir_ / "card").c_str(), 0555);
  {
    test::AsNobody nobody;
    Transfer(jobs, Moving());
  }
  for (const FileOutcome& item : result_.items) {
    EXPECT_EQ(item.code, EACCES);
    EXPECT_EQ(item.side, FileOpSide::kSourceRemoval);
    EXPECT_TRUE(item.sourceKept);
    EXPECT_TRUE(item.Arrived());
    EXPECT_EQ(item.target, item.planned);
    EXPECT_EQ(item.error, "arrived as " + item.target +
                              ", but the source could not be removed: " + ErrnoText(EACCES));
    EXPECT_TRUE(Exists(item.source));
  }
  ExpectNothingLost();
}

TEST_F(ReliabilityTest, WhatADeadImportLeftIsRemovedWhatALiveOneWritesStays) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = ".fotoferry-" + std::to_string(child) + "-7.part";
  const std::string live = ".fotoferry-" + std::to_string(getppid()) + "-7.part";
  for (const std::string& name : {dead, live, std::string(".fotoferry-notes.txt")})
    WriteFile(Out(name), "partial");
  WriteFile(In("a.jpg"), "alpha");
  Transfer(Lines{"a.jpg"});
  EXPECT_TRUE(AllArrived()) << Item(0).error;
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), (Lines{live, ".fotoferry-notes.txt", "a.jpg"}));
  EXPECT_EQ(disk_.Calls("UnlinkAt"), 1);
}

class ExfatCardTest : public test::TransferTest {
 protected:
  TransferOptions Real(bool move = false) {
    TransferOptions options;
    options.move = move;
    options.disk = &ownDisk_;
    return options;
  }
};

TEST_F(ExfatCardTest, EveryFileArrivesVerifiedOnAVolumeWithoutUnnamedFilesOrPermissions) {
  test::LoopVolume card(dir_ / "card", test::LoopVolume::Kind::kExfat);
  FF_REQUIRE_VOLUME(card);
  WriteFile(dir_ / "pictures/a.jpg", Pattern(200'000, 'a'));
  WriteFile(dir_ / "pictures/b.cr2", Pattern(3u << 20, 'b'));
  test::SetTime(dir_ / "pictures/b.cr2", test::UtcInstant(2008, 5, 7, 14, 5, 9, 123'456'789));

  // Onto the card and back again, as an archive on an exFAT disk.
  for (const auto& [from, to] : {std::pair{dir_ / "pictures", dir_ / "card/DCIM"},
                                 std::pair{dir_ / "card/DCIM", dir_ / "archive"}}) {
    Transfer({{from + "/a.jpg", to + "/a.jpg"}, {from + "/b.cr2", to + "/b.cr2"}}, Real(true));
    ASSERT_TRUE(AllArrived()) << Item(0).error << Item(1).error;
    EXPECT_EQ(test::FilesBelow(to), (Lines{"a.jpg", "b.cr2"}));
    EXPECT_EQ(test::FilesBelow(from), Lines{});
  }
  EXPECT_EQ(ReadFile(Out("b.cr2")), Pattern(3u << 20, 'b'));
  struct stat st {};
  ASSERT_EQ(stat(Out("b.cr2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, test::UtcInstant(2008, 5, 7, 14, 5, 9).seconds);
}

// On a volume without unnamed files a killed import leaves a hidden
// temporary file; the next import into any folder of that archive removes
// it, not only one into the same folder.
TEST_F(ExfatCardTest, WhatAKilledImportLeftIsRemovedByTheNextIntoAnyFolder) {
  test::LoopVolume archive(dir_ / "archive", test::LoopVolume::Kind::kExfat);
  FF_REQUIRE_VOLUME(archive);
  WriteFile(In("big.raw"), Pattern(8u << 20, 'b'));
  WriteFile(In("a.jpg"), Pattern(1000, 'a'));
  TransferOptions options = Real();
  options.lockFolder = dir_ / "archive";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    test::ScriptedProgress killer([](const TransferProgress& s) {
      if (s.bytesDone > (1u << 20)) raise(SIGKILL);
      return true;
    });
    TransferFiles({{In("big.raw"), Out("2008/big.raw")}}, options, &killer);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_TRUE(test::HasTemporaryFiles(dir_ / "archive/2008"));

  Transfer(std::vector<TransferJob>{{In("a.jpg"), Out("2009/a.jpg")}}, options);
  ASSERT_TRUE(AllArrived()) << Item(0).error;
  EXPECT_FALSE(test::HasTemporaryFiles(dir_ / "archive"));
  EXPECT_EQ(ReadFile(Out("2009/a.jpg")), Pattern(1000, 'a'));
}

// FAT and exFAT refuse some characters in names: they are replaced as ":"
// is, and a name refused all the same is named in the message.
TEST_F(ExfatCardTest, RefusedCharactersAreReplacedAndARefusedNameIsNamed) {
  test::LoopVolume archive(dir_ / "archive", test::LoopVolume::Kind::kExfat);
  FF_REQUIRE_VOLUME(archive);
  WriteFile(In("a.jpg"), "alpha");
  WriteFile(In("b.jpg"), "beta");
  Transfer({{In("a.jpg"), Out("x|y/a?b*.jpg")},
            {In("b.jpg"), Out("bad\x01"
                              "folder/b.jpg")}},
           Real());
  EXPECT_EQ(Item(0).target, Out("x.y/a.b..jpg"));
  EXPECT_EQ(ReadFile(Out("x.y/a.b..jpg")), "alpha");
  EXPECT_EQ(Item(1).fault, TransferFault::kNameRefused);
  EXPECT_EQ(Item(1).reason,
            "the target file system refuses the name 'bad\x01"
            "folder'");
}

}  // namespace
}  // namespace ff

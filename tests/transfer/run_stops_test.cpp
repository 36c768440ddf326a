// A run that cannot go on stops at once and says why in one line: an
// archive too small for what the run needs copies nothing, one that fills
// up starts no later file, and a card pulled from its reader starts nothing
// more. What arrived before is still checked, made durable and kept, and no
// source goes that its copy does not stand for.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "platform/mounts.h"
#include "transfer_fixture.h"

namespace ff {
namespace {

using test::Exists;
using test::Lines;
using test::Pattern;
using test::ReadFile;
using test::WriteFile;

class RunStopsTest : public test::TransferTest {
 protected:
  // Pictures a.jpg, b.jpg, ... of size bytes each on the card.
  Lines Card(int count, std::size_t size) {
    Lines names;
    for (int i = 0; i < count; ++i) {
      names.push_back(std::string(1, static_cast<char>('a' + i)) + ".jpg");
      WriteFile(In(names.back()), Pattern(size, static_cast<char>('a' + i)));
    }
    return names;
  }
  // The mount point that holds path.
  static std::string MountOf(const std::string& path) { return VolumeMountPoint(path); }
  // Every item from first on was not started for stop's fault.
  void ExpectNotStarted(std::size_t first, TransferFault fault, int code, const char* text) {
    for (std::size_t i = first; i < result_.items.size(); ++i) {
      EXPECT_EQ(Item(i).fault, fault) << i;
      EXPECT_EQ(Item(i).code, code) << i;
      EXPECT_EQ(Item(i).error, text) << i;
      EXPECT_TRUE(Exists(Item(i).source)) << i;
      EXPECT_FALSE(Exists(Item(i).planned)) << i;
    }
  }
};

// Before the first copy: what the run writes on the archive (a copy's
// every file, but no file that stands at its target with its size
// already, and nothing a rename moves) against what is free there.
TEST_F(RunStopsTest, AnArchiveTooSmallForTheRunCopiesNothing) {
  const Lines names = Card(3, 600'000);
  std::filesystem::create_directories(dir_ / "archive");
  disk_.FreeSpace(dir_ / "archive", 1'500'000);
  Transfer(names);
  EXPECT_EQ(result_.stop, TransferStop::kNoSpace);
  EXPECT_FALSE(result_.cancelled);
  EXPECT_EQ(result_.stopText, "needs 1.8 MB, 1.5 MB free on " + MountOf(dir_ / "archive"));
  ExpectNotStarted(0, TransferFault::kNoSpace, ENOSPC, "not started: the archive is full");
  EXPECT_EQ(disk_.Calls("Write"), 0);
  EXPECT_EQ(disk_.Calls("MakeFolders"), 0);

  // The same picture at its target already is not counted; a move within
  // the volume writes nothing.
  WriteFile(Out("a.jpg"), ReadFile(In("a.jpg")));
  Transfer(names);
  EXPECT_EQ(result_.stop, TransferStop::kNone) << result_.stopText;
  EXPECT_TRUE(AllArrived());
  disk_.FreeSpace(dir_ / "archive", 0);
  Transfer(Card(2, 10'000), Moving());
  EXPECT_EQ(result_.stop, TransferStop::kNone) << result_.stopText;
}

// The archive fills up in the middle of the run (another program wrote, or
// the file system's own needs were more than counted): the file that met it
// fails, no later one is started, and what arrived before is kept.
TEST_F(RunStopsTest, AnArchiveThatFillsUpStopsTheRunAndKeepsWhatArrived) {
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    std::filesystem::remove_all(dir_ / "archive");
    test::FaultyDisk disk;
    disk.ActAsTwoVolumes();
    const Lines names = Card(5, 10'000);
    disk.FailCall("Write", ENOSPC, 3);
    TransferOptions options = Moving();
    options.move = move;
    options.disk = &disk;
    Transfer(names, options);
    EXPECT_EQ(result_.stop, TransferStop::kNoSpace);
    EXPECT_EQ(result_.stopText, "No space left on device in " + MountOf(dir_ / "archive"));
    for (const std::size_t i : {0, 1}) {
      EXPECT_TRUE(Item(i).Arrived()) << i;
      EXPECT_TRUE(disk.Durable(Out(names[i])).has_value()) << i;
      EXPECT_EQ(Exists(In(names[i])), !move) << i;
    }
    EXPECT_EQ(Item(2).code, ENOSPC);
    EXPECT_EQ(Item(2).error, "cannot write to the target folder " + dir_ / "archive" +
                                 ": No space left on device");
    ExpectNotStarted(2 + 1, TransferFault::kNoSpace, ENOSPC, "not started: the archive is full");
    EXPECT_EQ(disk.Calls("Write"), 3);
  }
}

// The same on a real small file system: counted before the first copy, and
// met in the middle when another program fills it.
TEST_F(RunStopsTest, ARealSmallArchiveStopsTheRunEitherWay) {
  test::Tmpfs archive(dir_ / "archive", "1m");
  FF_REQUIRE_TMPFS(archive);
  Transfer(Card(3, 600'000), TransferOptions{});
  EXPECT_EQ(result_.stopText, "needs 1.8 MB, 1.0 MB free on " + dir_ / "archive");
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{});

  const Lines names = Card(3, 200'000);
  test::ScriptedProgress filler([&](const TransferProgress& p) {
    if (p.filesDone == 1 && !Exists(dir_ / "archive/filler")) {
      const std::string block(4096, 'f');
      FILE* file = fopen((dir_ / "archive/filler").c_str(), "w");
      while (fwrite(block.data(), 1, block.size(), file) == block.size() && fflush(file) == 0) {
      }
      fclose(file);
    }
    return true;
  });
  TransferOptions real;
  real.disk = &ownDisk_;
  Transfer(names, real, &filler);
  EXPECT_EQ(result_.stop, TransferStop::kNoSpace);
  EXPECT_EQ(result_.stopText, "No space left on device in " + dir_ / "archive");
  EXPECT_TRUE(Item(0).Arrived());
  EXPECT_EQ(ReadFile(Out(names[0])), ReadFile(In(names[0])));
  EXPECT_EQ(Item(1).code, ENOSPC);
  EXPECT_EQ(Item(2).fault, TransferFault::kNoSpace);
  EXPECT_FALSE(test::HasTemporaryFiles(dir_ / "archive"));
}

// The card is pulled after the third file: nothing later is started, the
// copies made before still stand checked and durable, and a move removes
// no source it could not read a second time.
TEST_F(RunStopsTest, APulledCardStopsTheRun) {
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    std::filesystem::remove_all(dir_ / "archive");
    std::filesystem::remove_all(dir_ / "card");
    test::FaultyDisk disk;
    disk.ActAsTwoVolumes();
    const Lines names = Card(6, 10'000);
    test::ScriptedProgress pull([&](const TransferProgress& p) {
      if (p.filesDone == 3) disk.PullCard(dir_ / "card");
      return true;
    });
    TransferOptions options;
    options.move = move;
    options.disk = &disk;
    Transfer(names, options, &pull);
    EXPECT_EQ(result_.stop, TransferStop::kSourceGone);
    const std::string mount = MountOf(dir_ / "card");
    EXPECT_EQ(result_.stopText,
              "the card " + (mount == "/" ? dir_ / "card" : mount) + " was removed");
    for (const std::size_t i : {0, 1, 2}) {
      EXPECT_TRUE(Item(i).Arrived()) << i << ": " << Item(i).error;
      EXPECT_TRUE(disk.Durable(Out(names[i])).has_value()) << i;
      EXPECT_FALSE(Item(i).sourceRemoved) << i;
    }
    EXPECT_EQ(Item(3).side, FileOpSide::kSource);
    for (std::size_t i = 4; i < names.size(); ++i) {
      EXPECT_EQ(Item(i).fault, TransferFault::kSourceGone) << i;
      EXPECT_EQ(Item(i).error, "not started: the card was removed") << i;
    }
    EXPECT_EQ(test::FilesBelow(dir_ / "archive"), (Lines{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(disk.OpenDescriptors(), 0u);
  }
}

// A real card, an ext4 volume on a loop device, unmounted lazily after the
// third file, as the kernel sees a card pulled from its reader: the files
// read ahead before still arrive, the first one opened after tells.
TEST_F(RunStopsTest, ARealCardPulledInTheMiddleStopsTheRun) {
  test::LoopVolume card(dir_ / "card", test::LoopVolume::Kind::kExt4);
  FF_REQUIRE_VOLUME(card);
  const Lines names = Card(40, 100'000);
  test::ScriptedProgress pull([&](const TransferProgress& p) {
    if (p.filesDone == 3) card.Pull();
    return true;
  });
  TransferOptions options = Moving();
  options.disk = &ownDisk_;
  Transfer(names, options, &pull);
  EXPECT_EQ(result_.stop, TransferStop::kSourceGone);
  EXPECT_EQ(result_.stopText, "the card " + dir_ / "card" + " was removed");
  std::size_t arrived = 0;
  while (arrived < names.size() && Item(arrived).Arrived()) {
    EXPECT_EQ(ReadFile(Out(names[arrived])), Pattern(100'000, static_cast<char>('a' + arrived)));
    ++arrived;
  }
  EXPECT_GE(arrived, 3u);
  ASSERT_LT(arrived, names.size());
  EXPECT_EQ(Item(arrived).side, FileOpSide::kSource);
  for (std::size_t i = arrived + 1; i < names.size(); ++i)
    EXPECT_EQ(Item(i).fault, TransferFault::kSourceGone) << i;
}

}  // namespace
}  // namespace ff

// The files of one shot arrive together or not at all: when one of them
// does not arrive, for whatever reason, the copies this run made of the
// others are taken back and a move keeps their sources; files that were
// there already, and files of other shots, stay as they are.
#include <gtest/gtest.h>

#include "transfer_fixture.h"

namespace ff {
namespace {

using test::Exists;
using test::Lines;
using test::Pattern;
using test::WriteFile;

class ShotsTest : public test::TransferTest {
 protected:
  // Shot 1 is IMG_1.CR2, IMG_1.THM (there already) and, last of all,
  // IMG_1.JPG; IMG_2.JPG stands alone; shot 2 is IMG_3.CR2 and IMG_3.JPG.
  std::vector<TransferJob> Card() {
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"IMG_1.CR2", 1}, {"IMG_2.JPG", 0}, {"IMG_1.THM", 1},
        {"IMG_3.CR2", 2}, {"IMG_3.JPG", 2}, {"IMG_1.JPG", 1}};
    std::vector<TransferJob> jobs;
    char seed = 'a';
    for (const auto& [name, shot] : files) {
      WriteFile(In(name), Pattern(20'000, seed++));
      jobs.push_back({In(name), Out(name), shot});
    }
    WriteFile(Out("IMG_1.THM"), test::ReadFile(In("IMG_1.THM")));
    return jobs;
  }
};

TEST_F(ShotsTest, AShotWhoseFileDoesNotArriveLeavesNothingOfItInTheArchive) {
  struct Case {
    const char* name;
    bool move;
    std::function<void(test::FaultyDisk&)> fault;  // fails IMG_1.JPG, the sixth job
    TransferFault fault6;
    bool cancelled;
  };
  const Case cases[] = {
      {"a bad read", false, [](test::FaultyDisk& d) { d.FailCall("Read", EIO, 5); },
       TransferFault::kSystem, false},
      {"a full archive, moving", true, [](test::FaultyDisk& d) { d.FailCall("Write", ENOSPC, 5); },
       TransferFault::kSystem, false},
      {"a cancel", false, nullptr, TransferFault::kCancelled, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "archive");
    test::FaultyDisk disk;
    disk.ActAsTwoVolumes();
    const std::vector<TransferJob> jobs = Card();
    if (c.fault) c.fault(disk);
    TransferOptions options;
    options.move = c.move;
    options.disk = &disk;
    test::ScriptedProgress cancelAtTheLast([&](const TransferProgress& p) {
      return c.fault || p.current != jobs[5].source || p.finishing;
    });
    Transfer(jobs, options, &cancelAtTheLast);

    EXPECT_EQ(Item(5).fault, c.fault6);
    for (const std::size_t member : {0, 2}) {
      SCOPED_TRACE(jobs[member].source);
      EXPECT_EQ(Item(member).fault, TransferFault::kShotSplit);
      EXPECT_EQ(Item(member).error, "not kept: IMG_1.JPG of the same shot could not be copied");
      EXPECT_EQ(Item(member).cancelled, c.cancelled);
      EXPECT_FALSE(Item(member).Arrived());
      EXPECT_TRUE(Exists(jobs[member].source)) << "a source of the shot went";
    }
    // Nothing of the shot is left that this run made; what was there stays.
    EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
              (Lines{"IMG_1.THM", "IMG_2.JPG", "IMG_3.CR2", "IMG_3.JPG"}));
    for (const std::size_t other : {1, 3, 4}) {
      EXPECT_TRUE(Item(other).Arrived()) << jobs[other].source;
      EXPECT_EQ(Exists(jobs[other].source), !c.move);
    }
  }
}

// A rename within one volume moves the whole file at once: a shot moved so
// is not taken back, nothing of it stands twice.
TEST_F(ShotsTest, FilesRenamedWithinTheirVolumeStay) {
  const std::vector<TransferJob> jobs = Card();
  ASSERT_EQ(unlink(In("IMG_1.JPG").c_str()), 0);
  Transfer(jobs, Moving());
  EXPECT_EQ(Item(5).code, ENOENT);
  EXPECT_TRUE(Item(0).Arrived()) << Item(0).error;
  EXPECT_TRUE(Item(0).sourceRemoved);
  EXPECT_TRUE(Exists(Item(0).target));
}

}  // namespace
}  // namespace ff

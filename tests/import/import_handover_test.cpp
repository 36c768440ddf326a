// What the import hands the transfer and what it takes back from it, through
// the real transfer on a scripted disk: the second read it asks for, and
// the history it notes only from files that arrived.
#include <gtest/gtest.h>

#include "import/import_run_fixture.h"

namespace ff {
namespace {

using test::ImportRunTest;
using test::UtcInstant;

// A history that knows nothing and keeps what it is told.
class NotedHistory : public PastImports {
 public:
  bool ImportedBefore(const ImportEntry&) override { return false; }
  std::string Record(const std::vector<Arrived>& arrived) override {
    noted.insert(noted.end(), arrived.begin(), arrived.end());
    return {};
  }
  std::vector<Arrived> noted;
};

class ImportHandoverTest : public ImportRunTest {
 protected:
  ImportHandoverTest() { options_.history = &history_; }
  NotedHistory history_;
};

TEST_F(ImportHandoverTest, ACopyThatIsNotDurableIsNeitherCountedNorNoted) {
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  Card("b.jpg", UtcInstant(2008, 5, 7, 11));
  disk_.FailCall("SyncFileSystem", EIO, 0);
  const ImportRunReport report = Run();
  EXPECT_EQ(report.summary.failed, 2u);
  EXPECT_EQ(report.summary.copied, 0u);
  EXPECT_TRUE(history_.noted.empty());
}

// The card is read a second time where the run asks for it, and the
// history notes which copies were checked so.
TEST_F(ImportHandoverTest, TheCardIsReadTwiceExactlyWhereTheRunAsksForIt) {
  struct Case {
    const char* name;
    bool format, verifyTwice, move;
    std::uint64_t reads;  // how often the card's file is read whole
  };
  const Case cases[] = {
      {"a copy", false, false, false, 1},
      {"a copy read twice", false, true, false, 2},
      {"a copy before a format", true, false, false, 2},
      {"a move", false, false, true, 2},
  };
  disk_.ActAsTwoVolumes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "new");
    const std::string source = Card("IMG_0001.jpg", UtcInstant(2008, 5, 7, 10));
    test::WriteFile(source, std::string(300'000, 'x'));
    const std::uint64_t before = disk_.BytesRead(source);
    history_.noted.clear();
    options_.settings.format = c.format;
    options_.settings.verifyTwice = c.verifyTwice;
    options_.settings.move = c.move;
    const ImportRunReport report = Run();
    ASSERT_EQ(report.summary.copied, 1u);
    if (!c.move) {
      EXPECT_EQ(disk_.BytesRead(source) - before, c.reads * 300'000);
    }
    ASSERT_EQ(history_.noted.size(), 1u);
    EXPECT_EQ(history_.noted[0].checkedTwice, c.reads == 2);
  }
}

// A bit that flipped as the card was first read went into the copy and its
// hash alike: only the second read tells, and then nothing is kept.
TEST_F(ImportHandoverTest, ABadFirstReadOfTheCardIsCaughtWhenTheCardIsReadTwice) {
  const std::string source = Card("IMG_0001.jpg", UtcInstant(2008, 5, 7, 10));
  test::WriteFile(source, std::string(300'000, 'x'));
  struct stat st {};
  ASSERT_EQ(stat(source.c_str(), &st), 0);
  disk_.FlipBitOnRead(st.st_ino, 123'456);
  options_.settings.verifyTwice = true;
  const ImportRunReport report = Run();
  EXPECT_EQ(report.summary.failed, 1u);
  EXPECT_FALSE(test::Exists(dir_ / "new/archive/IMG_0001.jpg"));
  EXPECT_TRUE(history_.noted.empty());
}

// A raw and its JPEG are one shot: the import hands them over as one, and
// the raw is not kept without its JPEG. A file of another name goes on.
TEST_F(ImportHandoverTest, AShotArrivesWholeOrNotAtAll) {
  options_.settings.searchPattern = "*.jpg;*.cr2";
  Card("IMG_0001.cr2", UtcInstant(2008, 5, 7, 10));
  Card("IMG_0001.jpg", UtcInstant(2008, 5, 7, 10));
  Card("IMG_0002.jpg", UtcInstant(2008, 5, 7, 11));
  disk_.failNames = {"IMG_0001.jpg"};
  const ImportRunReport report = Run();
  EXPECT_EQ(test::FilesBelow(dir_ / "new/archive"), std::vector<std::string>{"IMG_0002.jpg"});
  EXPECT_EQ(report.summary.failed, 2u);
  ASSERT_EQ(history_.noted.size(), 1u);
  EXPECT_EQ(FileNamePart(history_.noted[0].target), "IMG_0002.jpg");
}

}  // namespace
}  // namespace ff

// A card that comes back: fotoferry-cli imports only its new pictures, knows
// the others without reading them, lists and forgets cards, and continues a
// folder's counter when asked.
#include <filesystem>

#include "cli_fixture.h"
#include "history/import_history.h"
#include "platform/datetime.h"

namespace ff {
namespace {

using test::UtcInstant;

class CliHistoryTest : public test::CliFixture {
 protected:
  void Card(const std::string& name, const std::string& content, Instant created) {
    test::WriteFile(dir_ / ("card/DCIM/" + name), content);
    test::SetTime(dir_ / ("card/DCIM/" + name), created);
  }
  int Import(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"import", "--folder",      "", "--file", "{File.Filename}",
                                     "--to",   dir_ / "archive"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir_ / "card");
    return Run(args);
  }
  std::vector<std::string> Archive() { return test::FilesBelow(dir_ / "archive"); }
};

TEST_F(CliHistoryTest, ACardThatComesBackGivesOnlyItsNewPicturesAndCulledOnesStayAway) {
  const Instant shot = UtcInstant(2026, 7, 1, 12);
  Card("IMG_0001.JPG", "one", shot);
  Card("IMG_0002.JPG", "two", shot);
  Card("IMG_0003.JPG", "six", shot);
  Card("IMG_0005.JPG", "fiv", shot);
  ASSERT_EQ(Import(), 0) << err_.str();
  // The user culls a picture; a picture's bytes change but not its size or
  // time: the history knows them without reading a byte. The card's clock
  // moves an hour (another time zone) for one file: its content, read, is
  // what was imported. The camera's numbering starts again: another picture
  // of the same name and size, taken an hour later, is new.
  std::filesystem::remove(dir_ / "archive/IMG_0002.JPG");
  Card("IMG_0001.JPG", "ONE", shot);
  test::SetTime(dir_ / "card/DCIM/IMG_0003.JPG", {shot.seconds + 3600, 0});
  Card("IMG_0004.JPG", "four", shot);
  Card("IMG_0005.JPG", "5th", {shot.seconds + 3600, 0});

  ASSERT_EQ(Import(), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "Copied 2 of 2 files (7 B), 0 already there, 3 imported before, 0 failed, 1 renamed "
            "to a free name, 2 verified\n");
  EXPECT_EQ(Archive(), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0003.JPG", "IMG_0004.JPG",
                                                 "IMG_0005 (2).JPG", "IMG_0005.JPG"}));
  EXPECT_EQ(test::ReadFile(dir_ / "archive/IMG_0001.JPG"), "one");
  EXPECT_EQ(test::ReadFile(dir_ / "archive/IMG_0005 (2).JPG"), "5th");

  // Nothing new: nothing is read, and that is no failure.
  ASSERT_EQ(Import(), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "Copied 0 of 0 files (0 B), 0 already there, 5 imported before, 0 failed, 0 renamed "
            "to a free name, 0 verified\n");

  // --again imports them as a first import would.
  ASSERT_EQ(Import({"--again"}), 0) << err_.str();
  EXPECT_EQ(Archive(), (std::vector<std::string>{"IMG_0001 (2).JPG", "IMG_0001.JPG", "IMG_0002.JPG",
                                                 "IMG_0003.JPG", "IMG_0004.JPG", "IMG_0005 (2).JPG",
                                                 "IMG_0005.JPG"}));
}

TEST_F(CliHistoryTest, TheHistoryListsAndForgetsACard) {
  Card("IMG_0001.JPG", "one", UtcInstant(2026, 7, 1, 12));
  ASSERT_EQ(Import(), 0) << err_.str();
  // A file whose source was read a second time is listed so.
  Card("IMG_0002.JPG", "two", UtcInstant(2026, 7, 1, 12));
  ASSERT_EQ(Import({"--verify-twice"}), 0) << err_.str();
  const std::string card = "folder:" + dir_ / "card";
  ASSERT_EQ(Run({"history"}), 0) << err_.str();
  EXPECT_EQ(out_.str().rfind(card + "\t2 files\tlast imported ", 0), 0u) << out_.str();
  // The history keeps the hash the verified copy computed.
  Status problem;
  std::vector<HistoryEntry> entries;
  ASSERT_TRUE(
      ImportHistory::Open(ImportHistory::DefaultPath(), problem)->Entries(card, entries).ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].hash.size(), 32u);
  const auto stamp = [](const HistoryEntry& e) {
    return FormatSeconds(e.importedAt, "%Y-%m-%d %H:%M:%S", true);
  };
  ASSERT_EQ(Run({"history", dir_ / "card"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "DCIM/IMG_0001.JPG\t" + dir_ / "archive/IMG_0001.JPG\t" +
                            stamp(entries[0]) + "\nDCIM/IMG_0002.JPG\t" +
                            dir_ / "archive/IMG_0002.JPG\t" + stamp(entries[1]) +
                            "\tchecked twice\n");
  ASSERT_EQ(Run({"history", "--forget", card}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "Forgot 2 files of " + card + "\n");
  // Forgotten: the next import reads the card again and finds the copies.
  ASSERT_EQ(Import(), 0) << err_.str();
  EXPECT_NE(out_.str().find("0 of 2 files (0 B), 2 already there,"), std::string::npos)
      << out_.str();
}

TEST_F(CliHistoryTest, ADamagedHistoryIsToldOnceAndTheImportGoesOn) {
  Card("IMG_0001.JPG", "one", UtcInstant(2026, 7, 1, 12));
  test::WriteFile(dir_ / "data/fotoferry/history.sqlite",
                  "SQLite format 3" + std::string(4096, 'z'));
  ASSERT_EQ(Import(), 0) << err_.str();
  EXPECT_NE(
      err_.str().find("warning: The import history " + dir_ / "data/fotoferry/history.sqlite" +
                      " was damaged; it is kept as "),
      std::string::npos)
      << err_.str();
  EXPECT_EQ(Archive(), (std::vector<std::string>{"IMG_0001.JPG"}));
}

TEST_F(CliHistoryTest, CountersCanGoOnAfterTheFolderHighestNumber) {
  Card("IMG_0001.JPG", "one", UtcInstant(2026, 7, 1, 12));
  Card("IMG_0001.CR2", "raw", UtcInstant(2026, 7, 1, 12));
  test::WriteFile(dir_ / "archive/day-0100.JPG", "earlier card");
  test::WriteFile(dir_ / "archive/day-0007 (2).CR2", "earlier card");
  test::WriteFile(dir_ / "archive/night-0300.JPG", "another name");
  ASSERT_EQ(Run({"import", "--pattern", "*.jpg;*.cr2", "--folder", "", "--file",
                 "day{Incremental.Counter}", "--continue-counters", "--to", dir_ / "archive",
                 dir_ / "card"}),
            0)
      << err_.str();
  EXPECT_TRUE(test::Exists(dir_ / "archive/day-0101.JPG"));
  EXPECT_TRUE(test::Exists(dir_ / "archive/day-0101.CR2"));
}

}  // namespace
}  // namespace ff

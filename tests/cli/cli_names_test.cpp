// fotoferry-cli on hostile names and overlapping folders: what a card's
// names, the root and the map folders make on disk.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "cli_fixture.h"

#include "cli/cli.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using test::UtcInstant;
using Files = std::vector<std::string>;

class CliNamesTest : public test::CliFixture {
 protected:
  // Files in folder, created a minute apart in the order given.
  void Card(const std::string& folder, const Files& names, const std::string& content = "x") {
    int minute = 0;
    for (const std::string& name : names) {
      test::WriteFile(folder + "/" + name, content + name);
      test::SetTime(folder + "/" + name, UtcInstant(2008, 5, 7, 10, minute++));
    }
  }
};

// A name from the card, the root and the counter's text in either are
// values; a file whose name cannot be made is named and skipped.
TEST_F(CliNamesTest, NamesFromTheCardAreDataOnDisk) {
  struct Case {
    const char* name;
    Files card;
    std::vector<std::string> options;  // besides --to ROOT, with --pattern *
    const char* root;                  // below the test's folder
    Files expected;                    // every file below the root afterwards
    int code;
    const char* message;  // in stderr, or null for an empty one
  };
  const Case cases[] = {
      {"counter text in names and the root stays, no dot without extension",
       {"x{Incremental.Counter}.jpg", "noext", "b.jpg"},
       {"--file", "{File.Filename}{Incremental.Counter}"},
       "a/{Incremental.Counter}",
       {"b-0003.jpg", "noext-0002", "x{Incremental.Counter}-0001.jpg"},
       0,
       nullptr},
      {"a name that leads out is skipped, the rest arrives",
       {"...", "IMG_1.JPG"},
       {"--folder", "{File.Filename}"},
       "archive",
       {"IMG_1/IMG_1.JPG"},
       1,
       "'..' folder level"},
      {"when every name fails, the reason is told",
       {"IMG_1.JPG"},
       {"--folder", "..\\;x"},
       "archive",
       {},
       1,
       "No source files specified\nSkipped '"},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string card = dir_ / ("card" + std::to_string(++round));
    const std::string root = dir_ / (std::to_string(round) + "/" + c.root);
    Card(card, c.card);
    std::vector<std::string> args = {"import", "--pattern", "*", "--to", root};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(card);
    EXPECT_EQ(Run(args), c.code) << c.name << ": " << err_.str();
    EXPECT_EQ(test::FilesBelow(dir_ / std::to_string(round)), [&] {
      Files below;
      for (const std::string& file : c.expected) below.push_back(c.root + std::string("/") + file);
      return below;
    }()) << c.name;
    if (c.message)
      EXPECT_NE(err_.str().find(c.message), std::string::npos) << c.name << ": " << err_.str();
    else
      EXPECT_EQ(err_.str(), "") << c.name;
  }
  // A plan that skipped every file says why, and not that nothing matched.
  EXPECT_EQ(Run({"plan", "--pattern", "*", "--to", dir_ / "archive", "--folder", "..\\;x",
                 dir_ / "card3"}),
            1);
  EXPECT_NE(err_.str().find("'..' folder level"), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("no files match"), std::string::npos) << err_.str();
}

// An older shot under the same names: the new shot's files take one number.
TEST_F(CliNamesTest, AShotStaysTogetherBesideAnOlderOne) {
  Card(dir_ / "archive", {"IMG_0001.JPG"}, "old ");
  Card(dir_ / "card", {"IMG_0001.CR2", "IMG_0001.JPG"});
  ASSERT_EQ(Run({"import", "--to", dir_ / "archive", dir_ / "card"}), 0) << err_.str();
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (Files{"IMG_0001 (2).CR2", "IMG_0001 (2).JPG", "IMG_0001.JPG"}));
  EXPECT_EQ(test::ReadFile(dir_ / "archive/IMG_0001.JPG"), "old IMG_0001.JPG");
  EXPECT_EQ(test::ReadFile(dir_ / "archive/IMG_0001 (2).JPG"), "xIMG_0001.JPG");
}

TEST_F(CliNamesTest, SourceAndTargetOverlap) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // run twice; the card is the source
    Files expected;                 // every file below the card afterwards
    const char* summary;            // of the second run
  };
  const std::string card = dir_ / "card";
  const Case cases[] = {
      {"an archive inside the source is not imported into itself",
       {"import", "--to", card + "/archive", "--file", "{File.Filename}{Incremental.Counter}"},
       {"IMG_1.JPG", "IMG_2.JPG", "archive/IMG_1-0001.JPG", "archive/IMG_2-0002.JPG"},
       "Copied 0 of 2 files (0 B), 2 already there, 0 failed, 0 renamed to a free name, 2 "
       "verified\n"},
      {"a file whose target is itself stays: copy",
       {"import", "--to", card},
       {"IMG_1.JPG", "IMG_2.JPG"},
       "Copied 0 of 2 files (0 B), 2 already there, 0 failed, 0 renamed to a free name, 2 "
       "verified\n"},
      {"a file whose target is itself stays: move",
       {"import", "--move", "--to", card},
       {"IMG_1.JPG", "IMG_2.JPG"},
       "Moved 0 of 2 files (0 B), 2 already there, 0 failed, 0 renamed to a free name, 2 "
       "verified\n"},
      {"a file whose target is itself stays: no identical skip",
       {"import", "--no-skip-identical", "--to", card},
       {"IMG_1.JPG", "IMG_2.JPG"},
       "Copied 0 of 2 files (0 B), 2 already there, 0 failed, 0 renamed to a free name, 2 "
       "verified\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(card);
    Card(card, {"IMG_1.JPG", "IMG_2.JPG"});
    std::vector<std::string> args = c.args;
    // Read again each time, as a card unknown to the history is.
    args.push_back("--again");
    args.push_back(card);
    ASSERT_EQ(Run(args), 0) << c.name << ": " << err_.str();
    ASSERT_EQ(Run(args), 0) << c.name << ": " << err_.str();
    EXPECT_EQ(out_.str(), c.summary) << c.name;
    EXPECT_EQ(test::FilesBelow(card), c.expected) << c.name;
  }
}

// A relative map folder lies below the root, as in the window, wherever
// the command runs.
TEST_F(CliNamesTest, RelativeMapFolderLiesBelowTheRoot) {
  Card(dir_ / "card", {"IMG_1.CR2", "IMG_1.JPG"});
  test::WriteFile(dir_ / "elsewhere/keep");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir((dir_ / "elsewhere").c_str()), 0);
  const int code = Run({"import", "--to", dir_ / "archive", "--map", "*.cr2=raw", "--map",
                        "*.jpg=../jpeg", dir_ / "card"});
  ASSERT_EQ(chdir(saved), 0);
  ASSERT_EQ(code, 0) << err_.str();
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Files{"raw/IMG_1.CR2"});
  EXPECT_EQ(test::FilesBelow(dir_ / "jpeg"), Files{"IMG_1.JPG"});
  EXPECT_EQ(test::FilesBelow(dir_ / "elsewhere"), Files{"keep"});
}

}  // namespace
}  // namespace ff

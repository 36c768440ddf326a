// fotoferry-cli plan tells each file's state before anything is copied, and
// import --only imports exactly the files a script chose, numbered alone.
#include <unistd.h>

#include <filesystem>

#include "cli_fixture.h"
#include "platform/datetime.h"

namespace ff {
namespace {

using test::UtcInstant;

class CliPlanStatesTest : public test::CliFixture {
 protected:
  void Card(const std::string& name, const std::string& content, Instant created) {
    test::WriteFile(dir_ / ("card/" + name), content);
    test::SetTime(dir_ / ("card/" + name), created);
  }
  std::vector<std::string> Args(const std::string& command, const std::string& file,
                                std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {command,  "--pattern", "*",    "--folder",      "",
                                     "--file", file,        "--to", dir_ / "archive"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir_ / "card");
    return args;
  }
  std::string Line(const std::string& source, const std::string& target, const char* state) {
    return dir_ / ("card/" + source) + "\t" + (target.empty() ? "" : dir_ / ("archive/" + target)) +
           "\t" + state + "\n";
  }
  std::vector<std::string> Archive() { return test::FilesBelow(dir_ / "archive"); }
};

TEST_F(CliPlanStatesTest, PlanTellsEveryStateAndNullOutputCarriesIt) {
  const Instant shot = UtcInstant(2026, 7, 1, 12);
  Card("A.JPG", "aaaa", shot);
  Card("B.JPG", "bbbb", {shot.seconds + 1, 0});
  Card("C.JPG", "cccc", {shot.seconds + 2, 0});
  Card("D.JPG", "dddd", {shot.seconds + 3, 0});
  Card("sub/D.JPG", "dddd", {shot.seconds + 4, 0});
  Card("NOEXT", "x", {shot.seconds + 5, 0});
  // D.JPG is imported once; B stands in the archive with the same size, C
  // with another.
  const std::string list = dir_ / "chosen.txt";
  test::WriteFile(list, dir_ / "card/D.JPG\n");
  ASSERT_EQ(Run(Args("import", "{File.Filename}", {"--only", list})), 0) << err_.str();
  test::WriteFile(dir_ / "archive/B.JPG", "BBBB");
  test::WriteFile(dir_ / "archive/C.JPG", "longer");

  ASSERT_EQ(Run(Args("plan", "{File.Filename}")), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            Line("A.JPG", "A.JPG", "new") + Line("B.JPG", "B.JPG", "already there") +
                Line("C.JPG", "C.JPG", "free name") + Line("sub/D.JPG", "D.JPG", "already there") +
                Line("NOEXT", "NOEXT", "new") + Line("D.JPG", "D.JPG", "imported before"));
  // One name for all: every file after the first gets a free one, also the
  // one imported before when it is planned again; a second file of the same
  // name and size goes where the first goes, copied once if it is the same.
  ASSERT_EQ(Run(Args("plan", "x", {"--again", "--pattern", "*.JPG"})), 0) << err_.str();
  EXPECT_EQ(out_.str(), Line("A.JPG", "x.JPG", "new") + Line("B.JPG", "x.JPG", "free name") +
                            Line("C.JPG", "x.JPG", "free name") +
                            Line("D.JPG", "x.JPG", "free name") +
                            Line("sub/D.JPG", "x.JPG", "duplicate"));
  // A target that leads out of its folder cannot be named, and why is told.
  ASSERT_EQ(Run(Args("plan", "x", {"--pattern", "NOEXT", "--folder", "..\\;up"})), 1);
  EXPECT_EQ(out_.str(), Line("NOEXT", "", "cannot be named"));
  EXPECT_NE(err_.str().find("Skipped '" + dir_ / "card/NOEXT'"), std::string::npos) << err_.str();

  ASSERT_EQ(Run(Args("plan", "{File.Filename}", {"--null", "--pattern", "A*"})), 0);
  EXPECT_EQ(out_.str(), dir_ / "card/A.JPG" + '\0' + dir_ / "archive/A.JPG" + '\0' + "new" + '\0');
}

TEST_F(CliPlanStatesTest, OnlyImportsExactlyTheChosenFilesAndTheCountersNumberThem) {
  const Instant shot = UtcInstant(2026, 7, 1, 12);
  for (int i = 1; i <= 4; ++i)
    Card("IMG_000" + std::to_string(i) + ".JPG", std::string(static_cast<size_t>(i), 'x'),
         {shot.seconds + i, 0});
  // The second and the fourth, NUL-separated.
  const std::string list = dir_ / "chosen";
  test::WriteFile(list, dir_ / "card/IMG_0004.JPG" + '\0' + dir_ / "card/IMG_0002.JPG" + '\0');
  ASSERT_EQ(Run(Args("import", "{Incremental.Counter}", {"--only", list, "-0"})), 0) << err_.str();
  EXPECT_EQ(Archive(), (std::vector<std::string>{"-0001.JPG", "-0002.JPG"}));
  EXPECT_EQ(test::ReadFile(dir_ / "archive/-0001.JPG"), "xx");
  EXPECT_EQ(test::ReadFile(dir_ / "archive/-0002.JPG"), "xxxx");
  EXPECT_EQ(out_.str().rfind("Copied 2 of 2 files (6 B), 0 already there, 0 failed,", 0), 0u)
      << out_.str();

  // A file imported before whose copy stands is not copied a second time,
  // whatever its name would be now, also when chosen; a chosen path the
  // import does not find is told, and the run is not a success.
  test::WriteFile(list, dir_ / "card/IMG_0002.JPG\n" + dir_ / "card/IMG_0009.JPG\n");
  EXPECT_EQ(Run(Args("import", "{File.Filename}", {"--only", list})), 1);
  EXPECT_EQ(Archive(), (std::vector<std::string>{"-0001.JPG", "-0002.JPG"}));
  EXPECT_EQ(out_.str().rfind("Copied 0 of 1 file (0 B), 1 already there,", 0), 0u) << out_.str();
  EXPECT_NE(err_.str().find("'" + dir_ / "card/IMG_0009.JPG' is no file of the card"),
            std::string::npos)
      << err_.str();
  // The history keeps one line for it, as before.
  ASSERT_EQ(Run({"history", dir_ / "card"}), 0) << err_.str();
  const std::string listed = out_.str();
  EXPECT_EQ(listed.find("IMG_0002.JPG"), listed.rfind("IMG_0002.JPG")) << listed;
  // Its copy culled from the archive, a file chosen again is copied again.
  ASSERT_EQ(::unlink((dir_ / "archive/-0002.JPG").c_str()), 0);
  test::WriteFile(list, dir_ / "card/IMG_0004.JPG\n");
  EXPECT_EQ(Run(Args("import", "{File.Filename}", {"--only", list})), 0) << err_.str();
  EXPECT_EQ(Archive(), (std::vector<std::string>{"-0001.JPG", "IMG_0004.JPG"}));

  // Misused, it is a usage error.
  EXPECT_EQ(Run({"plan", "--only", list, dir_ / "card"}), 2);
  EXPECT_EQ(Run({"import", "-0", dir_ / "card"}), 2);
  EXPECT_EQ(Run(Args("import", "x", {"--only", dir_ / "missing"})), 1);
  EXPECT_NE(err_.str().find("cannot be read"), std::string::npos) << err_.str();
}

// A camera that writes both its cards, both copied to the card reader's
// folder, or a folder copied twice: one content comes once into the archive.
TEST_F(CliPlanStatesTest, OneContentTwiceInOneRunIsCopiedOnce) {
  const Instant shot = UtcInstant(2026, 7, 1, 12);
  Card("slot1/IMG_0001.JPG", "same", shot);
  Card("slot2/IMG_0001.JPG", "same", {shot.seconds + 1, 0});
  Card("slot1/IMG_0002.JPG", "abcd", {shot.seconds + 2, 0});
  Card("slot2/IMG_0002.JPG", "wxyz", {shot.seconds + 3, 0});  // same name and size, not content
  // The camera's numbering come round again an hour later: another picture.
  Card("later/IMG_0001.JPG", "more", {shot.seconds + 3600, 0});
  ASSERT_EQ(Run(Args("plan", "{File.Filename}{Incremental.Counter}", {"--pattern", "*.JPG"})), 0)
      << err_.str();
  EXPECT_NE(out_.str().find(Line("later/IMG_0001.JPG", "IMG_0001-0003.JPG", "new")),
            std::string::npos)
      << out_.str();
  ASSERT_EQ(::unlink((dir_ / "card/later/IMG_0001.JPG").c_str()), 0);
  ASSERT_EQ(Run(Args("plan", "{File.Filename}{Incremental.Counter}")), 0) << err_.str();
  EXPECT_EQ(out_.str(), Line("slot1/IMG_0001.JPG", "IMG_0001-0001.JPG", "new") +
                            Line("slot1/IMG_0002.JPG", "IMG_0002-0002.JPG", "new") +
                            Line("slot2/IMG_0001.JPG", "IMG_0001-0001.JPG", "duplicate") +
                            Line("slot2/IMG_0002.JPG", "IMG_0002-0002.JPG", "duplicate"));
  ASSERT_EQ(Run(Args("import", "{File.Filename}{Incremental.Counter}", {"--move"})), 0)
      << err_.str();
  EXPECT_EQ(Archive(), (std::vector<std::string>{"IMG_0001-0001.JPG", "IMG_0002-0002 (2).JPG",
                                                 "IMG_0002-0002.JPG"}));
  EXPECT_EQ(test::ReadFile(dir_ / "archive/IMG_0002-0002 (2).JPG"), "wxyz");
  EXPECT_EQ(out_.str().rfind("Moved 3 of 4 files (12 B), 1 already there (1 a second copy of "
                             "another file of this import) and removed from the card, 0 failed, "
                             "1 renamed to a free name, 4 verified",
                             0),
            0u)
      << out_.str();
  // Moved: both of the same content left the card, after the one copy.
  EXPECT_FALSE(test::Exists(dir_ / "card/slot2/IMG_0001.JPG"));
}

}  // namespace
}  // namespace ff

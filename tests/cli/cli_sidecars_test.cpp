// fotoferry-cli with the delivered sidecar forms: plan lists a picture's
// sidecars under it, import carries them with it, and a card that comes
// back leaves them with their picture, not among the files left over.
#include "cli_fixture.h"
#include "platform/datetime.h"

namespace ff {
namespace {

using test::UtcInstant;

class CliSidecarsTest : public test::CliFixture {
 protected:
  CliSidecarsTest() {
    for (const char* name : {"IMG_0001.CR2", "IMG_0001.CR2.xmp", "IMG_0001.WAV", "notes.txt"})
      Card(name, 0);
    Card("C0001.MP4", 60);
    Card("C0001M01.XML", 60);
  }
  void Card(const std::string& name, int second) {
    test::WriteFile(dir_ / ("card/" + name), name);
    test::SetTime(dir_ / ("card/" + name), UtcInstant(2026, 7, 1, 12, 0, second));
  }
  int Command(const std::string& command, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {command,  "--pattern", "*.cr2;*.mp4", "--folder",      "",
                                     "--file", "Shot",      "--to",        dir_ / "archive"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir_ / "card");
    return Run(args);
  }
  std::string Line(const std::string& source, const std::string& target, const char* state,
                   bool sidecar = false) {
    return (sidecar ? "  " : "") + dir_ / ("card/" + source) + "\t" + dir_ / ("archive/" + target) +
           "\t" + state + "\n";
  }
};

TEST_F(CliSidecarsTest, SidecarsArePlannedUnderTheirPictureAndGoWhereItGoes) {
  ASSERT_EQ(Command("plan"), 0) << err_.str();
  EXPECT_EQ(out_.str(), Line("IMG_0001.CR2", "Shot.CR2", "new") +
                            Line("IMG_0001.CR2.xmp", "Shot.CR2.xmp", "new", true) +
                            Line("IMG_0001.WAV", "Shot.WAV", "new", true) +
                            Line("C0001.MP4", "Shot.MP4", "new") +
                            Line("C0001M01.XML", "ShotM01.XML", "new", true));
  EXPECT_NE(err_.str().find("note: 1 file left on the card, not in Files to search for: *.txt"),
            std::string::npos)
      << err_.str();
  // For scripts the names stay as they are.
  ASSERT_EQ(Command("plan", {"--null", "--pattern", "*.mp4"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), dir_ / "card/C0001.MP4" + '\0' + dir_ / "archive/Shot.MP4" + '\0' + "new" +
                            '\0' + dir_ / "card/C0001M01.XML" + '\0' +
                            dir_ / "archive/ShotM01.XML" + '\0' + "new" + '\0');

  ASSERT_EQ(Command("import"), 0) << err_.str();
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (std::vector<std::string>{"Shot.CR2", "Shot.CR2.xmp", "Shot.MP4", "Shot.WAV",
                                      "ShotM01.XML"}));
  EXPECT_EQ(test::ReadFile(dir_ / "archive/Shot.WAV"), "IMG_0001.WAV");
  EXPECT_EQ(out_.str().rfind("Copied 5 of 5 files", 0), 0u) << out_.str();

  // The card comes back: its sidecars were imported with their pictures.
  ASSERT_EQ(Command("plan"), 0) << err_.str();
  EXPECT_NE(out_.str().find(Line("IMG_0001.CR2", "Shot.CR2", "imported before") +
                            Line("IMG_0001.CR2.xmp", "Shot.CR2.xmp", "imported before", true)),
            std::string::npos)
      << out_.str();
  EXPECT_NE(err_.str().find("note: 1 file left on the card"), std::string::npos) << err_.str();
}

// --only takes pictures: a sidecar named alone is told to go with its
// picture, and comes along when the picture is named.
TEST_F(CliSidecarsTest, OnlyNamingASidecarAloneIsToldAndItsPictureBringsIt) {
  test::WriteFile(dir_ / "only", dir_ / "card/C0001M01.XML" + "\n");
  EXPECT_EQ(Command("import", {"--only", dir_ / "only"}), 1);
  EXPECT_NE(err_.str().find("C0001M01.XML' is a sidecar: it goes with its picture, which this "
                            "import does not take"),
            std::string::npos)
      << err_.str();
  EXPECT_TRUE(test::FilesBelow(dir_ / "archive").empty());
  test::WriteFile(dir_ / "only", dir_ / "card/C0001.MP4" + "\n");
  ASSERT_EQ(Command("import", {"--only", dir_ / "only"}), 0) << err_.str();
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (std::vector<std::string>{"Shot.MP4", "ShotM01.XML"}));
}

}  // namespace
}  // namespace ff

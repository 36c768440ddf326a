#include <gtest/gtest.h>

#include "cli/cli_fixture.h"
#include "metadata/builders.h"

namespace ff::test {
namespace {

class CliTakenTest : public CliFixture {};

TEST_F(CliTakenTest, PlanNamesByTheDateTakenAndWarnsOfAFileWithout) {
  WriteFile(dir_ / "card/IMG_1.JPG",
            BuildJpeg(BuildTiff({"FUJIFILM", "X-T3", "", "2021:07:14 14:00:00", "", "", ""})));
  WriteFile(dir_ / "card/IMG_2.JPG", BuildJpeg(""));
  SetTime(dir_ / "card/IMG_2.JPG", UtcInstant(2020, 6, 1, 12));
  ASSERT_EQ(Run({"plan", "--to", dir_ / "archive", "--pattern", "*.jpg", "--folder",
                 "{Picture.TakenYear}", "--file",
                 "{Picture.TakenMonth}{Picture.TakenDay}_{Picture.Camera}", dir_ / "card"}),
            0)
      << err_.str();
  EXPECT_NE(out_.str().find(dir_ / "archive/2021/0714_FUJIFILM X-T3.JPG"), std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find(dir_ / "archive/2020/"), std::string::npos) << out_.str();
  EXPECT_EQ(err_.str(), "fotoferry-cli: warning: '" + dir_ / "card/IMG_2.JPG" +
                            "' holds no date taken: named by its creation time\n");
  ASSERT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.str().find("{Picture.Camera}"), std::string::npos);
}

}  // namespace
}  // namespace ff::test

/*
 * Checks that plan names targets by the date taken and the camera read from a picture's metadata.
 * Where a picture holds no date, plan falls back to the file's creation time and warns of it. The
 * pictures are built in memory with the metadata builders and written to the card. The second test
 * redates two files with exiftool and is skipped when that tool is missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/cli_fixture.h"
#include "metadata/builders.h"

namespace ff::test {
namespace {

class CliTakenTest : public CliFixture {};

TEST_F(CliTakenTest, PlanNamesByTheDateTakenAndWarnsOfAFileWithout) {
  // The folder takes the year taken, and the file name joins month and day to the make and model,
  // separated by a space.
  WriteFile(dir_ / "card/IMG_1.JPG",
            BuildJpeg(BuildTiff({"FUJIFILM", "X-T3", "", "2021:07:14 14:00:00", "", "", ""})));
  WriteFile(dir_ / "card/IMG_2.JPG", BuildJpeg(""));
  // This file has no metadata, so only its creation time can give it a year folder.
  SetTime(dir_ / "card/IMG_2.JPG", UtcInstant(2020, 6, 1, 12));
  ASSERT_EQ(Run({"plan", "--to", dir_ / "archive", "--pattern", "*.jpg", "--folder",
                 "{Picture.TakenYear}", "--file",
                 "{Picture.TakenMonth}{Picture.TakenDay}_{Picture.Camera}", dir_ / "card"}),
            0)
      << err_.str();
  EXPECT_NE(out_.str().find(dir_ / "archive/2021/0714_FUJIFILM X-T3.JPG"), std::string::npos)
      << out_.str();
  // Only the year folder is checked for the file without a date.
  EXPECT_NE(out_.str().find(dir_ / "archive/2020/"), std::string::npos) << out_.str();
  // Exactly one warning is written, and only for the file without a date.
  EXPECT_EQ(err_.str(), "fotoferry-cli: warning: '" + dir_ / "card/IMG_2.JPG" +
                            "' holds no date taken: named by its creation time\n");
  ASSERT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.str().find("{Picture.Camera}"), std::string::npos);
}

// A Canon and a Nikon that both reached DSC_0001, their files dated by
// exiftool as the cameras would have: each file is planned with its own
// date and camera, not joined to the other as one shot.
TEST_F(CliTakenTest, PlanKeepsTwoCamerasThatShareANumberApart) {
  // A nonzero status from the shell means exiftool could not be found.
  if (std::system("command -v exiftool >/dev/null") != 0)
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
  const std::string card = dir_ / "card";
  // Both files share one base name and are built with no date, so only exiftool's rewrite gives
  // them one.
  WriteFile(card + "/DSC_0001.JPG",
            BuildJpeg(BuildTiff({"Canon", "Canon EOS R6", "", "", "", "", ""})));
  WriteFile(card + "/DSC_0001.NEF",
            BuildTiff({"NIKON CORPORATION", "NIKON Z 6", "", "", "", "", ""}));
  const std::string redate =
      "exiftool -q -overwrite_original '-DateTimeOriginal=2023:08:19 14:30:00' '" + card +
      "/DSC_0001.JPG' && exiftool -q -overwrite_original '-DateTimeOriginal=2024:02:11 09:15:00' "
      "'" +
      card + "/DSC_0001.NEF'";
  // The && makes the status zero only when both rewrites succeed.
  ASSERT_EQ(std::system(redate.c_str()), 0);
  ASSERT_EQ(
      Run({"plan", "--to", dir_ / "archive", "--pattern", "*.jpg;*.nef", "--folder",
           "{Picture.TakenYear}", "--file",
           "{Picture.TakenYear}{Picture.TakenMonth}{Picture.TakenDay}_{Picture.Camera}", card}),
      0)
      << err_.str();
  const std::string archive = dir_ / "archive";
  // Each file gets its own year folder, date and camera, so the shared base name does not give
  // both one name.
  EXPECT_NE(out_.str().find(card + "/DSC_0001.NEF\t" + archive + "/2024/20240211_NIKON Z 6.NEF\t"),
            std::string::npos)
      << out_.str();
  EXPECT_NE(
      out_.str().find(card + "/DSC_0001.JPG\t" + archive + "/2023/20230819_Canon EOS R6.JPG\t"),
      std::string::npos)
      << out_.str();
  // Both dates were found, so no warning is written.
  EXPECT_EQ(err_.str(), "");
}

}  // namespace
}  // namespace ff::test

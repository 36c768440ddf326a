// A camera through fotoferry-cli and the real libgphoto2, whose "Directory
// Browse" driver serves a folder as a camera: the same tree plans alike as a
// folder and as a camera, an import from it verifies every file and
// remembers the camera, and a move removes files on it only once their
// copies verified.
#include <filesystem>

#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "metadata/builders.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using test::UtcInstant;

class CliCameraTest : public test::CliFixture {
 protected:
  void SetUp() override {
    // Two folders, a raw and its JPEG, a name that comes in both folders,
    // pictures without a date taken, and a sidecar the camera lists (WAV)
    // beside one it does not (XMP).
    Shot("DCIM/100CANON/IMG_0001.JPG", "2024:07:13 10:00:01", UtcInstant(2024, 7, 13, 8, 0, 1));
    Shot("DCIM/100CANON/IMG_0001.CR2", "2024:07:13 10:00:01", UtcInstant(2024, 7, 13, 8, 0, 1));
    Shot("DCIM/100CANON/IMG_0002.JPG", "2024:07:13 11:30:00", UtcInstant(2024, 7, 13, 9, 30));
    Shot("DCIM/101CANON/IMG_0001.JPG", "2024:07:14 09:15:00", UtcInstant(2024, 7, 14, 7, 15));
    Shot("DCIM/101CANON/IMG_0003.JPG", "", UtcInstant(2024, 7, 14, 12));
    Card("DCIM/100CANON/IMG_0002.WAV", "voice memo", UtcInstant(2024, 7, 13, 9, 30));
    Card("DCIM/100CANON/IMG_0002.xmp", "<x/>", UtcInstant(2024, 7, 13, 9, 31));
  }
  void Card(const std::string& relative, const std::string& content, Instant time) {
    test::WriteFile(dir_ / ("cam/" + relative), content);
    test::SetTime(dir_ / ("cam/" + relative), time);
  }
  void Shot(const std::string& relative, const std::string& taken, Instant time) {
    test::ExifFields fields;
    fields.make = "Canon";
    fields.model = "Canon EOS R6";
    fields.dateTimeOriginal = taken;
    Card(relative, test::BuildJpeg(test::BuildTiff(fields), 2000 + relative.size() * 100), time);
  }
  std::vector<std::string> Args(const std::string& command, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        command,          "--to",
        dir_ / "archive", "--pattern",
        "*.jpg;*.cr2",    "--recurse",
        "--folder",       "{Picture.TakenYear}\\{Picture.TakenMonth}{Picture.TakenDay}",
        "--file",         "{Picture.Camera}_{Incremental.Counter}"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::vector<std::string> FromCamera(const std::string& command,
                                      std::vector<std::string> more = {}) {
    std::vector<std::string> args = Args(command, std::move(more));
    for (const char* arg : {"--camera", "Directory Browse", "--port"}) args.push_back(arg);
    args.push_back("disk:" + dir_ / "cam");
    return args;
  }
  std::vector<std::string> FromFolder(const std::string& command,
                                      std::vector<std::string> more = {}) {
    std::vector<std::string> args = Args(command, std::move(more));
    args.push_back(dir_ / "cam");
    return args;
  }
};

TEST_F(CliCameraTest, TheSameTreePlansAlikeAsAFolderAndAsACamera) {
  ASSERT_EQ(Run(FromFolder("plan")), 0) << err_.str();
  std::string folder = out_.str();
  const std::string prefix = dir_ / "cam";
  for (std::size_t at = folder.find(prefix); at != std::string::npos; at = folder.find(prefix))
    folder.erase(at, prefix.size());
  // The XMP is the folder's alone: the camera does not list it, and it is
  // not assumed to be there.
  const std::size_t xmp = folder.find("  /DCIM/100CANON/IMG_0002.xmp");
  ASSERT_NE(xmp, std::string::npos) << folder;
  folder.erase(xmp, folder.find('\n', xmp) + 1 - xmp);
  ASSERT_EQ(Run(FromCamera("plan")), 0) << err_.str();
  EXPECT_EQ(out_.str(), folder);
  EXPECT_NE(out_.str().find("  /DCIM/100CANON/IMG_0002.WAV\t"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find(".xmp"), std::string::npos) << out_.str();
  const std::string plan = out_.str();
  EXPECT_EQ(std::count(plan.begin(), plan.end(), '\n'), 6) << plan;
}

TEST_F(CliCameraTest, AnImportVerifiesEveryFileAndACameraThatComesBackIsKnown) {
  std::filesystem::create_directories(dir_ / "backup");
  ASSERT_EQ(Run(FromCamera("import", {"--backup", dir_ / "backup"})), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "Copied 6 of 6 files (23.7 KB) to the archive and the backup, 0 already there, 0 "
            "failed, 0 renamed to a free name, 6 verified\n");
  for (const char* name : {"2024/0713/Canon EOS R6_-0001.JPG", "2024/0713/Canon EOS R6_-0001.CR2",
                           "2024/0713/Canon EOS R6_-0003.JPG", "2024/0713/Canon EOS R6_-0003.WAV",
                           "2024/0714/Canon EOS R6_-0001.JPG"}) {
    EXPECT_TRUE(std::filesystem::exists(dir_ / ("archive/" + std::string(name)))) << name;
    EXPECT_TRUE(std::filesystem::exists(dir_ / ("backup/" + std::string(name)))) << name;
  }
  // The camera's files are all still there, and the stage is gone.
  EXPECT_EQ(test::FilesBelow(dir_ / "cam").size(), 7u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cache/fotoferry/cameras") &&
               !std::filesystem::is_empty(dir_ / "cache/fotoferry/cameras"));

  ASSERT_EQ(Run(FromCamera("plan")), 0) << err_.str();
  EXPECT_EQ(out_.str().find("\tnew\n"), std::string::npos) << out_.str();
  ASSERT_EQ(Run({"history"}), 0) << err_.str();
  EXPECT_EQ(out_.str().rfind("camera:Directory Browse@disk:" + dir_ / "cam" + ":/\t6 files", 0), 0u)
      << out_.str();
  // A new picture on the camera is the one the next import takes.
  Shot("DCIM/101CANON/IMG_0004.JPG", "2024:07:15 10:00:00", UtcInstant(2024, 7, 15, 8));
  ASSERT_EQ(Run(FromCamera("import")), 0) << err_.str();
  EXPECT_EQ(out_.str().rfind("Copied 1 of 1 file", 0), 0u) << out_.str();
}

TEST_F(CliCameraTest, AMoveRemovesOnTheCameraOnlyTheFilesWhoseCopiesVerified) {
  // The folder of the second day cannot be made: a file stands in its way.
  test::WriteFile(dir_ / "archive/2024/0714", "in the way");
  EXPECT_EQ(Run(FromCamera("import", {"--move"})), 1);
  EXPECT_EQ(test::FilesBelow(dir_ / "cam"),
            (std::vector<std::string>{"DCIM/100CANON/IMG_0002.xmp", "DCIM/101CANON/IMG_0001.JPG",
                                      "DCIM/101CANON/IMG_0003.JPG"}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "archive/2024/0713/Canon EOS R6_-0003.WAV"));
}

TEST_F(CliCameraTest, WhatACameraCannotDoIsToldBeforeAnythingIsRead) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string says;
  };
  const std::string port = "disk:" + dir_ / "cam";
  for (const Case& c : {
           Case{{"import", "--format", "--camera", "Directory Browse", "--port", port},
                2,
                "--format formats a card, not a camera"},
           Case{{"history", "--camera", "Directory Browse"}, 2, "--camera belongs to 'plan'"},
           Case{{"plan", "--camera", "Directory Browse", "--port", "disk:" + dir_ / "nothing"},
                1,
                "there is no folder " + dir_ / "nothing"},
           Case{{"plan", "--camera", "Directory Browse", "--port", port, "/DCIM/999NONE"},
                1,
                "/DCIM/999NONE"},
       }) {
    EXPECT_EQ(Run(c.args), c.exit) << err_.str();
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "archive"));
}

}  // namespace
}  // namespace ff

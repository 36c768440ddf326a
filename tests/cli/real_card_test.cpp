// fotoferry-cli imports a card that the real disk service (UDisks2) mounted,
// and formats it through that service. Runs under tests/support/real_card.sh,
// which mounts the card and names it in FOTOFERRY_TEST_CARD and
// FOTOFERRY_TEST_CARD_DEVICE; skipped without them. The instance guard is set
// up by the environment of cli_test.cpp, part of the same program.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "platform/mounts.h"
#include "support/temp_dir.h"
#include "support/volumes.h"

namespace ff {
namespace {

using test::MountPointOf;

namespace fs = std::filesystem;

// The file system on device as read from the device itself: TYPE, LABEL, ...
std::map<std::string, std::string> Probe(const std::string& device) {
  std::map<std::string, std::string> values;
  const std::string command = "blkid -p -o export '" + device + "' 2>/dev/null";
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return values;
  char line[512];
  while (fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t eq = text.find('=');
    if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
  }
  return values;
}

class RealCard : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* device = getenv("FOTOFERRY_TEST_CARD_DEVICE");
    if (!getenv("FOTOFERRY_TEST_CARD") || !device)
      GTEST_SKIP() << "needs a card mounted by UDisks2 (tests/support/real_card.sh)";
    device_ = device;
    // An earlier test's format may have mounted the card somewhere else, and
    // an eject left it unmounted.
    if (MountPointOf(device_).empty()) {
      const std::string mount = "udisksctl mount --no-user-interaction -b " + device_;
      ASSERT_EQ(std::system((mount + " >/dev/null").c_str()), 0) << mount;
    }
    card_ = MountPointOf(device_);
    ASSERT_FALSE(card_.empty()) << device_ << " is not mounted";
    for (const fs::directory_entry& entry : fs::directory_iterator(card_))
      fs::remove_all(entry.path());
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    setenv("XDG_PICTURES_DIR", (dir_ / "Pictures").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_PICTURES_DIR");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }

  // Puts pictures on the card, each with content of its own.
  void PutPictures() {
    for (const std::string& name : pictures_)
      test::WriteFile(card_ + "/DCIM/100CANON/" + name, "picture " + name);
  }

  // Imports every *.JPG of the card with --format, answering yes to each
  // question on a terminal.
  int ImportAndFormat(const std::vector<std::string>& more = {}) {
    std::istringstream answers("y\ny\n");
    std::vector<std::string> args = {"import", "--format", "--recurse",      "--pattern",
                                     "*.JPG",  "--to",     dir_ / "archive", "--folder",
                                     "",       "--file",   "{File.Filename}"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(card_);
    return RunCli(args, out_, err_, answers, true);
  }

  // The card is where it was and still holds its pictures.
  void ExpectCardKept() {
    EXPECT_EQ(MountPointOf(device_), card_);
    for (const std::string& name : pictures_)
      EXPECT_TRUE(test::Exists(card_ + "/DCIM/100CANON/" + name)) << name;
  }

  void ExpectPicturesInArchive() {
    for (const std::string& name : pictures_) {
      ASSERT_TRUE(test::Exists(dir_ / ("archive/" + name))) << name;
      EXPECT_EQ(test::ReadFile(dir_ / ("archive/" + name)), "picture " + name);
    }
  }

  const std::vector<std::string> pictures_{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"};
  std::string device_;
  std::string card_;
  test::TempDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(RealCard, AFullyImportedCardComesBackFormattedAndMounted) {
  PutPictures();
  std::map<std::string, std::string> before = Probe(device_);
  ASSERT_FALSE(before["TYPE"].empty()) << "blkid cannot read " << device_;

  EXPECT_EQ(ImportAndFormat(), 0) << err_.str();
  ExpectPicturesInArchive();

  const std::string card = MountPointOf(device_);
  ASSERT_FALSE(card.empty()) << "the card is not mounted again\n" << err_.str();
  EXPECT_EQ(card.rfind("/media/", 0), 0u) << card;
  std::map<std::string, std::string> after = Probe(device_);
  for (const char* key : {"TYPE", "LABEL"}) EXPECT_EQ(after[key], before[key]) << key;
  EXPECT_NE(after["UUID"], before["UUID"]) << "no new file system";
  EXPECT_TRUE(fs::is_empty(card)) << "the old files are still on the card\n" << err_.str();
}

TEST_F(RealCard, ACardHoldingAFileOutsideThePatternIsNotFormatted) {
  PutPictures();
  test::WriteFile(card_ + "/DCIM/100CANON/MVI_0001.MOV", "movie");

  ImportAndFormat();
  ExpectPicturesInArchive();

  EXPECT_TRUE(test::Exists(card_ + "/DCIM/100CANON/MVI_0001.MOV")) << "the card was formatted";
  ExpectCardKept();
  EXPECT_NE(err_.str().find("MVI_0001.MOV"), std::string::npos) << err_.str();
}

TEST_F(RealCard, ACardInUseIsNotFormattedAndTheUserIsTold) {
  PutPictures();
  // A viewer shows a picture: the disk service cannot unmount the card.
  std::ifstream viewer(card_ + "/DCIM/100CANON/" + pictures_[0]);
  ASSERT_TRUE(viewer.is_open());

  ImportAndFormat();
  ExpectPicturesInArchive();

  ExpectCardKept();
  EXPECT_NE(err_.str().find("did not complete"), std::string::npos) << err_.str();
}

TEST_F(RealCard, AnImportedCardIsFormattedThenEjectedAndAnImportIntoItIsNot) {
  // An import whose archive lies on the card leaves it mounted.
  PutPictures();
  std::istringstream none;
  EXPECT_EQ(RunCli({"import", "--eject", "--no-history", "--recurse", "--pattern", "*.JPG", "--to",
                    card_ + "/archive", card_ + "/DCIM"},
                   out_, err_, none, false),
            1);
  EXPECT_NE(err_.str().find("lies on its drive"), std::string::npos) << err_.str();
  EXPECT_EQ(MountPointOf(device_), card_);
  // Formatted first, then unmounted: a loop device has no drive to power off.
  fs::remove_all(card_ + "/archive");
  err_.str("");
  EXPECT_EQ(ImportAndFormat({"--eject"}), 0) << err_.str();
  ExpectPicturesInArchive();
  EXPECT_NE(out_.str().find("\nThe card EOS_DIGITAL is unmounted: you can remove it.\n"),
            std::string::npos)
      << out_.str() << err_.str();
  EXPECT_EQ(MountPointOf(device_), "");
}

}  // namespace
}  // namespace ff

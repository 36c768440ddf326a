// A camera through the real libgphoto2: its "Directory Browse" driver
// serves a folder as a camera. And the claim of a camera another program
// holds, through a stand-in for the opening.
#include "source/camera_source.h"

#include <gphoto2/gphoto2-port-result.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "source/camera_open.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

// The fixture builds a folder with a 100000-byte JPEG, a raw file and an xmp sidecar under
// cam/DCIM/100TEST, and gives the JPEG a fixed time so the listed time can be compared exactly.
class DirectoryCameraTest : public ::testing::Test {
 protected:
  DirectoryCameraTest() {
    test::WriteFile(dir_ / "cam/DCIM/100TEST/IMG_0001.JPG", std::string(100000, 'a'));
    test::WriteFile(dir_ / "cam/DCIM/100TEST/IMG_0002.CR2", "raw");
    test::WriteFile(dir_ / "cam/DCIM/100TEST/IMG_0001.xmp", "<x/>");
    test::SetTime(dir_ / "cam/DCIM/100TEST/IMG_0001.JPG", test::UtcInstant(2024, 7, 13, 10));
  }
  // A failed open is recorded with the status text but still returns null, so callers ASSERT on
  // the result before using it; folder picks a folder on the camera to act as the root.
  std::unique_ptr<CameraSource> Open(const std::string& folder = "") {
    Status status;
    // operator/ yields a std::string and binds tighter than +, so the port reads "disk:" followed
    // by the full path of cam.
    auto source = CameraSource::Open({"Directory Browse", "disk:" + dir_ / "cam"}, folder, status);
    EXPECT_TRUE(source) << status.Text();
    return source;
  }
  test::TempDir dir_;
};

TEST_F(DirectoryCameraTest, ListsReadsAndRemovesWhatTheCameraShows) {
  const auto camera = Open();
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->Identity().display, "Camera: Directory Browse");
  std::vector<SourceFile> files;
  ASSERT_TRUE(camera->List("", true, files).ok());
  // The listing order is not relied on, so files are sorted by path before they are checked by
  // index.
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  // The driver lists the types it knows: the editor's sidecar is not among
  // them, and is not assumed to be there.
  ASSERT_EQ(files.size(), 2u);
  // Paths are relative to the camera root and have no leading slash; the size and time come from
  // the file in the folder.
  EXPECT_EQ(files[0].path, "DCIM/100TEST/IMG_0001.JPG");
  EXPECT_EQ(files[0].size, 100000u);
  EXPECT_EQ(files[0].time, test::UtcInstant(2024, 7, 13, 10));
  EXPECT_EQ(files[1].path, "DCIM/100TEST/IMG_0002.CR2");

  std::string streamed;
  int chunks = 0;
  // The callback returns true to go on, and more than one call for 100000 bytes shows the data is
  // streamed in pieces.
  ASSERT_TRUE(camera
                  ->ReadStream(files[0].path,
                               [&](std::string_view bytes) {
                                 streamed += bytes;
                                 ++chunks;
                                 return true;
                               })
                  .ok());
  EXPECT_EQ(streamed, std::string(100000, 'a'));
  EXPECT_GT(chunks, 1);  // as it comes, not held whole first

  // This driver reads no ranges: the caller falls back to the whole file.
  char buffer[16];
  std::size_t got = 0;
  // A range read is refused with ENOTSUP, and Abilities() reports the same beforehand through
  // partialReads.
  EXPECT_EQ(camera->ReadRange(files[0].path, 0, sizeof buffer, buffer, got).error(), ENOTSUP);
  EXPECT_FALSE(camera->Abilities().partialReads);

  // A callback that returns false stops the read, and the read reports ECANCELED.
  const Status stopped = camera->ReadStream(files[0].path, [](std::string_view) { return false; });
  EXPECT_EQ(stopped.error(), ECANCELED);

  // Removing deletes the file in the backing folder, and removing it a second time gives ENOENT.
  ASSERT_TRUE(camera->Remove(files[1].path).ok());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cam/DCIM/100TEST/IMG_0002.CR2"));
  EXPECT_EQ(camera->Remove(files[1].path).error(), ENOENT);
}

TEST_F(DirectoryCameraTest, AFolderOnTheCameraIsItsRoot) {
  // Opening at /DCIM/100TEST makes that folder the root, so the non-recursive list of "" holds the
  // two files directly in it.
  const auto camera = Open("/DCIM/100TEST");
  ASSERT_TRUE(camera);
  std::vector<SourceFile> files;
  ASSERT_TRUE(camera->List("", false, files).ok());
  ASSERT_EQ(files.size(), 2u);
  // The order of the two entries is not fixed, so either position may hold the JPEG.
  EXPECT_TRUE(files[0].path == "IMG_0001.JPG" || files[1].path == "IMG_0001.JPG");
  // The identity id depends on the root folder, so the same camera opened at a subfolder counts as
  // a different source.
  EXPECT_NE(camera->Identity().id, Open()->Identity().id);
}

// Each case pairs a port that cannot be opened with a phrase the status must contain: a missing
// folder, an unknown model, the wrong port kind for this driver, and an unknown port.
TEST_F(DirectoryCameraTest, ACameraThatCannotBeHadIsNamed) {
  struct Case {
    CameraPort camera;
    std::string says;
  };
  const std::string missing = dir_ / "no-such-folder";
  for (const Case& c :
       {Case{{"Directory Browse", "disk:" + missing}, "there is no folder " + missing},
        Case{{"No Such Camera 9000", "disk:" + dir_ / "cam"},
             "knows no camera named 'No Such Camera 9000'"},
        Case{{"Directory Browse", "usb:001,004"}, "its port is disk:FOLDER"},
        Case{{"PTP/IP Camera", "nowhere:1"}, "knows no port named 'nowhere:1'"}}) {
    Status status;
    EXPECT_FALSE(CameraSource::Open(c.camera, "", status));
    EXPECT_NE(status.Text().find(c.says), std::string::npos) << status.Text();
  }
}

TEST(ClaimCameraTest, AClaimedCameraIsTriedOnceMoreThenWhoHoldsItIsTold) {
  for (const int code : {GP_ERROR_IO_USB_CLAIM, GP_ERROR_IO_LOCK}) {
    std::vector<std::vector<std::string>> ran;
    int opens = 0, pauses = 0;
    ClaimOptions options;
    options.run = [&](const std::vector<std::string>& argv) {
      ran.push_back(argv);
      return CommandResult{true, 0, "", ""};
    };
    options.open = [&](const CameraPort&, const std::string&, Status& status, int& gphotoCode) {
      ++opens;
      gphotoCode = code;
      status = Status(EBUSY, "usb:001,004", "claimed");
      return std::unique_ptr<CameraSource>();
    };
    options.pause = [&] { ++pauses; };
    options.procRoot = "/nonexistent";
    Status status;
    EXPECT_FALSE(ClaimCamera({"Canon EOS R6", "usb:001,004"}, "", status, options));
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(pauses, 1);
    // The desktop's mounts were asked for before the first try.
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.front().front(), "gio");
    EXPECT_EQ(status.error(), EBUSY);
    EXPECT_NE(status.Text().find("The camera Canon EOS R6 on usb:001,004 is held by"),
              std::string::npos)
        << status.Text();
  }
}

// A failure code other than a claim gets a single open, and its status is passed on word for word.
TEST(ClaimCameraTest, AnotherFailureIsToldAsItIsWithoutASecondTry) {
  int opens = 0;
  ClaimOptions options;
  options.run = [](const std::vector<std::string>&) { return CommandResult{}; };
  options.open = [&](const CameraPort&, const std::string&, Status& status, int& gphotoCode) {
    ++opens;
    gphotoCode = GP_ERROR_IO_USB_FIND;
    status = Status(ENODEV, "usb:001,004", "The camera Canon EOS R6 on usb:001,004: gone");
    return std::unique_ptr<CameraSource>();
  };
  Status status;
  EXPECT_FALSE(ClaimCamera({"Canon EOS R6", "usb:001,004"}, "", status, options));
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(status.Text(), "The camera Canon EOS R6 on usb:001,004: gone");
}

}  // namespace
}  // namespace ff

// A camera as the window's source, through the real libgphoto2's folder
// camera: the source field names it, the preview shows its files, Start
// imports them, and a camera that goes takes the window along.
#include <QtTest/QTest>
#include <filesystem>

#include "card_fixture.h"

namespace ff {
namespace {

// Fixture whose camera is libgphoto2's directory-browse camera over dir_/cam, so the tests put a
// camera's files on disk.
class CameraSourceTest : public test::CardPreviewTest {
 protected:
  // Points the cache at dir_/cache for this test, so the camera's staged files land where the
  // tests can check they are gone; the destructor unsets it again.
  CameraSourceTest() { setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1); }
  ~CameraSourceTest() override { unsetenv("XDG_CACHE_HOME"); }

  // Puts a picture in the camera's DCIM/100TEST folder, timed 2008-05-07 10:<minute> UTC, so
  // "IMG_0001.JPG" at minute 1 gets 10:01:00.
  void Shot(const std::string& name, const std::string& content, int minute) {
    test::WriteFile(dir_ / ("cam/DCIM/100TEST/" + name), content);
    test::SetTime(dir_ / ("cam/DCIM/100TEST/" + name), test::UtcInstant(2008, 5, 7, 10, minute));
  }
  // Chooses dir_/archive as target by the queued folder answer, names files by their own name,
  // then makes the camera the source and waits for the preview's plan.
  TMainForm& OnCamera() {
    TMainForm& form = Form();
    dialogs_.folderAnswers = {{true, dir_ / "archive"}};
    Browse(*form.edtTo);
    form.edtSearchPattern->setText("*.JPG");
    // The shots sit two folders below the camera's root, so only a recursive search finds them.
    form.chkRecurse->setChecked(true);
    SelectVariable("File.Filename");
    form.btnFileAddValue->click();
    form.show();
    form.UseCamera(camera_);
    Settle(form);
    return form;
  }
  CameraPort camera_{"Directory Browse", "disk:" + dir_ / "cam"};
};

TEST_F(CameraSourceTest, TheCameraIsTheSourceItsFilesArePlannedAndStartImportsThem) {
  // History is kept so the second listing can mark both files "imported before".
  historyOn_ = true;
  Shot("IMG_0001.JPG", "one", 1);
  Shot("IMG_0002.JPG", "two", 2);
  TMainForm& form = OnCamera();
  EXPECT_EQ(form.edtFrom->text().toStdString(), "Camera: Directory Browse");
  EXPECT_EQ(formatDrive_, "");  // a camera is never formatted from here
  const std::string a = dir_ / "archive/";
  EXPECT_EQ(Rows(*form.preview),
            (std::vector<std::string>{"IMG_0001.JPG|" + a + "IMG_0001.JPG|new|x",
                                      "IMG_0002.JPG|" + a + "IMG_0002.JPG|new|x"}));
  // One OK each for the dialogs Start raises.
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
  form.btnStart->click();
  EXPECT_EQ(test::ReadFile(dir_ / "archive/IMG_0001.JPG"), "one");
  EXPECT_EQ(test::ReadFile(dir_ / "archive/IMG_0002.JPG"), "two");
  // The camera stays the source, and knows what came over.
  Settle(form);
  EXPECT_EQ(form.edtFrom->text().toStdString(), "Camera: Directory Browse");
  // After Start the rows show the history's state and are no longer ticked, hence the empty last
  // field.
  EXPECT_EQ(Rows(*form.preview),
            (std::vector<std::string>{"IMG_0001.JPG|" + a + "IMG_0001.JPG|imported before|",
                                      "IMG_0002.JPG|" + a + "IMG_0002.JPG|imported before|"}));
}

TEST_F(CameraSourceTest, ACameraThatGoesTakesTheWindowAlongAndAnotherSourceLetsItGo) {
  Shot("IMG_0001.JPG", "one", 1);
  TMainForm& form = OnCamera();
  ASSERT_EQ(form.CameraPortInUse(), camera_.port);
  form.CameraLeft({"usb:009,009", ""});  // another camera: nothing changes
  EXPECT_EQ(form.CameraPortInUse(), camera_.port);
  // Only the port in use counts: its leaving clears the source and removes the staged files.
  form.CameraLeft({camera_.port, ""});
  EXPECT_EQ(form.SourceFolder, "");
  EXPECT_EQ(form.CameraPortInUse(), "");
  EXPECT_TRUE(test::FilesBelow(dir_ / "cache").empty());  // the stage is gone

  form.UseCamera(camera_);
  Settle(form);
  std::filesystem::create_directories(dir_ / "card");
  // A card that comes replaces the camera as source and likewise removes its stage.
  form.ShellNotificationMediaInsert(dir_ / "card");
  EXPECT_EQ(form.CameraPortInUse(), "");
  EXPECT_TRUE(test::FilesBelow(dir_ / "cache").empty());
}

TEST_F(CameraSourceTest, ACameraThatCannotBeHadIsToldAndTheSourceStays) {
  TMainForm& form = Form();
  std::filesystem::create_directories(dir_ / "card");
  form.ShellNotificationMediaInsert(dir_ / "card");
  dialogs_.messageAnswers = {MessageResult::kOk};
  // The folder behind this port does not exist, so the camera cannot be opened; the queued OK
  // answers the message, and the card stays the source.
  form.UseCamera({"Directory Browse", "disk:" + dir_ / "nowhere"});
  ASSERT_FALSE(dialogs_.asked.empty());
  EXPECT_NE(dialogs_.asked.back().text.find("there is no folder"), std::string::npos)
      << dialogs_.asked.back().text;
  EXPECT_EQ(form.SourceFolder, dir_ / "card");
}

}  // namespace
}  // namespace ff

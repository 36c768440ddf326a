// The window's Start on a card with a name that cannot be made and with the
// archive inside the card: the same engine as fotoferry-cli, on real files.
#include <filesystem>

#include "main_form_fixture.h"

namespace ff {
namespace {

using test::MainFormTest;
using test::UtcInstant;

TEST_F(MainFormTest, StartSkipsANameThatCannotBeMadeAndLeavesTheArchiveOut) {
  const std::string card = dir_ / "card";
  test::WriteFile(card + "/...jpg", "leads out");  // its name without extension is ".."
  test::WriteFile(card + "/IMG_0001.JPG", "one");
  test::SetTime(card + "/IMG_0001.JPG", UtcInstant(2008, 5, 7, 10));
  TMainForm& form = Form();
  dialogs_.folderAnswers = {{true, card}, {true, card + "/archive"}};
  Browse(*form.edtFrom);
  Browse(*form.edtTo);
  SelectVariable("File.Filename");
  form.btnFolderAddValue->click();
  form.btnFileAddValue->click();
  SelectVariable("Incremental.Counter");
  form.btnFileAddValue->click();
  form.show();
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
  form.btnStart->click();
  ASSERT_EQ(dialogs_.Messages().size(), 1u);
  EXPECT_NE(dialogs_.Messages()[0].find("Skipped '" + card + "/...jpg'"), std::string::npos)
      << dialogs_.Messages()[0];
  // Again: the archive inside the card is not taken for pictures.
  form.btnStart->click();
  EXPECT_EQ(
      test::FilesBelow(card),
      (std::vector<std::string>{"...jpg", "IMG_0001.JPG", "archive/IMG_0001/IMG_0001-0001.JPG"}));
}

}  // namespace
}  // namespace ff

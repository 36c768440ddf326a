// What the preview shows is what Start does: the ticks follow the plan's
// states, every tick and switch plans the card anew before Start can use
// it, and a card that comes changes the source and nothing else.
#include <QtTest/QTest>

#include "card_fixture.h"

namespace ff {
namespace {

using test::CardPreviewTest;

class CardTicksTest : public CardPreviewTest {
 protected:
  // The form on the card, files named by name and counter.
  TMainForm& Counted() {
    TMainForm& form = Ready();
    SelectVariable("Incremental.Counter");
    form.btnFileAddValue->click();
    Settle(form);
    return form;
  }
  // The form on the card, files named by the counter alone.
  TMainForm& CounterOnly() {
    TMainForm& form = Ready();
    form.lbFilename->setCurrentRow(0);
    form.lbFilenameListBoxKeyDown(Qt::Key_Delete, Qt::NoModifier);
    SelectVariable("Incremental.Counter");
    form.btnFileAddValue->click();
    Settle(form);
    return form;
  }
  // The counts of a tick are shown once the event loop turns.
  static void Turn() { QCoreApplication::processEvents(); }
  static QTreeWidgetItem* Row(TMainForm& form, const char* name) {
    const auto found = form.preview->tvFiles->findItems(name, Qt::MatchRecursive);
    return found.size() == 1 ? found[0] : nullptr;
  }
  static std::string Status(TMainForm& form) {
    return form.preview->lblStatus->text().section('\n', 0, 0).toStdString();
  }
  void Start(TMainForm& form) {
    dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
    form.btnStart->click();
  }
  std::string a_ = dir_ / "archive/";
};

TEST_F(CardTicksTest, TicksFollowTheStatesAndStartImportsWhatTheRowsShow) {
  historyOn_ = true;
  Card("IMG_0001.JPG", "one", 1);
  Card("IMG_0002.JPG", "two", 2);
  TMainForm& form = CounterOnly();
  Start(form);
  ASSERT_EQ(test::FilesBelow(dir_ / "archive"),
            (std::vector<std::string>{"-0001.JPG", "-0002.JPG"}));
  // The card comes back with new pictures: those imported before are
  // unticked and shown where their copies went, the new ones ticked.
  Card("IMG_0003.JPG", "three", 3);
  Card("IMG_0004.JPG", "four", 4);
  form.ShellNotificationMediaInsert(dir_ / "card");
  Settle(form);
  EXPECT_EQ(test::CardPreviewTest::Rows(*form.preview),
            (std::vector<std::string>{"IMG_0001.JPG|" + a_ + "-0001.JPG|imported before|",
                                      "IMG_0002.JPG|" + a_ + "-0002.JPG|imported before|",
                                      "IMG_0003.JPG|" + a_ + "-0001.JPG|free name|x",
                                      "IMG_0004.JPG|" + a_ + "-0002.JPG|free name|x"}));
  EXPECT_EQ(form.preview->chkAll->checkState(), Qt::Checked);
  EXPECT_EQ(Status(form), "2 of 4 ticked, 9 B");
  // The day holds ticked and unticked files.
  QTreeWidgetItem* day = Row(form, "IMG_0001.JPG")->parent();
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->checkState(0), Qt::PartiallyChecked);
  // The "(2)" names come from numbers the folder holds: the preview offers
  // the counters that go on, and one click renumbers the rows.
  EXPECT_FALSE(form.preview->btnContinueCounters->isHidden());
  form.preview->btnContinueCounters->click();
  Settle(form);
  EXPECT_TRUE(form.chkContinueCounters->isChecked());
  EXPECT_TRUE(form.tray->mnuSysContinueCounters->isChecked());
  EXPECT_TRUE(form.preview->btnContinueCounters->isHidden());
  EXPECT_EQ(Row(form, "IMG_0003.JPG")->text(2).toStdString(), a_ + "-0003.JPG");
  // Unticked, a new file leaves the numbering: the next takes its number.
  Row(form, "IMG_0003.JPG")->setCheckState(0, Qt::Unchecked);
  Turn();
  EXPECT_EQ(form.preview->chkAll->checkState(), Qt::PartiallyChecked);
  Settle(form);
  EXPECT_EQ(Row(form, "IMG_0004.JPG")->text(2).toStdString(), a_ + "-0003.JPG");
  EXPECT_EQ(Status(form), "1 of 4 ticked, 4 B");
  // A file imported before ticked by hand, its copy in place: already there.
  Row(form, "IMG_0001.JPG")->setCheckState(0, Qt::Checked);
  Settle(form);
  EXPECT_EQ(Row(form, "IMG_0001.JPG")->text(3).toStdString(), "already there (as -0001.JPG)");
  EXPECT_EQ(form.preview->chkAll->checkState(), Qt::PartiallyChecked);
  Start(form);
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (std::vector<std::string>{"-0001.JPG", "-0002.JPG", "-0003.JPG"}));
  EXPECT_EQ(test::ReadFile(dir_ / "archive/-0003.JPG"), "four");
  EXPECT_EQ(dialogs_.Messages().back().rfind("Copied 1 of 2 files (4 B), 1 already there,", 0), 0u)
      << dialogs_.Messages().back();
  // The card comes again: the hand's ticks of the time before are gone.
  form.ShellNotificationMediaInsert(dir_ / "card");
  Settle(form);
  EXPECT_EQ(Row(form, "IMG_0001.JPG")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Row(form, "IMG_0003.JPG")->checkState(0), Qt::Checked);
}

TEST_F(CardTicksTest, TheMasterBoxTicksOnlyNewFilesAndNothingTickedImportsNothing) {
  historyOn_ = true;
  Card("IMG_0001.JPG", "one", 1);
  TMainForm& form = Counted();
  Start(form);
  Card("IMG_0002.JPG", "two", 2);
  form.ShellNotificationMediaInsert(dir_ / "card");
  Settle(form);
  // Everything ticked: the box, ticked, unticks every file.
  Row(form, "IMG_0001.JPG")->setCheckState(0, Qt::Checked);
  Turn();
  EXPECT_EQ(form.preview->chkAll->checkState(), Qt::PartiallyChecked);
  form.preview->chkAll->click();  // every new file, and only those
  EXPECT_EQ(form.preview->chkAll->checkState(), Qt::Checked);
  EXPECT_EQ(Row(form, "IMG_0001.JPG")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Row(form, "IMG_0002.JPG")->checkState(0), Qt::Checked);
  form.preview->chkAll->click();
  EXPECT_EQ(form.preview->chkAll->checkState(), Qt::Unchecked);
  Settle(form);
  EXPECT_EQ(Status(form), "0 of 2 ticked, 0 B");
  const auto before = dialogs_.Messages().size();
  Start(form);
  ASSERT_EQ(dialogs_.Messages().size(), before + 1);
  EXPECT_EQ(dialogs_.Messages().back().rfind("No file is ticked, so nothing was imported.", 0), 0u);
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), (std::vector<std::string>{"IMG_0001-0001.JPG"}));
}

// A move of a card imported before, nothing ticked, takes the files whose
// copies stand off the card, and the box counts them as the command line's
// summary does.
TEST_F(CardTicksTest, AMoveOfACardImportedBeforeClearsItAndTheBoxCountsEveryFile) {
  historyOn_ = true;
  Card("IMG_0001.JPG", "one", 1);
  Card("IMG_0002.JPG", "two", 2);
  TMainForm& form = Counted();
  Start(form);
  form.chkMove->setChecked(true);
  Settle(form);
  EXPECT_EQ(Status(form), "0 of 2 ticked, 0 B");
  // The preview says so before Start.
  EXPECT_TRUE(form.preview->lblStatus->text().contains("Move: the 2 imported before"));
  Start(form);
  EXPECT_EQ(test::FilesBelow(dir_ / "card"), std::vector<std::string>{});
  EXPECT_EQ(dialogs_.Messages().back(),
            "Moved 0 of 0 files (0 B), 0 already there, 2 already in the archive and removed from "
            "the card, 0 failed, 0 renamed to a free name, 0 verified.");
}

TEST_F(CardTicksTest, EverySwitchPlansAnewBeforeStartUsesIt) {
  historyOn_ = true;
  Card("IMG_0001.JPG", "one", 1);
  TMainForm& form = Counted();
  Start(form);
  form.ShellNotificationMediaInsert(dir_ / "card");
  Settle(form);
  EXPECT_EQ(Row(form, "IMG_0001.JPG")->text(3).toStdString(), "imported before");
  // Import again: the file is planned as new, ticked, beside its copy.
  form.tray->mnuSysImportAgain->trigger();
  Settle(form);
  EXPECT_EQ(Row(form, "IMG_0001.JPG")->text(3).toStdString(), "already there");
  EXPECT_EQ(Row(form, "IMG_0001.JPG")->checkState(0), Qt::Checked);
  // The Advanced view's box and the window menu's switch are one, stored.
  form.chkContinueCounters->setChecked(true);
  EXPECT_TRUE(form.tray->mnuSysContinueCounters->isChecked());
  Settle(form);
  EXPECT_EQ(Row(form, "IMG_0001.JPG")->text(2).toStdString(), a_ + "IMG_0001-0002.JPG");
  Settings stored;
  store_.ReadValues(stored);
  EXPECT_TRUE(stored.import.continueCounters);
  // A move shows in the rows once the plan is made; Start carries it out.
  form.chkMove->setChecked(true);
  Start(form);
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (std::vector<std::string>{"IMG_0001-0001.JPG", "IMG_0001-0002.JPG"}));
  EXPECT_FALSE(test::Exists(dir_ / "card/IMG_0001.JPG"));
}

TEST_F(CardTicksTest, ACardThatComesChangesTheSourceAndNothingElse) {
  Card("IMG_0001.JPG", "one", 1);
  TMainForm& form = Counted();
  // A pattern typed, the field not left yet; a card comes.
  form.edtSearchPattern->setText("*.JPG");
  test::WriteFile(dir_ / "other/DSC_0001.JPG", "other card");
  form.ShellNotificationMediaInsert(dir_ / "other");
  EXPECT_EQ(form.SourceFolder, dir_ / "other");
  EXPECT_EQ(form.edtSearchPattern->text().toStdString(), "*.JPG");
  EXPECT_EQ(Items(form.lbFilename),
            (std::vector<std::string>{"{File.Filename}", "{Incremental.Counter}"}));
  Settle(form);
  Start(form);
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), (std::vector<std::string>{"DSC_0001-0001.JPG"}));
  // The template was stored the moment it was made.
  EXPECT_NE(test::ReadFile(dir_ / "config/fotoferry.ini").find("{Incremental.Counter}"),
            std::string::npos);
  // The card goes while another is still there: that one is the source.
  presentMedia_ = {dir_ / "card", dir_ / "other"};
  form.ShellNotificationMediaRemove(dir_ / "other");
  EXPECT_EQ(form.SourceFolder, dir_ / "card");
}

// A picture's sidecar stands under it, ticked as it is and not on its own,
// and stays on the card with it, not among the files left there.
TEST_F(CardTicksTest, ASidecarStandsUnderItsPictureAndFollowsItsTick) {
  Card("IMG_0001.CR2", "raw", 1);
  Card("IMG_0001.xmp", "edits", 1);
  Card("IMG_0002.JPG", "two", 2);
  TMainForm& form = Counted();
  QTreeWidgetItem* xmp = Row(form, "IMG_0001.xmp");
  ASSERT_NE(xmp, nullptr);
  EXPECT_EQ(xmp->parent(), Row(form, "IMG_0001.CR2"));
  EXPECT_EQ(xmp->text(2).toStdString(), a_ + "IMG_0001-0001.xmp");
  EXPECT_EQ(xmp->checkState(0), Qt::Checked);
  EXPECT_FALSE(xmp->flags() & Qt::ItemIsUserCheckable);
  EXPECT_EQ(Status(form), "3 of 3 ticked, 11 B");
  Row(form, "IMG_0001.CR2")->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(xmp->checkState(0), Qt::Unchecked);
  Settle(form);
  EXPECT_EQ(Row(form, "IMG_0001.xmp")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Status(form), "1 of 3 ticked, 3 B");
  EXPECT_EQ(form.preview->Chosen().ticks,
            (std::unordered_map<std::string, bool>{{dir_ / "card/IMG_0001.CR2", false}}));
  // The master box ticks the picture and its sidecar with it.
  form.preview->chkAll->click();
  EXPECT_EQ(Row(form, "IMG_0001.xmp")->checkState(0), Qt::Checked);
  Row(form, "IMG_0001.CR2")->setCheckState(0, Qt::Unchecked);
  Settle(form);
  Start(form);
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), (std::vector<std::string>{"IMG_0002-0001.JPG"}));
  EXPECT_TRUE(test::Exists(dir_ / "card/IMG_0001.xmp"));
  EXPECT_EQ(dialogs_.Messages().back().find("left on the card"), std::string::npos)
      << dialogs_.Messages().back();
}

// A picture that came onto the card after the rows were shown: Start shows
// the plan anew and imports nothing the user has not seen.
TEST_F(CardTicksTest, StartShowsAChangedCardFirstAndImportsNothingUnseen) {
  Card("IMG_0001.JPG", "one", 1);
  TMainForm& form = Counted();
  Card("IMG_0002.JPG", "two", 2);
  const auto before = dialogs_.Messages().size();
  Start(form);
  ASSERT_EQ(dialogs_.Messages().size(), before + 1);
  EXPECT_EQ(dialogs_.Messages().back().rfind("The card or the archive changed", 0), 0u)
      << dialogs_.Messages().back();
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), std::vector<std::string>{});
  ASSERT_NE(Row(form, "IMG_0002.JPG"), nullptr);  // the rows show it now
  EXPECT_EQ(Row(form, "IMG_0002.JPG")->text(2).toStdString(), a_ + "IMG_0002-0002.JPG");
  Start(form);
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (std::vector<std::string>{"IMG_0001-0001.JPG", "IMG_0002-0002.JPG"}));
}

}  // namespace
}  // namespace ff

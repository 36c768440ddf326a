/*
 * Drives the main window through its widgets on the shared fixture: its first-run state, building
 * folder and file templates from variables, quick selections kept in the INI file, the search
 * pattern and its target map, settings kept across a new form, and Start importing real files from
 * a card folder in the temp folder. Dialogs answer from queued lists and record what was asked, so
 * each test queues one answer per box it expects and checks Messages() afterwards. Resetting form_
 * and calling Form() again stands for a restart.
 */
#include <QTest>

#include <gmock/gmock.h>

#include "main_form_fixture.h"

namespace ff {
namespace {

using test::kKey;
using test::MainFormTest;
using test::Texts;
using test::UtcInstant;
using ::testing::HasSubstr;

TEST_F(MainFormTest, FirstRunShowsTheDesignStateAndThePicturesFolder) {
  TMainForm& form = Form();
  EXPECT_EQ(form.windowTitle(), "Fotoferry v2.0");
  // The import root is the pictures folder the fixture set in the environment.
  EXPECT_EQ(form.ImportRoot, dir_ / "Pictures");
  EXPECT_EQ(form.edtTo->text().toStdString(), dir_ / "Pictures");
  EXPECT_TRUE(form.chkRecurse->isChecked());
  EXPECT_FALSE(form.chkMove->isChecked());
  EXPECT_EQ(form.edtSearchPattern->text(), "*.crw;*.thm;*.cr2;*.jpg;*.nef;*.pef;*.raf;*.orf");
  EXPECT_EQ(form.MultiTargetMap.size(), 8u);
  // One map line per pattern in the search field, so index 3, the fourth, is *.jpg pointing at the
  // root.
  EXPECT_EQ(form.MultiTargetMap.ToLines()[3], "*.jpg=" + dir_ / "Pictures");
  EXPECT_EQ(form.cbQuickFolders->count(), 1);
  EXPECT_EQ(form.cbQuickFolders->currentText(), "Userdefined");
  EXPECT_TRUE(form.btnAddQuickFolder->isEnabled());
  EXPECT_FALSE(form.btnRemoveQuickFolder->isEnabled());
  EXPECT_EQ(form.lbVariables->count(), 34);
  EXPECT_EQ(form.lbVariables->item(33)->text(), "Picture.Camera");
  EXPECT_EQ(form.edtFolderSample->text().toStdString(), dir_ / "Pictures/");
  // The first run opens at the advanced view's height.
  EXPECT_EQ(form.height(), 594);
  // The key was created.
  EXPECT_TRUE(Registry(RootKey::CurrentUser, dir_ / "config").KeyExists(kKey));
}

TEST_F(MainFormTest, FirstStartWithTheDeliveredSelectionsGivesVisibleNames) {
  store_ =
      SettingsStore({dir_ / "config", dir_ / "config/fotoferry.ini",
                     std::string(FOTOFERRY_DATA_DIR) + "/fotoferry.ini", dir_ / "autostart", kKey});
  TMainForm& form = Form();
  EXPECT_EQ(form.cbQuickFiles->currentText(), "Userdefined");
  // With the delivered selections and no picture read, the sample folder comes from the fixed
  // clock: a year folder, then a year-month-day folder.
  EXPECT_EQ(form.edtFolderSample->text().toStdString(), dir_ / "Pictures/2008/2008-05-07");
  EXPECT_EQ(form.edtFileSample->text(), "20080507_Capture.raw");
  // The same with an empty file string: the picture keeps its own name.
  form.lbFilename->clear();
  form.RefreshSamples();
  EXPECT_EQ(form.edtFileSample->text(), "Capture.raw");

  test::WriteFile(dir_ / "card/DCIM/IMG_0001.JPG", "one");
  test::SetTime(dir_ / "card/DCIM/IMG_0001.JPG", UtcInstant(2008, 5, 7, 10));
  dialogs_.folderAnswers = {{true, dir_ / "card"}};
  Browse(*form.edtFrom);
  form.show();
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.btnStart->click();
  // The file list cleared above holds for Start too, so the picture keeps its own name below the
  // dated folders.
  EXPECT_EQ(test::FilesBelow(dir_ / "Pictures"), (Texts{"2008/2008-05-07/IMG_0001.JPG"}));
}

TEST_F(MainFormTest, AddButtonsBuildTheTemplateFromTheSelectionOnwards) {
  TMainForm& form = Form();
  SelectVariable("File.CreationYear");
  form.btnFolderAddValue->click();
  EXPECT_EQ(Items(form.lbFolderName), (Texts{"{File.CreationYear}"}));
  EXPECT_EQ(form.lbFolderName->currentRow(), 0);
  SelectVariable("File.CreationMonth");
  // The Spc button appends {Spc} and the Break button a backslash, each added as a new item after
  // the selected one.
  form.btnFolderAddValueSpc->click();
  form.btnFolderAddValueBreak->click();
  EXPECT_EQ(Items(form.lbFolderName),
            (Texts{"{File.CreationYear}", "{File.CreationMonth}{Spc}", "{File.CreationMonth}\\"}));
  // With the second of three selected, the new item becomes the third.
  form.lbFolderName->setCurrentRow(1);
  SelectVariable("File.CreationDay");
  form.btnFolderAddValue->click();
  EXPECT_EQ(Items(form.lbFolderName)[2], "{File.CreationDay}");
  EXPECT_EQ(form.lbFolderName->currentRow(), 2);
  // The stored string joins the items with ';' in list order, with the inserted Day now third.
  EXPECT_EQ(
      form.QuickFolderList[0].stored,
      "{File.CreationYear};{File.CreationMonth}{Spc};{File.CreationDay};{File.CreationMonth}\\");
  // The year, the month and a space form the first part, day and month follow, and the trailing
  // backslash closes it as one folder below the root.
  EXPECT_EQ(form.edtFolderSample->text().toStdString(), dir_ / "Pictures/200805 0705/");
}

TEST_F(MainFormTest, CounterIsRefusedForFoldersOnly) {
  TMainForm& form = Form();
  SelectVariable("Incremental.Counter");
  dialogs_.messageAnswers = {MessageResult::kOk};
  const QString sample = form.edtFolderSample->text();
  // The counter is refused for a folder with an error box, and neither the list nor the sample
  // changes.
  form.btnFolderAddValueBreak->click();
  EXPECT_EQ(dialogs_.Messages(), (Texts{"Counter not allowed for folders"}));
  EXPECT_EQ(dialogs_.asked.back().caption, "error");
  EXPECT_EQ(form.lbFolderName->count(), 0);
  EXPECT_EQ(form.edtFolderSample->text(), sample);
  form.btnFileAddValue->click();
  EXPECT_EQ(Items(form.lbFilename), (Texts{"{Incremental.Counter}"}));
  // The counter alone renders as "-0001" before the sample extension.
  EXPECT_EQ(form.edtFileSample->text(), "-0001.raw");
  // Without a selected variable nothing is added.
  form.lbVariables->setCurrentRow(-1);
  form.btnFileAddValue->click();
  EXPECT_EQ(form.lbFilename->count(), 1);
}

TEST_F(MainFormTest, FreetextAndKeysEditTheList) {
  TMainForm& form = Form();
  // The fourth answer, kInputCancel, is left for the Insert key further on.
  dialogs_.inputAnswers = {"a", "b", "c", kInputCancel};
  form.btnFileFreeText->click();
  form.btnFileFreeText->click();
  form.btnFileFreeText->click();
  EXPECT_EQ(dialogs_.asked[0].text, "Enter freetext to your filename here");
  EXPECT_EQ(dialogs_.asked[0].caption, "Add freetext");
  EXPECT_EQ(Items(form.lbFilename), (Texts{"a", "b", "c"}));
  // Ctrl+Up moves the item with its selection; at the top nothing happens.
  QTest::keyClick(form.lbFilename, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(Items(form.lbFilename), (Texts{"a", "c", "b"}));
  EXPECT_EQ(form.lbFilename->currentRow(), 1);
  QTest::keyClick(form.lbFilename, Qt::Key_Up, Qt::ControlModifier);
  QTest::keyClick(form.lbFilename, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(Items(form.lbFilename), (Texts{"c", "a", "b"}));
  // The modifier test is exact, and plain arrows are the list's own.
  QTest::keyClick(form.lbFilename, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Items(form.lbFilename), (Texts{"c", "a", "b"}));
  form.lbFilename->setCurrentRow(0);
  // A plain Down only moves the selection from row 0 to row 1.
  QTest::keyClick(form.lbFilename, Qt::Key_Down);
  EXPECT_EQ(Items(form.lbFilename), (Texts{"c", "a", "b"}));
  EXPECT_EQ(form.lbFilename->currentRow(), 1);
  // Insert asks; a cancelled box inserts nothing.
  QTest::keyClick(form.lbFilename, Qt::Key_Insert);
  EXPECT_EQ(form.lbFilename->count(), 3);
  // Delete selects what follows; on the last item, the new last one.
  form.lbFilename->setCurrentRow(2);
  // Deleting the last row selects the new last row, here 1.
  QTest::keyClick(form.lbFilename, Qt::Key_Delete);
  EXPECT_EQ(Items(form.lbFilename), (Texts{"c", "a"}));
  EXPECT_EQ(form.lbFilename->currentRow(), 1);
  QTest::keyClick(form.lbFilename, Qt::Key_Delete);
  QTest::keyClick(form.lbFilename, Qt::Key_Delete);
  EXPECT_EQ(form.lbFilename->count(), 0);
  // With the list emptied, the Userdefined entry stores an empty string.
  EXPECT_EQ(form.QuickFileList[0].name, "Userdefined");
  EXPECT_EQ(form.QuickFileList[0].stored, "");
  // A key on a list without selection first selects the last item.
  dialogs_.inputAnswers = {"x", "y"};
  QTest::keyClick(form.lbFilename, Qt::Key_Insert);
  QTest::keyClick(form.lbFilename, Qt::Key_Insert);
  form.lbFilename->setCurrentRow(-1);
  // With no selection, Delete first selects the last item, y, and removes that.
  QTest::keyClick(form.lbFilename, Qt::Key_Delete);
  EXPECT_EQ(Items(form.lbFilename), (Texts{"x"}));
}

TEST_F(MainFormTest, KeysReachTheHandlerThroughTheList) {
  TMainForm& form = Form();
  dialogs_.inputAnswers = {"a", "b"};
  form.btnFolderFreeText->click();
  form.btnFolderFreeText->click();
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
  // The event goes straight to the list instead of through QTest and reaches the same handler: b,
  // selected after being added, moves to the top and stays selected.
  QApplication::sendEvent(form.lbFolderName, &up);
  EXPECT_EQ(Items(form.lbFolderName), (Texts{"b", "a"}));
  EXPECT_EQ(form.lbFolderName->currentRow(), 0);
}

TEST_F(MainFormTest, QuickSelectionsChooseAddAndRemove) {
  // CRLF line ends; "Year\\Month" is a key with one backslash, and its value splits at ';' into
  // the two items expected below.
  WriteIni(
      "[QuickFolders]\r\nYear\\Month={File.CreationYear}\\;{File.CreationMonth}\r\n"
      "Day={File.CreationDay}\r\n[QuickFiles]\r\nUserdefined=x\r\n");
  TMainForm& form = Form();
  // Userdefined comes first, then the two INI entries.
  EXPECT_EQ(form.cbQuickFolders->count(), 3);
  EXPECT_EQ(form.cbQuickFolders->itemText(0), "Userdefined");
  // The Userdefined value of QuickFiles is loaded into the file list.
  EXPECT_EQ(Items(form.lbFilename), (Texts{"x"}));
  // Choosing an entry puts its template in the list.
  form.cbQuickFolders->setCurrentIndex(1);
  EXPECT_EQ(Items(form.lbFolderName), (Texts{"{File.CreationYear}\\", "{File.CreationMonth}"}));
  // For a named entry the add button is off and remove is on.
  EXPECT_FALSE(form.btnAddQuickFolder->isEnabled());
  EXPECT_TRUE(form.btnRemoveQuickFolder->isEnabled());
  // A hand edit turns the box to "Userdefined", which holds the edit.
  SelectVariable("File.CreationDay");
  form.btnFolderAddValue->click();
  EXPECT_EQ(form.cbQuickFolders->currentIndex(), 0);
  EXPECT_EQ(Items(form.lbFolderName),
            (Texts{"{File.CreationYear}\\", "{File.CreationMonth}", "{File.CreationDay}"}));
  EXPECT_EQ(form.lbFolderName->currentRow(), -1);
  EXPECT_EQ(form.QuickFolderList[0].stored,
            "{File.CreationYear}\\;{File.CreationMonth};{File.CreationDay}");
  // Adding stores the template under a new name; the box keeps "Userdefined".
  dialogs_.inputAnswers = {"Portrait"};
  // The new name is written to the INI at once while the box stays on Userdefined.
  form.btnAddQuickFolder->click();
  EXPECT_EQ(dialogs_.asked.back().caption, "Foldername Quickselect");
  EXPECT_EQ(form.cbQuickFolders->count(), 4);
  EXPECT_EQ(form.cbQuickFolders->currentIndex(), 0);
  EXPECT_EQ(IniFile(dir_ / "config/fotoferry.ini").ReadString("QuickFolders", "Portrait"),
            "{File.CreationYear}\\;{File.CreationMonth};{File.CreationDay}");
  // Removing "Userdefined" is refused; removing the last selects the one before.
  // The minus button is off for it; the handler guards it all the same.
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
  EXPECT_FALSE(form.btnRemoveQuickFolder->isEnabled());
  // Calling the click handler with the remove button as sender runs the removal path even though
  // the button is disabled.
  form.btnAddQuickFolderClick(form.btnRemoveQuickFolder);
  EXPECT_EQ(dialogs_.Messages().back(), "Not allowed to delete this Quickselect");
  form.cbQuickFolders->setCurrentIndex(3);
  // Portrait, at index 3, is last; once it goes, Day, the entry before, is selected and its
  // template shown.
  form.btnRemoveQuickFolder->click();
  EXPECT_EQ(dialogs_.Messages().back(), "Delete this Quickselect?");
  EXPECT_EQ(form.cbQuickFolders->count(), 3);
  EXPECT_EQ(form.cbQuickFolders->currentText(), "Day");
  EXPECT_EQ(Items(form.lbFolderName), (Texts{"{File.CreationDay}"}));
  EXPECT_EQ(IniFile(dir_ / "config/fotoferry.ini").ReadSection("QuickFolders"),
            (Texts{"Userdefined", "Year\\Month", "Day"}));
  // A name the INI file could not keep is refused.
  form.cbQuickFolders->setCurrentIndex(0);
  // A name with '=' is refused after a message, and the count stays at 3.
  dialogs_.inputAnswers = {"a=b"};
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.btnAddQuickFolder->click();
  EXPECT_EQ(form.cbQuickFolders->count(), 3);
}

TEST_F(MainFormTest, SearchPatternBringsTheMapInLine) {
  TMainForm& form = Form();
  form.MultiTargetMap = TargetMap::FromLines({"*.nef=/raw", "*.crw=/raw"});
  // Spaces after ';' are dropped; *.nef stays because it matches *.NEF regardless of case, *.crw
  // goes, and the new *.jpg points at the root.
  form.edtSearchPattern->setText("*.jpg; *.NEF");
  LeaveField(*form.edtSearchPattern);
  EXPECT_EQ(form.MultiTargetMap.ToLines(), (Texts{"*.nef=/raw", "*.jpg=" + dir_ / "Pictures"}));
  EXPECT_EQ(form.edtSearchPattern->text(), "*.jpg;*.NEF");
  // Spaces alone also separate patterns.
  form.edtSearchPattern->setText("*.jpg *.raw");
  LeaveField(*form.edtSearchPattern);
  EXPECT_EQ(form.edtSearchPattern->text(), "*.jpg;*.raw");
}

TEST_F(MainFormTest, BrowseButtonsChooseFoldersAndTheMapFollowsTheRoot) {
  TMainForm& form = Form();
  const std::string old = form.ImportRoot;
  // Only lines whose folder equals the old root exactly follow it; the trailing slash keeps the
  // *.nef line where it was.
  form.MultiTargetMap = TargetMap::FromLines({"*.jpg=" + old, "*.crw=/raw", "*.nef=" + old + "/"});
  // Used in order: the target, the cancelled target, then the source.
  dialogs_.folderAnswers = {{true, "/new/root"}, {false, ""}, {true, "/media/card"}};
  Browse(*form.edtTo);
  EXPECT_EQ(dialogs_.asked.back().text, "Select a folder");
  EXPECT_EQ(form.MultiTargetMap.ToLines(),
            (Texts{"*.jpg=/new/root", "*.crw=/raw", "*.nef=" + old + "/"}));
  EXPECT_EQ(form.edtFolderSample->text(), "/new/root/");
  Browse(*form.edtTo);  // cancelled
  EXPECT_EQ(form.ImportRoot, "/new/root");
  Browse(*form.edtFrom);
  EXPECT_EQ(form.SourceFolder, "/media/card");
  EXPECT_EQ(form.edtFrom->text(), "/media/card");
  // Both choices were saved.
  Settings values;
  // Both choices are read back through the store rather than from the form.
  store_.ReadValues(values);
  EXPECT_EQ(values.import.importRoot, "/new/root");
}

TEST_F(MainFormTest, SettingsSurviveARestart) {
  {
    TMainForm& form = Form();
    form.chkMove->setChecked(true);
    form.chkRecurse->setChecked(false);
    form.edtSearchPattern->setText("*.jpg;*.crw");
    LeaveField(*form.edtSearchPattern);
    dialogs_.inputAnswers = {"{File.Filename}"};
    form.btnFileFreeText->click();
    form.chkEject->setChecked(true);
    // Backup folders typed; one chosen is added; one that is not there is
    // named at once.
    for (const char* folder : {"backup", "b2", "b3"})
      std::filesystem::create_directory(dir_ / folder);
    // Leaving the field drops the spaces around ';' and the trailing slash.
    form.edtBackup->setText(QString::fromStdString(" " + dir_ / "backup/" + " ; " + dir_ / "b2"));
    LeaveField(*form.edtBackup);
    EXPECT_EQ(form.edtBackup->text().toStdString(), dir_ / "backup" + ";" + dir_ / "b2");
    dialogs_.folderAnswers = {{true, dir_ / "b3"}};
    Browse(*form.edtBackup);
    // A folder that is no full path is refused, and the field goes back.
    dialogs_.messageAnswers = {MessageResult::kOk};
    form.edtBackup->setText("relative");
    LeaveField(*form.edtBackup);
    EXPECT_EQ(dialogs_.Messages().back(),
              "The backup folder relative is not a full path: type it from \"/\" on.");
    form.btnSimple->click();
    dialogs_.messageAnswers = {MessageResult::kOk};
    // Closing asks first and is answered by the OK queued just before.
    EXPECT_TRUE(form.close());
  }
  form_.reset();
  TMainForm& again = Form();
  EXPECT_TRUE(again.chkEject->isChecked());
  // All three backups come back with the browsed one appended; the refused relative entry left the
  // field as it was.
  EXPECT_EQ(BackupFolders(again.edtBackup->text()),
            (Texts{dir_ / "backup", dir_ / "b2", dir_ / "b3"}));
  EXPECT_TRUE(again.chkMove->isChecked());
  EXPECT_FALSE(again.chkRecurse->isChecked());
  EXPECT_EQ(again.edtSearchPattern->text(), "*.jpg;*.crw");
  EXPECT_EQ(again.MultiTargetMap.size(), 2u);
  EXPECT_EQ(Items(again.lbFilename), (Texts{"{File.Filename}"}));
  EXPECT_FALSE(again.btnAdvanced->isChecked());
  // The simple view's height is kept across the restart, while the source folder is not.
  EXPECT_EQ(again.height(), 236);
  EXPECT_TRUE(again.SourceFolder.empty());
}

TEST_F(MainFormTest, StoredValuesOfTheWrongKindAreReported) {
  {
    Registry registry(RootKey::CurrentUser, dir_ / "config");
    ASSERT_TRUE(registry.OpenKey(kKey, true));
    registry.WriteString("ImportTo", "/stored/root");
    registry.WriteString("Move", "yes");
    registry.WriteInteger("QuickFolders", 7);  // beyond the last entry
  }
  // One answer for the single report expected.
  dialogs_.messageAnswers = {MessageResult::kOk};
  TMainForm& form = Form();
  // Told once, with the file and the value; the load goes on with the
  // default for that value alone.
  ASSERT_EQ(dialogs_.Messages().size(), 1u);
  EXPECT_THAT(dialogs_.Messages()[0], HasSubstr("'" + dir_ / "config/HKEY_CURRENT_USER.reg" + "'"));
  EXPECT_THAT(dialogs_.Messages()[0], HasSubstr("'Move'"));
  EXPECT_FALSE(form.chkMove->isChecked());
  // ImportTo is still read despite the bad Move value.
  EXPECT_EQ(form.ImportRoot, "/stored/root");
  EXPECT_EQ(form.edtTo->text(), "/stored/root");
  // Loading again raises no second report.
  form.LoadSettings();
  EXPECT_EQ(dialogs_.Messages().size(), 1u);
}

TEST_F(MainFormTest, IndexBeyondTheLastEntrySelectsNothing) {
  {
    Registry registry(RootKey::CurrentUser, dir_ / "config");
    ASSERT_TRUE(registry.OpenKey(kKey, true));
    registry.WriteInteger("QuickFolders", 7);
  }
  TMainForm& form = Form();
  // An index beyond the list selects nothing, and both buttons are then off.
  EXPECT_EQ(form.cbQuickFolders->currentIndex(), -1);
  EXPECT_FALSE(form.btnAddQuickFolder->isEnabled());
  EXPECT_FALSE(form.btnRemoveQuickFolder->isEnabled());
}

TEST_F(MainFormTest, ViewsHaveTheirClientHeights) {
  TMainForm& form = Form();
  form.show();
  form.btnSimple->click();
  EXPECT_EQ(form.height(), 236);
  EXPECT_FALSE(form.PanelMiddle->isVisible());
  EXPECT_TRUE(form.btnAdvanced->isVisible());
  form.btnAdvanced->click();
  EXPECT_EQ(form.height(), 594);
  EXPECT_EQ(form.width(), 742);
  EXPECT_TRUE(form.PanelMiddle->isVisible());
}

TEST_F(MainFormTest, StartImportsTheSourceTree) {
  const std::string card = dir_ / "card";
  test::WriteFile(card + "/DCIM/IMG_0001.JPG", "one");
  test::SetTime(card + "/DCIM/IMG_0001.JPG", UtcInstant(2008, 5, 7, 10));
  test::WriteFile(card + "/DCIM/IMG_0002.JPG", "two");
  test::SetTime(card + "/DCIM/IMG_0002.JPG", UtcInstant(2008, 5, 7, 11));
  TMainForm& form = Form();
  dialogs_.folderAnswers = {{true, card}};
  Browse(*form.edtFrom);
  SelectVariable("File.CreationYear");
  form.btnFolderAddValue->click();
  // Folder template: the year; file template: the year then the counter, so the two pictures
  // become 2008-0001 and 2008-0002 in the year folder.
  form.btnFileAddValue->click();
  SelectVariable("Incremental.Counter");
  form.btnFileAddValue->click();
  form.show();
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
  form.btnStart->click();
  EXPECT_EQ(test::ReadFile(dir_ / "Pictures/2008/2008-0001.JPG"), "one");
  EXPECT_EQ(test::ReadFile(dir_ / "Pictures/2008/2008-0002.JPG"), "two");
  // The last box asked is the outcome message; the one before it is the progress window.
  EXPECT_EQ(dialogs_.asked.at(dialogs_.asked.size() - 2).kind, "progress");
  // The outcome is told at the end of every run, also when all went well.
  EXPECT_EQ(dialogs_.Messages(),
            (Texts{"Copied 2 of 2 files (6 B), 0 already there, 0 failed, 0 renamed to a free "
                   "name, 2 verified."}));
  // The same card again: nothing new, every file already there.
  form.btnStart->click();
  // The second run finds both files at their targets and copies nothing.
  EXPECT_EQ(dialogs_.Messages().back(),
            "Copied 0 of 2 files (0 B), 2 already there, 0 failed, 0 renamed to a free name, 2 "
            "verified.");
  // Three entries, the year folder and the two pictures, so the second run made no extra copies.
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(dir_ / "Pictures"),
                          std::filesystem::recursive_directory_iterator()),
            3);  // the folder and the two pictures
  // Out of sight, the window tells it once, by a desktop notification
  // instead, what the format offer would say included; no box stands
  // without its window.
  form.chkFormat->setChecked(true);
  // Hidden, the outcome goes to a notification and not a box; NoDrives names no volume, so the
  // format offer becomes the "No format is offered" line.
  form.hide();
  form.btnStart->click();
  EXPECT_EQ(dialogs_.asked.back().kind, "notification");
  EXPECT_NE(dialogs_.asked.back().text.find("2 already there"), std::string::npos);
  EXPECT_NE(dialogs_.asked.back().text.find("\nNo format is offered: " + card), std::string::npos)
      << dialogs_.asked.back().text;
  // Still two boxes: nothing was shown in a box while hidden.
  EXPECT_EQ(dialogs_.Messages().size(), 2u);
  // So is an error that ends a run.
  std::filesystem::remove_all(card);
  // A vanished card folder ends the run with an error, also told as a notification.
  form.btnStart->click();
  EXPECT_EQ(dialogs_.asked.back().kind, "notification");
  EXPECT_EQ(dialogs_.asked.back().text,
            "The folder to import from, " + card + ", is no longer there.");
  EXPECT_EQ(dialogs_.Messages().size(), 2u);
}

TEST_F(MainFormTest, StartCopiesToTheBackupsAndEjectsTheCardThatThenGoes) {
  const std::string card = dir_ / "card";
  test::WriteFile(card + "/DCIM/IMG_0001.JPG", "one");
  std::filesystem::create_directories(dir_ / "backup");
  TMainForm& form = Form();
  // Answers for the source, then the backup, in Browse order.
  dialogs_.folderAnswers = {{true, card}, {true, dir_ / "backup"}};
  Browse(*form.edtFrom);
  Browse(*form.edtBackup);
  form.chkEject->setChecked(true);
  form.show();
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
  form.btnStart->click();
  EXPECT_EQ(test::ReadFile(dir_ / "backup/IMG_0001.JPG"), "one");
  EXPECT_EQ(dialogs_.Messages(),
            (Texts{"Copied 1 of 1 file (3 B) to the archive and the backup, 0 already there, 0 "
                   "failed, 0 renamed to a free name, 1 verified.",
                   "The card CARD is unmounted and powered off: you can remove it."}));
  ASSERT_EQ(drives_.ejects.size(), 1u);
  EXPECT_EQ(drives_.ejects[0].first, card);
  // The backup folder is the second target passed to the eject.
  EXPECT_EQ(drives_.ejects[0].second.at(1), dir_ / "backup");
  // A backup copy lost since is made again by the next Start, from the
  // card, beside the archive's copy that stands.
  std::filesystem::remove(dir_ / "backup/IMG_0001.JPG");
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
  // The second run copies from the card again to the backup only, the archive copy being counted
  // as already there.
  form.btnStart->click();
  EXPECT_EQ(test::ReadFile(dir_ / "backup/IMG_0001.JPG"), "one");
  EXPECT_EQ(dialogs_.Messages().at(2),
            "Copied 0 of 1 file (0 B) to the archive and the backup, 1 already there, 0 failed, 0 "
            "renamed to a free name, 1 verified.");
  // The card going away is the end of the run: the window goes to the tray.
  form.ShellNotificationMediaRemove(card);
  EXPECT_TRUE(form.tray->InTray());
  // The removal adds no box: each of the two runs gave the outcome and the eject message.
  EXPECT_EQ(dialogs_.Messages().size(), 4u);
}

TEST_F(MainFormTest, AStartAgainImportsOnlyWhatTheHistoryDoesNotKnow) {
  // Turns on a history kept in a file in the temp folder.
  historyOn_ = true;
  const std::string card = dir_ / "card";
  test::WriteFile(card + "/DCIM/IMG_0001.JPG", "one");
  TMainForm& form = Form();
  dialogs_.folderAnswers = {{true, card}};
  Browse(*form.edtFrom);
  // Three answers for the three Starts.
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk, MessageResult::kOk};
  form.btnStart->click();
  test::WriteFile(card + "/DCIM/IMG_0002.JPG", "two");
  form.btnStart->click();
  // The second run copies only the new file and counts the first as imported before.
  EXPECT_EQ(dialogs_.Messages().back().rfind("Copied 1 of 1 file (3 B), 0 already there, 1 "
                                             "imported before, 0 failed",
                                             0),
            0u)
      << dialogs_.Messages().back();
  // The window menu's switch reads the card again.
  form.tray->mnuSysImportAgain->trigger();
  // After the menu switch both files count as already there rather than imported before, and
  // nothing is copied.
  form.btnStart->click();
  EXPECT_EQ(dialogs_.Messages().back().rfind("Copied 0 of 2 files (0 B), 2 already there,", 0), 0u)
      << dialogs_.Messages().back();
}

TEST_F(MainFormTest, CancelledStartReportsWhatWasNotImported) {
  const std::string card = dir_ / "card";
  for (int i = 1; i <= 3; ++i) {
    const std::string file = card + "/IMG_000" + std::to_string(i) + ".JPG";
    test::WriteFile(file, std::to_string(i));
    test::SetTime(file, UtcInstant(2008, 5, 7, 10 + i));
  }
  TMainForm& form = Form();
  dialogs_.folderAnswers = {{true, card}};
  Browse(*form.edtFrom);
  // Cancel once the second file is under way (a report at the start of each
  // file and one after each chunk).
  dialogs_.cancelProgressAfter = 3;
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.show();
  form.btnStart->click();
  ASSERT_EQ(dialogs_.Messages().size(), 1u);
  const std::string report = dialogs_.Messages()[0];
  // The files the cancel left are counted as such, not as failed.
  EXPECT_EQ(report.rfind("Copied 1 of 3 files (1 B), 0 already there, 0 failed, 0 renamed to a "
                         "free name, 1 verified, cancelled: 2 not copied.\n",
                         0),
            0u)
      << report;
  EXPECT_NE(report.find("IMG_0003.JPG: cancelled; left as it was"), std::string::npos) << report;
  // What arrived is whole, under its own name; nothing else, no temporary
  // file, stands there.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "Pictures")) {
    // Each entry below Pictures must be that one file: the default template puts files straight
    // into the root, and no partial or temporary file remains.
    EXPECT_EQ(entry.path().filename(), "IMG_0001.JPG");
    EXPECT_EQ(test::ReadFile(entry.path()), "1");
  }
}

TEST_F(MainFormTest, ALogThatFailsOnceTheFilesArrivedIsToldWithTheOutcome) {
  const std::string card = dir_ / "card";
  test::WriteFile(card + "/IMG_0001.JPG", "one");
  TMainForm& form = Form();
  dialogs_.folderAnswers = {{true, card}};
  Browse(*form.edtFrom);
  // The log folder gives way to a file once the files are copied.
  disk_.after = [this] {
    std::filesystem::remove_all(dir_ / "log");
    test::WriteFile(dir_ / "log", "in the way");
  };
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.show();
  form.btnStart->click();
  EXPECT_EQ(test::ReadFile(dir_ / "Pictures/IMG_0001.JPG"), "one");
  ASSERT_EQ(dialogs_.Messages().size(), 1u);
  // The log error follows the outcome in the same box, captioned error.
  EXPECT_EQ(dialogs_.Messages()[0].rfind(
                "Copied 1 of 1 file (3 B), 0 already there, 0 failed, 0 renamed to a free name, "
                "1 verified.\nCannot write the log file '" +
                    dir_ / "log/",
                0),
            0u)
      << dialogs_.Messages()[0];
  EXPECT_EQ(dialogs_.asked.back().caption, "error");
}

TEST_F(MainFormTest, StartWithoutASourceIsRefused) {
  TMainForm& form = Form();
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.btnStart->click();
  EXPECT_EQ(dialogs_.Messages(), (Texts{"No source folder is chosen."}));
}

TEST_F(MainFormTest, ClosingAsksFirst) {
  TMainForm& form = Form();
  form.show();
  // Cancel keeps the window open; the OK queued next lets it close.
  dialogs_.messageAnswers = {MessageResult::kCancel};
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(dialogs_.Messages(), (Texts{"Close Fotoferry?"}));
  dialogs_.messageAnswers = {MessageResult::kOk};
  EXPECT_TRUE(form.close());
}

TEST_F(MainFormTest, RendersBothViewsForAPerson) {
  TMainForm& form = Form();
  form.show();
  // The images land in the working folder for a person to look at; only the second one's existence
  // is checked.
  form.grab().save("main_form_advanced.png");
  form.btnSimple->click();
  form.grab().save("main_form_simple.png");
  EXPECT_TRUE(std::filesystem::exists("main_form_simple.png"));
}

}  // namespace
}  // namespace ff

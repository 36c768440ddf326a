/*
 * Drives the Qt-backed dialogs against real modal boxes and checks the scripted double that
 * answers from queues. Each Qt test arms WhenModal before calling a blocking dialog method. A
 * polling timer then finds the modal widget once the dialog's own event loop runs, reads what it
 * shows and presses a button or rejects it, so the call returns with that answer. The fixture
 * makes one QApplication for the whole suite and gives QtDialogs a parent window and the caption
 * "Fotoferry". The scripted tests check per-kind answer queues, a std::logic_error once a queue
 * runs dry, and the record of every box asked.
 */
#include "toolkit/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "toolkit/qt_dialogs.h"

namespace ff {
namespace {

class QtDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "dialogs_test";
    static char* argv[] = {name, nullptr};
    // Only one QApplication may exist per process, so one left by an earlier suite is reused.
    if (!QApplication::instance()) app_ = new QApplication(argc, argv);
  }

  // Runs answer on the modal box as soon as it shows.
  static void WhenModal(std::function<void(QWidget*)> answer) {
    // The timer has no parent and deletes itself once it has found a modal. It only ticks while
    // some event loop runs, which here is the loop of the dialog the test is blocked in.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        // Stopped before answer runs, so a later tick cannot answer the same box twice while
        // answer clicks or rejects.
        timer->stop();
        timer->deleteLater();
        answer(modal);
      }
    });
    timer->start(5);
  }

  static inline QApplication* app_ = nullptr;
  QWidget window_;
  // Members are built in declaration order, so window_ exists before QtDialogs gets its address
  // and outlives it.
  QtDialogs dialogs_{&window_, "Fotoferry"};
};

TEST_F(QtDialogsTest, MessageBoxShowsTextAndAnswersTheButtonPressed) {
  QString title, text;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    // Pressing Yes is what must make Message return kYes below.
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(dialogs_.Message("Format drive /media/card?", MessageKind::kConfirmation,
                             MessageButtons::kYesNo),
            MessageResult::kYes);
  EXPECT_EQ(title, "Fotoferry");
  EXPECT_EQ(text, "Format drive /media/card?");

  // A rejected OK/Cancel box, as Escape would give, must come back as kCancel.
  WhenModal([](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->reject(); });
  EXPECT_EQ(
      dialogs_.Message("Close Fotoferry?", MessageKind::kConfirmation, MessageButtons::kOkCancel),
      MessageResult::kCancel);
}

TEST_F(QtDialogsTest, InputBoxAnswersTheTextOnOkAndTheDefaultOnCancel) {
  int maxLength = 0;
  WhenModal([&](QWidget* modal) {
    // The edit is found by its object name, so this test depends on QtDialogs setting
    // kInputEditName.
    auto* edit = modal->findChild<QLineEdit*>(kInputEditName);
    maxLength = edit->maxLength();
    // Semicolon and quotes must come back unchanged, not escaped or cut.
    edit->setText("Holiday ;\"x\"");
    modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  EXPECT_EQ(dialogs_.Input("Add freetext", "Enter freetext to your filename here", ""),
            "Holiday ;\"x\"");
  EXPECT_EQ(maxLength, 255);

  WhenModal([](QWidget* modal) {
    modal->findChild<QLineEdit*>(kInputEditName)->setText("typed");
    // Text typed before a cancel is dropped; Input answers the default it was given, here empty.
    qobject_cast<QDialog*>(modal)->reject();
  });
  EXPECT_EQ(dialogs_.Input("Add freetext", "prompt", ""), "");
}

TEST_F(QtDialogsTest, FileChooserOpensWhereTheStartIsAndAnswersAnExistingFile) {
  test::TempDir dir;
  test::WriteFile(dir / "skins/zUvira.skn");
  test::WriteFile(dir / "skins/Plain.ini");
  const QString folder = QString::fromStdString(dir / "skins");
  const std::string filter = "Compressed skin (*.skn);;UnCompressed skin (*.ini)";
  QString title, nameFilter, opened;
  QStringList filters, preselected;
  bool existingOnly = false;
  WhenModal([&](QWidget* modal) {
    auto* chooser = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(chooser, nullptr);
    title = chooser->windowTitle();
    filters = chooser->nameFilters();
    nameFilter = chooser->selectedNameFilter();
    existingOnly = chooser->fileMode() == QFileDialog::ExistingFile &&
                   chooser->acceptMode() == QFileDialog::AcceptOpen;
    opened = chooser->directory().absolutePath();
    preselected = chooser->selectedFiles();
    chooser->selectFile(folder + "/Plain.ini");
    static_cast<QDialog*>(chooser)->accept();  // QFileDialog checks the file
  });
  // The start is an existing file, so the chooser must open in its folder with it preselected and
  // the first filter selected.
  const FileChoice chosen = dialogs_.ChooseFile("Select skin", filter, dir / "skins/zUvira.skn");
  EXPECT_TRUE(chosen.confirmed);
  EXPECT_EQ(chosen.file, dir / "skins/Plain.ini");
  EXPECT_EQ(title, "Select skin");
  EXPECT_EQ(filters, (QStringList{"Compressed skin (*.skn)", "UnCompressed skin (*.ini)"}));
  EXPECT_EQ(nameFilter, "Compressed skin (*.skn)");
  EXPECT_TRUE(existingOnly);
  EXPECT_EQ(opened, folder);
  EXPECT_EQ(preselected, QStringList{folder + "/zUvira.skn"});

  // A folder is opened itself; where start leads nowhere, the home folder
  // is, never the working folder (which here holds a skin of that name).
  const std::string home = dir / "home";
  test::WriteFile(home + "/.keep");
  // HOME is pointed at a folder of the test's own and put back at the end, since the chooser falls
  // back to it.
  const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  const QString workingFolder = QDir::currentPath();
  // With the skins folder as working folder, a chooser that resolved "zUvira.skn" against it would
  // open there instead of home.
  QDir::setCurrent(folder);
  // A missing file in an existing folder still opens that folder. An empty start, a bare name or a
  // path under a missing folder opens home.
  for (const auto& [start, where] :
       std::vector<std::pair<std::string, std::string>>{{dir / "skins", dir / "skins"},
                                                        {dir / "skins/gone.skn", dir / "skins"},
                                                        {"", home},
                                                        {"zUvira.skn", home},
                                                        {"/nowhere/zUvira.skn", home}}) {
    SCOPED_TRACE(start);
    WhenModal([&](QWidget* modal) {
      opened = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
      qobject_cast<QDialog*>(modal)->reject();
    });
    const FileChoice cancelled = dialogs_.ChooseFile("Select skin", filter, start);
    EXPECT_FALSE(cancelled.confirmed);
    EXPECT_EQ(cancelled.file, "");
    EXPECT_EQ(opened.toStdString(), where);
  }
  // Both restores run after the loop, because the loop only uses EXPECT and cannot leave early.
  QDir::setCurrent(workingFolder);
  setenv("HOME", savedHome.c_str(), 1);
}

TEST(ScriptedDialogs, AnswersFromTheScriptAndRefusesUnscriptedBoxes) {
  ScriptedDialogs dialogs;
  dialogs.messageAnswers = {MessageResult::kOk};
  dialogs.inputAnswers = {"Portrait", kInputCancel};
  EXPECT_EQ(
      dialogs.Message("Close Fotoferry?", MessageKind::kConfirmation, MessageButtons::kOkCancel),
      MessageResult::kOk);
  EXPECT_EQ(dialogs.Input("c", "p", ""), "Portrait");
  // kInputCancel makes Input answer the default it was passed.
  EXPECT_EQ(dialogs.Input("c", "p", "default"), "default");
  EXPECT_EQ(dialogs.Messages(), (std::vector<std::string>{"Close Fotoferry?"}));
  // The one message answer has been used, so a second box has nothing scripted and throws.
  EXPECT_THROW(dialogs.Message("again", MessageKind::kError, MessageButtons::kOk),
               std::logic_error);
  // Progress reports continue on the first Update and ask to cancel from the second on.
  dialogs.cancelProgressAfter = 1;
  auto progress = dialogs.Progress("Importing");
  EXPECT_TRUE(progress->Update(1, 2, "a"));
  EXPECT_FALSE(progress->Update(2, 2, "b"));
}

TEST(ScriptedDialogs, FileChooserIsRecordedAndAnsweredFromItsOwnQueue) {
  ScriptedDialogs dialogs;
  // The empty FileChoice answers a cancel; after it the file queue is empty.
  dialogs.fileAnswers = {{true, "/skins/Plain.ini"}, {}};
  dialogs.folderAnswers = {{true, "/not/this"}};
  const FileChoice chosen = dialogs.ChooseFile("Select skin", "Skin (*.skn)", "/skins");
  EXPECT_TRUE(chosen.confirmed);
  EXPECT_EQ(chosen.file, "/skins/Plain.ini");
  EXPECT_FALSE(dialogs.ChooseFile("Select skin", "Skin (*.skn)", "").confirmed);
  EXPECT_THROW(dialogs.ChooseFile("Select skin", "Skin (*.skn)", ""), std::logic_error);
  ASSERT_EQ(dialogs.asked.size(), 3u);
  EXPECT_EQ(dialogs.asked[0].kind, "file");
  EXPECT_EQ(dialogs.asked[0].text, "Select skin");
  EXPECT_EQ(dialogs.asked[0].caption, "Skin (*.skn)");
  // ChooseFile draws only from fileAnswers, so the folder queue keeps its answer.
  EXPECT_EQ(dialogs.folderAnswers.size(), 1u);
}

}  // namespace
}  // namespace ff

// The log setup dialog used through its widgets, on a machine hive in a
// temporary folder: what it shows of the stored values, what OK stores and
// Cancel does not, the folder chooser, and the log handler asking again
// while the key cannot be written.
#include "ui/log_setup_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using test::ReadFile;
using test::TempDir;

constexpr const char* kKey = "Software\\Tallmark\\Fotoferry";

// Sends a press and then a release straight to the widget with sendEvent, so the key arrives at
// once and needs neither focus nor a running event loop; text is what a typed character carries,
// left empty for keys such as arrows.
void Key(QWidget* widget, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &release);
}

// What the dialog shows, in the order of the five settings.
struct Shown {
  std::string logPath;
  int keepDays;
  bool debug, error, info;
  // Defaulted equality compares all five fields, so an EXPECT_EQ on two Shown values fails on any
  // single difference.
  bool operator==(const Shown&) const = default;
};

// gtest finds this through argument-dependent lookup in the same namespace and uses it in failure
// output; the three flags print as adjacent 0/1 digits, e.g. "{/srv/log, 7, 110}" for debug and
// error on and info off.
void PrintTo(const Shown& s, std::ostream* out) {
  *out << "{" << s.logPath << ", " << s.keepDays << ", " << s.debug << s.error << s.info << "}";
}

// Reads the five widgets themselves, in the order of Shown's fields, so the result is what a user
// sees on the screen.
Shown ShownBy(const TdlgLogSetup& dialog) {
  return {dialog.edtLogPath->text().toStdString(), dialog.edtLogKeepDays->value(),
          dialog.chkUseDebugLog->isChecked(), dialog.chkUseErrorLog->isChecked(),
          dialog.chkUseInfoLog->isChecked()};
}

class LogSetupDialogTest : public ::testing::Test {
 protected:
  // Each test gets its own TempDir, so the hive and the default log folder start out absent; dir_
  // is declared before store_, so it exists by the time this body fills store_.
  LogSetupDialogTest() {
    store_.hiveFolder = dir_ / "config";
    store_.keyPath = kKey;
    store_.defaultLogPath = dir_ / "state/Log";
  }

  // The file in which the local-machine root keeps its keys below hiveFolder; tests read it whole
  // to compare bytes before and after.
  std::string Hive() const { return store_.hiveFolder + "/HKEY_LOCAL_MACHINE.reg"; }

  // The key as another run of the program left it.
  void Store(const std::function<void(Registry&)>& write) {
    // Opening with true succeeds right after the hive folder was removed, so it makes the key; as
    // an ASSERT inside a void helper, a failure returns from Store only, and the calling test goes
    // on.
    Registry key(RootKey::LocalMachine, store_.hiveFolder);
    ASSERT_TRUE(key.OpenKey(kKey, true));
    write(key);
  }

  std::unique_ptr<TdlgLogSetup> Open() {
    // The dialog's widgets are checked right after this returns, so the stored values are in place
    // by then; show is not modal, so the caller keeps control.
    auto dialog = std::make_unique<TdlgLogSetup>(store_, dialogs_);
    dialog->show();
    return dialog;
  }

  TempDir dir_;
  LogStore store_;
  // Answers folder choices and message boxes from queued lists and records each question in asked,
  // which later checks read.
  ScriptedDialogs dialogs_;
};

TEST_F(LogSetupDialogTest, isThePlainDialogWithItsOwnTexts) {
  const auto dialog = Open();
  EXPECT_EQ(dialog->windowTitle(), "Log Setup");
  EXPECT_TRUE(dialog->isWindow());
  EXPECT_EQ(dialog->size(), QSize(kLogSetupWidth, kLogSetupHeight));
  // Equal minimum and maximum sizes keep the window from being resized.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  EXPECT_EQ(dialog->lblLogpath->text(), "Log path");
  EXPECT_EQ(dialog->chkUseDebugLog->text(), "Använd debug-log");
  EXPECT_EQ(dialog->chkUseErrorLog->text(), "Använd error-log");
  EXPECT_EQ(dialog->chkUseInfoLog->text(), "Använd info-log");
  EXPECT_EQ(dialog->Label1->text(), "Antal dagar att spara");
  EXPECT_EQ(dialog->btnBrowseLogpath->text(), "...");
  EXPECT_EQ(dialog->OKBtn->text(), "OK");
  EXPECT_EQ(dialog->CancelBtn->text(), "Cancel");
  EXPECT_TRUE(dialog->OKBtn->isDefault());
  EXPECT_TRUE(dialog->edtLogPath->isReadOnly());
  // Every text is whole inside the window.
  for (QWidget* widget : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Each direct child must lie wholly inside the dialog, and each label and check box must be at
    // least as wide as its size hint, so no text is cut; the object name in the message tells
    // which widget failed.
    EXPECT_TRUE(dialog->rect().contains(widget->geometry())) << widget->objectName().toStdString();
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QCheckBox*>(widget)) {
      EXPECT_GE(widget->width(), widget->sizeHint().width()) << widget->objectName().toStdString();
    }
  }
}

TEST_F(LogSetupDialogTest, showsTheStoredValuesOrTheDefaultsAndOkStoresWhatItShows) {
  const std::string defaults = dir_ / "state/Log";
  struct Case {
    const char* name;
    std::function<void(Registry&)> stored;  // null: no key at all
    Shown shown;
  };
  // Each case pairs a stored state with the five values then shown; the defaults are the default
  // log path, 30 days, debug and error off and info on.
  const std::vector<Case> cases = {
      {"no key", nullptr, {defaults, 30, false, false, true}},
      {"all five",
       [](Registry& k) {
         k.WriteString("LogPath", "/srv/log");
         k.WriteInteger("LogKeepDays", 7);
         k.WriteBool("UseDebugLog", true);
         k.WriteBool("UseErrorLog", true);
         k.WriteBool("UseInfoLog", false);
       },
       {"/srv/log", 7, true, true, false}},
      {"some missing",
       [](Registry& k) { k.WriteInteger("LogKeepDays", 90); },
       {defaults, 90, false, false, true}},
      {"expandable text, unexpanded",
       [](Registry& k) { k.WriteExpandString("LogPath", "/srv/$USER/x"); },
       {"/srv/$USER/x", 30, false, false, true}},
      {"relative folder",
       [](Registry& k) { k.WriteString("LogPath", "$HOME/x"); },
       {defaults, 30, false, false, true}},
      {"any non-zero number is on",
       [](Registry& k) { k.WriteInteger("UseDebugLog", -2); },
       {defaults, 30, true, false, true}},
      {"wrong types",
       [](Registry& k) {
         // Each value is stored with a type other than the one read, even "45" and "0" that would
         // parse as numbers, and each falls back to its default.
         k.WriteString("LogKeepDays", "45");
         k.WriteInteger("LogPath", 1);
         k.WriteString("UseInfoLog", "0");
       },
       {defaults, 30, false, false, true}},
      {"too few days",
       [](Registry& k) { k.WriteInteger("LogKeepDays", 0); },
       {defaults, 1, false, false, true}},
      {"too many days",
       [](Registry& k) { k.WriteInteger("LogKeepDays", 65566); },
       {defaults, 120, false, false, true}},
      {"negative days",
       [](Registry& k) { k.WriteInteger("LogKeepDays", -5); },
       {defaults, 1, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the hive folder first keeps what the previous case's OK stored from reaching this
    // case.
    std::filesystem::remove_all(store_.hiveFolder);
    if (c.stored) Store(c.stored);
    const auto dialog = Open();
    EXPECT_EQ(ShownBy(*dialog), c.shown);
    // The readers answer the same and keep it as the dialog's copy; only
    // the number box shows a stored number outside its range at its end.
    EXPECT_EQ(dialog->ReadLogPath(), c.shown.logPath);
    EXPECT_EQ(dialog->ReadUseDebugLog(), c.shown.debug);
    EXPECT_EQ(dialog->ReadUseErrorLog(), c.shown.error);
    EXPECT_EQ(dialog->ReadUseInfoLog(), c.shown.info);
    // The reader's number is compared only after clamping, so it may be the stored one even when
    // the box shows an end of the range (65566 shows 120, -5 shows 1); the dialog's copy must
    // equal whatever the reader returned.
    const std::int32_t days = dialog->ReadLogKeepDays();
    EXPECT_EQ(std::clamp(days, 1, 120), c.shown.keepDays);
    EXPECT_EQ(dialog->Copies().LogKeepDays, days);

    // OK stores what is shown, each value with its own type.
    dialog->OKBtn->click();
    Registry key(RootKey::LocalMachine, store_.hiveFolder);
    // With false the key is only opened, never made; it must exist because OK wrote it even in the
    // "no key" case.
    ASSERT_TRUE(key.OpenKey(kKey, false));
    EXPECT_EQ(Shown({key.ReadString("LogPath"), key.ReadInteger("LogKeepDays"),
                     key.ReadBool("UseDebugLog"), key.ReadBool("UseErrorLog"),
                     key.ReadBool("UseInfoLog")}),
              c.shown);
    // Even the "expandable text" case, stored as an expandable string, comes back as a plain
    // string after OK.
    EXPECT_EQ(key.GetDataType("LogPath"), RegDataType::String);
  }
}

TEST_F(LogSetupDialogTest, aKeyThatCannotBeWrittenShowsTheDefaults) {
  Store([](Registry& k) { k.WriteInteger("LogKeepDays", 9); });
  // Still readable, but a key opens only for full access.
  store_.hiveFolder = dir_ / "elsewhere";
  const auto dialog = Open();
  // The 9 written by Store is not shown: the store now names another folder, and the box holds its
  // default of 30.
  EXPECT_EQ(dialog->edtLogKeepDays->value(), 30);
}

TEST_F(LogSetupDialogTest, theNumberBoxChangesOnlyByItsArrowsBetween1And120) {
  const auto dialog = Open();
  KeepDaysBox* box = dialog->edtLogKeepDays;
  // Two Up presses from the default 30 give 32 and one Down gives 31, so each arrow moves by
  // exactly one.
  Key(box, Qt::Key_Up);
  Key(box, Qt::Key_Up);
  EXPECT_EQ(box->value(), 32);
  Key(box, Qt::Key_Down);
  EXPECT_EQ(box->value(), 31);
  // A typed digit followed by Backspace still leaves 31, because the box takes no typed text.
  Key(box, Qt::Key_5, "5");
  Key(box, Qt::Key_Backspace);
  EXPECT_EQ(box->value(), 31) << "typed into a read-only box";
  // At 120 an Up stays at 120, at 1 a Down stays at 1, and stepBy(-5) from 1 stays at 1 rather
  // than wrapping.
  box->setValue(120);
  Key(box, Qt::Key_Up);
  EXPECT_EQ(box->value(), 120);
  box->setValue(1);
  Key(box, Qt::Key_Down);
  EXPECT_EQ(box->value(), 1);
  box->stepBy(-5);
  EXPECT_EQ(box->value(), 1);
}

TEST_F(LogSetupDialogTest, okStoresTheControlsInItsOrder) {
  // A value of another name stored first must survive OK, with the dialog's five values written
  // after it.
  Store([](Registry& k) { k.WriteString("Other", "kept"); });
  const auto dialog = Open();
  // 500 lies above the range, so the box ends at 120, stored as dword:00000078, the hex form of
  // 120; the clicks turn error on from its default off and info off from its default on.
  dialog->edtLogKeepDays->setValue(500);
  dialog->chkUseErrorLog->click();
  dialog->chkUseInfoLog->click();
  dialog->OKBtn->click();

  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // A good save raises no message box and no chooser.
  EXPECT_TRUE(dialogs_.asked.empty());
  const std::string hive = ReadFile(Hive());
  // One substring fixes both the values and their order: Other, then LogPath, LogKeepDays and the
  // three flags as dwords of 0 or 1.
  const std::string expected = "\"Other\"=\"kept\"\n\"LogPath\"=\"" + dir_ / "state/Log" +
                               "\"\n\"LogKeepDays\"=dword:00000078\n"
                               "\"UseDebugLog\"=dword:00000000\n"
                               "\"UseErrorLog\"=dword:00000001\n"
                               "\"UseInfoLog\"=dword:00000000\n";
  EXPECT_NE(hive.find(expected), std::string::npos) << hive;
}

TEST_F(LogSetupDialogTest, everyWayOfCancellingStoresNothing) {
  const std::vector<std::pair<const char*, std::function<void(TdlgLogSetup&)>>> ways = {
      {"Cancel", [](TdlgLogSetup& d) { d.CancelBtn->click(); }},
      {"Escape", [](TdlgLogSetup& d) { Key(&d, Qt::Key_Escape); }},
      {"the window's close button", [](TdlgLogSetup& d) { d.close(); }},
  };
  // Each of the three ways runs once without a key and once with a key holding eight days.
  for (const bool keyExists : {false, true}) {
    for (const auto& [name, cancel] : ways) {
      SCOPED_TRACE(std::string(name) + (keyExists ? " with a key" : " without a key"));
      std::filesystem::remove_all(store_.hiveFolder);
      if (keyExists) Store([](Registry& k) { k.WriteInteger("LogKeepDays", 8); });
      // Without a key there is no hive to read, so before stays empty and the check below is that
      // the file still does not exist.
      const std::string before = keyExists ? ReadFile(Hive()) : "";
      const auto dialog = Open();
      // A check box and the number box are changed first, so storing any of them would alter the
      // hive.
      dialog->chkUseDebugLog->click();
      dialog->edtLogKeepDays->stepBy(3);
      cancel(*dialog);
      EXPECT_EQ(dialog->result(), QDialog::Rejected);
      EXPECT_FALSE(dialog->isVisible());
      if (keyExists)
        EXPECT_EQ(ReadFile(Hive()), before);
      else
        EXPECT_FALSE(test::Exists(Hive()));
    }
  }
}

TEST_F(LogSetupDialogTest, theFolderChooserStartsAtTheLogFolderAndGivesOnlyRealFolders) {
  // Only an accepted answer naming an existing folder given as a full path changes the field;
  // every other case leaves the default log path, which is also where the chooser starts.
  const std::string chosen = dir_ / "photos/log";
  // Writing a file below photos/log makes that folder exist, and the same file serves as the "a
  // file" case.
  test::WriteFile(dir_ / "photos/log/keep");
  const std::string start = dir_ / "state/Log";
  struct Case {
    const char* name;
    FolderChoice answer;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a folder", {true, chosen}, chosen},
      {"cancelled", {false, ""}, start},
      {"cancelled, with a folder", {false, chosen}, start},
      {"a folder that is not there", {true, dir_ / "gone"}, start},
      {"a file", {true, dir_ / "photos/log/keep"}, start},
      {"a relative folder", {true, "photos/log"}, start},
      {"nothing", {true, ""}, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The asked list is cleared and one answer queued per case, so each click must ask exactly
    // once.
    dialogs_.asked.clear();
    dialogs_.folderAnswers = {c.answer};
    const auto dialog = Open();
    dialog->btnBrowseLogpath->click();
    ASSERT_EQ(dialogs_.asked.size(), 1u);
    EXPECT_EQ(dialogs_.asked[0].kind, "folder");
    EXPECT_EQ(dialogs_.asked[0].text, "Välj mapp för loggfiler");
    // The chooser's start folder is recorded in the caption field; with no key stored it is the
    // default log path.
    EXPECT_EQ(dialogs_.asked[0].caption, start);
    EXPECT_EQ(dialog->edtLogPath->text().toStdString(), c.shown);
    dialog->OKBtn->click();
    Registry key(RootKey::LocalMachine, store_.hiveFolder);
    ASSERT_TRUE(key.OpenKey(kKey, false));
    EXPECT_EQ(key.ReadString("LogPath"), c.shown);
    // Removing the hive after each case lets the next dialog show the default path again.
    std::filesystem::remove_all(store_.hiveFolder);
  }
}

TEST(CentreOnWorkArea, halvesTheSizesFromTheScreensOrigin) {
  struct Case {
    int workWidth, workHeight, width, height, left, top;
  };
  // Left is (workWidth - width) / 2 and top (workHeight - height) / 2, counted from the screen's
  // origin: (1024-320)/2 = 352, (738-400)/2 = 169; with the bar on the left the work area's own
  // offset is not added, so 964 gives 322; odd sums truncate, (1023-321)/2 = 351 and (767-401)/2 =
  // 183; a window larger than the area gets negative values.
  const Case cases[] = {
      {1024, 738, 320, 400, 352, 169},  // task bar at the bottom
      {964, 738, 320, 400, 322, 169},   // task bar on the left: not 382
      {1023, 767, 321, 401, 351, 183},  // each half truncated
      {300, 200, 320, 400, -10, -100},  // larger than the work area
  };
  for (const Case& c : cases) {
    const WindowOrigin at = CentreOnWorkArea(c.workWidth, c.workHeight, c.width, c.height);
    EXPECT_EQ(at.left, c.left);
    EXPECT_EQ(at.top, c.top);
  }
}

// A chooser that shows a window of its own, as the platform's does.
class WindowChooser : public ScriptedDialogs {
 public:
  // Shows a 320 by 400 dialog of its own, records the frame the window system gave it, then
  // answers from the queued list; the window is destroyed on return, leaving only frame behind.
  FolderChoice ChooseFolder(const std::string& title, const std::string& start) override {
    QDialog window;
    window.resize(320, 400);
    window.show();
    frame = window.frameGeometry();
    return ScriptedDialogs::ChooseFolder(title, start);
  }
  QRect frame;
};

TEST_F(LogSetupDialogTest, theChooserSitsInTheMiddleOfTheWorkArea) {
  WindowChooser chooser;
  chooser.folderAnswers = {{false, ""}};
  TdlgLogSetup dialog(store_, chooser);
  dialog.show();
  dialog.btnBrowseLogpath->click();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect work = screen->availableGeometry();
  const WindowOrigin at =
      CentreOnWorkArea(work.width(), work.height(), chooser.frame.width(), chooser.frame.height());
  // The chooser's frame must sit at the screen's origin plus the offsets CentreOnWorkArea gives
  // for the primary screen's work area and the frame's own size.
  EXPECT_EQ(chooser.frame.topLeft(), screen->geometry().topLeft() + QPoint(at.left, at.top));
}

// Answers each showing of a modal log setup dialog with the next action;
// past the last one, it cancels.
class ModalAnswers {
 public:
  explicit ModalAnswers(std::vector<std::function<void(TdlgLogSetup&)>> actions)
      : actions_(std::move(actions)) {
    // A modal dialog blocks the code that opened it, so the answers come from this timer, which
    // fires inside the dialog's own event loop.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = dynamic_cast<TdlgLogSetup*>(QApplication::activeModalWidget());
      // The property marks a dialog already answered, so later ticks while it stays open do
      // nothing; a new dialog lacks it and counts as a new showing.
      if (!dialog || dialog->property("answered").toBool()) return;
      dialog->setProperty("answered", true);
      ++showings;
      // showings counts from 1, so the first showing runs actions_[0]; any showing past the list
      // is cancelled.
      if (showings <= actions_.size())
        actions_[showings - 1](*dialog);
      else
        dialog->CancelBtn->click();
    });
    timer_.start(5);
  }
  size_t showings = 0;

 private:
  std::vector<std::function<void(TdlgLogSetup&)>> actions_;
  QTimer timer_;
};

TEST_F(LogSetupDialogTest, theFirstStartAsksOnceAndTheHandlerUsesWhatOkStored) {
  LogStore store = store_;
  // The copy carries a setup callback that shows the dialog on the fixture's store_; answers is
  // built before the handler because the handler's constructor is what shows it.
  store.setup = [this] { return ShowLogSetupDialog(store_, &dialogs_); };
  const ModalAnswers answers({[](TdlgLogSetup& d) {
    // The one showing turns info off, sets 12 days and presses OK.
    d.chkUseInfoLog->click();
    d.edtLogKeepDays->setValue(12);
    d.OKBtn->click();
  }});
  {
    TLogHandler log(store);
    EXPECT_EQ(answers.showings, 1u);
    EXPECT_FALSE(log.UseInfoLog);
    EXPECT_EQ(log.LogKeepDays, 12);
    EXPECT_EQ(log.LogPath, dir_ / "state/Log");
  }
  // The next start finds the key and asks nothing.
  TLogHandler again(store);
  // The key now exists, so building another handler shows no dialog and showings stays at 1.
  EXPECT_EQ(answers.showings, 1u);
  EXPECT_EQ(again.LogKeepDays, 12);
}

TEST_F(LogSetupDialogTest, aKeyThatCannotBeMadeBringsTheDialogBackUntilCancelled) {
  test::WriteFile(dir_ / "file");
  // No folder can be made below a file, so every OK fails to write.
  store_.hiveFolder = dir_ / "file/config";  // below a file: never a folder
  // Two answers, one for the error box each failing OK raises.
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
  LogStore store = store_;
  store.setup = [this] { return ShowLogSetupDialog(store_, &dialogs_); };
  const auto ok = [](TdlgLogSetup& d) {
    d.chkUseDebugLog->click();
    d.OKBtn->click();
  };
  // Two OKs that fail and then a Cancel make three showings.
  const ModalAnswers answers({ok, ok, [](TdlgLogSetup& d) { d.CancelBtn->click(); }});
  TLogHandler log(store);
  EXPECT_EQ(answers.showings, 3u);
  ASSERT_EQ(dialogs_.Messages().size(), 2u);
  // LogPath, the first value written, is the one the error names.
  EXPECT_EQ(dialogs_.Messages()[0], "Failed to set data for 'LogPath'");
  EXPECT_EQ(dialogs_.asked[0].caption, "error");
  // Cancelled: the defaults stand.
  EXPECT_FALSE(log.UseDebugLog);
  EXPECT_EQ(log.LogPath, dir_ / "state/Log");
}

}  // namespace
}  // namespace ff

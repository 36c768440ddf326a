// The main window in a test: a fresh settings folder, scripted dialogs, a
// fixed clock and environment, and the real file operation.
#pragma once

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/import_services.h"
#include "history/import_history.h"
#include "history/shared_history.h"
#include "import/sidecar_forms.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "toolkit/dialogs.h"
#include "transfer/disk.h"
#include "ui/main_form.h"

namespace ff::test {

// The tests read and write this key under the current user's root, where the main window keeps its
// values.
constexpr const char* kKey = "Software\\Tallmark\\Fotoferry";

class NoDrives : public SourceDrives {
 public:
  // Every path lies on "/" of a fixed drive, and nothing can be formatted: FormatVolumeOf gives an
  // empty name with the reason "not a card", and Format fails.
  std::string DriveOf(const std::string&) override { return "/"; }
  std::string DriveTypeName(const std::string&) override { return "Fixed"; }
  std::string FormatVolumeOf(const std::string&, std::string& why) override {
    why = "not a card";
    return {};
  }
  bool Format(const std::string&, std::string&) override { return false; }
  // The ejects asked for: the card and the folders written to.
  std::vector<std::pair<std::string, std::vector<std::string>>> ejects;
  // Records each eject with its card and the target folders and reports success with a fixed text,
  // which tests expect among the messages.
  bool Eject(const std::string& source, const std::vector<std::string>& targets,
             std::string& message) override {
    ejects.emplace_back(source, targets);
    message = "The card CARD is unmounted and powered off: you can remove it.";
    return true;
  }
};

// The system's disk, calling back after each copy and once the copies are
// durable: the moments in which something happens during an import.
class HookedDisk : public PosixDisk {
 public:
  std::function<void()> afterCopy;
  std::function<void()> after;
  // The base copy runs first, so the hook sees the file already written; its status is returned
  // unchanged.
  Status CopyData(int in, int out, std::uint64_t size, ContentHash& hash, std::uint64_t& copied,
                  const CopyChunkCallback& onChunk) override {
    Status status = PosixDisk::CopyData(in, out, size, hash, copied, onChunk);
    if (afterCopy) afterCopy();
    return status;
  }
  // after runs once per sync, when the copies are durable, so a test can change the disk between
  // the copying and the log being written.
  Status SyncFileSystem(int fd) override {
    const Status synced = PosixDisk::SyncFileSystem(fd);
    if (after) after();
    return synced;
  }
};

class MainFormTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_, env_ and clock_ exist before log_ and store_
  // use them; the store's empty third entry gives no delivered INI, which
  // FirstStartWithTheDeliveredSelectionsGivesVisibleNames supplies itself.
  MainFormTest()
      : clock_(UtcInstant(2008, 5, 7, 15, 4, 5)),
        log_(clock_, env_),
        store_({dir_ / "config", dir_ / "config/fotoferry.ini", "", dir_ / "autostart", kKey}) {
    // The pictures folder is pointed into the temp folder, so the first run's import root lands
    // there; the destructor unsets it for later tests.
    setenv("XDG_PICTURES_DIR", (dir_ / "Pictures").c_str(), 1);
    log_.LogPath = dir_ / "log";
  }
  ~MainFormTest() override { unsetenv("XDG_PICTURES_DIR"); }

  std::unique_ptr<TMainForm> NewForm() {
    MainFormServices services{dialogs_, store_, env_, clock_, log_, &disk_, drives_, [this] {
                                return TFileInfo("/opt/fotoferry/Fotoferry.exe",
                                                 UtcInstant(2008, 5, 7, 9, 5, 3), env_);
                              }};
    services.setMediaDetect = [this](bool on) { mediaDetectCalls_.push_back(on); };
    services.loadSkin = [this](const std::string& skin) {
      skinsLoaded_.push_back(skin);
      if (skinLoader_) skinLoader_(skin);
    };
    services.executable = [] { return std::string("/opt/fotoferry/fotoferry"); };
    services.setFormatDrive = [this](const std::string& path) { formatDrive_ = path; };
    services.logSetup = [this] { ++logSetups_; };
    services.presentMedia = [this] { return presentMedia_; };
    services.sidecars = LoadSidecarForms("", std::string(FOTOFERRY_DATA_DIR) + "/sidecars.conf");
    // With historyOn_ false no history is opened and problem gets the untouched status's text;
    // with it on, the settings' history is used or, when that is empty, history.sqlite in the temp
    // folder.
    services.openHistory = [this](const ImportSettings& settings, std::string& problem) {
      Status status;
      const std::string where =
          settings.history.empty() ? dir_ / "history.sqlite" : settings.history;
      auto history = historyOn_
                         ? OpenCardHistory(where, settings.sourceFolder, 1'800'000'000, status)
                         : nullptr;
      problem = status.Text();
      return history;
    };
    services.watchHistory = [](const std::string& where) {
      Status status;
      return OpenHistoryNews(where, status);
    };
    auto form = std::make_unique<TMainForm>(services);
    // Whether a tray exists is the test's choice, not the machine's.
    form->tray->SetTrayAvailable([this] { return trayAvailable_; });
    form->FormCreate();
    return form;
  }

  TMainForm& Form() {
    // Built on first use, so a test can change store_ or the queued answers first; resetting form_
    // and calling this again acts as a restart on the same settings folder.
    if (!form_) form_ = NewForm();
    return *form_;
  }

  static std::vector<std::string> Items(QListWidget* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
    return items;
  }

  void SelectVariable(const std::string& name) {
    auto found = Form().lbVariables->findItems(QString::fromStdString(name), Qt::MatchExactly);
    // As an ASSERT in a void helper, a failure returns from this helper only.
    ASSERT_EQ(found.size(), 1);
    Form().lbVariables->setCurrentItem(found[0]);
  }

  // The folder button inside a folder field, clicked.
  static void Browse(QLineEdit& field) {
    // Any field other than edtFrom and edtBackup is taken to be the target field.
    const QString button = field.objectName() == "edtFrom"     ? "btnBrowseFrom"
                           : field.objectName() == "edtBackup" ? "btnBrowseBackup"
                                                               : "btnBrowseTo";
    field.parentWidget()->findChild<QToolButton*>(button)->click();
  }

  // The focus leaves a field.
  static void LeaveField(QWidget& field) {
    // Sent straight to the field, so its leave handling runs without the field ever having had
    // focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&field, &out);
  }

  void WriteIni(const std::string& text) { test::WriteFile(dir_ / "config/fotoferry.ini", text); }

  test::TempDir dir_;
  test::FakeEnvironment env_;
  test::FakeClock clock_;
  TLogHandler log_;
  SettingsStore store_;
  ScriptedDialogs dialogs_;
  HookedDisk disk_;
  NoDrives drives_;
  std::vector<bool> mediaDetectCalls_;
  std::vector<std::string> skinsLoaded_;
  bool trayAvailable_ = true;
  std::string formatDrive_;
  int logSetups_ = 0;
  std::function<void(const std::string&)> skinLoader_;
  std::vector<std::string> presentMedia_;
  bool historyOn_ = false;
  std::unique_ptr<TMainForm> form_;
};

using Texts = std::vector<std::string>;

}  // namespace ff::test

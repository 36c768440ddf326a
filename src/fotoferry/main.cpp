// The program entry: the instance guard and the log handler first, then
// either the refusal of a second instance or the main window and its
// message loop; released again in the opposite order.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <ctime>

#include "app/import_services.h"
#include "app/instance_doorbell.h"
#include "app/instance_guard.h"
#include "app/settings_store.h"
#include "history/import_history.h"
#include "history/shared_history.h"
#include "import/expander.h"
#include "import/sidecar_forms.h"
#include "log/log_handler.h"
#include "platform/mounts.h"
#include "platform/store_report.h"
#include "shell/format_drive.h"
#include "shell/shell_notification.h"
#include "toolkit/qt_dialogs.h"
#include "toolkit/skin.h"
#include "ui/import_runner.h"
#include "ui/log_setup_dialog.h"
#include "ui/main_form.h"

namespace {

int RunWindow(ff::TLogHandler& log) {
  ff::QtDialogs dialogs(nullptr, "Fotoferry");
  const ff::SettingsStore settings(ff::SettingsStore::UserLocations(ff::ProgramKeyPath()));
  ff::TStFormatDrive formatDrive;
  ff::DialogFormatInteraction formatInteraction(dialogs);
  formatDrive.SetInteraction(&formatInteraction);
  ff::ShellDrives drives(formatDrive);
  ff::TStShellNotification notification;
  notification.SetNotifyEvents(
      {ff::TStNotifyEvents::neMediaInsert, ff::TStNotifyEvents::neMediaRemove});

  ff::MainFormServices services{
      dialogs,
      settings,
      ff::SystemEnvironment(),
      ff::SystemClock(),
      log,
      nullptr,
      drives,
      [] { return ff::SampleFile(ff::SystemEnvironment()); },
      [&notification](bool on) { notification.SetActive(on); },
      [](const std::string& skin) {
        const std::string file = ff::FindSkin(skin, ff::ExeFileName());
        if (!file.empty()) ff::ApplySkin(file, ff::kClientFontRule);
      },
      [] { return ff::ExeFileName(); },
      [] { QApplication::quit(); },
      [&formatDrive](const std::string& path) { formatDrive.SetDrive(path); }};
  services.logSetup = [&log] { log.ShowLogSetup(); };
  services.openHistory = [](const ff::ImportSettings& asked, std::string& problem) {
    if (!asked.history.empty() && !ff::IsSharedHistory(asked.history)) {
      problem = "The shared history '" + ff::HidePassword(asked.history) +
                "' is no postgresql:// URL or connection string such as service=studio";
      return std::unique_ptr<ff::PastImports>();
    }
    ff::Status status;
    auto history = ff::OpenCardHistory(
        asked.history.empty() ? ff::ImportHistory::DefaultPath() : asked.history,
        asked.sourceFolder, std::time(nullptr), status);
    problem = status.Text();
    return history;
  };
  services.watchHistory = [](const std::string& where) {
    ff::Status status;
    return ff::IsSharedHistory(where) ? ff::OpenHistoryNews(where, status) : nullptr;
  };
  services.presentMedia = [] { return ff::RemovableMountPoints(); };
  services.sidecars = ff::ProgramSidecarForms();
  // A line of the sidecar forms left out is told once, at the start.
  if (!services.sidecars->Problems().empty()) {
    std::string text = "Some sidecar forms are left out:";
    for (const std::string& problem : services.sidecars->Problems()) text += "\n" + problem;
    QMessageBox::warning(nullptr, "Fotoferry", QString::fromStdString(text));
  }
  ff::TMainForm form(services);
  // A second start rings; the window comes forward, from the tray if need be.
  ff::InstanceDoorbell doorbell(ff::DoorbellPath(ff::InstanceLockPath()));
  std::unique_ptr<QSocketNotifier> rings;
  if (doorbell.Socket() >= 0) {
    rings = std::make_unique<QSocketNotifier>(doorbell.Socket(), QSocketNotifier::Read);
    QObject::connect(rings.get(), &QSocketNotifier::activated, &form, [&doorbell, &form] {
      if (doorbell.Answer()) form.Safely([&form] { form.BringForward(); });
    });
  }
  dialogs.SetParent(&form);
  notification.OnMediaInsert = [&form](ff::TStShellNotification&, const ff::TStShellItem& item) {
    form.ShellNotificationMediaInsert(item.Path());
  };
  notification.OnMediaRemove = [&form](ff::TStShellNotification&, const ff::TStShellItem& item) {
    form.ShellNotificationMediaRemove(item.Path());
  };
  form.FormCreate();
  form.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Fotoferry");
  // The menu entry's name: desktops match the window to its entry and icon.
  QApplication::setDesktopFileName("org.tallmark.Fotoferry");
  // The window may sit in the tray, hidden: only a confirmed close ends the
  // program.
  QApplication::setQuitOnLastWindowClosed(false);
  ff::InitInstanceGuard();
  // A settings file that cannot be read or written is told once, in a box.
  // (The window tells its own in its message box, see LoadSettings.)
  const ff::ScopedStoreReportSink storeReports([](const std::string& message) {
    QMessageBox::warning(nullptr, "Fotoferry",
                         QString::fromStdString(ff::StoreProblemSentence(message)));
  });
  int code = 0;
  {
    ff::LogStore store;
    store.keyPath = ff::ProgramKeyPath();
    // Where the log key does not open yet (the very first start), the handler
    // asks for the log settings before any other window shows.
    store.setup = [locations = store] { return ff::ShowLogSetupDialog(locations); };
    ff::TLogHandler log(store);
    if (!ff::IsFirstInstance()) {
      // The running window comes forward, and the refusal says why no
      // second one opens.
      ff::RingDoorbell(ff::DoorbellPath(ff::InstanceLockPath()));
      QMessageBox::critical(nullptr, "Error",
                            "You can not run two instances of Fotoferry, use the one already "
                            "in the tray",
                            QMessageBox::Ok);
    } else {
      code = RunWindow(log);
    }
  }
  ff::DoneInstanceGuard();
  return code;
}

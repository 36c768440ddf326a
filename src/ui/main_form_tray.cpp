// The main window in the tray, its two menus, their switches and the cards
// that come and go.
#include <QContextMenuEvent>
#include <QEvent>
#include <QShortcut>

#include "toolkit/skin.h"
#include "ui/main_form.h"  // IWYU pragma: associated

namespace ff {

namespace {

constexpr const char* kSkinTitle = "Open skin";
constexpr const char* kSkinFilter = "Compressed skin (*.skn);;UnCompressed skin (*.ini)";

// The other entry of a switch pair.
QAction* Partner(QObject* sender, QAction* trayEntry, QAction* sysEntry) {
  return sender == sysEntry ? trayEntry : sysEntry;
}

}  // namespace

void TMainForm::BuildTray() {
  TrayHandlers handlers;
  handlers.show = [this] { Safely([this] { mnuShowClick(); }); };
  handlers.about = [this] { Safely([this] { mnuAboutClick(); }); };
  handlers.mediaDetect = [this](QObject* s) { Safely([this, s] { mnuMediaDetectClick(s); }); };
  handlers.autostart = [this](QObject* s) { Safely([this, s] { mnuAutostartClick(s); }); };
  handlers.changeSkin = [this] { Safely([this] { mnuChangeskinClick(); }); };
  handlers.logSettings = [this] { Safely([this] { mnuLogSettingsClick(); }); };
  handlers.close = [this] { mnuCloseClick(); };
  handlers.wentToTray = [this] { Safely([this] { spDynamicSkinForm1MinimizeToTray(); }); };
  handlers.cameBack = [this] { Safely([this] { spDynamicSkinForm1RestoreFromTray(); }); };
  handlers.clientSize = [this] { return ClientSize(); };
  tray = std::make_unique<TrayMenus>(*this, std::move(handlers));
  setWindowIcon(FotoferryIcon());
  // The keyboard's way to the window menu; the menu key itself arrives as a
  // context menu event.
  auto* menuKey = new QShortcut(QKeySequence("Shift+F10"), this);
  connect(menuKey, &QShortcut::activated, this,
          [this] { tray->ShowWindowMenu(mapToGlobal(QPoint(8, 8))); });
}

void TMainForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && tray) tray->WindowStateChanged();
}

void TMainForm::contextMenuEvent(QContextMenuEvent* event) {
  tray->ShowWindowMenu(event->globalPos());
  event->accept();
}

void TMainForm::mnuShowClick() { tray->Restore(); }
void TMainForm::TrayIconDblClick() { tray->Restore(); }
void TMainForm::mnuAboutClick() { btnAbout->click(); }
void TMainForm::mnuCloseClick() { close(); }
void TMainForm::spDynamicSkinForm1ChangeSkinData() { ApplyView(); }
void TMainForm::spDynamicSkinForm1MinimizeToTray() { SaveSettings(); }
void TMainForm::spDynamicSkinForm1RestoreFromTray() { LoadSettings(); }

void TMainForm::mnuMediaDetectClick(QObject* sender) {
  auto* entry = qobject_cast<QAction*>(sender);
  Partner(sender, tray->mnuMediaDetect, tray->mnuSysMediaDetect)->setChecked(entry->isChecked());
  mediaDetect_ = tray->mnuMediaDetect->isChecked();
  services_.setMediaDetect(mediaDetect_);
  SaveSettings();
}

void TMainForm::mnuAutostartClick(QObject* sender) {
  auto* entry = qobject_cast<QAction*>(sender);
  Partner(sender, tray->mnuAutostart, tray->mnuSysAutostart)->setChecked(entry->isChecked());
  autostart_ = tray->mnuAutostart->isChecked();
  services_.settings.SetAutostart(autostart_, services_.executable());
}

void TMainForm::mnuChangeskinClick() {
  // The chooser opens where the current skin is: among the delivered ones
  // for a skin given by its name alone.
  const std::string current = FindSkin(SkinFile, services_.executable());
  const FileChoice choice =
      services_.dialogs.ChooseFile(kSkinTitle, kSkinFilter, current.empty() ? SkinFile : current);
  if (choice.confirmed) {
    SkinFile = choice.file;
    services_.loadSkin(SkinFile);
    SaveSettings();
  }
  spDynamicSkinForm1ChangeSkinData();
}

void TMainForm::ShellNotificationMediaInsert(const std::string& path) {
  importRunner_->WhenIdle([this, path] { Safely([this, path] { BringUp(path); }); });
}

void TMainForm::ShellNotificationMediaRemove(const std::string& path) {
  // Only the card that holds the source takes the window along; a backup
  // disk or another program's volume leaves it where it is. Where another
  // card is still there, it becomes the source.
  importRunner_->WhenIdle([this, path] {
    if (!HoldsSource(path)) return;
    std::vector<std::string> media = services_.presentMedia();
    std::erase_if(media, [&path](const std::string& m) { return m == path; });
    if (!media.empty())
      UseSource(media.back());
    else
      tray->MinimizeToTray();
  });
}

void TMainForm::BringUp(const std::string& source) {
  // The window comes up as the tray icon's own show does, but with the
  // choices as they stand: a card changes the source and nothing else.
  tray->Restore(false);
  UseSource(source);
}

void TMainForm::BringForward() { tray->Restore(); }

void TMainForm::mnuLogSettingsClick() { services_.logSetup(); }

}  // namespace ff

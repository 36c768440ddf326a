// The main window's life outside the screen and its two menus: the tray icon
// with its menu, the window menu (opened with a right click on the window or
// the keyboard's menu keys), minimising to the tray, rolling the window up,
// and the switch entries that exist once in each menu.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QWidget>
#include <deque>
#include <functional>

namespace ff {

// What the menus and the tray call back on the window.
struct TrayHandlers {
  std::function<void()> show;                 // "&Show", double click on the icon
  std::function<void()> about;                // both "&About..."
  std::function<void(QObject*)> mediaDetect;  // both "Media Detect", after toggling
  std::function<void(QObject*)> autostart;    // both "Autostart", after toggling
  std::function<void()> changeSkin;           // both "Change skin..."
  std::function<void()> logSettings;          // the window menu's "Log settings..."
  std::function<void()> close;                // "&Close" and the window menu's "Close"
  std::function<void()> wentToTray;           // after the window left for the tray
  std::function<void()> cameBack;             // after the window came back from the tray
  std::function<QSize()> clientSize;          // the current view's client size
};

class TrayMenus : public QObject {
 public:
  // window must outlive the helper. The tray icon is shown only while the
  // window is in the tray.
  TrayMenus(QWidget& window, TrayHandlers handlers);

  // The tray menu's entries, in their order.
  QAction* mnuShow;
  QAction* mnuAbout;
  QAction* mnuMediaDetect;
  QAction* mnuAutostart;
  QAction* mnuChangeskin;
  QAction* mnuClose;
  // The window menu's entries: the standard ones, then the program's.
  QAction* mnuSysRestore;
  QAction* mnuSysMinimize;
  QAction* mnuSysMinimizeToTray;
  QAction* mnuSysRollUp;
  QAction* mnuSysClose;
  QAction* mnuSysAbout;
  QAction* mnuSysMediaDetect;
  QAction* mnuSysAutostart;
  QAction* mnuSysChangeSkin;
  QAction* mnuSysLogSettings;
  // Two switches of the next imports: files the history knows are imported
  // again; a folder's counter goes on after its highest number.
  QAction* mnuSysImportAgain;
  QAction* mnuSysContinueCounters;

  QSystemTrayIcon& TrayIcon() { return *trayIcon_; }
  QMenu& TrayMenu() { return *trayMenu_; }
  QMenu& WindowMenu() { return *windowMenu_; }

  // Whether the desktop has a tray; without one, minimising is an ordinary
  // minimise and nothing hides the window for good. A seam for tests.
  void SetTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }
  bool TrayAvailable() const { return trayAvailable_(); }

  bool InTray() const { return inTray_; }
  bool RolledUp() const { return rolledUp_; }

  // Sends the window to the tray (an ordinary minimise without a tray) and
  // raises wentToTray.
  void MinimizeToTray();
  // Brings the window back on screen in its normal state, in front, and
  // hides the tray icon; raises cameBack only when it was in the tray and
  // announce is set.
  void Restore(bool announce = true);
  // Leaves only the title bar, or gives the window its view's client size
  // back.
  void SetRolledUp(bool rolledUp);
  // The window menu at a point of the screen.
  void ShowWindowMenu(const QPoint& at);
  // Sets both entries of the two switch pairs, without raising handlers.
  void SetSwitches(bool mediaDetect, bool autostart);

  // To be called by the window when its state changed: a minimise goes to
  // the tray.
  void WindowStateChanged();

 private:
  QAction* Add(QMenu* menu, const char* name, const QString& caption, bool checkable = false);

  QWidget& window_;
  TrayHandlers handlers_;
  QSystemTrayIcon* trayIcon_;
  QMenu* trayMenu_;
  QMenu* windowMenu_;
  std::function<bool()> trayAvailable_;
  bool inTray_ = false;
  bool rolledUp_ = false;
};

// The program's icon, drawn: a memory card with an arrow into a folder.
QIcon FotoferryIcon();

}  // namespace ff

/*
 * Draws the program's icon and builds the tray icon and the window menu, wiring each entry to the
 * window's handlers or to this helper's own moves: to the tray and back, and rolling up. Two
 * flags, inTray_ and rolledUp_, are shared by those moves. The constructor creates the icon and
 * both menus and connects every entry. Each switch appears in both menus, and both copies call one
 * handler with the entry that was toggled. A minimise reaches the tray only when the window calls
 * WindowStateChanged; Restore undoes the trip and raises cameBack only when the window had really
 * gone to the tray.
 */
#include "ui/tray_menus.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace ff {

// One drawing on a 64-unit square is rendered at six pixmap sizes, so the icon has a pixmap drawn
// for each common tray size instead of one that gets scaled.
QIcon FotoferryIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 64-unit drawing onto the pixmap: at 16 pixels the factor is 0.25, so the card's
    // right edge at 42 lands at 10.5.
    p.scale(size / 64.0, size / 64.0);
    // The card: a dark blue body with a cut corner and gold contacts.
    QPainterPath card;
    card.moveTo(8, 4);
    card.lineTo(34, 4);
    card.lineTo(42, 12);
    card.lineTo(42, 50);
    card.lineTo(8, 50);
    card.closeSubpath();
    p.setPen(QPen(QColor(20, 40, 80), 2));
    p.setBrush(QColor(40, 80, 150));
    p.drawPath(card);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 190, 60));
    // Four contacts, each 4 wide and 6 apart, with left edges at 13, 19, 25 and 31, below the
    // card's top edge.
    for (int i = 0; i < 4; ++i) p.drawRect(13 + i * 6, 8, 4, 9);
    // The arrow, from the card into the archive.
    p.setBrush(QColor(250, 140, 30));
    QPainterPath arrow;
    // The arrow is drawn after the card, so it lies on top of the card where they overlap.
    arrow.moveTo(26, 30);
    arrow.lineTo(44, 30);
    arrow.lineTo(44, 22);
    arrow.lineTo(60, 38);
    arrow.lineTo(44, 54);
    arrow.lineTo(44, 46);
    arrow.lineTo(26, 46);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(120, 60, 10), 2));
    p.drawPath(arrow);
    // Painting must be finished before the pixmap is added to the icon.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// The helper is a child of window, the tray icon is a child of the helper, and both menus are
// children of window, so all of them go when the window is deleted. trayAvailable_ asks the
// desktop until SetTrayAvailable replaces it.
TrayMenus::TrayMenus(QWidget& window, TrayHandlers handlers)
    : QObject(&window),
      window_(window),
      handlers_(std::move(handlers)),
      trayIcon_(new QSystemTrayIcon(FotoferryIcon(), this)),
      trayMenu_(new QMenu(&window)),
      windowMenu_(new QMenu(&window)),
      trayAvailable_([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
  trayMenu_->setObjectName("TrayMenu");
  windowMenu_->setObjectName("WindowMenu");
  trayIcon_->setToolTip("Fotoferry");
  // The icon is only created here; MinimizeToTray shows it and Restore hides it.
  trayIcon_->setContextMenu(trayMenu_);

  mnuShow = Add(trayMenu_, "mnuShow", "&Show");
  mnuAbout = Add(trayMenu_, "mnuAbout", "&About...");
  trayMenu_->addSeparator();
  mnuMediaDetect = Add(trayMenu_, "mnuMediaDetect", "Media Detect", true);
  mnuAutostart = Add(trayMenu_, "mnuAutostart", "Autostart", true);
  mnuChangeskin = Add(trayMenu_, "mnuChangeskin", "Change skin...");
  trayMenu_->addSeparator();
  mnuClose = Add(trayMenu_, "mnuClose", "&Close");

  mnuSysRestore = Add(windowMenu_, "mnuSysRestore", "&Restore");
  mnuSysMinimize = Add(windowMenu_, "mnuSysMinimize", "Mi&nimise");
  mnuSysMinimizeToTray = Add(windowMenu_, "mnuSysMinimizeToTray", "Minimise to &tray");
  mnuSysRollUp = Add(windowMenu_, "mnuSysRollUp", "Roll &up", true);
  mnuSysClose = Add(windowMenu_, "mnuSysClose", "&Close");
  windowMenu_->addSeparator();
  mnuSysAbout = Add(windowMenu_, "mnuSysAbout", "&About...");
  windowMenu_->addSeparator();
  mnuSysMediaDetect = Add(windowMenu_, "mnuSysMediaDetect", "Media Detect", true);
  mnuSysAutostart = Add(windowMenu_, "mnuSysAutostart", "Autostart", true);
  mnuSysChangeSkin = Add(windowMenu_, "mnuSysChangeSkin", "Change skin...");
  mnuSysLogSettings = Add(windowMenu_, "mnuSysLogSettings", "Log settings...");
  windowMenu_->addSeparator();
  mnuSysImportAgain =
      Add(windowMenu_, "mnuSysImportAgain", "Import again what was imported before", true);
  mnuSysContinueCounters = Add(windowMenu_, "mnuSysContinueCounters",
                               "Counters go on after a folder's last number", true);
  windowMenu_->addSeparator();
  // Only the window menu's Close gets this shortcut.
  mnuSysClose->setShortcut(QKeySequence("Alt+F4"));

  // The wrapper keeps a reference to the std::function. This works because every argument is a
  // member of handlers_, which lives as long as the connections. An empty handler makes its entry
  // do nothing.
  const auto call = [](const std::function<void()>& f) {
    return [&f] {
      if (f) f();
    };
  };
  connect(mnuShow, &QAction::triggered, this, call(handlers_.show));
  connect(mnuAbout, &QAction::triggered, this, call(handlers_.about));
  connect(mnuSysAbout, &QAction::triggered, this, call(handlers_.about));
  connect(mnuChangeskin, &QAction::triggered, this, call(handlers_.changeSkin));
  connect(mnuSysChangeSkin, &QAction::triggered, this, call(handlers_.changeSkin));
  connect(mnuSysLogSettings, &QAction::triggered, this, call(handlers_.logSettings));
  connect(mnuClose, &QAction::triggered, this, call(handlers_.close));
  connect(mnuSysClose, &QAction::triggered, this, call(handlers_.close));
  // Both entries of a pair call the same handler with the entry that was toggled, so the handler
  // can read the new checked state; SetSwitches keeps the two entries in step.
  for (QAction* entry : {mnuMediaDetect, mnuSysMediaDetect})
    connect(entry, &QAction::triggered, this, [this, entry] {
      if (handlers_.mediaDetect) handlers_.mediaDetect(entry);
    });
  for (QAction* entry : {mnuAutostart, mnuSysAutostart})
    connect(entry, &QAction::triggered, this, [this, entry] {
      if (handlers_.autostart) handlers_.autostart(entry);
    });
  // Unrolling first gives the window its client size before it is shown normally.
  connect(mnuSysRestore, &QAction::triggered, this, [this] {
    SetRolledUp(false);
    Restore();
  });
  connect(mnuSysMinimize, &QAction::triggered, this, [this] { window_.showMinimized(); });
  connect(mnuSysMinimizeToTray, &QAction::triggered, this, [this] { MinimizeToTray(); });
  // A checkable action passes its new checked state to triggered.
  connect(mnuSysRollUp, &QAction::triggered, this, [this](bool on) { SetRolledUp(on); });
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a double click brings the window back; other activations are ignored here.
            if (reason == QSystemTrayIcon::DoubleClick && handlers_.show) handlers_.show();
          });
  // The tray can come and go while the program runs, so the entry is enabled or disabled each time
  // the menu opens.
  connect(windowMenu_, &QMenu::aboutToShow, this,
          [this] { mnuSysMinimizeToTray->setEnabled(TrayAvailable()); });
}

// Entries appear in the order of the calls; checkable defaults to false.
QAction* TrayMenus::Add(QMenu* menu, const char* name, const QString& caption, bool checkable) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  action->setCheckable(checkable);
  return action;
}

void TrayMenus::MinimizeToTray() {
  // A second call while already in the tray does nothing, so wentToTray is raised once per trip.
  if (inTray_) return;
  if (!TrayAvailable()) {
    // Without a tray an ordinary minimise keeps the window within reach.
    if (!window_.isMinimized()) window_.showMinimized();
    return;
  }
  inTray_ = true;
  // The icon is shown before the window is hidden, so the user always has a way back.
  trayIcon_->show();
  window_.hide();
  if (handlers_.wentToTray) handlers_.wentToTray();
}

void TrayMenus::Restore(bool announce) {
  // Read before clearing, because cameBack depends on the state at the time of the call. Outside
  // the tray, Restore only shows the window normally and in front.
  const bool wasInTray = inTray_;
  inTray_ = false;
  trayIcon_->hide();
  window_.showNormal();
  window_.raise();
  window_.activateWindow();
  if (wasInTray && announce && handlers_.cameBack) handlers_.cameBack();
}

void TrayMenus::SetRolledUp(bool rolledUp) {
  rolledUp_ = rolledUp;
  mnuSysRollUp->setChecked(rolledUp);
  // One line of client area: a window of no height is no window at all on
  // X11, where it would vanish rather than keep its title bar.
  const QSize size = rolledUp ? QSize(window_.width(), 1)
                              : (handlers_.clientSize ? handlers_.clientSize() : window_.size());
  // The fixed size stops the user from stretching a rolled-up window open; it is applied on
  // unrolling too.
  window_.setFixedSize(size);
  window_.resize(size);
}

void TrayMenus::ShowWindowMenu(const QPoint& at) { windowMenu_->popup(at); }

void TrayMenus::SetSwitches(bool mediaDetect, bool autostart) {
  // setChecked does not emit triggered, so no handler runs.
  for (QAction* entry : {mnuMediaDetect, mnuSysMediaDetect}) entry->setChecked(mediaDetect);
  for (QAction* entry : {mnuAutostart, mnuSysAutostart}) entry->setChecked(autostart);
}

void TrayMenus::WindowStateChanged() {
  // Hiding from inside the state change confuses some window managers: the
  // trip to the tray follows right after it.
  if (window_.isMinimized() && !inTray_ && TrayAvailable())
    QTimer::singleShot(0, this, [this] {
      // Checked again when the timer fires: if the window was restored in the meantime, the trip
      // is dropped.
      if (window_.isMinimized()) MinimizeToTray();
    });
}

}  // namespace ff

#include "ui/log_setup_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "toolkit/qt_dialogs.h"

namespace ff {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Lays the controls out at their pixel positions at 96 dots per inch,
// scaled to the font's resolution as the client area is.
class Layout {
 public:
  explicit Layout(const QWidget& dialog) : scale_(dialog.logicalDpiY() / 96.0) {}

  int operator()(int pixels) const { return static_cast<int>(std::lround(pixels * scale_)); }

  void Place(QWidget* widget, int left, int top, int width, int height) const {
    widget->setGeometry((*this)(left), (*this)(top), (*this)(width), (*this)(height));
  }
  // A label or check box: never narrower or lower than its text needs.
  void PlaceText(QWidget* widget, int left, int top, int width, int height) const {
    const QSize hint = widget->sizeHint();
    widget->setGeometry((*this)(left), (*this)(top), std::max((*this)(width), hint.width()),
                        std::max((*this)(height), hint.height()));
  }

 private:
  double scale_;
};

// While it lives, the first other dialog window that shows (the folder
// chooser) is moved to the middle of the primary screen's work area.
class ChooserPlacement : public QObject {
 public:
  explicit ChooserPlacement(const QWidget* owner) : owner_(owner) {
    QApplication::instance()->installEventFilter(this);
  }
  ~ChooserPlacement() override { QApplication::instance()->removeEventFilter(this); }
  ChooserPlacement(const ChooserPlacement&) = delete;
  ChooserPlacement& operator=(const ChooserPlacement&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (placed_ || event->type() != QEvent::Show) return false;
    auto* window = qobject_cast<QDialog*>(watched);
    if (!window || window == owner_ || !window->isWindow()) return false;
    placed_ = true;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect work = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    const WindowOrigin at =
        CentreOnWorkArea(work.width(), work.height(), size.width(), size.height());
    window->move(screen->geometry().topLeft() + QPoint(at.left, at.top));
    return false;
  }

 private:
  const QWidget* owner_;
  bool placed_ = false;
};

bool IsFolder(const std::string& path) {
  std::error_code error;
  return IsFullPath(path) && std::filesystem::is_directory(path, error);
}

}  // namespace

WindowOrigin CentreOnWorkArea(int workWidth, int workHeight, int width, int height) {
  return {workWidth / 2 - width / 2, workHeight / 2 - height / 2};
}

KeepDaysBox::KeepDaysBox(QWidget* parent) : QSpinBox(parent) {
  lineEdit()->setReadOnly(true);
  setRange(kMinKeepDays, kMaxKeepDays);
  setValue(LogSettings{}.LogKeepDays);
}

TdlgLogSetup::TdlgLogSetup(const LogStore& store, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), store_(store), dialogs_(dialogs) {
  store_.setup = nullptr;  // the dialog only reads and writes the key
  setWindowTitle(kLogSetupCaption);
  // A fixed dialog border: a close button and nothing to resize, minimise
  // or maximise.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setObjectName("dlgLogSetup");

  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::Panel);
  Bevel1->setFrameShadow(QFrame::Sunken);
  lblLogpath = new QLabel("Log path", this);
  edtLogPath = new QLineEdit(this);
  edtLogPath->setReadOnly(true);
  btnBrowseLogpath = new QPushButton("...", this);
  chkUseDebugLog = new QCheckBox("Använd debug-log", this);
  chkUseErrorLog = new QCheckBox("Använd error-log", this);
  chkUseInfoLog = new QCheckBox("Använd info-log", this);
  Label1 = new QLabel("Antal dagar att spara", this);
  edtLogKeepDays = new KeepDaysBox(this);
  OKBtn = new QPushButton("OK", this);
  CancelBtn = new QPushButton("Cancel", this);
  lblLogpath->setBuddy(edtLogPath);
  Label1->setBuddy(edtLogKeepDays);
  OKBtn->setDefault(true);

  const std::pair<QWidget*, const char*> names[] = {{Bevel1, "Bevel1"},
                                                    {lblLogpath, "lblLogpath"},
                                                    {edtLogPath, "edtLogPath"},
                                                    {btnBrowseLogpath, "btnBrowseLogpath"},
                                                    {chkUseDebugLog, "chkUseDebugLog"},
                                                    {chkUseErrorLog, "chkUseErrorLog"},
                                                    {chkUseInfoLog, "chkUseInfoLog"},
                                                    {Label1, "Label1"},
                                                    {edtLogKeepDays, "edtLogKeepDays"},
                                                    {OKBtn, "OKBtn"},
                                                    {CancelBtn, "CancelBtn"}};
  for (const auto& [widget, name] : names) widget->setObjectName(name);

  const Layout at(*this);
  at.Place(Bevel1, 8, 8, 281, 177);
  at.PlaceText(lblLogpath, 16, 13, 0, 0);
  at.Place(edtLogPath, 16, 29, 233, 21);
  at.Place(btnBrowseLogpath, 255, 29, 21, 21);
  at.PlaceText(chkUseDebugLog, 16, 65, 137, 17);
  at.PlaceText(chkUseErrorLog, 16, 88, 137, 17);
  at.PlaceText(chkUseInfoLog, 16, 111, 137, 17);
  at.PlaceText(Label1, 16, 134, 0, 0);
  at.Place(edtLogKeepDays, 16, 150, 42 + 16, 21);
  at.Place(OKBtn, 300, 8, 75, 25);
  at.Place(CancelBtn, 300, 38, 75, 25);
  setFixedSize(at(kLogSetupWidth), at(kLogSetupHeight));

  setTabOrder(OKBtn, CancelBtn);
  setTabOrder(CancelBtn, edtLogPath);
  setTabOrder(edtLogPath, btnBrowseLogpath);
  setTabOrder(btnBrowseLogpath, chkUseDebugLog);
  setTabOrder(chkUseDebugLog, chkUseErrorLog);
  setTabOrder(chkUseErrorLog, chkUseInfoLog);
  setTabOrder(chkUseInfoLog, edtLogKeepDays);
  OKBtn->setFocus();

  connect(btnBrowseLogpath, &QPushButton::clicked, this, &TdlgLogSetup::btnBrowseLogpathClick);
  connect(OKBtn, &QPushButton::clicked, this, &TdlgLogSetup::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  FormCreate();
}

LogSettings TdlgLogSetup::Stored() const {
  LogSettings stored{store_.defaultLogPath};
  Registry key(RootKey::LocalMachine, store_.hiveFolder);
  if (key.OpenKey(store_.keyPath, false) || key.OpenKeyForReading(store_.keyPath))
    ReadLogSettings(key, stored);
  return stored;
}

bool TdlgLogSetup::ReadUseDebugLog() { return copies_.UseDebugLog = Stored().UseDebugLog; }
bool TdlgLogSetup::ReadUseErrorLog() { return copies_.UseErrorLog = Stored().UseErrorLog; }
bool TdlgLogSetup::ReadUseInfoLog() { return copies_.UseInfoLog = Stored().UseInfoLog; }
std::string TdlgLogSetup::ReadLogPath() { return copies_.LogPath = Stored().LogPath; }
std::int32_t TdlgLogSetup::ReadLogKeepDays() { return copies_.LogKeepDays = Stored().LogKeepDays; }

void TdlgLogSetup::FormCreate() {
  ReadUseDebugLog();
  ReadUseErrorLog();
  ReadUseInfoLog();
  ReadLogPath();
  ReadLogKeepDays();
  CopiesToControls();
}

void TdlgLogSetup::FormShow() {
  CopiesToControls();
  // In the middle of the screen, wherever a parent is.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    const QSize size = frameGeometry().size();
    const WindowOrigin origin =
        CentreOnWorkArea(area.width(), area.height(), size.width(), size.height());
    move(area.topLeft() + QPoint(origin.left, origin.top));
  }
}

void TdlgLogSetup::showEvent(QShowEvent* event) {
  // Not again when the window comes back from being minimised: the
  // controls keep what the user set.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TdlgLogSetup::CopiesToControls() {
  chkUseDebugLog->setChecked(copies_.UseDebugLog);
  chkUseErrorLog->setChecked(copies_.UseErrorLog);
  chkUseInfoLog->setChecked(copies_.UseInfoLog);
  // A stored number outside the arrows' range shows at the nearest end.
  edtLogKeepDays->setValue(
      std::clamp<std::int32_t>(copies_.LogKeepDays, kMinKeepDays, kMaxKeepDays));
  ShowLogPath();
}

void TdlgLogSetup::ShowLogPath() {
  // From its beginning, as an edit shows a text; the whole path in the tip.
  edtLogPath->setText(Q(copies_.LogPath));
  edtLogPath->setCursorPosition(0);
  edtLogPath->setToolTip(edtLogPath->text());
}

void TdlgLogSetup::ControlsToCopies() {
  copies_.UseDebugLog = chkUseDebugLog->isChecked();
  copies_.UseErrorLog = chkUseErrorLog->isChecked();
  copies_.UseInfoLog = chkUseInfoLog->isChecked();
  copies_.LogPath = edtLogPath->text().toStdString();
  copies_.LogKeepDays = edtLogKeepDays->value();
}

std::string TdlgLogSetup::BrowseForFolder(const std::string& title,
                                          const std::string& initialFolder,
                                          const std::string& /*rootFolder*/) {
  const ChooserPlacement placement(this);
  const FolderChoice choice = dialogs_.ChooseFolder(title, initialFolder);
  if (choice.confirmed && IsFolder(choice.folder)) return choice.folder;
  return initialFolder;
}

void TdlgLogSetup::btnBrowseLogpathClick() {
  copies_.LogPath = BrowseForFolder(kLogFolderChooserTitle, copies_.LogPath, "");
  ShowLogPath();
}

void TdlgLogSetup::WriteCopies() {
  Registry key(RootKey::LocalMachine, store_.hiveFolder);
  // Where the key neither opens nor can be made, the first write tells.
  key.OpenKey(store_.keyPath, true);
  key.WriteString("LogPath", copies_.LogPath);
  key.WriteInteger("LogKeepDays", copies_.LogKeepDays);
  key.WriteBool("UseDebugLog", copies_.UseDebugLog);
  key.WriteBool("UseErrorLog", copies_.UseErrorLog);
  key.WriteBool("UseInfoLog", copies_.UseInfoLog);
}

void TdlgLogSetup::OKBtnClick() {
  ControlsToCopies();
  try {
    WriteCopies();
  } catch (const std::exception& e) {
    // Reported as the event loop reports an error: a full stop ends the
    // text unless it ends in one or in a character that sorts before it.
    std::string text = e.what();
    if (text.empty() || static_cast<unsigned char>(text.back()) > '.') text += '.';
    dialogs_.Message(text, MessageKind::kError, MessageButtons::kOk);
  }
  // Confirmed all the same: the log handler finds the key missing and asks
  // again, until the user cancels.
  accept();
}

bool ShowLogSetupDialog(const LogStore& store, Dialogs* dialogs) {
  std::optional<QtDialogs> own;
  if (!dialogs) dialogs = &own.emplace(nullptr, QApplication::applicationName());
  TdlgLogSetup dialog(store, *dialogs, QApplication::activeWindow());
  if (own) own->SetParent(&dialog);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace ff

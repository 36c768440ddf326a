/*
 * Implements the dialog interface with Qt Widgets boxes shown modally over the current parent
 * window. Message and Input build their box on the stack and turn its exec() result into the
 * interface's answer. Both choosers open where StartFolder says. Progress hands out a QtProgress
 * that lives as long as the caller holds it, and Notify calls the desktop notification service
 * over the session bus.
 */
#include "toolkit/qt_dialogs.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace ff {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The folder a chooser opens in: start when it is a folder, the folder of
// start when start is a file or names one in an existing folder, else the
// home folder. A relative start never leads to the working folder.
QString StartFolder(const std::string& start) {
  // For example, "/media/card/DCIM" opens there; "/media/card/DCIM/a.jpg" opens in
  // "/media/card/DCIM" even when a.jpg does not exist; "DCIM/a.jpg" opens in the home folder.
  const QFileInfo info(Q(start));
  if (!start.empty() && info.isAbsolute()) {
    if (info.isDir()) return info.absoluteFilePath();
    if (info.dir().exists()) return info.absolutePath();
  }
  return QDir::homePath();
}

class QtProgress : public ProgressBox {
 public:
  // The range 0..1000 shows progress in tenths of a percent whatever the total. The box appears
  // only when the work looks like it will outlast 300 ms. With auto close and auto reset off, it
  // stays at its last value until the QtProgress is destroyed.
  QtProgress(QWidget* parent, const QString& title)
      : dialog_(title, QObject::tr("Cancel"), 0, 1000, parent) {
    dialog_.setWindowTitle(title);
    dialog_.setWindowModality(Qt::WindowModal);
    dialog_.setMinimumDuration(300);
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
    dialog_.setValue(0);
  }

  // Between redraws the cancel state is still answered, but no events are processed, so a Cancel
  // click is only noticed at the next redraw.
  bool Update(std::uint64_t done, std::uint64_t total, const std::string& text) override {
    // Drawn at most 20 times a second: a card holds many small files.
    if (shown_.isValid() && shown_.elapsed() < 50) return !dialog_.wasCanceled();
    shown_.start();
    // done is scaled to 0..1000, e.g. 3 of 8 gives 375. A zero total shows 0, and done beyond
    // total (10 of 8 gives 1250) is clamped to 1000.
    const int value = total == 0 ? 0 : static_cast<int>(done * 1000 / total);
    dialog_.setLabelText(Q(text));
    dialog_.setValue(std::min(value, 1000));
    // Without this the box would neither repaint nor see its Cancel button, because the work runs
    // on the calling thread.
    QApplication::processEvents();
    return !dialog_.wasCanceled();
  }

 private:
  QProgressDialog dialog_;
  QElapsedTimer shown_;
};

}  // namespace

// parent_ is a QPointer, so once that window is destroyed the boxes are shown without a parent
// rather than over a dangling one.
QtDialogs::QtDialogs(QWidget* parent, QString caption)
    : parent_(parent), caption_(std::move(caption)) {}

MessageResult QtDialogs::Message(const std::string& text, MessageKind kind,
                                 MessageButtons buttons) {
  QMessageBox box(parent_);
  box.setWindowTitle(caption_);
  box.setText(Q(text));
  box.setIcon(kind == MessageKind::kError         ? QMessageBox::Critical
              : kind == MessageKind::kInformation ? QMessageBox::Information
                                                  : QMessageBox::Question);
  switch (buttons) {
    case MessageButtons::kOk:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageButtons::kOkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      break;
    case MessageButtons::kYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::No);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return MessageResult::kOk;
    case QMessageBox::Yes:
      return MessageResult::kYes;
    case QMessageBox::No:
      return MessageResult::kNo;
    // Escape or the close button gives neither Ok, Yes nor No. That becomes No for a Yes/No box
    // and Cancel otherwise.
    default:
      return buttons == MessageButtons::kYesNo ? MessageResult::kNo : MessageResult::kCancel;
  }
}

std::string QtDialogs::Input(const std::string& caption, const std::string& prompt,
                             const std::string& defaultText) {
  QDialog dialog(parent_);
  dialog.setWindowTitle(Q(caption));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(Q(prompt), &dialog));
  auto* edit = new QLineEdit(Q(defaultText), &dialog);
  edit->setObjectName(kInputEditName);
  edit->setMaxLength(255);
  edit->selectAll();
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return defaultText;
  return edit->text().toStdString();
}

FolderChoice QtDialogs::ChooseFolder(const std::string& title, const std::string& start) {
  const QString folder = QFileDialog::getExistingDirectory(parent_, Q(title), StartFolder(start));
  // getExistingDirectory answers an empty string when cancelled, which becomes an unconfirmed
  // choice.
  if (folder.isEmpty()) return {};
  return {true, folder.toStdString()};
}

FileChoice QtDialogs::ChooseFile(const std::string& title, const std::string& filter,
                                 const std::string& start) {
  const QString folder = StartFolder(start);
  QFileDialog dialog(parent_, Q(title), folder, Q(filter));
  dialog.setObjectName(kFileChooserName);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!dialog.nameFilters().isEmpty()) dialog.selectNameFilter(dialog.nameFilters().first());
  const QFileInfo startFile(Q(start));
  // Pre-selects the start file only when it exists and the chooser really opened in its folder.
  if (startFile.isFile() && startFile.absolutePath() == folder)
    dialog.selectFile(startFile.fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return {true, QFileInfo(dialog.selectedFiles().first()).absoluteFilePath().toStdString()};
}

std::unique_ptr<ProgressBox> QtDialogs::Progress(const std::string& title) {
  return std::make_unique<QtProgress>(parent_, Q(title));
}

bool QtDialogs::Notify(const std::string& title, const std::string& text) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // The Notify arguments in order are: application name, no notification to replace, icon name,
  // summary, body, no actions, no hints, and -1 for the server's default expiry.
  call << QStringLiteral("Fotoferry") << 0u << QStringLiteral("fotoferry") << Q(title) << Q(text)
       << QStringList() << QVariantMap() << -1;
  // Blocks for up to 2000 ms. An error reply or a timeout answers false, as does a bus that is not
  // connected, so the caller falls back to a box.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace ff

/*
 * Edits a TargetMap as a two-column table of keys and paths. SetRows fills the table from a map
 * and Rows reads every row back into a new one. Each key edit passes through KeyEdited, which can
 * refuse it and restore the last accepted key kept in the item's data. The filling_ flag keeps the
 * table's own changes from reaching the itemChanged and currentCellChanged handlers. The grid's
 * key presses go through eventFilter to GridKey, which inserts, jumps to or deletes rows.
 */
#include "ui/multi_target_dialog.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

#include "platform/error.h"
#include "platform/text.h"

namespace ff {
namespace {

// The key a row had before the edit under way, to go back to on a refusal.
constexpr int kAcceptedKey = Qt::UserRole;
// Set on the Path cells of the rows the dialog opened with: they have the
// folder button.
constexpr int kHasFolderButton = Qt::UserRole + 1;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Three dots, the sign of the folder button.
QIcon EllipsisIcon() {
  // A transparent 16-pixel square with three dots 4.5 pixels apart, centred at x 3.5, 8 and 12.5
  // and low at y 11.5, as an ellipsis sits on the text line.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(60, 60, 60));
  for (int i = 0; i < 3; ++i) painter.drawEllipse(QPointF(3.5 + i * 4.5, 11.5), 1.6, 1.6);
  return QIcon(pixmap);
}

// The in-place editor of the Path cells: a plain line edit, with a folder
// button at its end on the cells that have one.
class PathDelegate : public QStyledItemDelegate {
 public:
  // The dialog is the delegate's Qt parent, so the delegate is deleted with it and dialog_
  // outlives every use.
  explicit PathDelegate(TDlgMultiTarget& dialog) : QStyledItemDelegate(&dialog), dialog_(dialog) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto* edit = qobject_cast<QLineEdit*>(editor);
    // Key cells, rows added in the dialog and editors that are not line edits get the default
    // editor unchanged.
    if (!edit || index.column() != 1 || !index.data(kHasFolderButton).toBool()) return editor;
    QAction* button = edit->addAction(EllipsisIcon(), QLineEdit::TrailingPosition);
    button->setObjectName("folderButton");
    button->setToolTip("Select folder");
    const int row = index.row();
    // The chooser writes the folder into the cell; copying it into a still living editor keeps the
    // editor's later commit from writing its old text back over it.
    QObject::connect(button, &QAction::triggered, edit, [this, editor = QPointer(edit), row] {
      // The chooser takes the focus, which may close the editor meanwhile.
      dialog_.ValueListEditor1EditButtonClick(row);
      if (editor) editor->setText(dialog_.ValueListEditor1->item(row, 1)->text());
    });
    return editor;
  }

 private:
  TDlgMultiTarget& dialog_;
};

QTableWidgetItem* Cell(const QString& text) { return new QTableWidgetItem(text); }

}  // namespace

std::string DuplicateKeyText(const std::string& key) {
  return "A key with the name of \"" + key + "\" already exists";
}

TDlgMultiTarget::TDlgMultiTarget(Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      dialogs_(dialogs) {
  setObjectName("DlgMultiTarget");
  setWindowTitle(kMultiTargetCaption);
  setFixedSize(386, 386);
  spSkinPanel1 = new QFrame(this);
  spSkinPanel1->setObjectName("spSkinPanel1");
  spSkinPanel1->setGeometry(8, 8, 368, 313);
  spSkinPanel1->setFrameShape(QFrame::StyledPanel);
  ValueListEditor1 = new QTableWidget(0, 2, spSkinPanel1);
  ValueListEditor1->setObjectName("ValueListEditor1");
  ValueListEditor1->setGeometry(16, 13, 337, 289);
  ValueListEditor1->setHorizontalHeaderLabels({"Extension", "Path"});
  ValueListEditor1->verticalHeader()->hide();
  ValueListEditor1->setColumnWidth(0, 150);
  ValueListEditor1->setColumnWidth(1, 181);
  ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
  ValueListEditor1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Any trigger starts an edit, so typing in a cell edits it at once.
  ValueListEditor1->setEditTriggers(QAbstractItemView::AllEditTriggers);
  ValueListEditor1->setItemDelegate(new PathDelegate(*this));
  // The filter sees the grid's key presses before the table does; see eventFilter.
  ValueListEditor1->installEventFilter(this);
  OKBtn = new QPushButton("OK", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setGeometry(123, 345, 75, 25);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setGeometry(204, 345, 75, 25);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ValueListEditor1, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { KeyEdited(item); });
  // A row left with neither key nor path is removed.
  connect(
      ValueListEditor1, &QTableWidget::currentCellChanged, this,
      [this](int row, int, int previous, int) {
        // Skips filling, a move within one row and a previous row already gone, e.g. after
        // Ctrl+Delete removed the last row.
        if (filling_ || previous < 0 || previous == row || previous >= ValueListEditor1->rowCount())
          return;
        const auto text = [&](int column) {
          const QTableWidgetItem* item = ValueListEditor1->item(previous, column);
          return item ? item->text() : QString();
        };
        if (text(0).isEmpty() && text(1).isEmpty()) ValueListEditor1->removeRow(previous);
      });
}

void TDlgMultiTarget::SetRows(const TargetMap& map) {
  // Checked before the table is cleared, so a refused map leaves the rows as they were.
  if (const std::optional<std::string> twice = map.Duplicate())
    throw Error(DuplicateKeyText(*twice));
  filling_ = true;
  ValueListEditor1->setRowCount(0);
  for (const TargetMap::Line& line : map.Lines()) {
    const int row = ValueListEditor1->rowCount();
    ValueListEditor1->insertRow(row);
    QTableWidgetItem* key = Cell(Q(line.wildcard));
    // The loaded key is the first accepted one, so a refused first edit goes back to it.
    key->setData(kAcceptedKey, key->text());
    QTableWidgetItem* path = Cell(Q(line.folder));
    path->setData(kHasFolderButton, true);
    ValueListEditor1->setItem(row, 0, key);
    ValueListEditor1->setItem(row, 1, path);
  }
  // In an empty table no cell is current, and GridKey treats that as a keyed row.
  if (ValueListEditor1->rowCount() > 0) ValueListEditor1->setCurrentCell(0, 0);
  filling_ = false;
}

TargetMap TDlgMultiTarget::Rows() const {
  std::vector<TargetMap::Line> lines;
  for (int row = 0; row < ValueListEditor1->rowCount(); ++row) {
    const auto text = [&](int column) {
      const QTableWidgetItem* item = ValueListEditor1->item(row, column);
      return item ? item->text().toStdString() : std::string();
    };
    // Rows with an empty key or path are kept as lines too.
    lines.push_back({text(0), text(1)});
  }
  return TargetMap(std::move(lines));
}

bool TDlgMultiTarget::Execute() {
  if (QWidget* owner = parentWidget())
    move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
  ValueListEditor1->setFocus();
  return exec() == QDialog::Accepted;
}

void TDlgMultiTarget::ValueListEditor1EditButtonClick(int row) {
  QTableWidgetItem* path = ValueListEditor1->item(row, 1);
  if (!path) return;
  // The chooser starts at the folder the cell already holds.
  const FolderChoice choice = dialogs_.ChooseFolder("Select folder", path->text().toStdString());
  if (choice.confirmed) path->setText(Q(choice.folder));
}

void TDlgMultiTarget::KeyEdited(QTableWidgetItem* item) {
  if (filling_ || item->column() != 0) return;
  const QString key = item->text();
  const QString accepted = item->data(kAcceptedKey).toString();
  // An edit that leaves the key unchanged, or a commit of the same text, is neither checked nor
  // reported.
  if (key == accepted) return;
  std::string refusal;
  if (key.contains('=')) refusal = kKeyEqualsText;
  // The loop stops at the first refusal and never runs for an empty key, so several rows may share
  // an empty key.
  for (int row = 0; refusal.empty() && !key.isEmpty() && row < ValueListEditor1->rowCount();
       ++row) {
    const QTableWidgetItem* other = ValueListEditor1->item(row, 0);
    if (row != item->row() && other &&
        EqualsIgnoreCase(other->text().toStdString(), key.toStdString()))
      refusal = DuplicateKeyText(key.toStdString());
  }
  // Raised so that setData and setText, which emit itemChanged, do not reenter this method.
  filling_ = true;
  item->setData(kAcceptedKey, refusal.empty() ? key : accepted);
  if (!refusal.empty()) item->setText(accepted);  // the refused key is not taken in
  filling_ = false;
  // The refusal is told once the edit is over: a modal box inside the
  // commit would let the cell's editor be closed and deleted in its event
  // loop while the commit still works with it.
  if (!refusal.empty())
    QMetaObject::invokeMethod(
        this,
        [this, refusal] { dialogs_.Message(refusal, MessageKind::kError, MessageButtons::kOk); },
        Qt::QueuedConnection);
}

void TDlgMultiTarget::InsertRow(int at) {
  filling_ = true;
  ValueListEditor1->insertRow(at);
  QTableWidgetItem* key = Cell({});
  // No kHasFolderButton here: rows added in the dialog have no folder button on their path.
  key->setData(kAcceptedKey, QString());
  ValueListEditor1->setItem(at, 0, key);
  ValueListEditor1->setItem(at, 1, Cell({}));
  filling_ = false;
  // Made current after filling_ is cleared, so leaving an empty row for the new one removes that
  // row.
  ValueListEditor1->setCurrentCell(at, 0);
}

bool TDlgMultiTarget::GridKey(int key, Qt::KeyboardModifiers modifiers) {
  QTableWidget* grid = ValueListEditor1;
  const int row = grid->currentRow();
  const int last = grid->rowCount() - 1;
  // A row may only spawn another once it has a key; Insert or Down on a keyless row is still
  // consumed but adds nothing.
  const bool keyed = row < 0 || (grid->item(row, 0) && !grid->item(row, 0)->text().isEmpty());
  const bool ctrl = modifiers == Qt::ControlModifier;
  if (key == Qt::Key_Insert && modifiers == Qt::NoModifier) {
    // The new row goes above the current one, or becomes row 0 in an empty grid.
    if (keyed) InsertRow(std::max(row, 0));
    return true;
  }
  // Down on the last row appends a row instead of doing nothing.
  if (key == Qt::Key_Down && modifiers == Qt::NoModifier && row == last) {
    if (keyed) InsertRow(last + 1);
    return true;
  }
  // Ctrl+Up and Ctrl+Down jump to the first or last row, keeping the column or taking column 0
  // when none is current.
  if (ctrl && (key == Qt::Key_Up || key == Qt::Key_Down) && last >= 0) {
    grid->setCurrentCell(key == Qt::Key_Up ? 0 : last, std::max(grid->currentColumn(), 0));
    return true;
  }
  // The current row goes at once, with no question asked.
  if (ctrl && key == Qt::Key_Delete && row >= 0) {
    grid->removeRow(row);
    return true;
  }
  return false;
}

bool TDlgMultiTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ValueListEditor1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys GridKey handles stop here; all others reach the table's own handling.
    if (GridKey(key->key(), key->modifiers())) return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace ff

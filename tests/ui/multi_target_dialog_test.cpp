// The multi-target dialog, opened with the window's Multitarget button and
// worked through its grid, its keys and its buttons.
#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "main_form_fixture.h"

namespace ff {
namespace {

using test::MainFormTest;
using test::Texts;

class MultiTargetTest : public MainFormTest {
 protected:
  // Clicks Multitarget and, while the dialog is open, does work in it.
  void Open(const std::function<void(TDlgMultiTarget&)>& work) {
    TMainForm& form = Form();
    opened_ = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = form.findChild<TDlgMultiTarget*>("DlgMultiTarget");
      ASSERT_TRUE(dialog);
      opened_ = dialog->isVisible();
      work(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    form.btnMultiTarget->click();
  }

  static Texts Keys(const QTableWidget& grid) {
    Texts keys;
    for (int row = 0; row < grid.rowCount(); ++row)
      keys.push_back(grid.item(row, 0) ? grid.item(row, 0)->text().toStdString() : "");
    return keys;
  }

  // The in-place editor of a cell, opened.
  static QWidget* Editor(QTableWidget& grid, int row, int column) {
    grid.setCurrentCell(row, column);
    grid.editItem(grid.item(row, column));
    return grid.indexWidget(grid.model()->index(row, column));
  }

  // Types text into a cell through its in-place editor and commits it: the
  // editor commits after the key, from the event loop, as it does for a user.
  static void Type(QTableWidget& grid, int row, int column, const QString& text) {
    QWidget* editor = Editor(grid, row, column);
    ASSERT_TRUE(editor);
    auto* edit = qobject_cast<QLineEdit*>(editor);
    ASSERT_TRUE(edit);
    edit->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static void Press(QTableWidget& grid, int key, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&grid, &press);
  }

  bool opened_ = false;
};

TEST_F(MultiTargetTest, OpensWithTheMapAndOnlyOkTakesTheRowsBack) {
  const std::string root = dir_ / "Pictures";
  const Texts before = Form().MultiTargetMap.ToLines();
  ASSERT_EQ(before.size(), 8u);
  // Cancel: whatever was edited, the map stays.
  Open([&](TDlgMultiTarget& d) {
    EXPECT_EQ(d.windowTitle(), "Define your multitargets");
    EXPECT_EQ(d.size(), QSize(386, 386));
    EXPECT_EQ(Keys(*d.ValueListEditor1),
              (Texts{"*.crw", "*.thm", "*.cr2", "*.jpg", "*.nef", "*.pef", "*.raf", "*.orf"}));
    Type(*d.ValueListEditor1, 3, 1, "/elsewhere");
    d.CancelBtn->click();
  });
  EXPECT_TRUE(opened_);
  EXPECT_EQ(Form().MultiTargetMap.ToLines(), before);

  // The folder button of a Path cell, then OK: that line alone changes.
  dialogs_.folderAnswers = {{true, "/archive/jpeg"}};
  Open([&](TDlgMultiTarget& d) {
    QWidget* editor = Editor(*d.ValueListEditor1, 3, 1);
    ASSERT_TRUE(editor);
    auto* button = editor->findChild<QAction*>("folderButton");
    ASSERT_TRUE(button);
    button->trigger();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    d.OKBtn->click();
  });
  EXPECT_EQ(dialogs_.asked.back().kind, "folder");
  EXPECT_EQ(dialogs_.asked.back().text, "Select folder");
  EXPECT_EQ(dialogs_.asked.back().caption, root);  // the chooser starts at the cell's folder
  Texts after = before;
  after[3] = "*.jpg=/archive/jpeg";
  EXPECT_EQ(Form().MultiTargetMap.ToLines(), after);
}

TEST_F(MultiTargetTest, KeysMayHoldNoEqualsSignAndNoKeyTwice) {
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
  Open([&](TDlgMultiTarget& d) {
    Type(*d.ValueListEditor1, 0, 0, "*.c=w");
    Type(*d.ValueListEditor1, 1, 0, "*.JPG");
    Type(*d.ValueListEditor1, 2, 0, "*.dng");
    d.OKBtn->click();
  });
  EXPECT_EQ(dialogs_.Messages(), (Texts{"Key may not contain equals sign (\"=\")",
                                        "A key with the name of \"*.JPG\" already exists"}));
  const Texts lines = Form().MultiTargetMap.ToLines();
  EXPECT_EQ(lines[0].substr(0, 6), "*.crw=");
  EXPECT_EQ(lines[1].substr(0, 6), "*.thm=");
  EXPECT_EQ(lines[2].substr(0, 6), "*.dng=");
}

TEST_F(MultiTargetTest, ARefusedKeyIsToldAfterItsEditorClosed) {
  // The box takes the focus and runs an event loop of its own, as a modal
  // box does: the cell's editor must not be closed under the commit.
  dialogs_.messageAnswers = {MessageResult::kOk};
  QWidget* editorWhileTold = nullptr;
  Open([&](TDlgMultiTarget& d) {
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    dialogs_.whileMessageShown = [&] {
      editorWhileTold = QApplication::focusWidget();
      d.CancelBtn->setFocus();
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    QTableWidget& grid = *d.ValueListEditor1;
    QWidget* editor = Editor(grid, 0, 0);
    ASSERT_TRUE(editor);
    editor->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), editor);
    qobject_cast<QLineEdit*>(editor)->setText("a=b");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(Keys(grid).front(), "*.crw");
    d.OKBtn->click();
  });
  dialogs_.whileMessageShown = nullptr;
  EXPECT_EQ(dialogs_.Messages(), (Texts{"Key may not contain equals sign (\"=\")"}));
  EXPECT_FALSE(qobject_cast<QLineEdit*>(editorWhileTold));
  EXPECT_EQ(Form().MultiTargetMap.ToLines().front().substr(0, 6), "*.crw=");
}

TEST_F(MultiTargetTest, TheGridsKeysAddMoveAndDeleteRows) {
  Open([&](TDlgMultiTarget& d) {
    QTableWidget& grid = *d.ValueListEditor1;
    Press(grid, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(grid.currentRow(), 7);
    Press(grid, Qt::Key_Down);  // below the last row: a new one
    EXPECT_EQ(grid.rowCount(), 9);
    Press(grid, Qt::Key_Up, Qt::ControlModifier);  // left empty: it goes
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(grid.rowCount(), 8);
    Press(grid, Qt::Key_Insert);  // before the current row
    EXPECT_EQ(Keys(grid).front(), "");
    Press(grid, Qt::Key_Insert);  // not from a row without a key
    EXPECT_EQ(grid.rowCount(), 9);
    Type(grid, 0, 0, "*.dng");
    // A row added now has no folder button on its Path cell.
    QWidget* editor = Editor(grid, 0, 1);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->findChild<QAction*>("folderButton"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(editor, &escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    grid.setCurrentCell(1, 0);
    Press(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Keys(grid),
              (Texts{"*.dng", "*.thm", "*.cr2", "*.jpg", "*.nef", "*.pef", "*.raf", "*.orf"}));
    // Every row deleted and OK: the map is empty.
    while (grid.rowCount() > 0) Press(grid, Qt::Key_Delete, Qt::ControlModifier);
    d.OKBtn->click();
  });
  EXPECT_TRUE(Form().MultiTargetMap.empty());
}

TEST_F(MultiTargetTest, AMapNamingAWildcardTwiceIsRefusedAtOpening) {
  Form().MultiTargetMap = TargetMap::FromLines({"*.jpg=/a", "*.JPG=/b"});
  dialogs_.messageAnswers = {MessageResult::kOk};
  bool shown = false;
  QTimer::singleShot(0, [&] {
    if (auto* d = Form().findChild<TDlgMultiTarget*>("DlgMultiTarget"); d && d->isVisible()) {
      shown = true;
      d->reject();
    }
  });
  Form().btnMultiTarget->click();
  QApplication::processEvents();
  EXPECT_FALSE(shown);
  // Told by the general error report, which ends a sentence with a full stop.
  EXPECT_EQ(dialogs_.Messages(), (Texts{"A key with the name of \"*.JPG\" already exists."}));
  EXPECT_EQ(Form().MultiTargetMap.ToLines(), (Texts{"*.jpg=/a", "*.JPG=/b"}));
}

}  // namespace
}  // namespace ff

// The main window's two views and its fit to the screen: the design's size
// where the screen has room, a narrower and shorter layout where it has not,
// and a client area that scrolls when even that does not fit.
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "ui/main_form.h"  // IWYU pragma: associated

namespace ff {
namespace {

constexpr int kPanelBottomHeight = 65;
// The narrowest and shortest the layout goes before the client scrolls.
constexpr int kNarrowestClient = 660;
constexpr int kShortestMiddle = 180;
// What a template list leaves of its panel's height: the label above it and
// the margin below.
constexpr int kListMargins = kPanelMiddleHeight - 309;
constexpr int kRightMargin = 8;
// What the row of "Also copy to" takes of the template lists' height.
constexpr int kBackupRowHeight = 28;

}  // namespace

bool TMainForm::Advanced() const { return btnAdvanced->isChecked(); }

void TMainForm::ApplyView() {
  if (Advanced())
    ShowAdvancedMode();
  else
    ShowSimpleMode();
}

void TMainForm::btnModeClick() {
  ApplyView();
  ChoiceMade();
}

void TMainForm::ShowAdvancedMode() {
  PanelMiddle->setVisible(true);
  const QSize size = LayOut();
  if (tray && tray->RolledUp()) return;  // unrolling gives the view's size
  setFixedSize(size);
  resize(size);
}

void TMainForm::ShowSimpleMode() {
  PanelMiddle->setVisible(false);
  const QSize size = LayOut();
  if (tray && tray->RolledUp()) return;
  setFixedSize(size);
  resize(size);
}

QSize TMainForm::ClientSize() const { return {Scroller->width(), Scroller->height()}; }

QSize TMainForm::Room() const {
  const QScreen* where = screen();
  if (!where) return {kClientWidth, kAdvancedClientHeight};
  // What the window manager adds around the client area, once known; until
  // the window was shown, a title bar's worth.
  QSize frame = frameGeometry().size() - size();
  if (frame.height() <= 0) frame = QSize(8, 40);
  return where->availableGeometry().size() - frame;
}

QSize TMainForm::LayOut() {
  const QSize room = Room();
  const bool advanced = Advanced();
  const int width = std::clamp(room.width(), kNarrowestClient, kClientWidth);
  const int fixedHeight = kPanelTopHeight + kPanelBottomHeight;
  const int middle =
      advanced ? std::clamp(room.height() - fixedHeight, kShortestMiddle, kPanelMiddleHeight) : 0;
  PlaceRightColumn(width);
  PanelMiddle->setGeometry(0, kPanelTopHeight, width, advanced ? middle : kPanelMiddleHeight);
  for (QListWidget* list : {lbFolderName, lbVariables, lbFilename})
    list->resize(list->width(),
                 (advanced ? middle : kPanelMiddleHeight) - kListMargins - kBackupRowHeight);
  // "Also copy to" stays under the lists, whatever room they have.
  const int backupRow = (advanced ? middle : kPanelMiddleHeight) - kListMargins + 32 - 20;
  lblBackup_->move(16, backupRow + 2);
  lblHistory_->move(lblHistory_->x(), backupRow + 2);
  edtHistory->move(edtHistory->x(), backupRow);
  edtBackup->move(edtBackup->x(), backupRow);
  btnBrowseBackup->move(btnBrowseBackup->x(), backupRow);
  PanelBottom->setGeometry(0, kPanelTopHeight + middle, width, kPanelBottomHeight);
  const QSize client(width, fixedHeight + middle);
  Client->setFixedSize(client);

  // What still does not fit scrolls; a bar one way takes room the other.
  QSize window = client.boundedTo(room);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (window.width() < client.width())
    window.setHeight(std::min(room.height(), client.height() + bar));
  if (window.height() < client.height())
    window.setWidth(std::min(room.width(), window.width() + bar));
  window = window.expandedTo({200, 100});
  Scroller->setGeometry(0, 0, window.width(), window.height());
  return window;
}

void TMainForm::PlaceRightColumn(int width) {
  PanelTop->resize(width, kPanelTopHeight);
  if (width >= kClientWidth) {
    // The design.
    btnStart->move(651, 32);
    btnAbout->move(651, 63);
    btnMultiTarget->move(552, 32);
    cbQuickFiles->setGeometry(548, 135, 177, 21);
    lbFilename->setGeometry(548, 32, 177, lbFilename->height());
    edtFileSample->setGeometry(466, 32, 258, 18);
    return;
  }
  // Narrower: Start and About stand under Multitarget, and what reached the
  // right edge ends before it.
  btnMultiTarget->move(552, 28);
  btnStart->move(552, 56);
  btnAbout->move(552, 84);
  const int right = width - kRightMargin;
  cbQuickFiles->setGeometry(548, 135, right - 548, 21);
  lbFilename->setGeometry(548, 32, right - 548, lbFilename->height());
  edtFileSample->setGeometry(466, 32, right - 466, 18);
}

}  // namespace ff

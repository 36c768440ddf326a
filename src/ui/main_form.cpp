/*
 * Builds the main import window and routes its events. The constructor lays three panels on a
 * fixed-size client area that scrolls inside the window. It then makes the import runner, the two
 * template editors and the two quick-selection helpers, which hold references to those widgets.
 * Wire connects every control to its handler, mostly through Safely, so a std::exception becomes
 * an error report instead of leaving the event loop. The samples, the start of an import and the
 * preview all read the same shared state: ImportRoot, MultiTargetMap and the two editors' items.
 * Each change to them ends in ChoiceMade.
 */
#include "ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "import/delimited_text.h"
#include "import/expander.h"
#include "import/naming_template.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/import_runner.h"

namespace ff {
namespace {

// Dynamic property holding the number that tells a shared handler which button sent a click. TagOf
// reads it, and a button without it reads as 0.
constexpr const char* kTagProperty = "tag";

// Converts with QString::fromStdString, which reads the std::string as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A 16 x 16 blue plus or minus sign.
QIcon SignIcon(bool plus) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(30, 90, 200));
  // A 12 x 3 bar across rows 7 to 9 draws the minus. The plus adds a 3 x 12 bar down columns 7 to
  // 9 that crosses it in the middle.
  painter.drawRect(2, 7, 12, 3);
  if (plus) painter.drawRect(7, 2, 3, 12);
  return QIcon(pixmap);
}

// The parent owns and later deletes the widget. Geometry is absolute in the parent's coordinates,
// because the panels use no layouts.
template <typename W>
W* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* widget = new W(parent);
  widget->setObjectName(name);
  widget->setGeometry(x, y, w, h);
  return widget;
}

QLabel* Label(QWidget* parent, const char* text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  // Only the position is given; adjustSize makes the label exactly as wide as its text in the
  // current font.
  label->adjustSize();
  return label;
}

QPushButton* Button(QWidget* parent, const char* name, int x, int y, const char* caption,
                    const char* hint, int tag = 0) {
  // Every button is 75 x 25. A tag of 0 sets no property, which TagOf cannot tell apart from tag
  // 0.
  auto* button = Make<QPushButton>(parent, name, x, y, 75, 25);
  button->setText(caption);
  button->setToolTip(hint);
  if (tag) button->setProperty(kTagProperty, tag);
  return button;
}

// A folder field that takes a typed or pasted path, with its folder button
// at its right end; both share the field's place.
constexpr int kBrowseWidth = 22;
// The edit gets width minus 22 and the button the last 22 pixels. With x 16 and width 260, the
// edit covers 16 to 253 (238 wide) and the button starts at 254. The button comes back through the
// reference argument and the edit as the result.
QLineEdit* FolderField(QWidget* parent, const char* name, const char* buttonName,
                       QToolButton*& button, int x, int y, const char* hint, int width = 260) {
  auto* edit = Make<QLineEdit>(parent, name, x, y, width - kBrowseWidth, 18);
  edit->setToolTip(hint);
  button = Make<QToolButton>(parent, buttonName, x + width - kBrowseWidth, y, kBrowseWidth, 18);
  button->setIcon(button->style()->standardIcon(QStyle::SP_DirOpenIcon));
  button->setToolTip(hint);
  // Lets Tab and a click give the button the focus, so it sits in the tab chains as a stop of its
  // own.
  button->setFocusPolicy(Qt::StrongFocus);
  return edit;
}

// Tab moves through widgets in the order given.
void TabChain(std::initializer_list<QWidget*> widgets) {
  // Links each widget to the next in the list. A list of one widget, or of none, changes nothing.
  QWidget* previous = nullptr;
  for (QWidget* widget : widgets) {
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

// A check box at x 16 whose caption is never cut: it grows to its text
// where a font needs more room than the layout gives.
QCheckBox* CheckBox(QWidget* parent, const char* name, int y, int w, const char* caption,
                    const char* hint) {
  auto* box = Make<QCheckBox>(parent, name, 16, y, w, 17);
  box->setText(caption);
  box->setToolTip(hint);
  // Widens but never narrows. With w 127 and a sizeHint of 140, the box becomes 140 wide.
  box->resize(std::max(w, box->sizeHint().width()), box->height());
  return box;
}

// A read-only sample name that Tab passes by.
QLineEdit* SampleField(QWidget* parent, const char* name, int x, int w, const char* hint) {
  // Always at y 32 of its parent. NoFocus keeps it out of the Tab order, and read-only keeps the
  // sample from being edited.
  auto* edit = Make<QLineEdit>(parent, name, x, 32, w, 18);
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setToolTip(hint);
  return edit;
}

}  // namespace

// Null gives 0. A missing property gives an invalid QVariant, whose toInt is also 0, so untagged
// senders fall to the handlers' default cases.
int TagOf(const QObject* widget) { return widget ? widget->property(kTagProperty).toInt() : 0; }

// The panels must be built before the editors and quick selections, which take references to the
// lists, combo boxes and buttons. Wire must come after all of them, because its handlers use them.
TMainForm::TMainForm(MainFormServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName("MainForm");
  setWindowTitle(kMainCaption);
  // The layout's sizes are those of a small dialog font.
  QFont small = font();
  // All the fixed coordinates below assume this 8-point font; only the check boxes grow when a
  // font needs more room.
  small.setPointSize(8);
  setFont(small);
  // The panels lie on a client area of the design's size; where the screen
  // is smaller the window is too, and the client area scrolls.
  Scroller = new QScrollArea(this);
  Scroller->setObjectName("Scroller");
  Scroller->setFrameShape(QFrame::NoFrame);
  // Keeps Client at its fixed size, so a smaller window scrolls it rather than squeezing the
  // absolutely placed panels.
  Scroller->setWidgetResizable(false);
  Scroller->setFocusPolicy(Qt::NoFocus);  // Tab goes from control to control
  Client = new QWidget;
  Client->setObjectName("Client");
  Client->setFixedSize(kClientWidth, kAdvancedClientHeight);
  Scroller->setWidget(Client);
  // The panels stack vertically: the top one at 0, the middle one at kPanelTopHeight, and the
  // 65-pixel bottom one below both.
  PanelTop = Make<QFrame>(Client, "PanelTop", 0, 0, kClientWidth, kPanelTopHeight);
  PanelMiddle =
      Make<QFrame>(Client, "PanelMiddle", 0, kPanelTopHeight, kClientWidth, kPanelMiddleHeight);
  PanelBottom = Make<QFrame>(Client, "PanelBottom", 0, kPanelTopHeight + kPanelMiddleHeight,
                             kClientWidth, 65);
  Scroller->setGeometry(0, 0, kClientWidth, kAdvancedClientHeight);
  // Window and scroller start at the full advanced client size, in the screen's top-left corner.
  setFixedSize(kClientWidth, kAdvancedClientHeight);
  move(0, 0);
  BuildTopPanel();
  BuildMiddlePanel();
  BuildBottomPanel();

  importRunner_ =
      std::make_unique<ImportRunner>(services_.dialogs, services_.disk, services_.drives,
                                     services_.env, services_.clock, services_.log);
  // Out of sight: in the tray, hidden or minimised, once the window was on
  // screen at all.
  importRunner_->SetHistory(services_.openHistory);
  // shownOnce_ is set only in showEvent, so before the first show this always answers false and
  // errors go to message boxes.
  importRunner_->SetOutOfSight([this] { return shownOnce_ && (!isVisible() || isMinimized()); });
  BuildTray();
  // The multi-target dialog and the about box are made once here and reused for every showing.
  multiTarget_ = std::make_unique<TDlgMultiTarget>(services_.dialogs, this);
  aboutBox_ = new TAboutBox(this, services_.about);
  // The callback reads quickFolders_ when it is called, not when it is made. The editor must not
  // call it before that member is set a few lines below.
  folderEditor_ = std::make_unique<TemplateEditor>(TemplateEditor::Side::kFolder, *lbFolderName,
                                                   QuickFolderList, services_.dialogs,
                                                   [this] { quickFolders_->SelectUserdefined(); });
  fileEditor_ = std::make_unique<TemplateEditor>(TemplateEditor::Side::kFile, *lbFilename,
                                                 QuickFileList, services_.dialogs,
                                                 [this] { quickFiles_->SelectUserdefined(); });
  // Takes *folderEditor_, so the editors have to exist first. SaveSettings runs as the selection's
  // save step, and RefreshSamples updates the samples after a selection is picked.
  quickFolders_ = std::make_unique<QuickSelections>(
      TemplateEditor::Side::kFolder, *cbQuickFolders, *btnAddQuickFolder, *btnRemoveQuickFolder,
      QuickFolderList, *folderEditor_, services_.dialogs, [this] { SaveSettings(); },
      [this] { RefreshSamples(); });
  quickFiles_ = std::make_unique<QuickSelections>(
      TemplateEditor::Side::kFile, *cbQuickFiles, *btnAddQuickFile, *btnRemoveQuickFile,
      QuickFileList, *fileEditor_, services_.dialogs, [this] { SaveSettings(); },
      [this] { RefreshSamples(); });
  Wire();
  // Built last, once the fields and editors that the preview follows are in place.
  BuildPreview();
}

// Stops the preview while the members it may use still exist; the widgets are deleted later by
// their Qt parents.
TMainForm::~TMainForm() { StopPreview(); }

void TMainForm::BuildTopPanel() {
  QWidget* p = PanelTop;
  Label(p, "Folder to import from:", 16, 14);
  Label(p, "Folder to import into:", 282, 14);
  Label(p, "Files to search for:", 282, 64);
  Label(p, "Quickselect for folders:", 16, 116);
  Label(p, "Quickselect for files:", 548, 116);
  edtFrom = FolderField(p, "edtFrom", "btnBrowseFrom", btnBrowseFrom, 16, 32,
                        "Select where to look for files");
  edtTo = FolderField(p, "edtTo", "btnBrowseTo", btnBrowseTo, 282, 32,
                      "Select root folder to import into");
  btnMultiTarget = Button(p, "btnMultiTarget", 552, 32, "Multitarget",
                          "Match each wildcard to search for with it's own target path");
  chkRecurse =
      CheckBox(p, "chkRecurse", 57, 127, "Recursive search", "Search subfolders under source");
  // Recursive search is on until the saved settings are loaded in FormCreate.
  chkRecurse->setChecked(true);
  chkMove = CheckBox(p, "chkMove", 76, 137, "Move instead of copy",
                     "Removes sourcefile after creating targetfile");
  chkFormat = CheckBox(p, "chkFormat", 94, 161, "Format source after import",
                       "Only available if source is a cardreader");
  chkContinueCounters = Make<QCheckBox>(p, "chkContinueCounters", 282, 108, 260, 17);
  chkContinueCounters->setText("Counters go on after a folder's last number");
  chkContinueCounters->setToolTip(
      "A folder's counter goes on after the highest number it holds for the same name");
  chkVerifyTwice = Make<QCheckBox>(p, "chkVerifyTwice", 282, 126, 200, 17);
  chkVerifyTwice->setText("Read the card twice");
  chkVerifyTwice->setToolTip(
      "Every file copied is read a second time from the card and compared with its copy; "
      "the import takes about twice as long");
  // Beside the format: what happens to the card once every file arrived.
  chkEject = Make<QCheckBox>(p, "chkEject", 282, 144, 260, 17);
  chkEject->setText("Eject the card after the import");
  chkEject->setToolTip(
      "When every file arrived, the card is unmounted and powered off, so that it can be pulled");
  edtSearchPattern = Make<QLineEdit>(p, "edtSearchPattern", 282, 84, 260, 18);
  edtSearchPattern->setText(kDefaultSearchPattern);
  edtSearchPattern->setToolTip("Widcards separated with ;");
  cbQuickFolders = Make<QComboBox>(p, "cbQuickFolders", 16, 135, 177, 21);
  cbQuickFolders->setMaxVisibleItems(8);
  cbQuickFolders->setToolTip("Select a foldername of your choice");
  cbQuickFiles = Make<QComboBox>(p, "cbQuickFiles", 548, 135, 177, 21);
  cbQuickFiles->setMaxVisibleItems(8);
  cbQuickFiles->setToolTip("Select a filename of your choice");
  btnStart = Button(p, "btnStart", 651, 32, "&Start", "Start importing");
  btnAbout = Button(p, "btnAbout", 651, 63, "&About...", "Show info about the application");
  // Makes 24 x 24 flat tool buttons at y 135, each with its tag. btnAddQuickFolderClick tells them
  // apart only by tags 101 to 104.
  const auto glyph = [p](const char* name, int x, bool plus, const char* hint, int tag) {
    auto* button = Make<QToolButton>(p, name, x, 135, 24, 24);
    button->setIcon(SignIcon(plus));
    button->setToolTip(hint);
    button->setProperty(kTagProperty, tag);
    button->setAutoRaise(true);
    return button;
  };
  btnAddQuickFolder =
      glyph("btnAddQuickFolder", 200, true, "Add current folderstring as a Quickselection", 101);
  btnRemoveQuickFile =
      glyph("btnRemoveQuickFile", 517, false, "Remove current Quickselection for Filenames", 104);
  btnRemoveQuickFolder = glyph("btnRemoveQuickFolder", 224, false,
                               "Remove current Quickselection for Foldernames", 102);
  btnAddQuickFile =
      glyph("btnAddQuickFile", 493, true, "Add current filestring as a Quickselection", 103);
  // The chain follows the order of the fields, not the order in which they were created.
  TabChain({edtFrom, btnBrowseFrom, edtTo, btnBrowseTo, btnMultiTarget, chkRecurse, chkMove,
            chkFormat, chkEject, edtSearchPattern, cbQuickFolders, cbQuickFiles, btnStart, btnAbout,
            btnAddQuickFolder, btnRemoveQuickFile, btnRemoveQuickFolder, btnAddQuickFile});
}

// The value buttons carry tags 1 to 4 on the folder side and 6 to 8 on the file side.
// btnAddValueClick depends on every folder tag being 4 or less; no file button has a backslash
// variant, so tag 5 is unused.
void TMainForm::BuildMiddlePanel() {
  QWidget* p = PanelMiddle;
  Label(p, "Foldername:", 16, 12);
  Label(p, "Folder and filenames variables:", 282, 12);
  Label(p, "Filename:", 548, 12);
  lbFolderName = Make<QListWidget>(p, "lbFolderName", 16, 32, 177, 309);
  lbFolderName->setToolTip("This is your current folderstring");
  btnFolderAddValue = Button(p, "btnFolderAddValue", 200, 32, "Add", "Add value to selection", 1);
  btnFolderAddValueSpc = Button(p, "btnFolderAddValueSpc", 200, 64, "Add + Spc",
                                "Add value with a trailing space to selection", 2);
  btnFolderAddValueBreak = Button(p, "btnFolderAddValueBreak", 200, 95, "Add + \\",
                                  "Add value with a following backslash to selection", 3);
  btnFolderFreeText =
      Button(p, "btnFolderFreeText", 200, 126, "Freetext", "Add freetext to selection", 4);
  lbVariables = Make<QListWidget>(p, "lbVariables", 282, 32, 177, 309);
  lbVariables->setToolTip("Use these variables to create a folder or filestring");
  for (std::string_view name : kVariableNames) lbVariables->addItem(Q(std::string(name)));
  // No variable starts selected, so an Add before a pick sends SelectedVariable's empty string.
  lbVariables->setCurrentRow(-1);
  lbFilename = Make<QListWidget>(p, "lbFilename", 548, 32, 177, 309);
  lbFilename->setToolTip("This is your current filestring");
  btnFileAddValue = Button(p, "btnFileAddValue", 466, 32, "Add", "Add value to selection", 6);
  btnFileAddValueSpc = Button(p, "btnFileAddValueSpc", 466, 64, "Add + Spc",
                              "Add value with a trailing space to selection", 7);
  btnFileFreeText =
      Button(p, "btnFileFreeText", 466, 95, "Freetext", "Add freetext to selection", 8);
  // SelectedVariable and the editors work on a single current item.
  for (QListWidget* list : {lbFolderName, lbVariables, lbFilename})
    list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Placed under the lists as the view is laid out.
  lblBackup_ = Label(p, "Also copy to:", 16, 0);
  edtBackup = FolderField(p, "edtBackup", "btnBrowseBackup", btnBrowseBackup, 110, 0,
                          "Every file also goes below these folders (separated by ;), under "
                          "the path and name it takes in the archive",
                          250);
  // The history field has no chooser button; Wire reacts to its editing.
  lblHistory_ = Label(p, "Shared history:", 372, 0);
  edtHistory = Make<QLineEdit>(p, "edtHistory", 466, 0, 259, 18);
  edtHistory->setToolTip(
      "The history a studio's workstations share, so that each picture is imported once among "
      "them: a postgresql:// URL or service=NAME of pg_service.conf (keep passwords in "
      "~/.pgpass). Empty: this user's own history");
  TabChain({lbFolderName, btnFolderAddValue, btnFolderAddValueSpc, btnFolderAddValueBreak,
            btnFolderFreeText, lbVariables, lbFilename, btnFileAddValue, btnFileAddValueSpc,
            btnFileFreeText});
}

// The Advanced/Simple pair is exclusive, and Advanced starts checked to match the advanced client
// height set in the constructor.
void TMainForm::BuildBottomPanel() {
  QWidget* p = PanelBottom;
  Label(p, "Sample of foldername:", 16, 12);
  Label(p, "Sample of filename:", 466, 12);
  auto* view = new QLabel("View", p);
  view->setGeometry(308, 5, 129, 19);
  view->setAlignment(Qt::AlignCenter);
  view->setFrameShape(QFrame::Box);
  edtFolderSample =
      SampleField(p, "edtFolderSample", 16, 260, "Sample of your current selection of foldername");
  btnAdvanced = Make<QPushButton>(p, "btnAdvanced", 308, 28, 65, 21);
  btnAdvanced->setText("Advanced");
  btnAdvanced->setToolTip("Show Advanced mode");
  btnSimple = Make<QPushButton>(p, "btnSimple", 372, 28, 65, 21);
  btnSimple->setText("Simple");
  btnSimple->setToolTip("Show Simple mode");
  auto* group = new QButtonGroup(this);
  for (QPushButton* button : {btnAdvanced, btnSimple}) {
    button->setCheckable(true);
    group->addButton(button);
  }
  group->setExclusive(true);
  btnAdvanced->setChecked(true);
  edtFileSample =
      SampleField(p, "edtFileSample", 466, 258, "Sample of your current selection of filename");
  // Orders the panels themselves in the focus chain: top, then bottom, then middle.
  TabChain({PanelTop, PanelBottom, PanelMiddle});
}

// Every handler except the mode buttons goes through Safely, so an exception thrown in a slot is
// reported and not passed back to Qt.
void TMainForm::Wire() {
  connect(btnBrowseFrom, &QToolButton::clicked, this,
          [this] { Safely([this] { btnBrowseFromClick(); }); });
  connect(btnBrowseTo, &QToolButton::clicked, this,
          [this] { Safely([this] { btnBrowseToClick(); }); });
  connect(edtFrom, &QLineEdit::returnPressed, this, [this] { Safely([this] { edtFromExit(); }); });
  connect(edtTo, &QLineEdit::returnPressed, this, [this] { Safely([this] { edtToExit(); }); });
  connect(btnBrowseBackup, &QToolButton::clicked, this,
          [this] { Safely([this] { btnBrowseBackupClick(); }); });
  connect(edtBackup, &QLineEdit::editingFinished, this,
          [this] { Safely([this] { edtBackupExit(); }); });
  // Compares the trimmed text with historyTaken_. If historyTaken_ is "service=lab" and the field
  // reads " service=lab ", nothing is watched again and the field keeps its spaces.
  connect(edtHistory, &QLineEdit::editingFinished, this, [this] {
    Safely([this] {
      const QString trimmed = edtHistory->text().trimmed();
      if (trimmed == historyTaken_) return;
      edtHistory->setText(trimmed);
      historyTaken_ = trimmed;
      WatchHistory();
      ChoiceMade();  // the preview's states come from the history chosen
    });
  });
  // The seven value buttons share one handler, which picks the editor and the suffix from the
  // sender's tag.
  for (QPushButton* button :
       {btnFolderAddValue, btnFolderAddValueSpc, btnFolderAddValueBreak, btnFolderFreeText,
        btnFileAddValue, btnFileAddValueSpc, btnFileFreeText})
    connect(button, &QPushButton::clicked, this,
            [this, button] { Safely([this, button] { btnAddValueClick(button); }); });
  // The four plus/minus buttons share one handler, which acts on their tags 101 to 104.
  for (QToolButton* button :
       {btnAddQuickFolder, btnRemoveQuickFolder, btnAddQuickFile, btnRemoveQuickFile})
    connect(button, &QToolButton::clicked, this,
            [this, button] { Safely([this, button] { btnAddQuickFolderClick(button); }); });
  connect(cbQuickFolders, &QComboBox::currentTextChanged, this,
          [this] { Safely([this] { cbQuickFoldersChange(); }); });
  connect(cbQuickFiles, &QComboBox::currentTextChanged, this,
          [this] { Safely([this] { cbQuickFilesChange(); }); });
  connect(btnStart, &QPushButton::clicked, this, [this] { Safely([this] { btnStartClick(); }); });
  connect(btnMultiTarget, &QPushButton::clicked, this,
          [this] { Safely([this] { btnMultiTargetClick(); }); });
  connect(btnAbout, &QPushButton::clicked, this, [this] { Safely([this] { btnAboutClick(); }); });
  connect(btnAdvanced, &QPushButton::clicked, this, [this] { btnModeClick(); });
  connect(btnSimple, &QPushButton::clicked, this, [this] { btnModeClick(); });
  // The keyboard reaches every control: the client area scrolls to the one
  // that takes the focus.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && Client->isAncestorOf(now)) Scroller->ensureWidgetVisible(now, 8, 8);
  });
  // Key and focus events of these five widgets reach eventFilter before the widgets themselves.
  lbFolderName->installEventFilter(this);
  lbFilename->installEventFilter(this);
  edtSearchPattern->installEventFilter(this);
  edtFrom->installEventFilter(this);
  edtTo->installEventFilter(this);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // True from an editor's KeyDown stops the list's own key handling. If the handler throws,
  // consumed stays false and the list still gets the key.
  if (event->type() == QEvent::KeyPress && (watched == lbFolderName || watched == lbFilename)) {
    auto* key = static_cast<QKeyEvent*>(event);
    bool consumed = false;
    Safely([&] {
      consumed = watched == lbFolderName ? lbFolderNameListBoxKeyDown(key->key(), key->modifiers())
                                         : lbFilenameListBoxKeyDown(key->key(), key->modifiers());
    });
    return consumed;
  }
  if (event->type() == QEvent::KeyPress && (watched == edtFrom || watched == edtTo)) {
    // Alt+Down opens a folder field's chooser, as it opens a drop-down list.
    auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers must be exactly Alt; Alt+Shift+Down or Down alone pass on to the field.
    const bool open = key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier;
    if (open) Safely([&] { watched == edtFrom ? btnBrowseFromClick() : btnBrowseToClick(); });
    return open;
  }
  // The focus event is not consumed: the pattern field still handles it after the wildcards are
  // taken.
  if (event->type() == QEvent::FocusOut && watched == edtSearchPattern)
    Safely([this] { edtSearchPatternExit(); });
  // A chooser or a box that takes the focus from a field does not take
  // the field's text yet; only a focus that moves on within the window does.
  if (event->type() == QEvent::FocusOut && (watched == edtFrom || watched == edtTo) &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason)
    Safely([&] { watched == edtFrom ? edtFromExit() : edtToExit(); });
  // For everything not handled above, the base filter passes the event on to the watched widget.
  return QWidget::eventFilter(watched, event);
}

// ----- the template editor -----

std::string TMainForm::SelectedVariable() const {
  // The current item also has to be selected. With none, the answer is an empty string.
  const QListWidgetItem* item = lbVariables->currentItem();
  return item && item->isSelected() ? item->text().toStdString() : std::string();
}

void TMainForm::btnAddValueClick(QObject* sender) {
  const int tag = TagOf(sender);
  // Tags up to 4 select the folder editor and the rest the file editor. A sender without a tag
  // reads as 0, goes to the folder editor and then leaves by the default case.
  TemplateEditor& editor = tag <= 4 ? *folderEditor_ : *fileEditor_;
  switch (tag) {
    case 1:
    case 6:
      // Tag 6, for example, adds the selected variable to the filename with no suffix. A false
      // answer from AddValue leaves the samples as they were.
      if (!editor.AddValue(SelectedVariable(), "")) return;
      break;
    case 2:
    case 7:
      if (!editor.AddValue(SelectedVariable(), "{Spc}")) return;
      break;
    case 3:
      if (!editor.AddValue(SelectedVariable(), "\\")) return;
      break;
    case 4:
    case 8:
      editor.AddFreeText();
      break;
    default:
      return;
  }
  RefreshSamples();
}

bool TMainForm::lbFolderNameListBoxKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // The samples are refreshed after every key, whether the editor used it or not.
  const bool consumed = folderEditor_->KeyDown(key, modifiers);
  RefreshSamples();
  return consumed;
}

bool TMainForm::lbFilenameListBoxKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  const bool consumed = fileEditor_->KeyDown(key, modifiers);
  RefreshSamples();
  return consumed;
}

void TMainForm::RefreshSamples() {
  ShowSamples();
  ChoiceMade();  // a template changed, or a quick selection was chosen
}

void TMainForm::ShowSamples() {
  try {
    // The expander is rebuilt on each call from the current ImportRoot and MultiTargetMap, so the
    // samples follow the latest target and map.
    const TemplateExpander expander(services_.env, services_.clock, ImportRoot, MultiTargetMap);
    const SampleNames names = MakeSampleNames(expander, ItemsToTemplate(folderEditor_->Items()),
                                              ItemsToTemplate(fileEditor_->Items()), SampleFile());
    edtFolderSample->setText(Q(names.folder));
    edtFileSample->setText(Q(names.file));
  } catch (const Error& e) {
    // A wildcard of the map that is not valid: the samples say so.
    edtFolderSample->setText(Q(e.what()));
    // Only ff::Error is caught here; any other exception goes on to the caller's Safely.
    edtFileSample->clear();
  }
}

// ----- folders and wildcards -----

void TMainForm::edtSearchPatternExit() {
  // The typed text is split into wildcards, the multi-target map follows them with the target
  // field's text, and the field is rewritten from the parsed list in the form WriteDelimitedText
  // gives.
  const std::vector<std::string> wildcards =
      ReadDelimitedText(edtSearchPattern->text().toStdString());
  MultiTargetMap.FollowPattern(wildcards, edtTo->text().toStdString());
  edtSearchPattern->setText(Q(WriteDelimitedText(wildcards)));
  ChoiceMade();
}

void TMainForm::btnStartClick() {
  // Both the field ends below and the preview wait run before an import starts.
  if (awaitingPlan_) return;  // Start was pressed already: its plan is on its way
  // What the fields show is what is imported, typed or chosen.
  edtFromExit();
  // The target is taken as typed; only the source goes through its exit handler first.
  ImportRoot = edtTo->text().toStdString();
  ImportRunOptions options;
  options.settings = ImportAsked();
  // Exactly the plan the preview shows, once it shows the plan of these
  // settings and ticks.
  const bool shown = AwaitPreview(options.settings);
  // The ticks as they are now: the preview takes clicks while the import runs.
  const ChosenFiles ticks = shown ? preview->Chosen() : ChosenFiles();
  options.chosen = &ticks;
  // A camera's files come through its stage, which the run keeps.
  std::shared_ptr<CameraRun> camera;
  if (!CameraPortInUse().empty()) {
    // Copies the run's shared_ptr under the lock. The copy keeps the run and its stage alive after
    // the lock is released, for as long as options.disk points into it.
    const std::lock_guard lock(camera_->mutex);
    camera = camera_->run;
    options.disk = &camera->stage->ImportDisk();
  }
  importRunner_->Start(options, shown ? &preview->Plan() : nullptr);
  // For a camera, the source is let go and this method returns before FollowPreview; cards go on
  // to follow the preview.
  if (camera && chkEject->isChecked()) {
    // "Eject" for a camera: it is let go, for the user to unplug.
    const std::string name = camera->source->Name();
    UseSource(std::string());
    camera.reset();
    services_.dialogs.Message("The camera " + name + " is let go: you can unplug it.",
                              MessageKind::kInformation, MessageButtons::kOk);
    return;
  }
  FollowPreview(true);  // the card as it is now: what came over, what went
}

void TMainForm::btnAboutClick() { aboutBox_->ShowModal(); }

void TMainForm::btnMultiTargetClick() {
  // Execute answering false (cancel) leaves MultiTargetMap and the choices untouched.
  multiTarget_->SetRows(MultiTargetMap);  // a map naming a wildcard twice is refused
  if (!multiTarget_->Execute()) return;
  MultiTargetMap = multiTarget_->Rows();
  ChoiceMade();
}

// ----- quick selections -----

void TMainForm::cbQuickFoldersChange() { quickFolders_->Change(); }
void TMainForm::cbQuickFilesChange() { quickFiles_->Change(); }

void TMainForm::btnAddQuickFolderClick(QObject* sender) {
  // Ignores any sender that is not a button, so only the four tagged tool buttons act.
  if (!qobject_cast<QAbstractButton*>(sender)) return;
  switch (TagOf(sender)) {
    case 101:
      quickFolders_->Add();
      break;
    case 102:
      quickFolders_->Remove();
      break;
    case 103:
      quickFiles_->Add();
      break;
    case 104:
      quickFiles_->Remove();
      break;
    default:
      break;
  }
}

// ----- life of the window -----

void TMainForm::FormCreate() {
  // Each step has its own Safely, so failing to load the settings still starts the camera watch
  // and the offer of a present card.
  Safely([this] { LoadSettings(); });
  cameraWatch_ = std::make_unique<CameraWatch>(
      this, [this](const UsbCamera& c) { Safely([this, c] { CameraArrived(c); }); },
      [this](const UsbCamera& c) { Safely([this, c] { CameraLeft(c); }); });
  // A card mounted before the program started is offered as one inserted.
  Safely([this] { OfferPresentCard(); });
  // Lets queued events, such as those from the card offer, run before control returns.
  QApplication::processEvents();
}

// Only std::exception and its subclasses are caught; anything else thrown passes through.
void TMainForm::Safely(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ReportError(e.what());
  }
}

// Only an explicit OK closes; cancelling the box, or closing it, keeps the window open.
bool TMainForm::FormCloseQuery() {
  return services_.dialogs.Message("Close Fotoferry?", MessageKind::kConfirmation,
                                   MessageButtons::kOkCancel) == MessageResult::kOk;
}

void TMainForm::FormClose() {
  // A failed save is reported, and media detection is still switched off.
  Safely([this] { SaveSettings(); });
  services_.setMediaDetect(false);
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Set before FollowPreview, so from now on the runner may count the window as out of sight.
  shownOnce_ = true;
  FollowPreview();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A close arriving after the first accepted one, as services_.quit may cause, is accepted
  // without asking again.
  if (closing_) {
    event->accept();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  // Set before FormClose and quit, so any close that comes out of them takes the branch above.
  closing_ = true;
  FormClose();
  event->accept();
  services_.quit();
}

void TMainForm::ReportError(const std::string& message) {
  std::string text = message;
  // A full stop ends the message unless it ends in one, or in a character
  // that sorts before it.
  if (text.empty() || static_cast<unsigned char>(text.back()) > '.') text += '.';
  // Out of sight a box would stand without its window.
  if (importRunner_->OutOfSight() && services_.dialogs.Notify("Fotoferry", text)) return;
  services_.dialogs.Message(text, MessageKind::kError, MessageButtons::kOk);
}

}  // namespace ff

// The window's preview of the card: what the fields show, planned on a
// worker thread after every change, and the ticks Start honours.
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QScreen>
#include <algorithm>
#include <initializer_list>

#include "import/card_plan.h"
#include "import/naming_template.h"
#include "platform/files.h"
#include "source/card_identity.h"
#include "ui/main_form.h"
#include "ui/template_editor.h"
#include "ui/thumbnail.h"

namespace ff {
namespace {

// The preview's size where the screen has room, its least width or height
// beside or below the window, and the gap to it.
constexpr int kPreviewWide = 1000;
constexpr int kPreviewTall = 600;
constexpr int kPreviewLeast = 360;
constexpr int kPreviewGap = 8;
// The preview button's place: under the wildcards, in the room between the
// two quick selections, whatever the window's width.
const QRect kPreviewButton(405, 58, 137, 24);

}  // namespace

void TMainForm::BuildPreview() {
  // The plan runs on a worker: it takes what outlives the window, never
  // the window itself.
  const Environment* env = &services_.env;
  const Clock* clock = &services_.clock;
  auto planner = [env, clock, openHistory = services_.openHistory, slot = camera_](
                     const ImportSettings& settings, const ChosenFiles& ticks) {
    TLogHandler quiet(*clock, *env);
    quiet.Discard = true;  // a plan only shown leaves no trace in the log
    std::string problem;
    const std::unique_ptr<PastImports> past = openHistory(settings, problem);
    // A camera's files: what the plan reads of them comes from the camera
    // first, and what was read whole stays for the copy.
    std::shared_ptr<CameraRun> camera;
    {
      const std::lock_guard lock(slot->mutex);
      if (slot->run && slot->run->stage->Root() == settings.sourceFolder) camera = slot->run;
    }
    if (camera) {
      std::vector<std::string> unread;
      camera->stage->Prepare(PlanNeeds(settings, settings.sourceFolder, past.get(), true), {},
                             unread);
    }
    CardPlan plan = PlanCard(settings, *env, *clock, quiet, past.get(), &ticks);
    // A shared history out of reach (or none) is said: every file shows as
    // new.
    if (std::string why; past && !past->Ready(why))
      plan.problems.push_back(why + "; the files are shown as if nothing was imported");
    else if (!past && !settings.history.empty() && !problem.empty())
      plan.problems.push_back(problem + "; the files are shown as if nothing was imported");
    return plan;
  };
  // A camera's file whose bytes are not on its stage (nor its first pages)
  // shows the camera's own preview where the camera gives one.
  auto look = [slot = camera_](const QString& path, const QSize& box) {
    PictureLook seen = LookAtPicture(path, box);
    if (!seen.thumbnail.isNull()) return seen;
    std::shared_ptr<CameraRun> camera;
    {
      const std::lock_guard lock(slot->mutex);
      camera = slot->run;
    }
    const std::string file = path.toStdString();
    if (!camera || !file.starts_with(camera->stage->Root() + "/")) return seen;
    std::string jpeg;
    if (!camera->source->Thumbnail(file.substr(camera->stage->Root().size() + 1), jpeg).ok())
      return seen;
    QImage image = QImage::fromData(QByteArray::fromStdString(jpeg));
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
      image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    seen.thumbnail = image;
    return seen;
  };
  preview = std::make_unique<CardPreview>(planner, look, this);
  // The samples take the card's first ticked file once it is known.
  preview->planShown = [this] {
    ShowSamples();
    LabelPreviewButton();
  };
  preview->continueCounters = [this] { chkContinueCounters->setChecked(true); };
  preview->setWindowFlag(Qt::Window);
  // Shown while the user types: it must not take the keyboard.
  preview->setAttribute(Qt::WA_ShowWithoutActivating);
  preview->setWindowTitle("Fotoferry: the card");
  importRunner_->planChanged = [this](CardPlan plan) {
    preview->Show(std::move(plan));
    preview->raise();
  };
  // Where the screen has no room beside the window, the preview lies behind
  // it: the button tells that it is there and brings it to the front.
  btnPreview = new QPushButton(PanelTop);
  btnPreview->setObjectName("btnPreview");
  btnPreview->setGeometry(kPreviewButton);
  btnPreview->setToolTip("Bring the card's preview to the front");
  btnPreview->hide();
  QWidget::setTabOrder(edtSearchPattern, btnPreview);
  connect(btnPreview, &QPushButton::clicked, this,
          [this] { Safely([this] { btnPreviewClick(); }); });
  const auto follow = [this] { FollowPreview(); };
  for (QLineEdit* edit : {edtFrom, edtTo, edtSearchPattern})
    connect(edit, &QLineEdit::textChanged, this, follow);
  // Every choice is stored the moment it is made.
  const auto chosen = [this] { ChoiceMade(); };
  for (QCheckBox* box :
       {chkRecurse, chkMove, chkFormat, chkContinueCounters, chkVerifyTwice, chkEject})
    connect(box, &QCheckBox::toggled, this, chosen);
  // The window menu's switch and the Advanced view's box are one.
  connect(tray->mnuSysContinueCounters, &QAction::toggled, chkContinueCounters,
          &QCheckBox::setChecked);
  connect(chkContinueCounters, &QCheckBox::toggled, tray->mnuSysContinueCounters,
          &QAction::setChecked);
  connect(tray->mnuSysImportAgain, &QAction::toggled, this, follow);
  for (QListWidget* list : {lbFolderName, lbFilename}) {
    QAbstractItemModel* model = list->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, chosen);
    connect(model, &QAbstractItemModel::rowsRemoved, this, chosen);
    connect(model, &QAbstractItemModel::rowsMoved, this, chosen);
    connect(model, &QAbstractItemModel::dataChanged, this, chosen);
  }
}

void TMainForm::WatchHistory() {
  const std::string where = edtHistory->text().trimmed().toStdString();
  if (where == newsOf_) return;
  newsNotifier_.reset();
  news_.reset();
  newsOf_ = where;
  if (where.empty()) return;
  news_ = services_.watchHistory(where);
  if (!news_ || news_->Socket() < 0) return;
  newsNotifier_ = std::make_unique<QSocketNotifier>(news_->Socket(), QSocketNotifier::Read);
  connect(newsNotifier_.get(), &QSocketNotifier::activated, this, [this] {
    Safely([this] {
      const std::vector<std::string> cards = news_->Cards();
      if (cards.empty() || SourceFolder.empty()) return;
      if (std::find(cards.begin(), cards.end(), IdentifyCard(SourceFolder).id) != cards.end())
        FollowPreview(true);
    });
  });
}

void TMainForm::FollowPreview(bool anew) {
  if (!preview || !folderEditor_ || !fileEditor_) return;
  // The source the window took (a folder still being typed is none yet),
  // while it is a folder.
  ImportSettings settings = ImportAsked();
  settings.importRoot = edtTo->text().toStdString();
  FileStatus status;
  const std::string source = settings.sourceFolder;
  if (source.empty() || !StatPath(source, status).ok() || !status.isDirectory)
    settings.sourceFolder.clear();
  preview->SetEmptyReason(source.empty()
                              ? "No card: insert one, or choose the folder to import from."
                              : "The folder to import from, " + QString::fromStdString(source) +
                                    ", is not there.");
  preview->Follow(settings, anew);
  btnPreview->setVisible(!settings.sourceFolder.empty());
  // Another card: its files are counted once its plan is shown.
  if (settings.sourceFolder != buttonCard_) {
    buttonCard_ = settings.sourceFolder;
    btnPreview->setText("Card: reading\u2026 \u25B8");
  }
  // Shown beside the window while there is a card to show.
  const bool show = !settings.sourceFolder.empty() && isVisible();
  if (show == preview->isVisible()) return;
  const bool apart = show && PlacePreview();
  preview->setVisible(show);
  // Where the screen has no room for both, the window stays on top; the
  // preview is one click away, on the preview button.
  if (show && !apart) raise();
}

bool TMainForm::AwaitPreview(const ImportSettings& settings) {
  if (!preview || settings.sourceFolder.empty()) return false;
  FollowPreview();
  if (preview->Wanted().sourceFolder != settings.sourceFolder) return false;
  // The rows show what Start imports before Start imports it.
  awaitingPlan_ = true;
  while (!preview->Current() && preview->Wanted() == settings)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  awaitingPlan_ = false;
  return preview->Current() && preview->Wanted() == settings;
}

void TMainForm::LabelPreviewButton() {
  const std::size_t files = preview->Plan().files.size();
  btnPreview->setText(files == 1 ? QString("Card: 1 file \u25B8")
                                 : QString("Card: %1 files \u25B8").arg(files));
}

void TMainForm::btnPreviewClick() {
  if (!preview || btnPreview->isHidden()) return;
  // Closed by the user, it comes back where it is placed; minimised, as it
  // was.
  if (!preview->isVisible()) PlacePreview();
  preview->setWindowState(preview->windowState() & ~Qt::WindowMinimized);
  preview->show();
  preview->raise();
  preview->activateWindow();
}

bool TMainForm::PlacePreview() {
  // Beside the window where the screen has room for its columns, else below
  // it, else beside it narrower, else on the screen where the window
  // manager puts it. Its frame is taken as the window's, with a gap to
  // spare for a resize handle the window has none of.
  if (!screen()) return false;
  const QRect room = screen()->availableGeometry();
  const QRect frame = frameGeometry();
  const int border = frame.width() - width(), title = frame.height() - height();
  const int wide = std::min(kPreviewWide, room.width());
  const int tall = std::min(kPreviewTall, room.height());
  const int right = room.right() - frame.right() - 2 * kPreviewGap;
  const int below = room.bottom() - frame.bottom() - 2 * kPreviewGap;
  // move() places the frame; resize() sizes what lies inside it.
  const auto besideWindow = [&] {
    preview->move(frame.right() + kPreviewGap, frame.top());
    preview->resize(std::min(wide, right) - border, std::min(tall, room.height()) - title);
  };
  if (right >= wide) {
    besideWindow();
    return true;
  }
  if (below >= kPreviewLeast) {
    const int left = std::max(room.left(), std::min(frame.left(), room.right() - wide));
    preview->move(left, frame.bottom() + kPreviewGap);
    preview->resize(std::min(wide, room.right() - left + 1 - kPreviewGap) - border,
                    std::min(tall, below) - title);
    return true;
  }
  if (right >= kPreviewLeast) {
    besideWindow();
    return true;
  }
  preview->move(room.topLeft());
  preview->resize(std::min(wide, room.width() - kPreviewGap) - border,
                  std::min(tall, room.height() - kPreviewGap) - title);
  return false;
}

TFileInfo TMainForm::SampleFile() const {
  if (preview) {
    // The first file Start would import as new; else the card's first.
    const std::vector<PlannedFile>& files = preview->Plan().files;
    auto first = std::find_if(files.begin(), files.end(), [](const PlannedFile& f) {
      return f.chosen && !f.recorded && f.state != PlanState::kDuplicate;
    });
    if (first == files.end()) first = files.begin();
    if (first != files.end() && !first->entry.target.empty())
      return TFileInfo(first->entry.source, first->entry.creation, services_.env);
  }
  return services_.sampleFile();
}

}  // namespace ff

namespace ff {

void TMainForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (preview) preview->hide();
}

void TMainForm::StopPreview() {
  // The fields and lists outlive the window's members: they tell the
  // preview nothing more.
  for (QObject* sender : std::initializer_list<QObject*>{
           edtFrom, edtTo, edtSearchPattern, chkRecurse, chkMove, chkFormat, chkContinueCounters,
           chkVerifyTwice, chkEject, tray->mnuSysImportAgain, tray->mnuSysContinueCounters,
           lbFolderName->model(), lbFilename->model()})
    disconnect(sender, nullptr, this, nullptr);
  preview.reset();
}

}  // namespace ff

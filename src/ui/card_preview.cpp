#include "ui/card_preview.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <iterator>
#include <map>

#include "platform/error.h"

namespace ff {
namespace {

constexpr int kPauseMs = 300;
constexpr std::size_t kFillBatch = 100;  // rows made per turn of the event loop
const QSize kThumbnailBox(64, 48);
constexpr int kSourceRole = Qt::UserRole;
constexpr int kLookRole = Qt::UserRole + 1;
constexpr qsizetype kLooksAtOnce = 4;   // files read at once for thumbnails
constexpr qsizetype kLooksKept = 5000;  // looks kept beyond those of the plan shown
constexpr int kReorderMs = 30;          // scrolling settles before the order changes
constexpr int kWorkerNice = 10;         // the workers' nice value
constexpr int kLongestName = 40;        // characters the File column makes room for

QString Q(const std::string& text) { return QString::fromStdString(text); }

// What a look is kept under: the file's path, size and creation time, so
// that another card's IMG_0001.JPG at the same place gets its own.
QString LookKey(const ImportEntry& entry) {
  return QString::fromStdString(entry.source) +
         QString("\n%1:%2").arg(entry.size).arg(entry.creation.seconds);
}

constexpr int kDayRole = Qt::UserRole + 4;
constexpr int kShotRole = Qt::UserRole + 5;
constexpr int kSidecarRole = Qt::UserRole + 6;

QString PathOf(const QString& key) { return key.left(key.lastIndexOf('\n')); }

// The path without its extension: a raw and its JPEG share it.
QString Stem(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  const qsizetype dot = path.lastIndexOf('.');
  return dot > slash ? path.left(dot) : path;
}

// The thumbnails' threads yield to the window's: lowered once, each.
void YieldToTheWindow() {
  thread_local const bool lowered = ::setpriority(PRIO_PROCESS, ::gettid(), kWorkerNice) == 0;
  (void)lowered;
}

// A column whose files' texts, too long, lose their beginning (the targets
// share the archive's root, they differ at their end) or their end (a date
// keeps its day and time before its mark, a name the stem a camera numbers).
// The headings and paths across a row lose their middle.
class ElideColumn : public QStyledItemDelegate {
 public:
  ElideColumn(Qt::TextElideMode mode, QObject* parent) : QStyledItemDelegate(parent), mode_(mode) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.siblingAtColumn(0).data(kSourceRole).isValid()) option->textElideMode = mode_;
  }

 private:
  Qt::TextElideMode mode_;
};

// The name on the card of the plan's file that is widest in a font, the
// names measured once each.
QString WidestName(const CardPlan& plan, const QFontMetrics& metrics) {
  QString widest;
  int most = 0;
  for (const PlannedFile& file : plan.files) {
    const std::string& source = file.entry.source;
    const QString name = Q(source.substr(source.rfind('/') + 1));
    if (const int advance = metrics.horizontalAdvance(name); advance > most) {
      most = advance;
      widest = name;
    }
  }
  return widest;
}

// The width of a file's cell that shows its name whole, as the style lays
// it out: the tick, a thumbnail as wide as they come, the name.
int CellWidth(const QTreeWidget& tree, const QString& name) {
  QStyleOptionViewItem option;
  option.initFrom(&tree);
  option.widget = &tree;
  option.font = tree.font();
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
                    QStyleOptionViewItem::HasDisplay;
  option.decorationSize = kThumbnailBox;
  option.text = name;
  return tree.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &tree).width();
}

// "yyyy-MM-dd HH:mm:ss" of the date and time the entry's names use; the
// creation time in local time for an entry that carries none.
QString NamingTimeText(const ImportEntry& entry) {
  if (entry.namingTime == 0)
    return QDateTime::fromSecsSinceEpoch(entry.creation.seconds)
        .toLocalTime()
        .toString("yyyy-MM-dd HH:mm:ss");
  const CalendarTime t = DecodeDateTime(entry.namingTime);
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                           t.minute, t.second);
}

bool IsVideo(const QString& path) {
  static const QStringList kVideos = {"mp4", "mov", "avi", "mts", "m2ts", "mpg", "3gp", "mkv"};
  return kVideos.contains(QFileInfo(path).suffix().toLower());
}

}  // namespace

QString ShotKey(const ImportEntry& entry) {
  const QString stem = Stem(QString::fromStdString(entry.source));
  return entry.namingTaken ? stem + "\n" + NamingTimeText(entry) : stem;
}

QString DayOf(const PlannedFile& file) { return NamingTimeText(file.entry).left(10); }

CardPreview::CardPreview(Planner planner, Thumbnailer thumbnailer, QWidget* parent)
    : QWidget(parent), planner_(std::move(planner)), thumbnailer_(std::move(thumbnailer)) {
  setObjectName("CardPreview");
  auto* layout = new QVBoxLayout(this);
  chkAll = new QCheckBox("All new files", this);
  chkAll->setObjectName("chkAll");
  chkAll->setTristate(true);
  chkAll->setCheckState(Qt::Unchecked);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setWordWrap(true);
  lblCounters = new QLabel(this);
  lblCounters->setObjectName("lblCounters");
  lblCounters->setWordWrap(true);
  lblCounters->hide();
  btnContinueCounters = new QPushButton("Counters go on after the folder's last number", this);
  btnContinueCounters->setObjectName("btnContinueCounters");
  btnContinueCounters->hide();
  auto* counters = new QHBoxLayout;
  counters->addWidget(lblCounters, 1);
  counters->addWidget(btnContinueCounters);
  tvFiles = new QTreeWidget(this);
  tvFiles->setObjectName("tvFiles");
  tvFiles->setHeaderLabels({"File", "Taken", "Target", "State"});
  tvFiles->setIconSize(kThumbnailBox);
  // Rows of files are as high as a thumbnail, those of days as a line.
  tvFiles->setUniformRowHeights(false);
  tvFiles->setTextElideMode(Qt::ElideMiddle);
  tvFiles->setItemDelegateForColumn(0, new ElideColumn(Qt::ElideRight, tvFiles));
  tvFiles->setItemDelegateForColumn(1, new ElideColumn(Qt::ElideRight, tvFiles));
  tvFiles->setItemDelegateForColumn(2, new ElideColumn(Qt::ElideLeft, tvFiles));
  tvFiles->viewport()->installEventFilter(this);  // the columns follow its width
  QHeaderView* header = tvFiles->header();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionResizeMode(2, QHeaderView::Stretch);
  header->setStretchLastSection(false);
  SizeColumns();
  layout->addWidget(chkAll);
  layout->addWidget(lblStatus);
  layout->addLayout(counters);
  layout->addWidget(tvFiles, 1);
  pause_.setSingleShot(true);
  pause_.setInterval(kPauseMs);
  pool_.setMaxThreadCount(static_cast<int>(kLooksAtOnce));
  reorder_.setSingleShot(true);
  reorder_.setInterval(kReorderMs);
  connect(&pause_, &QTimer::timeout, this, &CardPreview::StartPlan);
  connect(&reorder_, &QTimer::timeout, this, &CardPreview::OrderLooks);
  connect(&watcher_, &QFutureWatcher<CardPlan>::finished, this, &CardPreview::ShowPlan);
  connect(tvFiles, &QTreeWidget::itemChanged, this, &CardPreview::ItemChanged);
  connect(chkAll, &QCheckBox::clicked, this, &CardPreview::TickAllNew);
  connect(btnContinueCounters, &QPushButton::clicked, this, [this] {
    if (continueCounters) continueCounters();
  });
  connect(tvFiles->verticalScrollBar(), &QScrollBar::valueChanged, &reorder_,
          qOverload<>(&QTimer::start));
}

CardPreview::~CardPreview() {
  tvFiles->viewport()->removeEventFilter(this);
  // Nothing a worker runs may outlive what it uses.
  pool_.clear();
  pool_.waitForDone();
  watcher_.waitForFinished();
  for (QFuture<CardPlan>& plan : abandoned_) plan.waitForFinished();
  DropPending();
}

void CardPreview::SizeColumns() {
  // Widths from the texts they hold, never measured row by row (thousands
  // of rows would hold the window up): the name as wide as the widest of
  // the plan (a camera's at least, a long one capped), the date and the
  // state as a camera's, the target takes the rest. On a narrow screen the
  // target gives way first, down to a camera's name (its folders go, it
  // loses its beginning), then the date its mark's room, and only then the
  // name shortens, at its end, never below a camera's own name.
  const QFontMetrics metrics = tvFiles->fontMetrics();
  const int pad = 3 * metrics.averageCharWidth();
  // A file's row stands a day's row in: the cell begins two steps in.
  const int camera = metrics.horizontalAdvance("IMG_0000.JPG");
  const int picture = 2 * tvFiles->indentation() + CellWidth(*tvFiles, "IMG_0000.JPG") - camera;
  const int widest =
      std::min(metrics.horizontalAdvance(widestName_), kLongestName * metrics.averageCharWidth());
  int name = picture + std::max(camera, widest);
  int date = metrics.horizontalAdvance("0000-00-00 00:00:00 (created)") + 2 * pad;
  int state = metrics.horizontalAdvance("imported before");
  // Another workstation's name lengthens a state: "imported on studio-2".
  const std::string* by = nullptr;
  for (const PlannedFile& file : plan_.files)
    if (!file.importedOn.empty() && (!by || file.importedOn.size() > by->size()))
      by = &file.importedOn;
  if (by) state = std::max(state, metrics.horizontalAdvance(Q("imported on " + *by)));
  state += pad;
  const int target = metrics.horizontalAdvance("\u2026IMG_0000.JPG") + pad;
  const int over = name + date + state + target - tvFiles->viewport()->width();
  if (over > 0) {
    QFont italic = tvFiles->font();  // a creation time is shown in italics
    italic.setItalic(true);
    const int leastDate =
        QFontMetrics(italic).horizontalAdvance("0000-00-00 00:00:00 (\u2026") + pad;
    const int fromDate = std::clamp(date - leastDate, 0, over);
    date -= fromDate;
    name -= std::clamp(name - picture - camera, 0, over - fromDate);
  }
  tvFiles->setColumnWidth(0, name);
  tvFiles->setColumnWidth(1, date);
  tvFiles->setColumnWidth(3, state);
}

bool CardPreview::eventFilter(QObject* watched, QEvent* event) {
  if (tvFiles && watched == tvFiles->viewport() && event->type() == QEvent::Resize) SizeColumns();
  return QWidget::eventFilter(watched, event);
}

void CardPreview::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Made a window of its own, it takes the desktop's font, not the parent's.
  if (tvFiles && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
    widestName_ = WidestName(plan_, tvFiles->fontMetrics());
    SizeColumns();
  }
}

void CardPreview::Follow(const ImportSettings& settings, bool anew) {
  if (followed_ && settings == wanted_ && !anew) return;  // nothing of the plan changed
  followed_ = true;
  // Another card is planned at once: it was chosen, not typed.
  const bool anotherCard = settings.sourceFolder != wanted_.sourceFolder;
  wanted_ = settings;
  ++generation_;
  // Another card, or one that came again: its files go by their states.
  if (anotherCard || anew) ticks_ = ChosenFiles();
  if (settings.sourceFolder.empty()) {
    pause_.stop();
    planGeneration_ = generation_;
    plan_ = CardPlan();
    planSource_.clear();
    Fill();
    return;
  }
  if (!anotherCard) {
    pause_.start();
    return;
  }
  pause_.stop();
  // The plan of the card before is left to end unheeded.
  if (planning_) {
    abandoned_.removeIf([](const QFuture<CardPlan>& plan) { return plan.isFinished(); });
    abandoned_.push_back(watcher_.future());
    planning_ = false;
  }
  StartPlan();
}

void CardPreview::Replan() {
  ++generation_;
  pause_.start();
}

bool CardPreview::Current() const {
  return !pause_.isActive() && !planning_ && planGeneration_ == generation_ && filled_ &&
         !planSource_.isEmpty();
}

void CardPreview::StartPlan() {
  if (planning_) return;  // the running plan's end starts the next one
  planning_ = true;
  planGeneration_ = generation_;
  planningSource_ = Q(wanted_.sourceFolder);
  lblStatus->setText("Reading the card…");
  watcher_.setFuture(QtConcurrent::run([planner = planner_, settings = wanted_, ticks = ticks_] {
    try {
      return planner(settings, ticks);
    } catch (const std::exception& e) {
      CardPlan failed;
      failed.settings = settings;
      failed.problems.push_back(e.what());
      return failed;
    }
  }));
}

void CardPreview::ShowPlan() {
  planning_ = false;
  const QString source = planningSource_;
  const bool stale = planGeneration_ != generation_;
  // A change while the plan ran: the next plan starts; this one shows
  // unless it is of a card no longer chosen.
  if (stale && !pause_.isActive()) StartPlan();
  if (source != Q(wanted_.sourceFolder)) return;
  plan_ = watcher_.result();
  planSource_ = source;
  if (!Refresh()) Fill();
}

void CardPreview::Show(CardPlan plan) {
  pause_.stop();
  planGeneration_ = generation_;
  plan_ = std::move(plan);
  planSource_ = Q(wanted_.sourceFolder);
  if (!Refresh()) Fill();
}

void CardPreview::Fill() {
  // Rows are made a batch per turn of the event loop, apart from the tree,
  // and handed over in one go per group at the end: a card of thousands of
  // files never holds the window up, and a day's tick is not worked out
  // again for every file added.
  DropPending();
  tvFiles->clear();
  items_.clear();
  rows_.clear();
  rowOf_.clear();
  queue_.clear();
  queueAt_ = 0;
  stems_.clear();
  fillPicture_ = nullptr;
  fillAt_ = 0;
  filled_ = false;
  widestName_ = WidestName(plan_, tvFiles->fontMetrics());
  SizeColumns();
  FillSome(++fillRound_);
}

void CardPreview::DropPending() {
  if (filled_) return;
  for (auto& [name, day] : days_) {
    qDeleteAll(day.files);
    delete day.head;
  }
  qDeleteAll(unnamed_.files);
  delete unnamed_.head;
  days_.clear();
  unnamed_ = Group();
}

bool CardPreview::Refresh() {
  // The same files in the same days keep their rows, their place and the
  // scrolling: only what the plan says of them changes.
  if (!filled_ || items_.isEmpty()) return false;
  qsizetype rows = 0;
  const QTreeWidgetItem* picture = nullptr;
  for (const PlannedFile& file : plan_.files) {
    if (file.state == PlanState::kCannotName) continue;
    ++rows;
    const QTreeWidgetItem* item = items_.value(Q(file.entry.source));
    if (!item || item->data(0, kDayRole).toString() != DayOf(file) ||
        item->data(0, kLookRole).toString() != LookKey(file.entry) ||
        item->data(0, kSidecarRole).toBool() != file.entry.sidecar ||
        (file.entry.sidecar && item->parent() != picture))
      return false;
    if (!file.entry.sidecar) picture = item;
  }
  if (rows != items_.size()) return false;
  filling_ = true;
  for (const PlannedFile& file : plan_.files)
    if (file.state != PlanState::kCannotName) ShowPlanned(items_.value(Q(file.entry.source)), file);
  filling_ = false;
  ShowTicks();
  if (planShown) planShown();
  return true;
}

void CardPreview::FillSome(quint64 round) {
  if (round != fillRound_) return;  // a newer plan fills instead
  filling_ = true;
  const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
  const QIcon videoIcon = style()->standardIcon(QStyle::SP_MediaPlay);
  const std::size_t stop = std::min(plan_.files.size(), fillAt_ + kFillBatch);
  for (; fillAt_ < stop; ++fillAt_) {
    const PlannedFile& file = plan_.files[fillAt_];
    const QString source = Q(file.entry.source);
    // The name on the card; its folder on the card in the tool tip.
    QString folder = source;
    if (!planSource_.isEmpty() && folder.startsWith(planSource_ + "/"))
      folder = folder.mid(planSource_.size() + 1);
    auto* item = new QTreeWidgetItem({source.mid(source.lastIndexOf('/') + 1)});
    item->setToolTip(0, folder);
    item->setSizeHint(0, QSize(0, kThumbnailBox.height() + 4));
    item->setIcon(0, IsVideo(source) ? videoIcon : fileIcon);
    item->setData(0, kSourceRole, source);
    if (file.state == PlanState::kCannotName) {
      item->setText(3, Q(file.why));
      item->setToolTip(3, item->text(3));
      item->setFlags(Qt::ItemIsEnabled);
      if (!unnamed_.head) unnamed_.head = new QTreeWidgetItem({"Cannot be named"});
      unnamed_.files.push_back(item);
      continue;
    }
    // The date the names use, which the file's day is too: the date taken
    // where known, else the creation time.
    const QString when = NamingTimeText(file.entry);
    if (file.entry.namingTaken) {
      item->setText(1, when);
    } else {
      // Marked three ways, so that a narrow column that loses the words
      // still shows it: the words, italics and a tip.
      item->setText(1, when + " (created)");
      QFont italic = item->font(1);
      italic.setItalic(true);
      item->setFont(1, italic);
      item->setToolTip(1, "The file's creation time: it holds no date taken");
    }
    const QString key = LookKey(file.entry);
    item->setData(0, kLookRole, key);
    if (const auto look = looks_.constFind(key); look != looks_.cend()) ShowLook(item, *look);
    items_.insert(source, item);
    item->setData(0, kDayRole, DayOf(file));
    if (file.entry.sidecar && fillPicture_) {
      // Under its picture, ticked as the picture is: it goes where that goes.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      item->setData(0, kSidecarRole, true);
      fillPicture_->addChild(item);
      ShowPlanned(item, file);
      continue;
    }
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    ShowPlanned(item, file);
    fillPicture_ = item;
    // A raw and its JPEG are ticked together; two cameras' files that share
    // a number are not one shot.
    const QString shot = ShotKey(file.entry);
    item->setData(0, kShotRole, shot);
    stems_[shot].push_back(source);
    const QString dayName = DayOf(file);
    Group& day = days_[dayName];
    if (!day.head) {
      day.head = new QTreeWidgetItem({dayName});
      day.head->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    }
    day.files.push_back(item);
  }
  filling_ = false;
  if (fillAt_ < plan_.files.size()) {
    lblStatus->setText(
        QString("Listing the card… %1 of %2 files").arg(fillAt_).arg(plan_.files.size()));
    QTimer::singleShot(0, this, [this, round] { FillSome(round); });
    return;
  }
  FinishFill();
}

void CardPreview::FinishFill() {
  filling_ = true;
  tvFiles->setUpdatesEnabled(false);
  QList<QTreeWidgetItem*> tops;
  for (auto& [name, day] : days_) {
    day.head->addChildren(day.files);
    tops.push_back(day.head);
  }
  if (unnamed_.head) {
    unnamed_.head->addChildren(unnamed_.files);
    tops.push_back(unnamed_.head);
  }
  days_.clear();
  unnamed_ = Group();
  QTreeWidgetItem* left = nullptr;
  if (!plan_.left.Empty()) {
    left = new QTreeWidgetItem({Q(plan_.left.Text())});
    for (const std::string& path : plan_.left.Paths()) new QTreeWidgetItem(left, {Q(path)});
    tops.push_back(left);
  }
  tvFiles->addTopLevelItems(tops);
  // Headings, and the paths of the files left on the card, read across the
  // whole row.
  for (QTreeWidgetItem* top : tops) top->setFirstColumnSpanned(true);
  for (int i = 0; left && i < left->childCount(); ++i) left->child(i)->setFirstColumnSpanned(true);
  tvFiles->expandAll();
  tvFiles->setUpdatesEnabled(true);
  for (QTreeWidgetItemIterator it(tvFiles); *it; ++it) {
    if (!items_.contains((*it)->data(0, kSourceRole).toString())) continue;
    rowOf_.insert(*it, rows_.size());
    rows_.push_back((*it)->data(0, kLookRole).toString());
  }
  // The looks of cards long gone make room.
  if (looks_.size() > kLooksKept + qsizetype(rows_.size())) {
    QHash<QString, PictureLook> kept;
    for (const QString& key : rows_)
      if (const auto look = looks_.constFind(key); look != looks_.cend()) kept.insert(key, *look);
    looks_ = std::move(kept);
  }
  filled_ = true;
  ShowTicks();
  filling_ = false;
  OrderLooks();
  if (planShown) planShown();
}

void CardPreview::ShowLook(QTreeWidgetItem* item, const PictureLook& look) const {
  if (!look.thumbnail.isNull()) {
    QPixmap picture = QPixmap::fromImage(look.thumbnail);
    picture.setDevicePixelRatio(devicePixelRatioF());
    item->setIcon(0, QIcon(picture));
  }
  if (look.taken.isEmpty()) return;
  item->setText(1, look.taken);
  item->setFont(1, tvFiles->font());
  item->setToolTip(1, {});
}

std::size_t CardPreview::RowAt(int y) const {
  // The file row at y, or the first below it (a day's row stands above its
  // files); past the last row, the end.
  QTreeWidgetItem* item = tvFiles->itemAt(0, y);
  if (!item) return y <= 0 ? 0 : rows_.size();
  for (QTreeWidgetItemIterator it(item); *it; ++it)
    if (const auto found = rowOf_.constFind(*it); found != rowOf_.cend()) return *found;
  return rows_.size();
}

void CardPreview::OrderLooks() {
  // The rows in sight, then the nearest ones below and above in turn.
  queue_.clear();
  queueAt_ = 0;
  if (rows_.empty()) return;
  const std::size_t first = std::min(RowAt(0), rows_.size() - 1);
  const std::size_t last =
      std::max(first, std::min(RowAt(tvFiles->viewport()->height() - 1), rows_.size() - 1));
  queue_.reserve(rows_.size());
  for (std::size_t i = first; i <= last; ++i) queue_.push_back(rows_[i]);
  for (std::size_t k = 1; last + k < rows_.size() || k <= first; ++k) {
    if (last + k < rows_.size()) queue_.push_back(rows_[last + k]);
    if (k <= first) queue_.push_back(rows_[first - k]);
  }
  StartLooks();
}

void CardPreview::StartLooks() {
  // A few files at a time: a card answers several reads at once no faster
  // than one after another, and the order may change with every scroll.
  while (running_.size() < kLooksAtOnce && queueAt_ < queue_.size()) {
    const QString key = queue_[queueAt_++];
    if (looks_.contains(key) || running_.contains(key)) continue;
    running_.insert(key);
    // As many pixels as the screen shows in the box.
    const QSize box = (QSizeF(kThumbnailBox) * devicePixelRatioF()).toSize();
    pool_.start([this, thumbnailer = thumbnailer_, key, box] {
      YieldToTheWindow();
      const PictureLook look = thumbnailer(PathOf(key), box);
      QMetaObject::invokeMethod(
          this, [this, key, look] { LookArrived(key, look); }, Qt::QueuedConnection);
    });
  }
}

void CardPreview::LookArrived(const QString& key, const PictureLook& look) {
  running_.remove(key);
  looks_.insert(key, look);  // none to be had is kept too: not asked again
  const QString path = PathOf(key);
  QTreeWidgetItem* item = items_.value(path);
  if (item && item->data(0, kLookRole).toString() == key) {
    filling_ = true;
    ShowLook(item, look);
    filling_ = false;
  }
  StartLooks();
  if (lookShown) lookShown(path);
}

}  // namespace ff

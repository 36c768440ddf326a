// The preview's ticks: each file ticked as its plan takes it, the user's
// ticks kept by source and planned anew at once, the days' and the master
// box's three states, and the line that counts what Start would import.
#include <QApplication>
#include <QPalette>
#include <QTimer>

#include "import/import_summary.h"
#include "import/left_on_card.h"
#include "ui/card_preview.h"  // IWYU pragma: associated

namespace ff {
namespace {

constexpr int kSourceRole = Qt::UserRole;
constexpr int kKnownRole = Qt::UserRole + 2;  // imported before: not among the new files
constexpr int kSizeRole = Qt::UserRole + 3;
constexpr int kShotRole = Qt::UserRole + 5;
constexpr int kSidecarRole = Qt::UserRole + 6;  // ticked as its picture, its parent row

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool KnownBefore(const PlannedFile& file) {
  return file.state == PlanState::kImportedBefore || file.recorded;
}

bool IsSidecar(const QTreeWidgetItem* item) { return item->data(0, kSidecarRole).toBool(); }

// A picture's sidecars take its tick.
void TickSidecars(QTreeWidgetItem* picture, Qt::CheckState state) {
  for (int i = 0; i < picture->childCount(); ++i)
    if (IsSidecar(picture->child(i))) picture->child(i)->setCheckState(0, state);
}

}  // namespace

void CardPreview::ShowPlanned(QTreeWidgetItem* item, const PlannedFile& file) const {
  item->setText(2, Q(file.entry.target));
  item->setToolTip(2, item->text(2));
  item->setText(3, Q(StateText(file, plan_.settings)));
  item->setToolTip(3, item->text(3));
  // A sidecar is new or known as its picture is, whatever its own target.
  item->setData(0, kKnownRole,
                IsSidecar(item) ? item->parent()->data(0, kKnownRole) : KnownBefore(file));
  item->setData(0, kSizeRole, QVariant::fromValue<qulonglong>(file.entry.size));
  // A file not taken shows where it would go, greyed: nothing is written.
  const QBrush text = file.chosen ? tvFiles->palette().brush(QPalette::Text)
                                  : tvFiles->palette().brush(QPalette::Disabled, QPalette::Text);
  item->setForeground(2, text);
  item->setForeground(3, text);
  item->setCheckState(0, file.chosen ? Qt::Checked : Qt::Unchecked);
}

void CardPreview::SetEmptyReason(const QString& why) {
  emptyReason_ = why;
  if (plan_.files.empty()) ShowTicks();
}

void CardPreview::ItemChanged(QTreeWidgetItem* item, int column) {
  if (filling_ || column != 0) return;
  const QString source = item->data(0, kSourceRole).toString();
  if (source.isEmpty() || !items_.contains(source) || IsSidecar(item)) return;
  const Qt::CheckState state = item->checkState(0);
  ticks_.ticks[source.toStdString()] = state == Qt::Checked;
  // A raw and its JPEG go together, each with its sidecars.
  filling_ = true;
  TickSidecars(item, state);
  for (const QString& sibling : stems_.value(item->data(0, kShotRole).toString())) {
    if (sibling == source) continue;
    if (QTreeWidgetItem* other = items_.value(sibling)) {
      other->setCheckState(0, state);
      TickSidecars(other, state);
    }
    ticks_.ticks[sibling.toStdString()] = state == Qt::Checked;
  }
  filling_ = false;
  // A day's box ticks its files one by one: they are counted and planned
  // once, when it is done.
  if (!ticksPending_) {
    ticksPending_ = true;
    QTimer::singleShot(0, this, [this] {
      ticksPending_ = false;
      ShowTicks();
    });
  }
  Replan();
}

void CardPreview::TickAllNew() {
  // Every new file ticked and nothing else: the box unticks every file.
  bool allNew = true;
  for (auto it = items_.cbegin(); it != items_.cend() && allNew; ++it)
    allNew = (it.value()->checkState(0) == Qt::Checked) != it.value()->data(0, kKnownRole).toBool();
  filling_ = true;
  for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
    if (IsSidecar(it.value())) continue;
    const bool ticked = !allNew && !it.value()->data(0, kKnownRole).toBool();
    it.value()->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    TickSidecars(it.value(), it.value()->checkState(0));
    ticks_.ticks[it.key().toStdString()] = ticked;
  }
  filling_ = false;
  ShowTicks();
  if (!items_.isEmpty()) Replan();
}

void CardPreview::ShowTicks() {
  qsizetype ticked = 0, newFiles = 0, newTicked = 0, knownTicked = 0;
  std::uint64_t bytes = 0;
  for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
    const bool known = it.value()->data(0, kKnownRole).toBool();
    const bool on = it.value()->checkState(0) == Qt::Checked;
    newFiles += known ? 0 : 1;
    if (!on) continue;
    ++ticked;
    (known ? knownTicked : newTicked) += 1;
    bytes += it.value()->data(0, kSizeRole).toULongLong();
  }
  chkAll->setCheckState(ticked == 0                                 ? Qt::Unchecked
                        : newTicked == newFiles && knownTicked == 0 ? Qt::Checked
                                                                    : Qt::PartiallyChecked);
  chkAll->setEnabled(!items_.isEmpty());

  std::size_t counts[6] = {};
  std::size_t freeNamesTaken = 0;
  for (const PlannedFile& file : plan_.files) {
    ++counts[static_cast<int>(file.state)];
    if (file.chosen && file.state == PlanState::kFreeName) ++freeNamesTaken;
  }
  QString status;
  if (!plan_.files.empty()) {
    status =
        QString("%1 of %2 ticked, %3\n").arg(ticked).arg(items_.size()).arg(Q(ByteText(bytes)));
    status += QString(
                  "%1: %2 new, %3 imported before, %4 already there, %5 to get a free "
                  "name, %6 cannot be named")
                  .arg(Q(CountText(plan_.files.size(), "file", "files")))
                  .arg(counts[0])
                  .arg(counts[1])
                  .arg(counts[2])
                  .arg(counts[3])
                  .arg(counts[4]);
    if (counts[5] != 0) status += QString(", %1 a second copy of another").arg(counts[5]);
    // A move takes what it leaves out as imported before off the card where
    // the copy the history noted stands as it arrived.
    std::size_t before = 0;
    for (const PlannedFile& file : plan_.files)
      if (file.state == PlanState::kImportedBefore && !file.chosen) ++before;
    if (plan_.settings.move && before != 0)
      status += QString(
                    "\nMove: the %1 imported before and not ticked leave the card where "
                    "their copies stand in the archive as they arrived")
                    .arg(before);
  } else if (planSource_.isEmpty()) {
    status = emptyReason_;
  } else {
    status = "No file of " + planSource_ + " matches Files to search for (" +
             Q(wanted_.searchPattern) + ")";
    if (!plan_.left.Empty()) status += "\n" + Q(plan_.left.Text());
  }
  for (const std::string& problem : plan_.problems)
    if (!problem.starts_with("Skipped '")) status += (status.isEmpty() ? "" : "\n") + Q(problem);
  lblStatus->setText(status);

  // Numbers taken in a folder already: the counters may go on after them.
  const bool offer = freeNamesTaken != 0 && !plan_.settings.continueCounters &&
                     plan_.settings.fileTemplate.find("{Incremental.Counter}") != std::string::npos;
  if (offer)
    lblCounters->setText(freeNamesTaken == 1
                             ? QString("1 file ticked gets a \"(2)\" name: its folder holds its "
                                       "number already.")
                             : QString("%1 files ticked get a \"(2)\" name: their folder holds "
                                       "these numbers already.")
                                   .arg(freeNamesTaken));
  lblCounters->setVisible(offer);
  btnContinueCounters->setVisible(offer);
}

}  // namespace ff

// The card as the import will see it: every file the pattern matches with
// its thumbnail, date taken (or creation time), target and state, grouped by
// day, each with a tick, a picture's sidecars below it, ticked as it is; the
// files the pattern does not match listed apart.
// Plans and thumbnails are made on worker threads, the rows in sight first;
// the window never waits for them.
#pragma once

#include <QCheckBox>
#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "import/card_plan.h"
#include "import/import_settings.h"
#include "ui/thumbnail.h"

namespace ff {

// The day a file's row stands under: the date its names use.
QString DayOf(const PlannedFile& file);
// What the files of one shot share: the path without its extension, and
// where the names use the date taken, that date.
QString ShotKey(const ImportEntry& entry);

class CardPreview : public QWidget {
 public:
  // Plans one import with the ticks given; runs on a worker thread and may
  // throw ff::Error, whose message the preview then shows.
  using Planner = std::function<CardPlan(const ImportSettings&, const ChosenFiles&)>;
  // Makes a file's thumbnail, fitting a box, and reads its date taken; runs
  // on worker threads, a few files at a time.
  using Thumbnailer = std::function<PictureLook(const QString& path, const QSize& box)>;

  CardPreview(Planner planner, Thumbnailer thumbnailer, QWidget* parent = nullptr);
  ~CardPreview() override;

  // Plans settings anew after a short pause, so that typing is never held
  // up; the latest call wins, and settings as they are already change
  // nothing. Another source folder is planned at once, without waiting for
  // the plan of the one before, and its files are ticked by their states
  // again. An empty source folder empties the preview. With anew, the card
  // is planned again also where nothing changed (it came again, or was
  // imported), and its files are ticked by their states again.
  void Follow(const ImportSettings& settings, bool anew = false);
  // True when the plan shown is the one of the last Follow and of the
  // ticks as they are: no change waits.
  bool Current() const;
  // The settings the plan shown was made of.
  const ImportSettings& Wanted() const { return wanted_; }
  // The ticks the user set, by source; the other files go by their states.
  const ChosenFiles& Chosen() const { return ticks_; }
  // The plan shown; empty before the first arrives.
  const CardPlan& Plan() const { return plan_; }
  // Shows a plan made elsewhere of the settings followed, as current.
  void Show(CardPlan plan);
  // The master box: ticks every new file and unticks the others, or, when
  // every new file is ticked already, unticks every file.
  void TickAllNew();
  // Why the preview is empty, shown in place of the files (no card, a
  // folder that is not there); empty when it is not.
  void SetEmptyReason(const QString& why);

  // Called on the window's thread whenever a plan is shown; may be empty.
  std::function<void()> planShown;
  // Called on the window's thread once a file's thumbnail and date taken
  // are known and on its row (also when it has neither); may be empty.
  std::function<void(const QString& source)> lookShown;
  // Asked for by the counters' offer: counters go on after the folder's
  // last number; may be empty.
  std::function<void()> continueCounters;

  QCheckBox* chkAll;
  QLabel* lblStatus;
  QLabel* lblCounters;
  QPushButton* btnContinueCounters;
  QTreeWidget* tvFiles = nullptr;

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SizeColumns();
  void StartPlan();
  void ShowPlan();
  void Fill();
  // Puts the plan's targets, states and ticks on the rows shown, where the
  // plan holds the same files in the same days; false where it does not.
  bool Refresh();
  void FillSome(quint64 round);
  void FinishFill();
  void DropPending();
  void ItemChanged(QTreeWidgetItem* item, int column);
  // A row's target, state and tick as planned.
  void ShowPlanned(QTreeWidgetItem* item, const PlannedFile& file) const;
  // The master box, the status line and the counters' offer, from the ticks.
  void ShowTicks();
  void Replan();
  void ShowLook(QTreeWidgetItem* item, const PictureLook& look) const;
  std::size_t RowAt(int y) const;
  void OrderLooks();
  void StartLooks();
  void LookArrived(const QString& key, const PictureLook& look);

  Planner planner_;
  Thumbnailer thumbnailer_;
  QTimer pause_;
  QFutureWatcher<CardPlan> watcher_;
  QList<QFuture<CardPlan>> abandoned_;  // plans of cards no longer chosen, still running
  ImportSettings wanted_;
  bool followed_ = false;       // Follow was called
  quint64 generation_ = 0;      // of the last Follow
  quint64 planGeneration_ = 0;  // of the plan running or shown
  bool planning_ = false;
  CardPlan plan_;
  bool filling_ = false;
  // The rows being made, not yet in the tree.
  struct Group {
    QTreeWidgetItem* head = nullptr;
    QList<QTreeWidgetItem*> files;
  };
  std::map<QString, Group> days_;
  Group unnamed_;
  bool ticksPending_ = false;               // a count of the ticks is due
  QHash<QString, QList<QString>> stems_;    // the sources of each shot (ShotKey)
  QTreeWidgetItem* fillPicture_ = nullptr;  // the last picture's row made: its sidecars go below
  std::size_t fillAt_ = 0;
  quint64 fillRound_ = 0;
  bool filled_ = true;
  ChosenFiles ticks_;  // the user's own ticks, by source, kept across plans
  QString emptyReason_;
  QString planSource_;                 // the source folder of the plan shown
  QString planningSource_;             // that of the plan running
  QString widestName_;                 // the name of the plan shown that is widest
  QHash<QString, PictureLook> looks_;  // for the session, by file (see LookKey)
  QHash<QString, QTreeWidgetItem*> items_;
  // The file rows (their looks' keys) in the order of the tree, and the
  // order their looks are made in: those in sight, then outwards from them.
  std::vector<QString> rows_;
  QHash<const QTreeWidgetItem*, std::size_t> rowOf_;
  std::vector<QString> queue_;
  std::size_t queueAt_ = 0;
  QSet<QString> running_;
  QTimer reorder_;
  QThreadPool pool_;
};

}  // namespace ff

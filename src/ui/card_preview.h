// The card as the import will see it: every file the pattern matches with
// its thumbnail, date taken (or creation time), target and state, grouped by
// day, each with a tick; the files the pattern does not match listed apart.
// Plans and thumbnails are made on worker threads, the rows in sight first;
// the window never waits for them.
#pragma once

#include <QCheckBox>
#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QLabel>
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
#include "import/import_run.h"
#include "ui/thumbnail.h"

namespace ff {

class CardPreview : public QWidget {
 public:
  // Plans one request; runs on a worker thread and may throw ff::Error,
  // whose message the preview then shows.
  using Planner = std::function<CardPlan(const ImportRunOptions&)>;
  // Makes a file's thumbnail, fitting a box, and reads its date taken; runs
  // on worker threads, a few files at a time.
  using Thumbnailer = std::function<PictureLook(const QString& path, const QSize& box)>;

  CardPreview(Planner planner, Thumbnailer thumbnailer, QWidget* parent = nullptr);
  ~CardPreview() override;

  // Plans options anew after a short pause, so that typing is never held
  // up; the latest call wins. Another source folder is planned at once,
  // without waiting for the plan of the one before. An empty source folder
  // empties the preview.
  void Follow(const ImportRunOptions& options);
  // True when the plan shown is the one of the last Follow: no change waits.
  bool Current() const;
  // The sources of the ticked files of the plan shown.
  std::unordered_set<std::string> Chosen() const;
  // The plan shown; empty before the first arrives.
  const CardPlan& Plan() const { return plan_; }
  // Ticks or unticks every file that can be imported.
  void TickAll(bool ticked);

  // Called on the window's thread whenever a plan is shown; may be empty.
  std::function<void()> planShown;
  // Called on the window's thread once a file's thumbnail and date taken
  // are known and on its row (also when it has neither); may be empty.
  std::function<void(const QString& source)> lookShown;

  QCheckBox* chkAll;
  QLabel* lblStatus;
  QTreeWidget* tvFiles = nullptr;

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SizeColumns();
  void StartPlan();
  void ShowPlan();
  void Fill();
  void FillSome(quint64 round);
  void FinishFill();
  void DropPending();
  void ItemChanged(QTreeWidgetItem* item, int column);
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
  ImportRunOptions wanted_;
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
  std::size_t counts_[5] = {};
  std::size_t fillAt_ = 0;
  quint64 fillRound_ = 0;
  bool filled_ = true;
  QHash<QString, bool> ticks_;         // the user's own ticks, by source, kept across plans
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

// The Start button's import: the run with a progress box, the user's
// answers to its questions, and one report of what did not work.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "import/import_run.h"
#include "log/log_handler.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "shell/format_drive.h"
#include "toolkit/dialogs.h"

namespace ff {

class ImportRunner {
 public:
  // disk: what the transfer goes through; the system's own when null.
  ImportRunner(Dialogs& dialogs, Disk* disk, SourceDrives& drives, const Environment& env,
               const Clock& clock, TLogHandler& log);

  // Answers whether the window is out of sight (in the tray); the outcome is
  // then told by a desktop notification. Never, when not set.
  void SetOutOfSight(std::function<bool()> outOfSight) { outOfSight_ = std::move(outOfSight); }
  bool OutOfSight() const;
  // Opens the import history for each run, of the settings' source and in
  // the history they name; none when not set.
  using HistoryOpener = std::function<std::unique_ptr<PastImports>(const ImportSettings& settings,
                                                                   std::string& problem)>;
  void SetHistory(HistoryOpener open) { openHistory_ = std::move(open); }

  // Runs the import; errors that end it are thrown to the caller. The plan
  // is made as the import makes it; where shown is given and the plan is
  // not the same (the card or the archive changed since it was shown),
  // nothing is imported: planChanged gets the new plan and the user is told.
  // With no file chosen the user is told so and nothing is imported. The
  // outcome is told once at the end: the summary, and the files that did
  // not arrive. Answers the report of a run that took place.
  std::optional<ImportRunReport> Run(ImportRunOptions options, const CardPlan* shown = nullptr);
  // Run, unless an import is running already: the progress box lets the
  // window take clicks meanwhile, and a second Start does nothing.
  void Start(ImportRunOptions options, const CardPlan* shown = nullptr);
  bool Running() const { return running_; }
  // Shows a plan that differs from the one shown; may be empty.
  std::function<void(CardPlan)> planChanged;
  // Runs work now, or, while an import runs, after it ended (in the order
  // given): what would change the import's inputs or hide its progress
  // waits for it.
  void WhenIdle(std::function<void()> work);

 private:
  Dialogs& dialogs_;
  Disk* disk_;
  SourceDrives& drives_;
  const Environment& env_;
  const Clock& clock_;
  TLogHandler& log_;
  std::function<bool()> outOfSight_;
  HistoryOpener openHistory_;
  void ReleaseHeld();

  bool running_ = false;
  std::deque<std::function<void()>> held_;
};

// The format of a card, asked in the window: what is about to be erased.
class DialogFormatInteraction : public FormatInteraction {
 public:
  explicit DialogFormatInteraction(Dialogs& dialogs) : dialogs_(dialogs) {}
  bool ConfirmFormat(const std::string& drive, const FormatVolume& volume, bool full) override;
  void Inform(const std::string& message) override;

 private:
  Dialogs& dialogs_;
};

// The text that tells the outcome of a run: the summary line, then the
// files that did not arrive (the first few of them), the folders the scan
// could not read and a log that could not be written.
std::string OutcomeReport(const ImportRunReport& report, bool move);

}  // namespace ff

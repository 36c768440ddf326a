/*
 * Carries one import from Start to its outcome. It opens the history, plans again and compares the
 * new plan with the one shown, and stops with a message when nothing would happen. Otherwise it
 * carries out the plan under a progress box, then reports and offers to format and eject. When the
 * window is out of sight, GatheredPrompts declines the format and gathers its text for one
 * notification; otherwise DialogPrompts asks in boxes. Start keeps a second run from beginning
 * through running_, and WhenIdle queues work in held_, which ReleaseHeld runs once a run ends,
 * also when it throws.
 */
#include "ui/import_runner.h"

#include <algorithm>

#include "import/backups.h"

namespace ff {
namespace {

class DialogPrompts : public ImportPrompts {
 public:
  explicit DialogPrompts(Dialogs& dialogs) : dialogs_(dialogs) {}
  // True only for Yes.
  bool Confirm(const std::string& text) override {
    return dialogs_.Message(text, MessageKind::kConfirmation, MessageButtons::kYesNo) ==
           MessageResult::kYes;
  }
  void Inform(const std::string& text) override {
    dialogs_.Message(text, MessageKind::kInformation, MessageButtons::kOk);
  }

 private:
  Dialogs& dialogs_;
};

// Out of sight no box can be answered: what the format offer would say is
// gathered for the one notification, and no format is asked for.
class GatheredPrompts : public ImportPrompts {
 public:
  // Never formats; each time it is asked, it adds the note to the gathered text.
  bool Confirm(const std::string&) override {
    text_ += "\nThe card was not formatted: Fotoferry was in the tray when the import ended.";
    return false;
  }
  void Inform(const std::string& text) override { text_ += "\n" + text; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// At most this many problem lines are listed; the rest are counted as "… and N more".
constexpr std::size_t kListedFailures = 10;

}  // namespace

ImportRunner::ImportRunner(Dialogs& dialogs, Disk* disk, SourceDrives& drives,
                           const Environment& env, const Clock& clock, TLogHandler& log)
    : dialogs_(dialogs), disk_(disk), drives_(drives), env_(env), clock_(clock), log_(log) {}

std::optional<ImportRunReport> ImportRunner::Run(ImportRunOptions options, const CardPlan* shown) {
  const ImportSettings& settings = options.settings;
  ImportRunReport report;
  std::string historyProblem;
  std::unique_ptr<PastImports> history;
  // The history is opened only with an opener set and a source folder given. historyProblem may be
  // filled even when it opens, and it is then added to the outcome.
  if (openHistory_ && !settings.sourceFolder.empty())
    history = openHistory_(settings, historyProblem);
  // An import goes on without the user's own history, never without a
  // shared one: what it copies must be noted where the other workstations
  // look.
  if (!settings.history.empty() && (!history || !history->Ready(historyProblem))) {
    // Ready can add its own reason to historyProblem. The run stops before any plan is made.
    dialogs_.Message(historyProblem + "\n\nNothing was imported.", MessageKind::kError,
                     MessageButtons::kOk);
    return std::nullopt;
  }
  options.history = history.get();
  CardPlan plan = PlanImport(options, env_, clock_, log_);
  // The new plan is handed to planChanged so the preview shows it; after the move it is not used
  // again, because the call returns.
  if (shown && !plan.SameFiles(*shown)) {
    if (planChanged) planChanged(std::move(plan));
    dialogs_.Message(
        "The card or the archive changed since the preview showed it: nothing was imported. The "
        "preview shows what Start imports now.",
        MessageKind::kInformation, MessageButtons::kOk);
    return std::nullopt;
  }
  // A move clears the card of the files imported before whose copies stand.
  const bool clears = settings.move && options.history &&
                      std::any_of(plan.files.begin(), plan.files.end(), [](const PlannedFile& f) {
                        return f.state == PlanState::kImportedBefore && !f.chosen;
                      });
  // With nothing ticked, the run still goes on when a move would clear unticked files imported
  // before, or when backups are left to fill. When every file is kCannotName, files is 0, no
  // message shows and the run goes on. Example: 5 files, all imported before, none ticked, no
  // move: before == files, so the message says to tick them.
  if (plan.ChosenCount() == 0 && !clears &&
      !(options.history && BackupsToFill(plan, *options.history, settings))) {
    const auto of = [&plan](auto test) {
      return std::count_if(plan.files.begin(), plan.files.end(), test);
    };
    const auto files = of([](const PlannedFile& f) { return f.state != PlanState::kCannotName; });
    const auto before =
        of([](const PlannedFile& f) { return f.state == PlanState::kImportedBefore; });
    if (files != 0) {
      dialogs_.Message(std::string("No file is ticked, so nothing was imported. ") +
                           (before == files ? "Every file of the card was imported before: tick "
                                              "those to import again in the card's preview."
                                            : "Tick the files to import in the card's preview."),
                       MessageKind::kInformation, MessageButtons::kOk);
      return std::nullopt;
    }
  }
  {
    // The box lives only in this block, so it is gone before the outcome box shows; the progress
    // callback refers to it.
    const std::unique_ptr<ProgressBox> progress =
        dialogs_.Progress(settings.move ? "Moving pictures" : "Copying pictures");
    options.progress = [&](const TransferProgress& p) {
      // filesDone + 1 counts the file under way from 1: with 0 done of 12, the box shows "1 of 12:
      // name".
      return progress->Update(p.bytesDone, p.bytesTotal,
                              std::to_string(p.filesDone + 1) + " of " +
                                  std::to_string(p.filesTotal) + ": " + std::string(p.current));
    };
    // A disk given in the options comes before the runner's own, which may be null.
    if (!options.disk) options.disk = disk_;
    report = CarryOutPlan(std::move(plan), options, env_, log_);
  }
  std::string outcome = OutcomeReport(report, settings.move);
  if (!historyProblem.empty()) outcome += "\n" + historyProblem;
  if (OutOfSight()) {
    // The outcome is told once, as a notification; a box would stand
    // without its window.
    GatheredPrompts gathered;
    OfferFormat(options, report, drives_, gathered);
    EjectAfterImport(options, report, drives_, gathered);
    const std::string text = outcome + gathered.Text();
    // When no notification can be shown, a box tells the outcome instead, as an error when the run
    // did not succeed.
    if (!dialogs_.Notify("Fotoferry", text))
      dialogs_.Message(text, report.Succeeded() ? MessageKind::kInformation : MessageKind::kError,
                       MessageButtons::kOk);
    return report;
  }
  // In sight, the outcome shows first; the format and eject questions follow it.
  dialogs_.Message(outcome, report.Succeeded() ? MessageKind::kInformation : MessageKind::kError,
                   MessageButtons::kOk);
  DialogPrompts prompts(dialogs_);
  OfferFormat(options, report, drives_, prompts);
  EjectAfterImport(options, report, drives_, prompts);
  return report;
}

// False when no callback is set.
bool ImportRunner::OutOfSight() const { return outOfSight_ && outOfSight_(); }

void ImportRunner::Start(ImportRunOptions options, const CardPlan* shown) {
  if (running_) return;
  running_ = true;
  // On an exception, running_ is cleared and held work runs before the rethrow, so nothing queued
  // waits on a run that failed. The report Run answers is dropped.
  try {
    Run(std::move(options), shown);
  } catch (...) {
    running_ = false;
    ReleaseHeld();
    throw;
  }
  running_ = false;
  ReleaseHeld();
}

void ImportRunner::ReleaseHeld() {
  // Each piece of work is taken off the queue before it runs. If it calls Start, that run drains
  // the rest of the queue itself, and running_ is false again when it returns.
  while (!running_ && !held_.empty()) {
    const std::function<void()> work = std::move(held_.front());
    held_.pop_front();
    work();
  }
}

void ImportRunner::WhenIdle(std::function<void()> work) {
  // First in, first out.
  if (running_)
    held_.push_back(std::move(work));
  else
    work();
}

bool DialogFormatInteraction::ConfirmFormat(const std::string& drive, const FormatVolume& volume,
                                            bool full) {
  // Example: device /dev/sdb1, vfat, label CARD, drive /media/card gives "/dev/sdb1 (vfat, "CARD")
  // mounted at /media/card"; with no label, "(vfat)".
  const std::string what = volume.device + " (" + volume.fsType +
                           (volume.label.empty() ? "" : ", \"" + volume.label + "\"") +
                           ") mounted at " + drive;
  // Only OK confirms; full switches the wording to erasing every block.
  return dialogs_.Message(
             (full ? "Erase every block of " : "Format ") + what + "? Everything on it is lost.",
             MessageKind::kConfirmation, MessageButtons::kOkCancel) == MessageResult::kOk;
}

void DialogFormatInteraction::Inform(const std::string& message) {
  dialogs_.Message(message, MessageKind::kInformation, MessageButtons::kOk);
}

std::string OutcomeReport(const ImportRunReport& report, bool move) {
  std::string text = SummaryText(report.summary, move) + ".";
  if (!report.summary.stopped.empty()) text += "\n" + report.summary.stopped + ".";
  const std::vector<std::string> lines =
      ProblemLines(report.list, report.transfer, report.firstBefore);
  for (std::size_t i = 0; i < lines.size() && i < kListedFailures; ++i) text += "\n" + lines[i];
  // Example: 13 lines list the first 10, then "… and 3 more".
  if (lines.size() > kListedFailures)
    text += "\n… and " + std::to_string(lines.size() - kListedFailures) + " more";
  for (const std::string& problem : report.problems) text += "\n" + problem;
  if (!report.logError.empty()) text += "\n" + report.logError;
  if (!report.historyError.empty()) text += "\n" + report.historyError;
  return text;
}

}  // namespace ff

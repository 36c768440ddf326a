#include "import/import_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "import/backups.h"
#include "import/card_check.h"
#include "import/sidecars.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/mounts.h"
#include "platform/paths.h"

namespace ff {
namespace {

// The time a file gets where it arrives: a file changed after it was born (a
// camera clock set ahead, a folder copied with its times) keeps that later
// time, which it brought along: after a move it would exist nowhere else.
Instant ArrivalTime(const ImportEntry& entry) { return std::max(entry.creation, entry.modified); }

void RestoreTimes(ImportRunReport& report, const Environment& env, TLogHandler& log) {
  std::vector<std::string> records;
  records.reserve(report.list.size());
  for (size_t i = 0; i < report.list.size(); ++i) {
    const ImportEntry& entry = report.list[i];
    const FileOutcome& item = report.transfer.items[i];
    // A file that never arrived gets no time: nothing is created to carry
    // one. A file that was there already is left as it is.
    if (item.target.empty() || item.alreadyThere) continue;
    // A copy was given its time by the transfer; a file renamed gets it here.
    if (!item.hashed) SetFileTimes(item.target, ArrivalTime(entry));
    if (log.UseInfoLog)
      records.push_back("Setting TDateTime " +
                        DefaultDateTimeText(env, DecodeDateTime(entry.dateTime)) + " on " +
                        item.target);
  }
  // The records go to the log together, in list order.
  log.WriteLogRecords(records, false);
}

// One record for every file that failed, whose source stayed or that a
// cancel left, whatever the log settings: the day's log tells what did not
// arrive.
void LogFailures(const ImportRunReport& report, TLogHandler& log) {
  std::vector<std::string> records;
  for (const ImportProblem& problem : Problems(report.list, report.transfer, report.firstBefore)) {
    switch (problem.kind) {
      case ImportProblem::Kind::kFailed:
        records.push_back("Failed: " + problem.text);
        break;
      case ImportProblem::Kind::kSourceKept:
        records.push_back("Source kept: " + problem.text);
        break;
      case ImportProblem::Kind::kCancelled:
        records.push_back("Cancelled: " + problem.text);
        break;
    }
  }
  log.WriteLogRecords(records, true);
}

// One record for the run, whatever the log settings: where from, where to
// and the outcome as every front end tells it.
void LogSummary(const ImportRunReport& report, const ImportSettings& settings, TLogHandler& log) {
  log.WriteLog("Import from " + settings.sourceFolder + " to " + settings.importRoot + ": " +
                   SummaryText(report.summary, settings.move),
               true);
}

// The files no wildcard matched, one record each: they stay on the card.
void LogLeftOnCard(const LeftOnCard& left, TLogHandler& log) {
  std::vector<std::string> records;
  records.reserve(left.Count());
  for (const std::string& path : left.Paths())
    records.push_back("Left on the card, not in Files to search for: " + path);
  log.WriteLogRecords(records, true);
}

// How many files the history knew, in one record with the info log (a card
// that comes back holds thousands; each is in the history already).
void LogImportedBefore(std::size_t before, TLogHandler& log) {
  if (before == 0) return;
  log.WriteLog(
      "Imported before, not read and not imported again: " + CountText(before, "file", "files"),
      false);
}

// The paths ticked that are no file of the plan (or one that cannot be
// named), sorted; and those that are sidecars whose picture stays, which
// follow their picture and not a tick of their own.
std::vector<std::string> NotFound(const ChosenFiles& chosen, const std::vector<PlannedFile>& files,
                                  std::vector<std::string>& sidecarsAlone) {
  std::unordered_map<std::string_view, const PlannedFile*> found;
  for (const PlannedFile& file : files)
    if (file.state != PlanState::kCannotName) found.emplace(file.entry.source, &file);
  std::vector<std::string> missing;
  for (const auto& [path, ticked] : chosen.ticks) {
    if (!ticked) continue;
    const auto at = found.find(path);
    if (at == found.end())
      missing.push_back(path);
    else if (at->second->entry.sidecar && !at->second->chosen)
      sidecarsAlone.push_back(path);
  }
  std::sort(missing.begin(), missing.end());
  std::sort(sidecarsAlone.begin(), sidecarsAlone.end());
  return missing;
}

// Tells a progress function what the transfer reports.
class ProgressRelay : public FileOperationProgress {
 public:
  explicit ProgressRelay(const TransferProgressFn& progress) : progress_(progress) {}
  bool Report(const TransferProgress& status) override { return progress_(status); }

 private:
  const TransferProgressFn& progress_;
};

// The files of one shot share a number: a raw and its JPEG, named alike in
// one folder ("IMG_0001.CR2", "IMG_0001.JPG"), and a picture's sidecars
// with it. A file alone has none.
std::vector<std::size_t> Shots(const ImportList& list) {
  std::unordered_map<std::string, std::size_t> first;  // shot key -> first index
  std::vector<std::size_t> shots(list.size(), 0);
  std::vector<std::size_t> members(list.size(), 0);
  std::size_t picture = list.size();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].sidecar && picture < i) {
      shots[i] = shots[picture];
      ++members[shots[i] - 1];
      continue;
    }
    picture = i;
    const std::string& source = list[i].source;
    const std::size_t slash = source.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = source.find('.', nameAt);
    std::string key = source.substr(0, dot == std::string::npos ? source.size() : dot);
    for (std::size_t c = nameAt; c < key.size(); ++c)
      if (key[c] >= 'A' && key[c] <= 'Z') key[c] = static_cast<char>(key[c] - 'A' + 'a');
    const auto [at, added] = first.emplace(std::move(key), i);
    shots[i] = at->second + 1;
    ++members[at->second];
  }
  for (std::size_t i = 0; i < list.size(); ++i)
    if (members[shots[i] - 1] < 2) shots[i] = 0;
  return shots;
}

// Where a sidecar's free number goes: after its picture's new name without
// the extension, which its own name begins with ("x (2).CR2.xmp" beside
// "x (2).CR2"); before its last extension where it does not.
std::size_t SidecarNumberPlace(const ImportEntry& sidecar, const ImportEntry& picture) {
  const std::string_view name = FileNamePart(picture.target);
  const std::string_view own = FileNamePart(sidecar.target);
  const std::size_t stem = StemLength(name);
  return own.size() > stem && own.substr(0, stem) == name.substr(0, stem) ? stem
                                                                          : std::string::npos;
}

timespec ArrivalTimespec(const ImportEntry& entry) {
  const Instant time = ArrivalTime(entry);
  return timespec{static_cast<time_t>(time.seconds), time.nanoseconds};
}

// One transfer of jobs for list with options; its answer checked.
TransferResult TransferJobs(const ImportList& list, const std::vector<TransferJob>& jobs,
                            const TransferOptions& options, const TransferProgressFn& progress) {
  ProgressRelay relay(progress);
  TransferResult result = TransferFiles(jobs, options, progress ? &relay : nullptr);
  if (result.items.size() != list.size())
    throw Error("The transfer answered for " + std::to_string(result.items.size()) + " of " +
                std::to_string(list.size()) + " files");
  return result;
}

// One transfer of list with options, each file also to settings' backups.
TransferResult TransferAll(const ImportList& list, const TransferOptions& options,
                           const ImportSettings& settings, const TransferProgressFn& progress) {
  std::vector<TransferJob> jobs;
  jobs.reserve(list.size());
  const std::vector<std::size_t> shots = Shots(list);
  std::size_t picture = list.size();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A sidecar takes its number where its picture does.
    if (!list[i].sidecar || picture >= i) picture = i;
    jobs.push_back(
        {.source = list[i].source,
         .target = list[i].target,
         .shot = shots[i],
         .time = ArrivalTimespec(list[i]),
         .copies = BackupPaths(list[i].target, settings),
         .numberAt = picture == i ? std::string::npos : SidecarNumberPlace(list[i], list[picture]),
         .expected = std::nullopt});
  }
  return TransferJobs(list, jobs, options, progress);
}

// Appends a second transfer's list and outcome to the report's.
void Append(ImportRunReport& report, ImportList list, TransferResult result) {
  report.list.insert(report.list.end(), std::make_move_iterator(list.begin()),
                     std::make_move_iterator(list.end()));
  report.transfer.items.insert(report.transfer.items.end(),
                               std::make_move_iterator(result.items.begin()),
                               std::make_move_iterator(result.items.end()));
  report.transfer.cancelled = report.transfer.cancelled || result.cancelled;
  if (report.transfer.stop == TransferStop::kNone) {
    report.transfer.stop = result.stop;
    report.transfer.stopText = std::move(result.stopText);
  }
}

// What a transfer that did not start gives each file of list.
TransferResult NotStarted(const ImportList& list) {
  TransferResult result;
  result.cancelled = true;
  result.stop = TransferStop::kCancelled;
  result.items.resize(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    result.items[i].source = list[i].source;
    result.items[i].planned = list[i].target;
    result.items[i].cancelled = true;
  }
  return result;
}

// Notes in the history, once, every file whose copy stands verified in the
// archive, with the backups that hold it too (one whose backup failed is
// known next time, and only its backup is filled in), and the backups a
// fill completed.
std::string RecordArrivals(const ImportRunReport& report, PastImports& history,
                           const ImportSettings& settings, const std::vector<BackupFill>& fills) {
  std::vector<PastImports::Arrived> arrived;
  for (std::size_t i = 0; i < report.list.size(); ++i) {
    const FileOutcome& item = report.transfer.items[i];
    if (i >= report.firstFill && i < report.firstBefore) {
      const BackupFill& fill = fills[i - report.firstFill];
      std::vector<std::string> held = HeldBackups(fill.copy.backups, fill.missing, item, 1);
      if (held.size() != fill.copy.backups.size())
        arrived.push_back({fill.onCard, fill.copy.target, fill.copy.hash, false, std::move(held)});
      continue;
    }
    if (!item.InArchive()) continue;
    const PastImports::Copy noted = history.RecordedCopy(report.list[i]);
    std::vector<std::string> held =
        HeldBackups(noted.target == item.target ? noted.backups : std::vector<std::string>{},
                    settings.backupTo, item);
    // A file chosen again whose noted copy was there already is known as it is.
    if (item.alreadyThere && noted.target == item.target && held.size() == noted.backups.size())
      continue;
    arrived.push_back({report.list[i], item.target,
                       item.hashed ? DigestHex(item.digest) : noted.hash, item.readTwice,
                       std::move(held)});
  }
  return arrived.empty() ? std::string() : history.Record(arrived);
}

// Runs a step that writes the log once the files are transferred: a failure
// no longer ends the run, whose outcome must still be told. The first
// failure is kept.
template <typename Step>
void LogAfterTransfer(ImportRunReport& report, Step step) {
  try {
    step();
  } catch (const Error& e) {
    if (report.logError.empty()) report.logError = e.what();
  }
}

// Claims the files the run is to copy in a history workstations share: a
// file another workstation is copying is left to it, one it imported
// meanwhile counts as imported before. Where no claim can be made nothing
// is copied.
void ClaimFiles(PastImports& history, ImportRunReport& report, ImportList& twins) {
  std::vector<const ImportEntry*> entries;
  for (const ImportList* list : {&report.list, &twins})
    for (const ImportEntry& entry : *list) entries.push_back(&entry);
  if (entries.empty()) return;
  std::vector<PastImports::Claim> claims;
  if (const Status claimed = history.ClaimFiles(entries, claims); !claimed.ok())
    throw Error(claimed.Text() + "; nothing was imported");
  std::size_t k = 0;
  for (ImportList* list : {&report.list, &twins}) {
    ImportList mine;
    for (ImportEntry& entry : *list) {
      const PastImports::Claim& claim = claims[k++];
      if (claim.done) {
        ++report.importedBefore;
      } else if (!claim.heldBy.empty()) {
        if (report.summary.elsewhere++ == 0) report.summary.elsewhereBy = claim.heldBy;
      } else {
        mine.push_back(std::move(entry));
      }
    }
    *list = std::move(mine);
  }
}

}  // namespace

CardPlan PlanImport(const ImportRunOptions& options, const Environment& env, const Clock& clock,
                    TLogHandler& log, bool named) {
  const ImportSettings& settings = options.settings;
  if (settings.sourceFolder.empty()) throw Error("No source folder is chosen");
  if (settings.importRoot.empty()) throw Error("No folder to import into is chosen");
  // A card pulled since it was chosen: its folder is named, not "none".
  FileStatus sourceStatus;
  if (const int error = StatPath(settings.sourceFolder, sourceStatus).error();
      error == ENOENT || error == ENOTDIR)
    throw Error("The folder to import from, " + settings.sourceFolder + ", is no longer there");
  return PlanCard(settings, env, clock, log, options.history, options.chosen, named);
}

bool ReadsCardTwice(const ImportSettings& settings) {
  return settings.format || settings.verifyTwice;
}

TransferOptions TransferOptionsFor(const ImportSettings& settings, Disk* disk) {
  return TransferOptions{
      .move = settings.move,
      .renameOnly = false,
      .renameOnCollision = true,
      .skipIdentical = settings.skipIdentical,
      .secondRead = ReadsCardTwice(settings),
      .lockFolder = settings.importRoot,
      .backupFolders = settings.backupTo,
      .disk = disk,
  };
}

ImportRunReport CarryOutPlan(CardPlan plan, const ImportRunOptions& options, const Environment& env,
                             TLogHandler& log) {
  const ImportSettings& settings = options.settings;
  // Nothing is copied that the history cannot note where it was asked to.
  if (std::string problem; options.history && !options.history->Ready(problem))
    throw Error(problem + "; nothing was imported");
  CheckBackupFolders(settings);      // before the first byte
  MakeFolders(settings.importRoot);  // a root that cannot be made fails every file

  ImportRunReport report;
  report.problems = std::move(plan.problems);
  report.left = std::move(plan.left);
  const bool exactly = options.chosen && options.chosen->exactly;
  if (exactly) report.notFound = NotFound(*options.chosen, plan.files, report.sidecarsAlone);
  ImportList twins;  // one content that came twice: copied after its original
  // A move leaves no file on the card whose copy stands in the archive:
  // those imported before are moved onto their noted copies.
  ImportList before;
  // A copy's backups that failed before are filled in now.
  std::vector<BackupFill> fills;
  bool pictureBefore = false;  // the last picture went into before: its sidecars may follow
  report.list.reserve(plan.ChosenCount());
  for (PlannedFile& file : plan.files) {
    if (file.state == PlanState::kCannotName) continue;
    const bool sidecar = file.entry.sidecar;
    if (!sidecar) pictureBefore = false;
    if (file.chosen) {
      (file.state == PlanState::kDuplicate ? twins : report.list).push_back(std::move(file.entry));
      continue;
    }
    if (file.state != PlanState::kImportedBefore || exactly) {
      ++report.notChosen;
      continue;
    }
    ++report.importedBefore;
    if (!options.history) continue;
    if (!settings.move) {
      if (settings.backupTo.empty()) continue;
      PastImports::Copy copy = options.history->RecordedCopy(file.entry);
      std::vector<std::string> missing = MissingBackups(settings, copy.backups);
      if (!copy.target.empty() && !missing.empty())
        fills.push_back({std::move(file.entry), std::move(copy), std::move(missing)});
      continue;
    }
    if (sidecar && !pictureBefore) continue;
    if (std::string copy = RecordedCopyThere(*options.history, file.entry); !copy.empty()) {
      file.entry.target = std::move(copy);
      before.push_back(std::move(file.entry));
      if (!sidecar) pictureBefore = true;
    }
  }
  if (options.history) ClaimFiles(*options.history, report, twins);
  LogImportedBefore(report.importedBefore, log);
  if (report.list.empty() && twins.empty() && before.empty() && fills.empty() &&
      report.importedBefore + report.notChosen + report.summary.elsewhere != 0) {
    // Everything was imported before: nothing to read, nothing to copy.
    report.summary.importedBefore = report.importedBefore;
    report.summary.leftOnCard = report.left.Text();
    LogAfterTransfer(report, [&] { LogLeftOnCard(report.left, log); });
    LogAfterTransfer(report, [&] { LogSummary(report, settings, log); });
    return report;
  }
  if (report.list.empty() && twins.empty() && before.empty() && fills.empty()) {
    // Nothing to transfer: what the scan skipped or passed by tells why.
    report.summary.leftOnCard = report.left.Text();
    LogLeftOnCard(report.left, log);
    std::string text = "No source files specified";
    for (const std::string& problem : report.problems) text += "\n" + problem;
    if (!report.left.Empty()) text += "\n" + report.summary.leftOnCard;
    throw NothingToImport(text, std::move(report));
  }
  const TransferOptions transfer = TransferOptionsFor(settings, options.disk);
  report.transfer = TransferAll(report.list, transfer, settings, options.progress);
  const std::size_t firstTwin = report.list.size();
  // The originals stand in their places now: a twin of the same content is
  // found there, and only a different one is copied, under a free name.
  const auto then = [&](const ImportList& list, const TransferOptions& asked) {
    return report.transfer.stop != TransferStop::kNone
               ? NotStarted(list)
               : TransferAll(list, asked, settings, options.progress);
  };
  if (!twins.empty()) {
    TransferResult second = then(twins, transfer);
    Append(report, std::move(twins), std::move(second));
  }
  report.firstFill = report.list.size();
  if (!fills.empty()) {
    // Under the archive's names exactly, never a free one; the archive
    // itself is not written.
    TransferOptions fill = transfer;
    fill.renameOnCollision = false;
    fill.skipIdentical = true;
    fill.secondRead = false;
    ImportList list;
    std::vector<TransferJob> jobs;
    for (const BackupFill& missing : fills) {
      jobs.push_back(FillJob(missing, settings));
      ImportEntry entry = missing.onCard;
      entry.source = jobs.back().source;
      entry.target = jobs.back().target;
      jobs.back().time = ArrivalTimespec(entry);
      list.push_back(std::move(entry));
    }
    TransferResult filled = report.transfer.stop != TransferStop::kNone
                                ? NotStarted(list)
                                : TransferJobs(list, jobs, fill, options.progress);
    Append(report, std::move(list), std::move(filled));
  }
  report.firstBefore = report.list.size();
  if (!before.empty()) {
    // Only an identical copy lets a source go: a copy that differs keeps its
    // name and the file stays on the card.
    TransferOptions onto = transfer;
    onto.renameOnCollision = false;
    onto.skipIdentical = true;
    TransferResult cleared = then(before, onto);
    Append(report, std::move(before), std::move(cleared));
  }
  const std::size_t elsewhere = report.summary.elsewhere;
  std::string elsewhereBy = report.summary.elsewhereBy;
  report.summary = Summarize(report.list, report.transfer, settings.move,
                             std::min(report.firstFill, report.firstBefore));
  report.summary.elsewhere = elsewhere;
  report.summary.elsewhereBy = std::move(elsewhereBy);
  report.summary.backups = settings.backupTo.size();
  // A backup that filled up is named as such.
  if (report.transfer.stop == TransferStop::kNoSpace &&
      report.summary.stopped.starts_with("The archive filled up"))
    for (const std::string& backup : settings.backupTo)
      if (const std::string where = VolumeMountPoint(backup);
          where != VolumeMountPoint(settings.importRoot) &&
          report.transfer.stopText.ends_with(" in " + where))
        report.summary.stopped.replace(0, std::string_view("The archive").size(), "The backup");
  for (std::size_t i = report.firstFill; i < report.firstBefore; ++i)
    ++(report.transfer.items[i].Arrived() ? report.summary.filled : report.summary.fillsFailed);
  for (std::size_t i = firstTwin; i < std::min(report.firstFill, report.firstBefore); ++i)
    if (report.transfer.items[i].alreadyThere) ++report.summary.duplicates;
  for (std::size_t i = report.firstBefore; i < report.list.size(); ++i)
    if (report.transfer.items[i].Arrived() && report.transfer.items[i].sourceRemoved)
      ++report.summary.beforeRemoved;
  report.summary.leftOnCard = report.left.Text();
  report.summary.importedBefore = report.importedBefore;
  if (options.history)
    report.historyError = RecordArrivals(report, *options.history, settings, fills);
  LogAfterTransfer(report, [&] { RestoreTimes(report, env, log); });
  LogAfterTransfer(report, [&] { LogFailures(report, log); });
  LogAfterTransfer(report, [&] { LogLeftOnCard(report.left, log); });
  LogAfterTransfer(report, [&] { LogSummary(report, settings, log); });
  return report;
}

ImportRunReport CarryOutImport(const ImportRunOptions& options, const Environment& env,
                               const Clock& clock, TLogHandler& log) {
  // Of the files not taken nothing is read: they are not named.
  CardPlan plan = PlanImport(options, env, clock, log, false);
  return CarryOutPlan(std::move(plan), options, env, log);
}

ImportRunReport RunImport(const ImportRunOptions& options, SourceDrives& drives,
                          ImportPrompts& prompts, const Environment& env, const Clock& clock,
                          TLogHandler& log) {
  ImportRunReport report = CarryOutImport(options, env, clock, log);
  OfferFormat(options, report, drives, prompts);
  EjectAfterImport(options, report, drives, prompts);
  return report;
}

}  // namespace ff

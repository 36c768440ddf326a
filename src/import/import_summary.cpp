/*
 * Turns a transfer's per-file outcomes into the counts of an ImportSummary, the one-line text
 * every front end shows, and a list of per-file problems. Summarize walks the first end entries of
 * the import list alongside transfer.items, treating items[i] as the outcome of list[i], and puts
 * each entry into exactly one of copied, alreadyThere, failed or notDone. StoppedText reads those
 * counts, so it runs last inside Summarize. Fields Summarize leaves at zero or empty, such as
 * backups, duplicates, importedBefore or leftOnCard, are not set here, and SummaryText only reads
 * them. Problems uses the same index match and skips files a stopped transfer never started.
 */
#include "import/import_summary.h"

#include <algorithm>
#include <cstdio>

#include "import/left_on_card.h"

namespace ff {
namespace {

// A file a stopped transfer never started: the stop tells of it.
bool NotStarted(const FileOutcome& item) {
  // A file refused for lack of space, or because its source vanished, belongs to a stopped
  // transfer, so Problems leaves it to summary.stopped instead of listing it.
  return item.fault == TransferFault::kNoSpace || item.fault == TransferFault::kSourceGone;
}

// "The card /media/u/CARD was removed during the import: 72 files copied
// and checked, 72 not", or the like for a full archive; empty when the
// transfer went through its list.
std::string StoppedText(const ImportSummary& s, const TransferResult& transfer) {
  // Only the two stops that cut the list short get a sentence; a cancel or a normal end leaves
  // stopped empty.
  if (transfer.stop != TransferStop::kNoSpace && transfer.stop != TransferStop::kSourceGone)
    return {};
  std::string what = transfer.stopText;
  if (transfer.stop == TransferStop::kSourceGone) {
    // stopText opens the sentence, so a leading ASCII lower-case letter is raised by subtracting
    // 32: 'the card' becomes 'The card'.
    if (!what.empty() && what[0] >= 'a' && what[0] <= 'z')
      what[0] = static_cast<char>(what[0] - 32);
    what += " during the import";
  } else if (what.starts_with("needs ") && s.copied + s.alreadyThere == 0) {
    // Found before the first copy: nothing was started.
    return "Nothing was copied: the import " + what;
  } else {
    // Any other space message, or one that came after something arrived, is told as the archive
    // filling up.
    what = "The archive filled up (" + what + ")";
  }
  // Already-there files count as arrived, and the remainder is clamped at zero: with files 144 and
  // arrived 72 the text ends '72 files copied and checked, 72 not'.
  const std::size_t arrived = s.copied + s.alreadyThere;
  return what + ": " + CountText(arrived, "file", "files") + " copied and checked, " +
         std::to_string(s.files - std::min(s.files, arrived)) + " not";
}

}  // namespace

// items may be shorter than the list; the entries past its end are counted as failed after the
// loop.
ImportSummary Summarize(const ImportList& list, const TransferResult& transfer, bool move,
                        std::size_t end) {
  // Clamping makes the SIZE_MAX default mean the whole list.
  end = std::min(end, list.size());
  ImportSummary summary;
  summary.files = end;
  summary.cancelled = transfer.cancelled;
  for (std::size_t i = 0; i < end && i < transfer.items.size(); ++i) {
    const FileOutcome& item = transfer.items[i];
    // A file that never arrived goes to notDone when the cancel left it, otherwise to failed, and
    // nothing else is counted for it.
    if (!item.Arrived()) {
      ++(item.cancelled ? summary.notDone : summary.failed);
      continue;
    }
    // Counted before the split, so sourcesKept covers both copied and already-there files.
    if (item.sourceKept) ++summary.sourcesKept;
    // An already-there file adds no bytes and is never counted as renamed; for a move it counts as
    // removed only when its source was not kept.
    if (item.alreadyThere) {
      ++summary.alreadyThere;
      // A file that is its own target stays where it is.
      if (move && !item.sourceKept && item.target != list[i].source) ++summary.thereRemoved;
      continue;
    }
    ++summary.copied;
    // bytes sums the list's sizes of newly copied files only.
    summary.bytes += list[i].size;
    // A target other than the planned one means the transfer chose a free name beside a taken one.
    if (item.target != list[i].target) ++summary.renamed;
  }
  // Entries without an outcome fail: with end 10 and 7 items, 3 more failures; the min keeps this
  // at zero when items outnumber end.
  summary.failed += end - std::min(end, transfer.items.size());
  // Must follow the loop, since StoppedText reads copied and alreadyThere.
  summary.stopped = StoppedText(summary, transfer);
  return summary;
}

// Clauses are appended in a fixed order, the optional ones only when their counts are nonzero;
// failed, renamed and verified always appear, even at zero.
std::string SummaryText(const ImportSummary& s, bool move) {
  std::string text = move ? "Moved " : "Copied ";
  text += std::to_string(s.copied) + " of " + CountText(s.files, "file", "files") + " (" +
          ByteText(s.bytes) + ")";
  if (s.backups != 0)
    text += s.backups == 1 ? " to the archive and the backup"
                           : " to the archive and " + std::to_string(s.backups) + " backups";
  text += ", " + std::to_string(s.alreadyThere) + " already there";
  if (s.duplicates != 0)
    text += " (" + std::to_string(s.duplicates) +
            (s.duplicates == 1 ? " a second copy" : " second copies") +
            " of another file of this import)";
  // When every already-there file's source went, the clause covers them all; otherwise it gives
  // the part, e.g. 2 of 5 gives ' (2 of them removed from the card)'.
  if (s.thereRemoved != 0 && s.thereRemoved == s.alreadyThere)
    text += " and removed from the card";
  else if (s.thereRemoved != 0)
    text += " (" + std::to_string(s.thereRemoved) + " of them removed from the card)";
  if (s.beforeRemoved != 0)
    text += ", " + std::to_string(s.beforeRemoved) +
            " already in the archive and removed from the card";
  // Files imported before and removed from the card were told above, so only the rest are named:
  // importedBefore 5 and beforeRemoved 2 leave 3.
  if (const std::size_t left = s.importedBefore - std::min(s.importedBefore, s.beforeRemoved);
      left != 0)
    text += ", " + std::to_string(left) +
            (move ? " imported before but no longer in the archive (left on the card)"
                  : " imported before");
  // Of those, the ones whose backups were filled in, or could not be.
  const std::string backups = s.backups == 1 ? " the backup" : " the backups";
  // The noun follows backups, not these counts: 'the backup' only when exactly one backup folder
  // is set.
  if (s.filled != 0 && s.fillsFailed != 0)
    text += " (" + std::to_string(s.filled) + " of them completed in" + backups + ", " +
            std::to_string(s.fillsFailed) + " not)";
  else if (s.filled != 0)
    text += " (" + std::to_string(s.filled) + " of them completed in" + backups + ")";
  else if (s.fillsFailed != 0)
    text += " (" + std::to_string(s.fillsFailed) + " of them not completed in" + backups + ")";
  if (s.elsewhere != 0)
    text += ", " + std::to_string(s.elsewhere) + " being imported on " + s.elsewhereBy;
  // Verified is copied plus alreadyThere, the same sum AllArrived compares with files.
  text += ", " + std::to_string(s.failed) + " failed, " + std::to_string(s.renamed) +
          " renamed to a free name, " + std::to_string(s.copied + s.alreadyThere) + " verified";
  if (s.sourcesKept != 0)
    text += ", " + std::to_string(s.sourcesKept) + (s.sourcesKept == 1 ? " source" : " sources") +
            " could not be removed";
  // A cancel that left files undone gives their count; a cancel that left none just says
  // cancelled.
  if (s.notDone != 0)
    text += ", cancelled: " + std::to_string(s.notDone) + (move ? " not moved" : " not copied");
  else if (s.cancelled)
    text += ", cancelled";
  // The left-on-card clause comes last, after a semicolon.
  if (!s.leftOnCard.empty()) text += "; " + s.leftOnCard;
  return text;
}

std::vector<ImportProblem> Problems(const ImportList& list, const TransferResult& transfer,
                                    std::size_t end) {
  std::vector<ImportProblem> problems;
  for (std::size_t i = 0; i < list.size() && i < end; ++i) {
    const FileOutcome* item = i < transfer.items.size() ? &transfer.items[i] : nullptr;
    // An arrived file is told only when it carries an error text.
    if (item && item->error.empty() && item->Arrived()) continue;
    if (item && NotStarted(*item)) continue;
    ImportProblem problem;
    // Kind stays kFailed unless the file arrived with a kept source (reached only with an error
    // text) or was left by a cancel.
    if (item && item->sourceKept && item->Arrived())
      problem.kind = ImportProblem::Kind::kSourceKept;
    else if (item && item->cancelled)
      problem.kind = ImportProblem::Kind::kCancelled;
    problem.text = list[i].source + ": ";
    // With no outcome the file is 'not imported'; one that did not arrive yet has no error reads
    // 'not verified'.
    if (!item)
      problem.text += "not imported";
    else if (!item->error.empty())
      problem.text += item->error;
    else
      problem.text += "not verified";
    problems.push_back(std::move(problem));
  }
  return problems;
}

// Same selection and order as Problems, dropping the kinds.
std::vector<std::string> ProblemLines(const ImportList& list, const TransferResult& transfer,
                                      std::size_t end) {
  std::vector<std::string> lines;
  for (ImportProblem& problem : Problems(list, transfer, end))
    lines.push_back(std::move(problem.text));
  return lines;
}

}  // namespace ff

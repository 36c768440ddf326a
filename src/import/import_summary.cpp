#include "import/import_summary.h"

#include <algorithm>
#include <cstdio>

#include "import/left_on_card.h"

namespace ff {

ImportSummary Summarize(const ImportList& list, const TransferResult& transfer, bool move) {
  ImportSummary summary;
  summary.files = list.size();
  summary.cancelled = transfer.cancelled;
  for (std::size_t i = 0; i < list.size() && i < transfer.items.size(); ++i) {
    const FileOutcome& item = transfer.items[i];
    if (!item.Arrived()) {
      ++(item.cancelled ? summary.notDone : summary.failed);
      continue;
    }
    if (item.sourceKept) ++summary.sourcesKept;
    if (item.alreadyThere) {
      ++summary.alreadyThere;
      // A file that is its own target stays where it is.
      if (move && !item.sourceKept && item.target != list[i].source) ++summary.thereRemoved;
      continue;
    }
    ++summary.copied;
    summary.bytes += list[i].size;
    if (item.target != list[i].target) ++summary.renamed;
  }
  summary.failed += list.size() - std::min(list.size(), transfer.items.size());
  return summary;
}

std::string SummaryText(const ImportSummary& s, bool move) {
  std::string text = move ? "Moved " : "Copied ";
  text += std::to_string(s.copied) + " of " + CountText(s.files, "file", "files") + " (" +
          ByteText(s.bytes) + "), " + std::to_string(s.alreadyThere) + " already there";
  if (s.duplicates != 0)
    text += " (" + std::to_string(s.duplicates) +
            (s.duplicates == 1 ? " a second copy" : " second copies") +
            " of another file of this import)";
  if (s.thereRemoved != 0 && s.thereRemoved == s.alreadyThere)
    text += " and removed from the card";
  else if (s.thereRemoved != 0)
    text += " (" + std::to_string(s.thereRemoved) + " of them removed from the card)";
  if (s.importedBefore != 0)
    text += ", " + std::to_string(s.importedBefore) +
            (move ? " imported before (left on the card)" : " imported before");
  text += ", " + std::to_string(s.failed) + " failed, " + std::to_string(s.renamed) +
          " renamed to a free name, " + std::to_string(s.copied + s.alreadyThere) + " verified";
  if (s.sourcesKept != 0)
    text += ", " + std::to_string(s.sourcesKept) + (s.sourcesKept == 1 ? " source" : " sources") +
            " could not be removed";
  if (s.notDone != 0)
    text += ", cancelled: " + std::to_string(s.notDone) + (move ? " not moved" : " not copied");
  else if (s.cancelled)
    text += ", cancelled";
  if (!s.leftOnCard.empty()) text += "; " + s.leftOnCard;
  return text;
}

std::vector<ImportProblem> Problems(const ImportList& list, const TransferResult& transfer) {
  std::vector<ImportProblem> problems;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const FileOutcome* item = i < transfer.items.size() ? &transfer.items[i] : nullptr;
    if (item && item->error.empty() && item->Arrived()) continue;
    ImportProblem problem;
    if (item && item->sourceKept && item->Arrived())
      problem.kind = ImportProblem::Kind::kSourceKept;
    else if (item && item->cancelled)
      problem.kind = ImportProblem::Kind::kCancelled;
    problem.text = list[i].source + ": ";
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

std::vector<std::string> ProblemLines(const ImportList& list, const TransferResult& transfer) {
  std::vector<std::string> lines;
  for (ImportProblem& problem : Problems(list, transfer)) lines.push_back(std::move(problem.text));
  return lines;
}

std::string ByteText(std::uint64_t bytes) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

}  // namespace ff

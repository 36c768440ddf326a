#include "import/import_summary.h"

#include <cstdio>

namespace ff {

ImportSummary Summarize(const ImportList& list, const TransferResult& transfer) {
  ImportSummary summary;
  summary.files = list.size();
  summary.cancelled = transfer.cancelled;
  for (std::size_t i = 0; i < list.size() && i < transfer.items.size(); ++i) {
    const TransferResult::Item& item = transfer.items[i];
    const bool arrived =
        !item.target.empty() && item.verified && (item.error.empty() || item.sourceKept);
    if (!arrived) {
      ++summary.failed;
      continue;
    }
    if (item.sourceKept) ++summary.sourcesKept;
    if (item.alreadyThere) {
      ++summary.alreadyThere;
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
  text += std::to_string(s.copied) + " of " + std::to_string(s.files) + " files (" +
          ByteText(s.bytes) + "), " + std::to_string(s.alreadyThere) + " already there, " +
          std::to_string(s.failed) + " failed, " + std::to_string(s.renamed) +
          " renamed to a free name, " + std::to_string(s.copied + s.alreadyThere) + " verified";
  if (s.sourcesKept != 0)
    text += ", " + std::to_string(s.sourcesKept) + (s.sourcesKept == 1 ? " source" : " sources") +
            " not removed";
  if (s.cancelled) text += ", cancelled";
  return text;
}

std::vector<std::string> ProblemLines(const ImportList& list, const TransferResult& transfer) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TransferResult::Item* item = i < transfer.items.size() ? &transfer.items[i] : nullptr;
    if (item && item->error.empty() && !item->target.empty() && item->verified) continue;
    std::string line = list[i].source + ": ";
    if (!item)
      line += "not imported";
    else if (item->sourceKept)
      line +=
          "arrived as " + item->target + ", but the source could not be removed: " + item->error;
    else if (!item->error.empty())
      line += item->error;
    else
      line += "not verified";
    lines.push_back(std::move(line));
  }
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

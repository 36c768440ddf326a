#include "import/card_plan.h"

#include <algorithm>
#include <unordered_set>

#include "platform/files.h"

namespace ff {
namespace {

// The scan tells a file it cannot name as "Skipped 'SOURCE': its target
// path 'TARGET' WHY"; anything else is no file of the card.
bool ParseSkipped(const std::string& problem, std::string& source, std::string& why) {
  constexpr std::string_view kHead = "Skipped '";
  constexpr std::string_view kMid = "': its target path '";
  if (!problem.starts_with(kHead)) return false;
  const std::size_t mid = problem.find(kMid, kHead.size());
  if (mid == std::string::npos) return false;
  source = problem.substr(kHead.size(), mid - kHead.size());
  why = problem.substr(mid + 2);
  return true;
}

PlanState StateOnDisk(const ImportEntry& entry) {
  FileStatus status;
  int error = 0;
  if (!StatPath(entry.target, status, error)) return PlanState::kNew;
  if (status.isRegular && status.size == entry.size) return PlanState::kAlreadyThere;
  return PlanState::kFreeName;
}

}  // namespace

std::string_view PlanStateText(PlanState state) {
  switch (state) {
    case PlanState::kNew:
      return "new";
    case PlanState::kImportedBefore:
      return "imported before";
    case PlanState::kAlreadyThere:
      return "already there";
    case PlanState::kFreeName:
      return "free name";
    case PlanState::kCannotName:
      return "cannot be named";
  }
  return "new";
}

std::vector<PlannedFile> PlanStates(const ImportList& list, ImportList importedBefore,
                                    const std::vector<std::string>& problems,
                                    bool continueCounters) {
  std::vector<PlannedFile> files;
  files.reserve(list.size() + importedBefore.size());
  std::unordered_set<std::string> claimed;
  for (const ImportEntry& entry : list) {
    // Two files of one list with one target: the second gets a free name.
    const bool first = claimed.insert(entry.target).second;
    files.push_back({entry, first ? StateOnDisk(entry) : PlanState::kFreeName, {}});
  }
  std::stable_sort(
      importedBefore.begin(), importedBefore.end(),
      [](const ImportEntry& a, const ImportEntry& b) { return a.creation < b.creation; });
  ApplyCounters(importedBefore, continueCounters);
  for (ImportEntry& entry : importedBefore)
    files.push_back({std::move(entry), PlanState::kImportedBefore, {}});
  for (const std::string& problem : problems) {
    PlannedFile file;
    if (!ParseSkipped(problem, file.entry.source, file.why)) continue;
    file.state = PlanState::kCannotName;
    files.push_back(std::move(file));
  }
  return files;
}

CardPlan PlanCard(const ImportRequest& request, const Environment& env, const Clock& clock,
                  TLogHandler& log, PastImports* history, bool again) {
  CardPlan plan;
  PassBy known;
  known.named = true;  // the plan shows where they would go
  if (history && !again)
    known.test = [history](const ImportEntry& entry) { return history->ImportedBefore(entry); };
  const ImportList list =
      BuildImportList(request, env, clock, log, &plan.problems, &plan.left, &known, &plan.notes);
  plan.files = PlanStates(list, std::move(known.passed), plan.problems, request.continueCounters);
  return plan;
}

}  // namespace ff

#include "import/card_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "import/text_index.h"
#include "platform/files.h"
#include "platform/huge_pages.h"
#include "platform/paths.h"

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

PlanState StateOf(const FileStatus& status, const ImportEntry& entry) {
  if (status.isRegular && status.size == entry.size) return PlanState::kAlreadyThere;
  return PlanState::kFreeName;
}

// Looks the targets up folder by folder: each target folder is opened once
// for its run of neighbouring entries, and a folder that does not exist yet
// makes every file bound for it new without a lookup of its own.
class TargetFolders {
 public:
  TargetFolders() = default;
  TargetFolders(const TargetFolders&) = delete;
  TargetFolders& operator=(const TargetFolders&) = delete;
  ~TargetFolders() { Close(); }

  PlanState StateOnDisk(const ImportEntry& entry) {
    const std::string_view name = FileNamePart(entry.target);
    const std::string_view folder =
        std::string_view(entry.target).substr(0, entry.target.size() - name.size());
    if (!open_ || folder != folder_) Open(folder);
    FileStatus status;
    int error = 0;
    if (fd_ >= 0) {
      name_.assign(name);
      return StatAt(fd_, name_.c_str(), status, error) ? StateOf(status, entry) : PlanState::kNew;
    }
    if (missing_) return PlanState::kNew;
    // A folder that cannot be opened for another reason: ask by the path.
    return StatPath(entry.target, status, error) ? StateOf(status, entry) : PlanState::kNew;
  }

 private:
  void Open(std::string_view folder) {
    Close();
    folder_.assign(folder);
    open_ = true;
    const std::string path = folder_.empty() ? std::string(".") : folder_;
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    missing_ = fd_ < 0 && errno == ENOENT;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    open_ = false;
  }

  std::string folder_;
  std::string name_;  // the file name looked up, reused
  int fd_ = -1;
  bool open_ = false;
  bool missing_ = false;
};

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

std::vector<PlannedFile> PlanStates(ImportList list, ImportList importedBefore,
                                    const std::vector<std::string>& problems,
                                    bool continueCounters) {
  std::vector<PlanState> states(list.size());
  {
    TextIndex claimed(list.size(),
                      [&list](std::uint32_t i) -> std::string_view { return list[i].target; });
    TargetFolders folders;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Two files of one list with one target: the second gets a free name.
      const bool first =
          claimed.Insert(list[i].target, static_cast<std::uint32_t>(i)) == decltype(claimed)::kNone;
      states[i] = first ? folders.StateOnDisk(list[i]) : PlanState::kFreeName;
    }
  }
  std::vector<PlannedFile> files;
  ReserveHuge(files, list.size() + importedBefore.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    files.push_back(PlannedFile{std::move(list[i]), states[i], {}});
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
  ImportList list =
      BuildImportList(request, env, clock, log, &plan.problems, &plan.left, &known, &plan.notes);
  plan.files =
      PlanStates(std::move(list), std::move(known.passed), plan.problems, request.continueCounters);
  return plan;
}

}  // namespace ff

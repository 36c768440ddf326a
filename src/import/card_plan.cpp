#include "import/card_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "import/import_run.h"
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
    if (fd_ >= 0) {
      name_.assign(name);
      return StatAt(fd_, name_.c_str(), status).ok() ? StateOf(status, entry) : PlanState::kNew;
    }
    if (missing_) return PlanState::kNew;
    // A folder that cannot be opened for another reason: ask by the path.
    return StatPath(entry.target, status).ok() ? StateOf(status, entry) : PlanState::kNew;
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
    case PlanState::kDuplicate:
      return "duplicate";
  }
  return "new";
}

std::size_t CardPlan::ChosenCount() const {
  return static_cast<std::size_t>(
      std::count_if(files.begin(), files.end(), [](const PlannedFile& f) { return f.chosen; }));
}

std::string StateText(const PlannedFile& file, const ImportSettings& settings) {
  if (file.state == PlanState::kImportedBefore && !file.importedOn.empty())
    return "imported on " + file.importedOn;
  if (!file.recorded) return std::string(PlanStateText(file.state));
  // The copy's path below the root or map folder it lies in.
  const std::string& target = file.entry.target;
  std::string_view shown = target;
  const auto below = [&](const std::string& root) {
    if (root.empty() || target.size() <= root.size() + 1 || !target.starts_with(root)) return;
    if (root.back() != '/' && target[root.size()] != '/') return;
    const std::size_t from = root.back() == '/' ? root.size() : root.size() + 1;
    if (target.size() - from < shown.size()) shown = std::string_view(target).substr(from);
  };
  below(settings.importRoot);
  for (const TargetMap::Line& line : settings.multiTargetMap.Lines()) below(line.folder);
  return "already there (as " + std::string(shown) + ")";
}

namespace {

// The states of files to be imported under their targets: new, already
// there (a regular file of the same size at the target) or to get a free
// name (the target taken by another file on disk or by an earlier file of
// the list).
std::vector<PlanState> StatesOnDisk(const ImportList& list) {
  std::vector<PlanState> states(list.size());
  TextIndex claimed(list.size(),
                    [&list](std::uint32_t i) -> std::string_view { return list[i].target; });
  TargetFolders folders;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].target.empty()) continue;  // not named: nothing to look up
    const bool first =
        claimed.Insert(list[i].target, static_cast<std::uint32_t>(i)) == decltype(claimed)::kNone;
    states[i] = first ? folders.StateOnDisk(list[i]) : PlanState::kFreeName;
  }
  return states;
}

// A picture and its sidecars take one free number: where one of them is
// to get a free name, so are the others that would be new.
void ShareFreeNames(const ImportList& list, std::vector<PlanState>& states) {
  for (std::size_t at = 1; at < list.size(); ++at) {
    if (!list[at].sidecar) continue;
    const std::size_t from = at - 1;  // the picture
    bool free = states[from] == PlanState::kFreeName;
    for (; at < list.size() && list[at].sidecar; ++at)
      free = free || states[at] == PlanState::kFreeName;
    for (std::size_t i = from; free && i < at; ++i)
      if (states[i] == PlanState::kNew) states[i] = PlanState::kFreeName;
  }
}

// The states of list with its sidecars placed after their pictures: each
// sidecar in its picture's state (states holds the pictures' alone).
std::vector<PlanState> FollowPictures(const ImportList& list,
                                      const std::vector<PlanState>& states) {
  std::vector<PlanState> followed;
  followed.reserve(list.size());
  std::size_t picture = 0;
  for (const ImportEntry& entry : list)
    followed.push_back(entry.sidecar && picture > 0 ? followed.back() : states[picture++]);
  return followed;
}

bool RecordedCopyStands(PastImports& history, const ImportEntry& entry) {
  return !RecordedCopyThere(history, entry).empty();
}

void Append(std::vector<PlannedFile>& files, ImportList& list, const std::vector<PlanState>& states,
            bool chosen) {
  for (std::size_t i = 0; i < list.size(); ++i)
    files.push_back({std::move(list[i]), states[i], {}, chosen, false});
}

// Appends the sidecars of a file just appended to files, in its state and
// choice (or, where it is taken, each in the state its own target gives).
void AppendSidecars(std::vector<PlannedFile>& files, FoundSidecars& sidecars) {
  ImportList taken = sidecars.Take(files.back().entry);
  const PlannedFile& picture = files.back();
  const PlanState state = picture.state;
  const bool chosen = picture.chosen;
  const std::string why = picture.why;
  for (ImportEntry& entry : taken) {
    PlanState own = state;
    if (chosen && state == PlanState::kAlreadyThere) {
      FileStatus status;
      own = StatPath(entry.target, status).ok() ? StateOf(status, entry) : PlanState::kNew;
    }
    files.push_back({std::move(entry), own, why, chosen, false});
  }
}

}  // namespace

std::string RecordedCopyThere(PastImports& history, const ImportEntry& entry) {
  PastImports::Copy copy = history.RecordedCopy(entry);
  if (copy.target.empty()) return {};
  FileStatus status;
  if (!StatPath(copy.target, status).ok() || !status.isRegular || status.size != entry.size)
    return {};
  return std::move(copy.target);
}

CardPlan PlanCard(const ImportSettings& settings, const Environment& env, const Clock& clock,
                  TLogHandler& log, PastImports* history, const ChosenFiles* chosen, bool named) {
  static const ChosenFiles kEveryNewFile;
  const ChosenFiles& choice = chosen ? *chosen : kEveryNewFile;
  PastImports* past = settings.again ? nullptr : history;
  CardPlan plan;
  plan.settings = settings;
  PassBy passBy;
  passBy.named = named;
  passBy.findTwins = true;
  if (past || !choice.ticks.empty() || choice.exactly) {
    // Left out of the numbering: the files not taken, and those imported
    // before whose copy still stands where the history noted it.
    passBy.test = [&](const ImportEntry& entry) {
      const bool before = past && past->ImportedBefore(entry);
      if (!choice.Takes(entry.source, before)) return true;
      return before && RecordedCopyStands(*past, entry);
    };
  }
  ImportList list =
      BuildImportList(settings, env, clock, log, &plan.problems, &plan.left, &passBy, &plan.notes);

  std::vector<PlannedFile>& files = plan.files;
  ReserveHuge(files, list.size() + passBy.twins.size() + passBy.passed.size());
  std::vector<PlanState> states = StatesOnDisk(list);
  ShareFreeNames(list, states);
  // One content that came twice goes where its original goes, after it,
  // with its sidecars.
  std::vector<PlannedFile> twins;
  for (auto& [entry, original] : passBy.twins) {
    entry.target = list[original].target;
    twins.push_back({std::move(entry), PlanState::kDuplicate, list[original].source, true, false});
    AppendSidecars(twins, passBy.sidecars);
  }
  Append(files, list, states, true);
  std::move(twins.begin(), twins.end(), std::back_inserter(files));

  // The files left out: copies that stand, taken all the same; then those
  // not taken, numbered among themselves as an import of them alone would
  // number them, a file imported before shown where its copy went.
  ImportList notTaken;
  std::vector<PlanState> notTakenStates;
  notTaken.reserve(passBy.passed.size());
  notTakenStates.reserve(passBy.passed.size());
  // Without ticks, only files the history knows are left out.
  const bool allKnown = past && choice.ticks.empty() && !choice.exactly;
  for (ImportEntry& entry : passBy.passed) {
    const bool known = allKnown || (past && past->ImportedBefore(entry));
    if (choice.Takes(entry.source, known)) {
      // Left out as a copy that stands (the scan looked): named by it.
      entry.target = past->RecordedCopy(entry).target;
      files.push_back({std::move(entry), PlanState::kAlreadyThere, {}, true, true});
      AppendSidecars(files, passBy.sidecars);
      continue;
    }
    if (!named) {
      // Counted by the import, not shown: kept as it is.
      files.push_back({std::move(entry),
                       known ? PlanState::kImportedBefore : PlanState::kNew,
                       {},
                       false,
                       false});
      AppendSidecars(files, passBy.sidecars);
      continue;
    }
    notTaken.push_back(std::move(entry));
    notTakenStates.push_back(known ? PlanState::kImportedBefore : PlanState::kNew);
  }
  if (named) {
    // In the order of the dates the names use, as the import orders them;
    // an import needs neither order nor targets of the files it leaves.
    std::stable_sort(notTaken.begin(), notTaken.end(),
                     [](const ImportEntry& a, const ImportEntry& b) {
                       return a.namingTime != b.namingTime ? a.namingTime < b.namingTime
                                                           : a.creation < b.creation;
                     });
    ApplyCounters(notTaken, settings.continueCounters);
    notTakenStates = StatesOnDisk(notTaken);
    for (std::size_t i = 0; i < notTaken.size(); ++i) {
      if (!past || !past->ImportedBefore(notTaken[i])) continue;
      notTakenStates[i] = PlanState::kImportedBefore;
      // Shown where its copy went.
      if (std::string copy = past->RecordedCopy(notTaken[i]).target; !copy.empty())
        notTaken[i].target = std::move(copy);
    }
    passBy.sidecars.PlaceAfterPictures(notTaken);
    notTakenStates = FollowPictures(notTaken, notTakenStates);
  }
  const std::size_t firstNotTaken = files.size();
  Append(files, notTaken, notTakenStates, false);
  // Shown: which other workstation imported a file, where the history is
  // shared.
  for (std::size_t i = firstNotTaken; named && past && i < files.size(); ++i)
    if (files[i].state == PlanState::kImportedBefore)
      files[i].importedOn = past->RecordedCopy(files[i].entry).workstation;

  for (const std::string& problem : plan.problems) {
    PlannedFile file;
    if (!ParseSkipped(problem, file.entry.source, file.why)) continue;
    file.state = PlanState::kCannotName;
    file.chosen = false;
    files.push_back(std::move(file));
  }
  return plan;
}

}  // namespace ff

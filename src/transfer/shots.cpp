#include "transfer/shots.h"

#include <unordered_map>

#include "platform/paths.h"
#include "transfer/failure.h"

namespace ff {

void KeepShotsWhole(const std::vector<TransferJob>& jobs, std::vector<FileOutcome>& results,
                    const std::function<void(std::size_t)>& takeBack) {
  // Each shot's first member that did not arrive.
  std::unordered_map<std::size_t, std::size_t> failed;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (jobs[i].shot != 0 && !results[i].Arrived()) failed.try_emplace(jobs[i].shot, i);
  if (failed.empty()) return;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto shot = failed.find(jobs[i].shot);
    FileOutcome& result = results[i];
    if (jobs[i].shot == 0 || shot == failed.end() || !result.Arrived() || result.sourceRemoved)
      continue;
    const FileOutcome& cause = results[shot->second];
    if (!result.alreadyThere) takeBack(i);
    Failure(TransferFault::kShotSplit, FileOpSide::kNone, cause.code,
            std::string(FileNamePart(cause.source)))
        .Tell(result);
    result.cancelled = cause.cancelled;
    result.target.clear();
    result.verified = false;
    result.alreadyThere = false;
    result.readTwice = false;
    result.hashed = false;
  }
}

}  // namespace ff

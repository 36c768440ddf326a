/*
 * Takes back, destination by destination, every member of a shot that arrived where another member
 * did not. Each slot is scanned once to find the first failing member of each shot, then again to
 * undo and fail the others there.
 */
#include "transfer/shots.h"

#include <algorithm>
#include <unordered_map>

#include "platform/paths.h"
#include "transfer/failure.h"

namespace ff {

namespace {

// Whether the file stands in the destination slot.
bool Stands(const FileOutcome& result, std::size_t slot) {
  if (slot == 0) return result.InArchive();
  // A slot past the job's copies counts as not standing there.
  return slot <= result.copies.size() && result.copies[slot - 1].Arrived();
}

}  // namespace

void KeepShotsWhole(const std::vector<TransferJob>& jobs, std::vector<FileOutcome>& results,
                    const std::function<void(std::size_t, std::size_t)>& takeBack) {
  // One slot for the archive plus the most copies any job has: jobs with 0 and 2 copies give 3
  // slots.
  std::size_t slots = 1;
  for (const TransferJob& job : jobs) slots = std::max(slots, job.copies.size() + 1);
  for (std::size_t slot = 0; slot < slots; ++slot) {
    // Each shot's first member that did not arrive there.
    std::unordered_map<std::size_t, std::size_t> failed;
    for (std::size_t i = 0; i < jobs.size(); ++i)
      if (jobs[i].shot != 0 && !Stands(results[i], slot)) failed.try_emplace(jobs[i].shot, i);
    if (failed.empty()) continue;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const auto shot = failed.find(jobs[i].shot);
      FileOutcome& result = results[i];
      if (jobs[i].shot == 0 || shot == failed.end() || !Stands(result, slot) ||
          result.sourceRemoved)
        continue;
      const FileOutcome& cause = results[shot->second];
      const std::string causeName(FileNamePart(cause.source));
      if (slot != 0) {
        CopyOutcome& copy = result.copies[slot - 1];
        // The cause's own code in this slot where it has one, else its file's code.
        const int code = slot <= cause.copies.size() && cause.copies[slot - 1].code != 0
                             ? cause.copies[slot - 1].code
                             : cause.code;
        // A file found there already was not made by this run, so it stays.
        if (!copy.alreadyThere) takeBack(i, slot);
        Failure(TransferFault::kShotSplit, FileOpSide::kTarget, code, causeName).Tell(copy);
        continue;
      }
      if (!result.alreadyThere) takeBack(i, slot);
      Failure(TransferFault::kShotSplit, FileOpSide::kNone, cause.code, causeName).Tell(result);
      result.cancelled = cause.cancelled;
      // Clearing the outcome makes InArchive and Arrived false, so a move keeps its source; this
      // member's copies in the other slots are left alone here.
      result.target.clear();
      result.verified = false;
      result.alreadyThere = false;
      result.readTwice = false;
      result.hashed = false;
    }
  }
}

}  // namespace ff

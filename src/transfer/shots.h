// The files of one shot (jobs that share a shot number other than 0: a raw
// and its JPEG, a movie and its sidecars) arrive together or not at all.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "transfer/outcome.h"
#include "transfer/transfer.h"

namespace ff {

// Where a member of a shot did not arrive in a destination, for any reason,
// every other member that did is taken back there: takeBack(i, slot)
// removes the copy this run made of job i in the destination slot (0 the
// archive, k + 1 the job's copy k), if it made one (a file that was there
// already, and a source, stay), and the member's outcome there fails with
// kShotSplit, naming the first member that failed there, so that a move
// keeps its source. Other destinations keep theirs. A member moved by a
// rename within its volume (its source removed already) is exempt: a rename
// moves the whole file at once, and nothing of it stands twice. Called once
// every copy is checked, before any source of a move is removed.
void KeepShotsWhole(const std::vector<TransferJob>& jobs, std::vector<FileOutcome>& results,
                    const std::function<void(std::size_t index, std::size_t slot)>& takeBack);

}  // namespace ff

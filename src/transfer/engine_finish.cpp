// The engine's end of a run: the checked copies take their names in the
// outcomes, every copy is made durable, shots are kept whole in each
// destination, and the sources of a move go whose copies are all safe.
#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "platform/paths.h"
#include "transfer/engine.h"
#include "transfer/shots.h"

namespace ff {
namespace {

// A file whose archive copy stands but one of whose backups did not arrive
// fails as the first such backup did.
void TellCopyFailure(FileOutcome& result) {
  if (!result.Succeeded()) return;
  for (const CopyOutcome& copy : result.copies) {
    if (copy.Arrived() || copy.fault == TransferFault::kNone) continue;
    result.fault = copy.fault;
    result.code = copy.code;
    result.reason = copy.reason;
    result.side = FileOpSide::kTarget;
    return;
  }
}

}  // namespace

void TransferEngine::Finish(std::vector<FileOutcome>& results) {
  status_.finishing = true;
  verifier_->Finish([this] {
    if (progress_) progress_->Report(status_);
  });

  for (Arrival& arrival : arrivals_) TellChecks(arrival, results[arrival.index]);
  Sync(results);

  // A shot that did not arrive whole in a destination takes back what
  // arrived of it there.
  KeepShotsWhole(*jobs_, results, [&](std::size_t index, std::size_t slot) {
    for (const Arrival& arrival : arrivals_) {
      if (arrival.index != index || slot >= arrival.places.size()) continue;
      const Place& place = arrival.places[slot];
      if (place.copy && place.stands) TakeBack(arrival, slot, results[index]);
    }
  });
  // A backup holds only what the archive holds: where the archive's copy
  // did not arrive, the copies this run made of the file in the backups go
  // too, so that the next run finds the name free everywhere and never
  // makes a second copy beside the first.
  for (const Arrival& arrival : arrivals_) {
    FileOutcome& result = results[arrival.index];
    if (!result.target.empty()) continue;
    for (std::size_t slot = 1; slot < arrival.places.size(); ++slot) {
      const Place& place = arrival.places[slot];
      CopyOutcome& copy = result.copies[slot - 1];
      if (!place.copy || !place.stands || copy.target.empty()) continue;
      TakeBack(arrival, slot, result);
      copy.target.clear();
      copy.fault = result.fault;
      copy.code = result.code;
      copy.reason = result.reason;
    }
  }
  for (FileOutcome& result : results) TellCopyFailure(result);

  for (const Arrival& arrival : arrivals_) {
    FileOutcome& result = results[arrival.index];
    if (!arrival.remove || !result.Succeeded()) continue;
    status_.current = result.source;
    if (progress_) progress_->Report(status_);
    RemoveSource(arrival, result);
  }
  status_.current = {};
  arrivals_.clear();
  verifier_.reset();
}

void TransferEngine::TellChecks(Arrival& arrival, FileOutcome& result) {
  const VerifyOutcome& outcome = outcomes_[arrival.index];
  bool checked = false;
  for (std::size_t slot = 0; slot < arrival.places.size(); ++slot) {
    Place& place = arrival.places[slot];
    if (!place.copy) continue;
    const TargetCheck& check = outcome.targets[slot];
    if (check.failure) {
      FailPlace(arrival.index, result, slot, check.failure);
      continue;
    }
    const std::string& folder = place.folder->path;
    const std::string path = (folder == "/" ? "/" : folder + "/") + check.finalName;
    place.stands = true;
    place.identity = check.identity;
    checked = true;
    if (slot == 0) {
      result.target = path;
      result.verified = true;
      result.alreadyThere = check.alreadyThere;
    } else {
      result.copies[slot - 1].target = path;
      result.copies[slot - 1].alreadyThere = check.alreadyThere;
    }
  }
  if (!checked) return;
  result.readTwice = outcome.readTwice;
  result.digest = digests_[arrival.index];
  result.hashed = true;
  if (outcome.unconfirmed != 0) Stop(TransferStop::kSourceGone, volumes_.GoneText(result.source));
}

void TransferEngine::Sync(std::vector<FileOutcome>& results) {
  // One sync per target file system makes every copy on it durable.
  std::map<dev_t, Status> synced;
  for (const Arrival& arrival : arrivals_)
    for (const Place& place : arrival.places)
      if (place.stands && !synced.count(place.folder->dev))
        synced[place.folder->dev] = io_->SyncFileSystem(place.folder->fd);
  for (Arrival& arrival : arrivals_) {
    FileOutcome& result = results[arrival.index];
    for (std::size_t slot = 0; slot < arrival.places.size(); ++slot) {
      Place& place = arrival.places[slot];
      if (!place.stands) continue;
      if (const Status& sync = synced[place.folder->dev]; !sync.ok()) {
        // Not durable: the copy may be lost with the next power cut.
        place.stands = false;
        FailPlace(arrival.index, result, slot, Failure::Of(sync, FileOpSide::kTarget));
        if (slot == 0) result.verified = false;
      }
    }
  }
}

void TransferEngine::TakeBack(const Arrival& arrival, std::size_t slot, const FileOutcome& result) {
  // Only the file this run made and checked goes, should another have
  // taken its place since.
  const Place& place = arrival.places[slot];
  const std::string& target = slot == 0 ? result.target : result.copies[slot - 1].target;
  const std::string name(FileNamePart(target));
  struct stat st {};
  if (io_->Stat(place.folder->fd, name, st).ok() && FileIdentity::Of(st) == place.identity)
    io_->UnlinkAt(place.folder->fd, name);
}

void TransferEngine::RemoveSource(const Arrival& arrival, FileOutcome& result) {
  const VerifyOutcome& outcome = outcomes_[arrival.index];
  bool copied = false;
  for (const Place& place : arrival.places) copied = copied || place.copy;
  // A source that could not be read a second time (its card went) is not
  // removed on the word of one read.
  Failure failure;
  if (copied && outcome.unconfirmed != 0)
    failure = Failure::Of(Status(outcome.unconfirmed), FileOpSide::kSourceRemoval);
  // The source must still be the file that was copied, unchanged, and each
  // copy still the file that was checked.
  struct stat now {};
  if (!failure)
    failure = Failure::Of(io_->Stat(AT_FDCWD, result.source, now), FileOpSide::kSourceRemoval);
  if (!failure && !Unchanged(arrival.source, now))
    failure = Failure(TransferFault::kSourceChanged, FileOpSide::kSourceRemoval);
  std::size_t changed = 0;
  for (std::size_t slot = 0; !failure && slot < arrival.places.size(); ++slot) {
    const Place& place = arrival.places[slot];
    if (!place.folder) continue;
    const std::string& target = slot == 0 ? result.target : result.copies[slot - 1].target;
    struct stat copy {};
    if (!io_->Stat(place.folder->fd, std::string(FileNamePart(target)), copy).ok() ||
        !(FileIdentity::Of(copy) == place.identity)) {
      failure = Failure(TransferFault::kCopyChanged, FileOpSide::kSourceRemoval);
      changed = slot;
    }
  }
  if (!failure) failure = Failure::Of(io_->Unlink(result.source), FileOpSide::kSourceRemoval);
  if (failure) {
    failure.Tell(result);
    result.sourceKept = true;
    // A copy rewritten since it was checked is not the one that verified.
    if (failure.fault == TransferFault::kCopyChanged) {
      if (changed == 0)
        result.verified = false;
      else
        failure.Tell(result.copies[changed - 1]);
    }
  } else {
    result.sourceRemoved = true;
  }
}

}  // namespace ff

// The engine's writing of a file: the destinations it goes to, and one read
// of its source into a temporary file in each of them.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/temp_files.h"
#include "transfer/engine.h"

namespace ff {
namespace {

std::string Joined(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "/" : folder + "/") + name;
}

}  // namespace

void TransferEngine::OpenBackups(std::size_t index, FileOutcome& result,
                                 std::vector<Place>& places) {
  const TransferJob& job = (*jobs_)[index];
  for (std::size_t k = 0; k < job.copies.size(); ++k) {
    Place& place = places[k + 1];
    if (Failure failure = folders_.Open(job.copies[k], place.folder, place.name)) {
      place.folder = nullptr;
      FailPlace(index, result, k + 1, failure);
    }
  }
}

Status TransferEngine::LookInBackups(std::size_t index, int in, const struct stat& st,
                                     unsigned number, FileOutcome& result,
                                     std::vector<Place>& places, bool& write) {
  write = false;
  const TransferJob& job = (*jobs_)[index];
  for (std::size_t slot = 1; slot < places.size(); ++slot) {
    Place& place = places[slot];
    if (!place.folder) continue;
    const std::string name = CollisionName(place.name, number, job.numberAt);
    struct stat there {};
    if (place.folder->made || !io_->Stat(place.folder->fd, name, there).ok()) {
      write = true;
      continue;
    }
    bool same = there.st_dev == st.st_dev && there.st_ino == st.st_ino;
    if (!same && S_ISREG(there.st_mode)) {
      if (Status read = SameContent(*io_, in, place.folder->fd, name,
                                    static_cast<std::uint64_t>(st.st_size), compareBuffer_, same);
          !read.ok())
        return read;
    }
    if (!same) {
      // The file takes one name everywhere: never another one here.
      place.folder = nullptr;
      FailPlace(index, result, slot, Failure::Of(Status(EEXIST), FileOpSide::kTarget));
      continue;
    }
    place.stands = true;
    place.identity = FileIdentity::Of(there);
    CopyOutcome& copy = result.copies[slot - 1];
    copy.target = Joined(place.folder->path, name);
    copy.alreadyThere = true;
  }
  return {};
}

Failure TransferEngine::CheckExpected(std::size_t index, int in) {
  ContentHash hash;
  std::uint64_t read = 0;
  if (Status hashed = io_->HashFile(in, hash, read, compareBuffer_); !hashed.ok())
    return Failure::Of(hashed, FileOpSide::kSource);
  if (hash.Digest() == *(*jobs_)[index].expected) return {};
  return Failure(TransferFault::kSourceDiffers, FileOpSide::kSource);
}

Status TransferEngine::OpenTemp(TargetFolder& folder, std::size_t slot, int& fd,
                                std::string& tempName) {
  tempName.clear();
  fd = -1;
  if (!folder.unnamedRefused) {
    const Status opened = io_->OpenUnnamed(folder.fd, fd);
    if (opened.ok() || !UnnamedFilesRefused(opened.error())) return opened;
    folder.unnamedRefused = true;
  }
  LockOf(slot).Note(folder.path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = TempFileName(kTempPrefix, ".part");
    const Status opened =
        io_->Open(folder.fd, tempName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600, fd);
    if (opened.error() != EEXIST) return opened;
  }
  return Status(EEXIST);
}

void TransferEngine::FailPlace(std::size_t index, FileOutcome& result, std::size_t slot,
                               const Failure& failure) {
  if (slot == 0)
    failure.Tell(result);
  else
    failure.Tell(result.copies[slot - 1]);
  StopFor(failure, result.source, PathOf(index, slot));
}

Failure TransferEngine::StartCopy(size_t index, int in, const struct stat& st,
                                  std::vector<Place>& places, unsigned firstFree, bool remove,
                                  FileOutcome& result) {
  const TransferJob& job = (*jobs_)[index];
  std::vector<VerifyTarget> targets;
  std::vector<Failure> failed(places.size());  // of each place, before its check
  for (std::size_t slot = 0; slot < places.size(); ++slot) {
    Place& place = places[slot];
    if (!place.folder || place.stands) continue;
    VerifyTarget target;
    target.slot = slot;
    target.dirFd = place.folder->fd;
    target.name = place.name;
    if (Status opened = OpenTemp(*place.folder, slot, target.fd, target.tempName); !opened.ok()) {
      failed[slot] = Failure::Of(opened, FileOpSide::kTarget);
      continue;
    }
    targets.push_back(std::move(target));
  }
  const auto giveUp = [this](const VerifyTarget& target) {
    io_->Close(target.fd);
    if (!target.tempName.empty()) io_->UnlinkAt(target.dirFd, target.tempName);
  };

  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (!targets.empty()) {
    // A source read ahead is in the cache already; a file read in one chunk
    // has nothing to read ahead.
    if (!readAhead_ && size > Disk::kChunk) io_->Advise(in, POSIX_FADV_SEQUENTIAL);
    std::uint64_t copied = 0;
    hash_.Reset();
    std::vector<Status> written(1);
    Status read;
    if (targets.size() == 1) {
      read = io_->CopyData(in, targets[0].fd, size, hash_, copied, onChunk_);
      if (io_->WriteFailed()) std::swap(read, written[0]);
    } else {
      std::vector<int> outs;
      for (const VerifyTarget& target : targets) outs.push_back(target.fd);
      read = io_->CopyToAll(in, outs, size, hash_, copied, written, onChunk_);
    }
    Failure failure = Failure::Of(read, FileOpSide::kSource);
    // A copy is whole or it is a failure: the source must have kept its size
    // and content while it was read.
    const bool anyWritten =
        std::any_of(written.begin(), written.end(), [](const Status& s) { return s.ok(); });
    struct stat now {};
    if (!failure && anyWritten) {
      failure = Failure::Of(io_->Stat(in, {}, now), FileOpSide::kSource);
      if (!failure && (copied != size || !Unchanged(st, now)))
        failure = Failure(TransferFault::kSourceChanged, FileOpSide::kSource);
      const std::optional<ContentDigest> expected =
          job.expected ? job.expected : io_->SourceDigest(in);
      if (!failure && expected && !(hash_.Digest() == *expected))
        failure = Failure(TransferFault::kSourceDiffers, FileOpSide::kSource);
    }
    if (failure) {
      for (const VerifyTarget& target : targets) giveUp(target);
      return failure;
    }
    std::vector<VerifyTarget> good;
    for (std::size_t k = 0; k < targets.size(); ++k) {
      if (written[k].ok()) {
        good.push_back(std::move(targets[k]));
        continue;
      }
      failed[targets[k].slot] = Failure::Of(written[k], FileOpSide::kTarget);
      giveUp(targets[k]);
    }
    targets = std::move(good);
  }

  for (std::size_t slot = 1; slot < places.size(); ++slot) {
    if (!failed[slot]) continue;
    places[slot].folder = nullptr;
    FailPlace(index, result, slot, failed[slot]);
  }
  if (failed[0]) {
    places[0].folder = nullptr;
    // Where nothing goes on, the file fails as a whole.
    if (targets.empty()) return failed[0];
    FailPlace(index, result, 0, failed[0]);
  }
  if (targets.empty()) return {};

  for (const VerifyTarget& target : targets) {
    // A file system that cannot hold permission bits or exact times (FAT,
    // exFAT, network shares) still receives the file; its times are set
    // once it was read back, which would change its access time.
    io_->SetMode(target.fd, copyMode_);
    // The disk starts on this copy now; its check reads it back later.
    io_->StartWriteBack(target.fd);
    places[target.slot].copy = true;
  }
  // While the checks catch up, the progress keeps being told (and may ask
  // to cancel the files not yet started).
  int again = -1;
  if (options_.secondRead || moving_) io_->Duplicate(in, again);
  digests_[index] = hash_.Digest();
  outcomes_[index].targets.resize(places.size());
  const std::optional<timespec>& wanted = job.time;
  verifier_->Add({index,
                  std::move(targets),
                  firstFree,
                  job.numberAt,
                  hash_.Digest(),
                  size,
                  again,
                  {wanted ? *wanted : st.st_atim, wanted ? *wanted : st.st_mtim}},
                 [this] { Tick(); });
  arrivals_.push_back({index, remove, st, std::move(places)});
  return {};
}

}  // namespace ff

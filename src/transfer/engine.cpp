#include "transfer/engine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>

#include "platform/error.h"
#include "platform/mounts.h"
#include "platform/paths.h"
#include "platform/temp_files.h"
#include "transfer/shots.h"

namespace ff {
namespace {

// How far ahead the sources are read into the cache, so that the disk
// works on the next files while the current one is copied.
constexpr std::size_t kPrefetchFiles = 16;
constexpr std::uint64_t kPrefetchBytes = 64u << 20;

bool SameTimes(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The source is still the file that was read, unchanged.
bool Unchanged(const struct stat& then, const struct stat& now) {
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         SameTimes(now.st_mtim, then.st_mtim);
}

}  // namespace

// The source itself when it cannot be found, its folder when that refuses to
// let it go, else the target folder.
FileOpSide TransferEngine::RenameFailureSide(const std::string& source, int error) {
  struct stat st {};
  if (!io_->Stat(AT_FDCWD, source, st).ok()) return FileOpSide::kSource;
  if (error == EACCES || error == EPERM || error == EROFS) {
    std::string folder, name;
    SplitPath(source, folder, name);
    if (!io_->Access(AT_FDCWD, folder, W_OK).ok()) return FileOpSide::kSourceRemoval;
  }
  return FileOpSide::kTarget;
}

TransferEngine::TransferEngine(FileOperationProgress* progress, TransferOptions options)
    : progress_(progress), options_(options), io_(options.disk ? options.disk : &ownDisk_) {
  onChunk_ = [this](std::uint64_t bytes) {
    status_.bytesDone += bytes;
    return Tick();
  };
}

TransferEngine::~TransferEngine() {
  verifier_.reset();  // before the folders it writes into are closed
  DropPrefetched();
}

bool TransferEngine::Lock() {
  const bool taken = lock_.Take(options_.lockFolder, kTempPrefix, [this](const std::string& what) {
    status_.current = what;
    const bool go = Tick();
    status_.current = {};
    return go;
  });
  return taken && !cancelled_;
}

bool TransferEngine::Tick() {
  if (progress_ && !cancelled_ && !progress_->Report(status_)) cancelled_ = true;
  return !cancelled_;
}

void TransferEngine::Survey(const std::vector<TransferJob>& jobs) {
  sources_.assign(jobs.size(), SourceSize{});
  for (size_t i = 0; i < jobs.size(); ++i) {
    struct stat st {};
    if (io_->Stat(AT_FDCWD, jobs[i].source, st).ok() && S_ISREG(st.st_mode)) {
      sources_[i] = {true, static_cast<std::uint64_t>(st.st_size), st.st_dev};
      status_.bytesTotal += sources_[i].size;
    }
  }
  volumes_.Note(jobs);
}

TransferResult TransferFiles(const std::vector<TransferJob>& jobs, const TransferOptions& options,
                             FileOperationProgress* progress) {
  TransferEngine engine(progress, options);
  return engine.Run(jobs);
}

void TransferEngine::Stop(TransferStop stop, std::string text) {
  if (stop_ != TransferStop::kNone) return;
  stop_ = stop;
  stopText_ = std::move(text);
}

void TransferEngine::StopFor(const Failure& failure, const std::string& source,
                             const std::string& target) {
  if (failure.ArchiveFull()) {
    std::string folder, name;
    SplitPath(target, folder, name);
    std::string where = VolumeMountPoint(folder);
    Stop(TransferStop::kNoSpace,
         ErrnoText(failure.code) + " in " + (where.empty() ? folder : where));
  } else if (failure.fault == TransferFault::kSystem && failure.side == FileOpSide::kSource &&
             SourceVolumes::MayBeGone(failure.code) && volumes_.Gone(source)) {
    Stop(TransferStop::kSourceGone, volumes_.GoneText(source));
  }
}

TransferResult TransferEngine::Run(const std::vector<TransferJob>& jobs) {
  const bool move = options_.move;
  jobs_ = &jobs;
  std::vector<FileOutcome> results(jobs.size());
  status_ = TransferProgress{};
  status_.filesTotal = jobs.size();
  Survey(jobs);
  outcomes_.assign(jobs.size(), VerifyOutcome{});
  digests_.assign(jobs.size(), ContentDigest{});
  verifier_ = std::make_unique<CopyVerifier>(
      *io_, options_.renameOnCollision, outcomes_,
      [this](std::size_t index) { return volumes_.Gone((*jobs_)[index].source); });
  arrivals_.clear();
  freeNames_.Plan(jobs.size(),
                  [&jobs](std::size_t i) -> std::string_view { return jobs[i].target; });
  prefetchNext_ = 0;
  prefetchData_ = !move;
  moving_ = move;
  // A copy is a new file of the user's: readable and writable as the
  // user's mask allows, never executable, whatever the card said.
  copyMode_ = 0666 & ~io_->FileCreationMask();

  // A file-size limit fails the file that reaches it (EFBIG), not the whole
  // process with every other file's outcome untold.
  signal(SIGXFSZ, SIG_IGN);
  if (!Lock()) Stop(TransferStop::kCancelled, {});
  // What does not fit is not begun: a full archive would hold half a card.
  if (stop_ == TransferStop::kNone)
    if (const std::optional<SpaceShortage> shortage = FindShortage(*io_, jobs, sources_, options_))
      Stop(TransferStop::kNoSpace, ShortageText(*shortage));
  std::uint64_t bytesBefore = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    FileOutcome& result = results[i];
    result.source = jobs[i].source;
    result.planned = jobs[i].target;
    status_.current = result.source;
    if (stop_ == TransferStop::kNone && !Tick()) Stop(TransferStop::kCancelled, {});
    // A copy whose check found the archive full stops the run too.
    std::size_t full = 0;
    if (int error = 0; stop_ == TransferStop::kNone && verifier_->Full(full, error))
      StopFor(Failure::Of(Status(error), FileOpSide::kTarget), jobs[full].source,
              jobs[full].target);
    if (stop_ != TransferStop::kNone) {
      NotStarted(result);
      continue;
    }
    Prefetch(i, jobs);
    Failure failure = CarryOut(i, result);
    if (failure.fault == TransferFault::kSystem && failure.code == ECANCELED && cancelled_)
      failure = Failure(TransferFault::kCancelled, FileOpSide::kNone);
    if (failure) {
      failure.Tell(result);
      StopFor(failure, result.source, result.planned);
    }
    bytesBefore += sources_[i].size;
    status_.bytesDone = bytesBefore;
    ++status_.filesDone;
  }
  DropPrefetched();
  if (cancelled_) Stop(TransferStop::kCancelled, {});
  status_.current = {};
  Tick();
  Finish(results);
  // Whatever this run listed is finished now.
  lock_.Done();
  TransferResult result;
  for (FileOutcome& item : results) item.error = FailureText(item);
  result.items = std::move(results);
  result.cancelled = stop_ == TransferStop::kCancelled;
  result.stop = stop_;
  result.stopText = stopText_;
  return result;
}

void TransferEngine::NotStarted(FileOutcome& result) const {
  switch (stop_) {
    case TransferStop::kNoSpace:
      Failure(TransferFault::kNoSpace, FileOpSide::kNone).Tell(result);
      break;
    case TransferStop::kSourceGone:
      Failure(TransferFault::kSourceGone, FileOpSide::kNone).Tell(result);
      break;
    case TransferStop::kCancelled:
    case TransferStop::kNone:
      Failure(TransferFault::kCancelled, FileOpSide::kNone).Tell(result);
      break;
  }
}

Failure TransferEngine::CarryOut(size_t index, FileOutcome& result) {
  const std::string& source = result.source;
  TargetFolder* folder = nullptr;
  std::string name;
  if (Failure failure = folders_.Open(result.planned, folder, name)) return failure;
  const std::string folderPath = folder->path == "/" ? "/" : folder->path + "/";
  std::string finalName;
  const auto renameInto = [&](unsigned firstFree) {
    const Status renamed = PublishFile(*io_, AT_FDCWD, source, -1, folder->fd, name, firstFree,
                                       options_.renameOnCollision, finalName);
    // A rename moves no data: the file at its new name is the source itself.
    if (renamed.ok()) {
      result.target = folderPath + finalName;
      result.verified = true;
      result.sourceRemoved = moving_;
      return Failure();
    }
    if (renamed.error() == EXDEV) return Failure::Of(renamed, FileOpSide::kTarget);
    return Failure::Of(renamed, RenameFailureSide(source, renamed.error()));
  };
  if (options_.renameOnly) return renameInto(1);

  int in = -1;
  struct stat st {};
  if (const Status opened = OpenSource(index, source, in, st); !opened.ok()) {
    if (opened.error() == ELOOP) return Failure(TransferFault::kLinkSource, FileOpSide::kSource);
    return Failure::Of(opened, FileOpSide::kSource);
  }
  const DiskFd input(*io_, in);
  if (S_ISDIR(st.st_mode))
    return moving_ ? renameInto(1) : Failure::Of(Status(EISDIR), FileOpSide::kSource);
  if (!S_ISREG(st.st_mode)) return Failure::Of(Status(EINVAL), FileOpSide::kSource);

  // What stands there is only read; a failure is the source's.
  FreeNames::Found there;
  if (const Status looked = FindAlreadyThere(index, in, st, *folder, result.planned, name, there);
      !looked.ok())
    return Failure::Of(looked, FileOpSide::kSource);
  if (there.number != 0) {
    result.target = folderPath + CollisionName(name, there.number);
    result.alreadyThere = true;
    result.verified = true;
    // The file that is there already is the source's copy; the source of a
    // move goes once that copy is known to be durable. A target that is the
    // source itself stays as it is.
    if (moving_ && !there.sameFile) {
      Arrival arrival{index, folder, false, true, st, {}};
      struct stat copy {};
      if (io_->Stat(folder->fd, CollisionName(name, there.number), copy).ok())
        arrival.copy = FileIdentity::Of(copy);
      arrivals_.push_back(arrival);
    }
    return {};
  }

  const unsigned number =
      options_.renameOnCollision ? freeNames_.FreeNumber(index, folder->fd, name, folder->made) : 1;
  if (moving_) {
    Failure failure = renameInto(number);
    // The file moved keeps its modes, but not the execute, set-id and
    // sticky bits a card's mount gives every file.
    if (!failure && (st.st_mode & 07111) != 0) io_->SetMode(in, st.st_mode & 0666);
    if (failure.code != EXDEV) return failure;
    prefetchData_ = true;  // the next sources will most likely be copied too
  }
  if (Failure failure = StartCopy(index, in, st, *folder, name, number)) return failure;
  arrivals_.push_back({index, folder, true, moving_, st, {}});
  return {};
}

Status TransferEngine::OpenSource(size_t index, const std::string& source, int& fd,
                                  struct stat& st) {
  fd = -1;
  readAhead_ = !prefetched_.empty() && prefetched_.front().first == index;
  if (readAhead_) {
    fd = prefetched_.front().second;
    prefetched_.pop_front();
  }
  // O_NONBLOCK keeps a named pipe among the sources from blocking the open;
  // a symbolic link is refused (ELOOP), never followed.
  if (fd < 0) {
    if (Status opened =
            io_->Open(AT_FDCWD, source, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0, fd);
        !opened.ok())
      return opened;
  }
  if (Status looked = io_->Stat(fd, {}, st); !looked.ok()) {
    io_->Close(fd);
    fd = -1;
    return looked;
  }
  return {};
}

Status TransferEngine::FindAlreadyThere(std::size_t index, int in, const struct stat& st,
                                        const TargetFolder& folder, const std::string& target,
                                        const std::string& name, FreeNames::Found& found) {
  found = {};
  // A folder this run made holds nothing of before, the source least of all.
  if (folder.made) return {};
  if (options_.skipIdentical) {
    if (Status read = freeNames_.FindIdentical(in, st, folder.fd, target, name, found); !read.ok())
      return read;
  } else {
    // A file whose target is the file itself is there, whatever the options.
    struct stat there {};
    if (io_->Stat(folder.fd, name, there).ok() && there.st_dev == st.st_dev &&
        there.st_ino == st.st_ino)
      found = {1, true};
  }
  if (found.number != 0) freeNames_.NoteThere(index, found.number);
  return {};
}

Status TransferEngine::OpenTemp(TargetFolder& folder, int& fd, std::string& tempName) {
  tempName.clear();
  fd = -1;
  if (!folder.unnamedRefused) {
    const Status opened = io_->OpenUnnamed(folder.fd, fd);
    if (opened.ok() || !UnnamedFilesRefused(opened.error())) return opened;
    folder.unnamedRefused = true;
  }
  lock_.Note(folder.path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = TempFileName(kTempPrefix, ".part");
    const Status opened =
        io_->Open(folder.fd, tempName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600, fd);
    if (opened.error() != EEXIST) return opened;
  }
  return Status(EEXIST);
}

Failure TransferEngine::StartCopy(size_t index, int in, const struct stat& st, TargetFolder& folder,
                                  const std::string& name, unsigned firstFree) {
  std::string tempName;
  int out = -1;
  if (Status opened = OpenTemp(folder, out, tempName); !opened.ok())
    return Failure::Of(opened, FileOpSide::kTarget);
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // A source read ahead is in the cache already; a file read in one chunk
  // has nothing to read ahead.
  if (!readAhead_ && size > Disk::kChunk) io_->Advise(in, POSIX_FADV_SEQUENTIAL);
  std::uint64_t copied = 0;
  hash_.Reset();
  Status copiedStatus = io_->CopyData(in, out, size, hash_, copied, onChunk_);
  Failure failure =
      Failure::Of(copiedStatus, io_->WriteFailed() ? FileOpSide::kTarget : FileOpSide::kSource);
  // A copy is whole or it is a failure: the source must have kept its size
  // and content while it was read.
  struct stat now {};
  if (!failure) failure = Failure::Of(io_->Stat(in, {}, now), FileOpSide::kSource);
  if (!failure && (copied != size || !Unchanged(st, now)))
    failure = Failure(TransferFault::kSourceChanged, FileOpSide::kSource);
  if (failure) {
    io_->Close(out);
    if (!tempName.empty()) io_->UnlinkAt(folder.fd, tempName);
    return failure;
  }
  // A file system that cannot hold permission bits or exact times (FAT,
  // exFAT, network shares) still receives the file; its times are set once
  // it was read back, which would change its access time.
  io_->SetMode(out, copyMode_);
  // The disk starts on this copy now; its check reads it back later.
  io_->StartWriteBack(out);
  // While the checks catch up, the progress keeps being told (and may ask
  // to cancel the files not yet started).
  int again = -1;
  if (options_.secondRead || moving_) io_->Duplicate(in, again);
  digests_[index] = hash_.Digest();
  const std::optional<timespec>& wanted = (*jobs_)[index].time;
  verifier_->Add({index,
                  folder.fd,
                  name,
                  firstFree,
                  out,
                  std::move(tempName),
                  hash_.Digest(),
                  size,
                  again,
                  {wanted ? *wanted : st.st_atim, wanted ? *wanted : st.st_mtim}},
                 [this] { Tick(); });
  return {};
}

void TransferEngine::Prefetch(size_t index, const std::vector<TransferJob>& jobs) {
  while (!prefetched_.empty() && prefetched_.front().first < index) {
    io_->Close(prefetched_.front().second);
    prefetched_.pop_front();
  }
  if (!prefetchData_) return;
  std::uint64_t ahead = 0;
  for (const auto& [job, fd] : prefetched_) ahead += sources_[job].size;
  prefetchNext_ = std::max(prefetchNext_, index + 1);
  while (prefetchNext_ < jobs.size() && prefetched_.size() < kPrefetchFiles &&
         ahead < kPrefetchBytes) {
    const size_t job = prefetchNext_++;
    int fd = -1;
    if (!io_->Open(AT_FDCWD, jobs[job].source, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0,
                   fd)
             .ok())
      continue;
    io_->Advise(fd, POSIX_FADV_WILLNEED);
    prefetched_.emplace_back(job, fd);
    ahead += sources_[job].size;
  }
}

void TransferEngine::DropPrefetched() {
  for (const auto& [job, fd] : prefetched_) io_->Close(fd);
  prefetched_.clear();
}

void TransferEngine::Finish(std::vector<FileOutcome>& results) {
  status_.finishing = true;
  verifier_->Finish([this] {
    if (progress_) progress_->Report(status_);
  });

  // The checked copies get their names in the results.
  std::vector<Arrival> safe;
  for (const Arrival& arrival : arrivals_) {
    FileOutcome& result = results[arrival.index];
    if (arrival.copied) {
      const VerifyOutcome& outcome = outcomes_[arrival.index];
      if (outcome.failure) {
        outcome.failure.Tell(result);
        StopFor(outcome.failure, result.source, result.planned);
        continue;
      }
      const std::string& folder = arrival.folder->path;
      result.target = (folder == "/" ? "/" : folder + "/") + outcome.finalName;
      result.verified = true;
      result.alreadyThere = outcome.alreadyThere;
      result.readTwice = outcome.readTwice;
      result.digest = digests_[arrival.index];
      result.hashed = true;
      if (outcome.unconfirmed != 0)
        Stop(TransferStop::kSourceGone, volumes_.GoneText(result.source));
    }
    safe.push_back(arrival);
  }

  // One sync per target file system makes every copy on it durable.
  std::map<dev_t, Status> synced;
  for (const Arrival& arrival : safe) {
    if (synced.count(arrival.folder->dev)) continue;
    synced[arrival.folder->dev] = io_->SyncFileSystem(arrival.folder->fd);
  }
  for (const Arrival& arrival : safe) {
    FileOutcome& result = results[arrival.index];
    if (const Status& sync = synced[arrival.folder->dev]; !sync.ok()) {
      // Not durable: the copy may be lost with the next power cut.
      const Failure failure = Failure::Of(sync, FileOpSide::kTarget);
      failure.Tell(result);
      result.verified = false;
      StopFor(failure, result.source, result.planned);
    }
  }

  // A shot that did not arrive whole takes back what arrived of it.
  KeepShotsWhole(*jobs_, results, [&](std::size_t index) {
    for (const Arrival& arrival : safe)
      if (arrival.index == index && arrival.copied) TakeBack(arrival, results[index]);
  });

  for (const Arrival& arrival : safe) {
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

void TransferEngine::TakeBack(const Arrival& arrival, const FileOutcome& result) {
  // Only the file this run made and checked goes, should another have
  // taken its place since.
  const std::string name(FileNamePart(result.target));
  struct stat st {};
  if (io_->Stat(arrival.folder->fd, name, st).ok() &&
      FileIdentity::Of(st) == outcomes_[arrival.index].identity)
    io_->UnlinkAt(arrival.folder->fd, name);
}

void TransferEngine::RemoveSource(const Arrival& arrival, FileOutcome& result) {
  const VerifyOutcome& outcome = outcomes_[arrival.index];
  // A source that could not be read a second time (its card went) is not
  // removed on the word of one read.
  Failure failure;
  if (arrival.copied && outcome.unconfirmed != 0)
    failure = Failure::Of(Status(outcome.unconfirmed), FileOpSide::kSourceRemoval);
  // The source must still be the file that was copied, unchanged, and its
  // copy still the file that was checked.
  struct stat now {};
  struct stat copy {};
  const FileIdentity& checked = arrival.copied ? outcome.identity : arrival.copy;
  if (!failure)
    failure = Failure::Of(io_->Stat(AT_FDCWD, result.source, now), FileOpSide::kSourceRemoval);
  if (!failure && !Unchanged(arrival.source, now))
    failure = Failure(TransferFault::kSourceChanged, FileOpSide::kSourceRemoval);
  else if (!failure &&
           (!io_->Stat(arrival.folder->fd, std::string(FileNamePart(result.target)), copy).ok() ||
            !(FileIdentity::Of(copy) == checked)))
    failure = Failure(TransferFault::kCopyChanged, FileOpSide::kSourceRemoval);
  if (!failure) failure = Failure::Of(io_->Unlink(result.source), FileOpSide::kSourceRemoval);
  if (failure) {
    failure.Tell(result);
    result.sourceKept = true;
    // A copy rewritten since it was checked is not the one that verified.
    if (failure.fault == TransferFault::kCopyChanged) result.verified = false;
  } else {
    result.sourceRemoved = true;
  }
}

}  // namespace ff

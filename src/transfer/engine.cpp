#include "transfer/engine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

}  // namespace

bool Unchanged(const struct stat& then, const struct stat& now) {
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         SameTimes(now.st_mtim, then.st_mtim);
}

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
  const auto waiting = [this](const std::string& what) {
    status_.current = what;
    const bool go = Tick();
    status_.current = {};
    return go;
  };
  if (!lock_.Take(options_.lockFolder, kTempPrefix, waiting)) return false;
  // A root named twice, or the archive's own, is locked once.
  std::vector<std::pair<std::string, ArchiveLock*>> taken{{options_.lockFolder, &lock_}};
  for (const std::string& root : options_.backupFolders) {
    const auto same = std::find_if(taken.begin(), taken.end(),
                                   [&](const auto& entry) { return entry.first == root; });
    if (same != taken.end()) {
      lockOfBackup_.push_back(same->second);
      continue;
    }
    backupLocks_.push_back(std::make_unique<ArchiveLock>(*io_));
    lockOfBackup_.push_back(backupLocks_.back().get());
    taken.emplace_back(root, backupLocks_.back().get());
    if (!backupLocks_.back()->Take(root, kTempPrefix, waiting)) return false;
  }
  return !cancelled_;
}

ArchiveLock& TransferEngine::LockOf(std::size_t slot) {
  return slot == 0 || slot > lockOfBackup_.size() ? lock_ : *lockOfBackup_[slot - 1];
}

const std::string& TransferEngine::PathOf(std::size_t index, std::size_t slot) const {
  const TransferJob& job = (*jobs_)[index];
  return slot == 0 ? job.target : job.copies[slot - 1];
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
  freeNames_.Plan(jobs);
  prefetchNext_ = 0;
  // A move renames where it can, and reads no data ahead, unless its files
  // go to backups too.
  prefetchData_ = !move || std::any_of(jobs.begin(), jobs.end(),
                                       [](const TransferJob& job) { return !job.copies.empty(); });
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
    result.copies.resize(jobs[i].copies.size());
    for (std::size_t k = 0; k < jobs[i].copies.size(); ++k)
      result.copies[k].planned = jobs[i].copies[k];
    status_.current = result.source;
    if (stop_ == TransferStop::kNone && !Tick()) Stop(TransferStop::kCancelled, {});
    // A copy whose check found its disk full stops the run too.
    std::size_t full = 0, slot = 0;
    if (int error = 0; stop_ == TransferStop::kNone && verifier_->Full(full, slot, error))
      StopFor(Failure::Of(Status(error), FileOpSide::kTarget), jobs[full].source,
              PathOf(full, slot));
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
  for (const std::unique_ptr<ArchiveLock>& lock : backupLocks_) lock->Done();
  TransferResult result;
  for (FileOutcome& item : results) {
    // The copies of a file that failed before they were made fail with it.
    for (CopyOutcome& copy : item.copies) {
      if (item.Succeeded() || copy.fault != TransferFault::kNone || !copy.target.empty()) continue;
      copy.fault = item.fault;
      copy.code = item.code;
      copy.reason = item.reason;
    }
    item.error = FailureText(item);
  }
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
  const TransferJob& job = (*jobs_)[index];
  const std::string& source = result.source;
  const bool backups = !job.copies.empty();
  TargetFolder* folder = nullptr;
  std::string name;
  if (Failure failure = folders_.Open(result.planned, folder, name)) return failure;
  const std::string folderPath = folder->path == "/" ? "/" : folder->path + "/";
  std::string finalName;
  const auto renameInto = [&](unsigned firstFree) {
    const Status renamed = PublishFile(*io_, AT_FDCWD, source, -1, folder->fd, name, firstFree,
                                       options_.renameOnCollision, finalName, job.numberAt);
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
  // A rename makes no backup.
  if (options_.renameOnly)
    return backups ? Failure::Of(Status(EXDEV), FileOpSide::kTarget) : renameInto(1);

  int in = -1;
  struct stat st {};
  if (const Status opened = OpenSource(index, source, in, st); !opened.ok()) {
    if (opened.error() == ELOOP) return Failure(TransferFault::kLinkSource, FileOpSide::kSource);
    return Failure::Of(opened, FileOpSide::kSource);
  }
  const DiskFd input(*io_, in);
  if (S_ISDIR(st.st_mode))
    return moving_ && !backups ? renameInto(1) : Failure::Of(Status(EISDIR), FileOpSide::kSource);
  if (!S_ISREG(st.st_mode)) return Failure::Of(Status(EINVAL), FileOpSide::kSource);

  std::vector<Place> places(1 + job.copies.size());
  places[0].folder = folder;
  places[0].name = name;
  OpenBackups(index, result, places);

  // What stands there is only read; a failure is the source's.
  FreeNames::Found there;
  if (const Status looked = FindAlreadyThere(index, in, st, *folder, result.planned, name, there);
      !looked.ok())
    return Failure::Of(looked, FileOpSide::kSource);
  if (there.number != 0) {
    // The file that is there already is the source's copy; the source of a
    // move goes once that copy is known to be durable. A target that is the
    // source itself stays as it is. A backup lacking it is written under the
    // same name.
    const std::string thereName = CollisionName(name, there.number, job.numberAt);
    bool write = false;
    if (const Status looked = LookInBackups(index, in, st, there.number, result, places, write);
        !looked.ok())
      return Failure::Of(looked, FileOpSide::kSource);
    if (job.expected && !write) {
      if (Failure failure = CheckExpected(index, in)) return failure;
    }
    places[0].stands = true;
    const bool remove = moving_ && !there.sameFile;
    struct stat copy {};
    if ((remove || write) && io_->Stat(folder->fd, thereName, copy).ok())
      places[0].identity = FileIdentity::Of(copy);
    if (write) {
      if (Failure failure = StartCopy(index, in, st, places, there.number, remove, result))
        return failure;
    } else if (remove) {
      arrivals_.push_back({index, true, st, std::move(places)});
    }
    result.target = folderPath + thereName;
    result.alreadyThere = true;
    result.verified = true;
    return {};
  }

  std::vector<FreeNames::Folder> taken;
  for (const Place& place : places)
    if (place.folder) taken.push_back({place.folder->fd, place.folder->made});
  const unsigned number =
      options_.renameOnCollision ? freeNames_.FreeNumber(index, name, taken) : 1;
  // With backups a move copies, so that every destination gets its copy
  // from the one read.
  if (moving_ && !backups) {
    Failure failure = renameInto(number);
    // The file moved keeps its modes, but not the execute, set-id and
    // sticky bits a card's mount gives every file.
    if (!failure && (st.st_mode & 07111) != 0) io_->SetMode(in, st.st_mode & 0666);
    if (failure.code != EXDEV) return failure;
    prefetchData_ = true;  // the next sources will most likely be copied too
  }
  return StartCopy(index, in, st, places, number, moving_, result);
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
    if (Status read = freeNames_.FindIdentical(in, st, folder.fd, target, name,
                                               (*jobs_)[index].numberAt, found);
        !read.ok())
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

}  // namespace ff

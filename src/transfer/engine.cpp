#include "transfer/engine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/error.h"
#include "platform/fd.h"
#include "platform/file_copy.h"
#include "platform/paths.h"
#include "platform/temp_files.h"

namespace ff {
namespace {

constexpr char kTempPrefix[] = ".fotoferry-";
// How far ahead the sources are read into the cache, so that the disk
// works on the next files while the current one is copied.
constexpr std::size_t kPrefetchFiles = 16;
constexpr std::uint64_t kPrefetchBytes = 64u << 20;
// The engine's own codes for a source that changed while it was copied, a
// source that is a symbolic link, and a copy that changed before its source
// was removed.
constexpr int kSourceChanged = -3;
constexpr int kLinkSource = -4;
constexpr int kCopyChanged = -6;
constexpr int kNameRefused = -7;  // the name is in TransferEngine::refusedName_
constexpr int kCancelled = -8;

// Splits a target path into its folder and its name ("/x" is in "/", a bare
// name in the current folder).
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// The characters FAT and exFAT refuse in names; they become "." as ":" does
// when the names are made.
constexpr char kRefusedCharacters[] = "\"*<>?|\\";

// Whether the file system holding fd is FAT or exFAT (also through FUSE on
// a block device), which refuse kRefusedCharacters.
bool RefusesCharacters(int fd) {
  constexpr long kMsdos = 0x4d44, kExfat = 0x2011BAB0, kFuse = 0x65735546;
  struct statfs fs {};
  struct stat st {};
  if (fstatfs(fd, &fs) != 0 || fstat(fd, &st) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return type == kMsdos || type == kExfat || (type == kFuse && major(st.st_dev) != 0);
}

std::string WithoutRefused(std::string text) {
  for (char& c : text)
    if (c != '\0' && std::strchr(kRefusedCharacters, c)) c = '.';
  return text;
}

// The text of a name the target file system refuses.
std::string RefusedNameText(std::string_view name) {
  return "the target file system refuses the name '" + std::string(name) + "'";
}

bool SameTimes(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The source is still the file that was read, unchanged.
bool Unchanged(const struct stat& then, const struct stat& now) {
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         SameTimes(now.st_mtim, then.st_mtim);
}

// Sets the failure of result: error on side (kNone for a cancel).
void SetFailure(FileOutcome& result, int error, FileOpSide side) {
  result.side = error == kCancelled ? FileOpSide::kNone : side;
  if (error == kCancelled) {
    result.code = ECANCELED;
    result.reason = ErrnoText(ECANCELED);
    result.cancelled = true;
  } else if (error == kSourceChanged) {
    result.code = kSourceChangedError;
    result.reason = kSourceChangedText;
  } else if (error == kCopyDiffers) {
    result.code = kCopyDiffersError;
    result.reason = kCopyDiffersText;
  } else if (error == kSourceDiffers) {
    result.side = FileOpSide::kSource;
    result.code = kSourceDiffersError;
    result.reason = kSourceDiffersText;
  } else if (error == kLinkSource) {
    result.code = kLinkSourceError;
    result.reason = kLinkSourceText;
  } else if (error == kCopyChanged) {
    result.code = kCopyChangedError;
    result.reason = kCopyChangedText;
  } else {
    result.code = error;
    result.reason = ErrnoText(error);
  }
}

// The side a failed rename of source fails on: the source itself when it
// cannot be found, its folder when that refuses to let it go, else the
// target folder.
FileOpSide RenameFailureSide(const std::string& source, int error) {
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0) return FileOpSide::kSource;
  if (error == EACCES || error == EPERM || error == EROFS) {
    const size_t slash = source.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : source.substr(0, slash);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0)
      return FileOpSide::kSourceRemoval;
  }
  return FileOpSide::kTarget;
}

}  // namespace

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
  for (auto& [path, folder] : folders_) close(folder.fd);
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

void TransferEngine::CountBytes(const std::vector<TransferJob>& jobs) {
  sizes_.assign(jobs.size(), 0);
  for (size_t i = 0; i < jobs.size(); ++i) {
    struct stat st {};
    if (io_->Stat(AT_FDCWD, jobs[i].source, st).ok() && S_ISREG(st.st_mode)) {
      sizes_[i] = static_cast<std::uint64_t>(st.st_size);
      status_.bytesTotal += sizes_[i];
    }
  }
}

TransferResult TransferFiles(const std::vector<TransferJob>& jobs, const TransferOptions& options,
                             FileOperationProgress* progress) {
  TransferEngine engine(progress, options);
  TransferResult result;
  result.items = engine.Run(jobs);
  result.cancelled = engine.Cancelled();
  if (result.cancelled) result.stop = TransferStop::kCancelled;
  return result;
}

std::vector<FileOutcome> TransferEngine::Run(const std::vector<TransferJob>& jobs) {
  const bool move = options_.move;
  std::vector<FileOutcome> results(jobs.size());
  status_ = TransferProgress{};
  status_.filesTotal = jobs.size();
  CountBytes(jobs);
  outcomes_.assign(jobs.size(), VerifyOutcome{});
  digests_.assign(jobs.size(), ContentDigest{});
  verifier_ = std::make_unique<CopyVerifier>(*io_, options_.renameOnCollision, outcomes_);
  arrivals_.clear();
  freeNames_.Plan(jobs.size(),
                  [&jobs](std::size_t i) -> std::string_view { return jobs[i].target; });
  prefetchNext_ = 0;
  prefetchData_ = !move;
  moving_ = move;

  // A file-size limit fails the file that reaches it (EFBIG), not the whole
  // process with every other file's outcome untold.
  signal(SIGXFSZ, SIG_IGN);
  Lock();
  std::uint64_t bytesBefore = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    FileOutcome& result = results[i];
    result.source = jobs[i].source;
    result.planned = jobs[i].target;
    status_.current = result.source;
    if (cancelled_ || !Tick()) {
      SetFailure(result, kCancelled, FileOpSide::kNone);
      continue;
    }
    Prefetch(i, jobs);
    const int error = CarryOut(i, result);
    if (error != 0)
      SetFailure(result, error == ECANCELED && cancelled_ ? kCancelled : error, result.side);
    if (error == kNameRefused) {
      result.code = EINVAL;
      result.reason = RefusedNameText(refusedName_);
    }
    bytesBefore += sizes_[i];
    status_.bytesDone = bytesBefore;
    ++status_.filesDone;
  }
  DropPrefetched();
  status_.current = {};
  Tick();
  Finish(results);
  // Whatever this run listed is finished now.
  lock_.Done();
  for (FileOutcome& result : results) result.error = FailureText(result);
  return results;
}

int TransferEngine::CarryOut(size_t index, FileOutcome& result) {
  const std::string& source = result.source;
  // Every failure below says on which side it happened.
  const auto failed = [&result](FileOpSide side, int error) {
    result.side = side;
    return error;
  };

  Folder* folder = nullptr;
  std::string name;
  if (const int error = OpenTargetFolder(result.planned, folder, name))
    return failed(FileOpSide::kTarget, error);
  if (folder->refusesCharacters) name = WithoutRefused(std::move(name));
  const std::string folderPath = folder->path == "/" ? "/" : folder->path + "/";
  std::string finalName;
  const auto renameInto = [&](unsigned firstFree) {
    const int error = PublishFile(*io_, AT_FDCWD, source, -1, folder->fd, name, firstFree,
                                  options_.renameOnCollision, finalName);
    // A rename moves no data: the file at its new name is the source itself.
    if (error == 0) {
      result.target = folderPath + finalName;
      result.verified = true;
      result.sourceRemoved = moving_;
    } else if (error != EXDEV) {
      result.side = RenameFailureSide(source, error);
    }
    return error;
  };
  if (options_.renameOnly) return renameInto(1);

  int in = -1;
  struct stat st {};
  if (const int error = OpenSource(index, source, in, st))
    return failed(FileOpSide::kSource, error == ELOOP ? kLinkSource : error);
  const Fd input(in);
  if (S_ISDIR(st.st_mode)) return moving_ ? renameInto(1) : failed(FileOpSide::kSource, EISDIR);
  if (!S_ISREG(st.st_mode)) return failed(FileOpSide::kSource, EINVAL);

  // What stands there is only read; a failure is the source's.
  FreeNames::Found there;
  if (const int error = FindAlreadyThere(index, in, st, *folder, result.planned, name, there))
    return failed(FileOpSide::kSource, error);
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
    return 0;
  }

  const unsigned number =
      options_.renameOnCollision ? freeNames_.FreeNumber(index, folder->fd, name) : 1;
  if (moving_) {
    const int error = renameInto(number);
    if (error != EXDEV) return error;
    prefetchData_ = true;  // the next sources will most likely be copied too
  }
  if (const int error = StartCopy(index, in, st, *folder, name, number, result.side)) return error;
  arrivals_.push_back({index, folder, true, moving_, st, {}});
  return 0;
}

int TransferEngine::OpenTargetFolder(const std::string& target, Folder*& folder,
                                     std::string& name) {
  std::string path;
  SplitPath(target, path, name);
  if (name.empty() || name == "." || name == "..") return EINVAL;
  if (auto found = folders_.find(path); found != folders_.end()) {
    folder = &found->second;
    return 0;
  }
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = -1;
  const Status opened = io_->Open(AT_FDCWD, path, kFolderFlags, 0, fd);
  const bool existed = opened.ok();
  std::string made = path;
  if (opened.error() == ENOENT) {
    // The folders to make take names their file system accepts.
    size_t existing = path.size();
    struct stat st {};
    while (existing != std::string::npos && existing > 0 &&
           stat(path.substr(0, existing).c_str(), &st) != 0)
      existing = path.rfind('/', existing - 1);
    if (existing != std::string::npos && existing > 0) {
      const Fd parent(open(path.substr(0, existing).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (parent.get() >= 0 && RefusesCharacters(parent.get()))
        made = path.substr(0, existing) + WithoutRefused(path.substr(existing));
    }
    if (const int error = io_->MakeFolders(made).error()) {
      // A folder that cannot be made below one that stands has a name its
      // file system refuses (some say EINVAL, others ENOENT).
      if (error != EINVAL && error != ENOENT) return error;
      size_t end = existing == std::string::npos ? 0 : existing + 1;
      for (;;) {
        end = made.find('/', end + 1);
        if (end == std::string::npos || stat(made.substr(0, end).c_str(), &st) != 0) break;
      }
      const size_t start = made.rfind('/', end == std::string::npos ? end : end - 1);
      refusedName_ = made.substr(start + 1, end == std::string::npos ? end : end - start - 1);
      return kNameRefused;
    }
    if (const int error = io_->Open(AT_FDCWD, made, kFolderFlags, 0, fd).error()) return error;
  } else if (!opened.ok()) {
    return opened.error();
  }
  struct stat st {};
  if (const int error = io_->Stat(fd, {}, st).error()) {
    close(fd);
    return error;
  }
  // What a killed import left in this folder goes now.
  if (existed) RemoveStaleTempFiles(fd, kTempPrefix);
  folder = &folders_.emplace(path, Folder{fd, st.st_dev, false, made, RefusesCharacters(fd)})
                .first->second;
  return 0;
}

int TransferEngine::OpenSource(size_t index, const std::string& source, int& fd, struct stat& st) {
  fd = -1;
  if (!prefetched_.empty() && prefetched_.front().first == index) {
    fd = prefetched_.front().second;
    prefetched_.pop_front();
  }
  // O_NONBLOCK keeps a named pipe among the sources from blocking the open;
  // a symbolic link is refused (ELOOP), never followed.
  if (fd < 0) {
    if (const int error =
            io_->Open(AT_FDCWD, source, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0, fd)
                .error())
      return error;
  }
  if (const int error = io_->Stat(fd, {}, st).error()) {
    close(fd);
    fd = -1;
    return error;
  }
  return 0;
}

int TransferEngine::FindAlreadyThere(std::size_t index, int in, const struct stat& st,
                                     const Folder& folder, const std::string& target,
                                     const std::string& name, FreeNames::Found& found) {
  found = {};
  if (options_.skipIdentical) {
    if (const int error = freeNames_.FindIdentical(in, st, folder.fd, target, name, found))
      return error;
  } else {
    // A file whose target is the file itself is there, whatever the options.
    struct stat there {};
    if (io_->Stat(folder.fd, name, there).ok() && there.st_dev == st.st_dev &&
        there.st_ino == st.st_ino)
      found = {1, true};
  }
  if (found.number != 0) freeNames_.NoteThere(index, found.number);
  return 0;
}

int TransferEngine::OpenTemp(Folder& folder, std::string& tempName) {
  tempName.clear();
  if (!folder.unnamedRefused) {
    int fd = -1;
    const Status opened = io_->OpenUnnamed(folder.fd, fd);
    if (opened.ok()) return fd;
    if (!UnnamedFilesRefused(opened.error())) return -opened.error();
    folder.unnamedRefused = true;
  }
  lock_.Note(folder.path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = TempFileName(kTempPrefix, ".part");
    int fd = -1;
    const Status opened =
        io_->Open(folder.fd, tempName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600, fd);
    if (opened.ok()) return fd;
    if (opened.error() != EEXIST) return -opened.error();
  }
  return -EEXIST;
}

int TransferEngine::StartCopy(size_t index, int in, const struct stat& st, Folder& folder,
                              const std::string& name, unsigned firstFree, FileOpSide& side) {
  std::string tempName;
  side = FileOpSide::kTarget;
  const int out = OpenTemp(folder, tempName);
  if (out < 0) return -out;
  io_->Advise(in, POSIX_FADV_SEQUENTIAL);
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t copied = 0;
  hash_.Reset();
  int error = io_->CopyData(in, out, size, hash_, copied, onChunk_);
  // A copy is whole or it is a failure: the source must have kept its size
  // and content while it was read.
  struct stat now {};
  if (error == 0) error = io_->Stat(in, {}, now).error();
  if (error == 0 && (copied != size || !Unchanged(st, now))) error = kSourceChanged;
  if (error != 0) {
    side =
        io_->WriteFailed() && error != kSourceChanged ? FileOpSide::kTarget : FileOpSide::kSource;
    close(out);
    if (!tempName.empty()) unlinkat(folder.fd, tempName.c_str(), 0);
    return error;
  }
  // A file system that cannot hold permission bits or exact times (FAT,
  // exFAT, network shares) still receives the file.
  io_->SetMode(out, st.st_mode & 0777);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  io_->SetTimes(out, times);
  // The disk starts on this copy now; its check reads it back later.
  io_->StartWriteBack(out);
  // While the checks catch up, the progress keeps being told (and may ask
  // to cancel the files not yet started).
  const bool secondRead = options_.secondRead || moving_;
  digests_[index] = hash_.Digest();
  verifier_->Add({index, folder.fd, name, firstFree, out, std::move(tempName), hash_.Digest(), size,
                  secondRead ? fcntl(in, F_DUPFD_CLOEXEC, 0) : -1},
                 [this] { Tick(); });
  return 0;
}

void TransferEngine::Prefetch(size_t index, const std::vector<TransferJob>& jobs) {
  while (!prefetched_.empty() && prefetched_.front().first < index) {
    close(prefetched_.front().second);
    prefetched_.pop_front();
  }
  if (!prefetchData_) return;
  std::uint64_t ahead = 0;
  for (const auto& [job, fd] : prefetched_) ahead += sizes_[job];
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
    ahead += sizes_[job];
  }
}

void TransferEngine::DropPrefetched() {
  for (const auto& [job, fd] : prefetched_) close(fd);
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
      if (outcome.error != 0) {
        SetFailure(result, outcome.error, FileOpSide::kTarget);
        if (outcome.error == EINVAL) result.reason = RefusedNameText(FileNamePart(result.planned));
        continue;
      }
      const std::string& folder = arrival.folder->path;
      result.target = (folder == "/" ? "/" : folder + "/") + outcome.finalName;
      result.verified = true;
      result.alreadyThere = outcome.alreadyThere;
      result.digest = digests_[arrival.index];
      result.hashed = true;
    }
    safe.push_back(arrival);
  }

  // One sync per target file system makes every copy on it durable.
  std::map<dev_t, int> synced;
  for (const Arrival& arrival : safe) {
    if (synced.count(arrival.folder->dev)) continue;
    synced[arrival.folder->dev] = io_->SyncFileSystem(arrival.folder->fd).error();
  }

  for (const Arrival& arrival : safe) {
    FileOutcome& result = results[arrival.index];
    int error = synced[arrival.folder->dev];
    if (error != 0) {
      // Not durable: the copy may be lost with the next power cut.
      SetFailure(result, error, FileOpSide::kTarget);
      result.verified = false;
      continue;
    }
    if (!arrival.remove) continue;
    status_.current = result.source;
    if (progress_) progress_->Report(status_);
    // The source must still be the file that was copied, unchanged, and its
    // copy still the file that was checked.
    struct stat now {};
    struct stat copy {};
    const FileIdentity& checked = arrival.copied ? outcomes_[arrival.index].identity : arrival.copy;
    if (const Status looked = io_->Stat(AT_FDCWD, result.source, now); !looked.ok())
      error = looked.error();
    else if (!Unchanged(arrival.source, now))
      error = kSourceChanged;
    else if (!io_->Stat(arrival.folder->fd, std::string(FileNamePart(result.target)), copy).ok() ||
             !(FileIdentity::Of(copy) == checked))
      error = kCopyChanged;
    if (error == 0) error = io_->Unlink(result.source).error();
    if (error != 0) {
      SetFailure(result, error, FileOpSide::kSourceRemoval);
      result.sourceKept = true;
      // A copy rewritten since it was checked is not the one that verified.
      if (error == kCopyChanged) result.verified = false;
    } else {
      result.sourceRemoved = true;
    }
  }
  status_.current = {};
  arrivals_.clear();
  verifier_.reset();
}

}  // namespace ff

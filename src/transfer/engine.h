// The engine behind TransferFiles: every source to its own target, never
// replacing an existing file, never leaving a partial file under a real
// name, never trusting a copy it has not read back, never removing a source
// before its copy is safe.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "transfer/archive_lock.h"
#include "transfer/copy_verifier.h"
#include "transfer/disk.h"
#include "transfer/failure.h"
#include "transfer/free_names.h"
#include "transfer/outcome.h"
#include "transfer/source_volumes.h"
#include "transfer/space_check.h"
#include "transfer/target_folders.h"
#include "transfer/transfer.h"

namespace ff {

// The names of the hidden temporary files of imports begin so.
inline constexpr char kTempPrefix[] = ".fotoferry-";

// The source is still the file that was read, unchanged.
bool Unchanged(const struct stat& then, const struct stat& now);

// One engine carries out one operation; not thread-safe.
class TransferEngine {
 public:
  // progress may be null; it must outlive the engine.
  TransferEngine(FileOperationProgress* progress, TransferOptions options);
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // Copies or moves jobs, in order, going on after a failed file, and
  // answers one outcome per job (see TransferFiles). Missing target folders
  // are created. A copy is written to an unnamed temporary file (a hidden
  // named one where the file system has none) in each of its destinations
  // (the archive and the job's backups) from one read of the source, read
  // back from each disk and compared with the source by its hash, and only
  // then given its name; all copies are made durable with one sync per
  // target file system before Run returns. A move without backups renames
  // where it can; across volumes, and always with backups, it copies and
  // removes each source only once every copy is verified and durable.
  // Called once; jobs must outlive the call.
  TransferResult Run(const std::vector<TransferJob>& jobs);

 private:
  // One destination of a file: the archive (slot 0) or a backup (slot
  // k + 1 for the job's copy k).
  struct Place {
    TargetFolder* folder = nullptr;  // null: the file does not go there
    std::string name;                // its name in folder, before a number
    bool copy = false;               // written by this run, to be checked and synced
    bool stands = false;             // the file stands there (checked, or there already)
    FileIdentity identity;           // of the file standing there
  };
  // A file whose content now stands in its destinations, or is on its way
  // there.
  struct Arrival {
    std::size_t index = 0;
    bool remove = false;  // a move: its source goes once every copy is safe
    struct stat source {};
    std::vector<Place> places;  // by slot
  };
  Failure CarryOut(std::size_t index, FileOutcome& result);
  Status OpenSource(std::size_t index, const std::string& source, int& fd, struct stat& st);
  Status FindAlreadyThere(std::size_t index, int in, const struct stat& st,
                          const TargetFolder& folder, const std::string& target,
                          const std::string& name, FreeNames::Found& found);
  // Opens the folder of each of the job's backups into places (slot 1 on);
  // a backup whose folder cannot be had fails alone.
  void OpenBackups(std::size_t index, FileOutcome& result, std::vector<Place>& places);
  // With the file in the archive already under number: each backup that
  // holds it under that name too has it already; one that lacks it is to be
  // written; one whose name holds another file fails (EEXIST). Answers
  // whether any is to be written; fails only when the source cannot be read.
  Status LookInBackups(std::size_t index, int in, const struct stat& st, unsigned number,
                       FileOutcome& result, std::vector<Place>& places, bool& write);
  // Writes the source from one read to every place that neither stands nor
  // failed already, and queues the copies for their checks; places go to
  // the arrival, whose source goes once every copy is safe when remove is
  // set. A place that fails fails alone; answers a failure of the whole
  // file: the source's, or the archive's when no place is left.
  Failure StartCopy(std::size_t index, int in, const struct stat& st, std::vector<Place>& places,
                    unsigned firstFree, bool remove, FileOutcome& result);
  // Hashes the source, which nothing reads otherwise, and fails with
  // kSourceDiffers unless it gives the job's expected hash.
  Failure CheckExpected(std::size_t index, int in);
  Status OpenTemp(TargetFolder& folder, std::size_t slot, int& fd, std::string& tempName);
  // The file failed in the destination slot: the file's outcome for the
  // archive, its copy's for a backup. A full disk stops the run.
  void FailPlace(std::size_t index, FileOutcome& result, std::size_t slot, const Failure& failure);
  // The path the job asks for in the destination slot.
  const std::string& PathOf(std::size_t index, std::size_t slot) const;
  // The side a failed rename of source fails on.
  FileOpSide RenameFailureSide(const std::string& source, int error);
  void Prefetch(std::size_t index, const std::vector<TransferJob>& jobs);
  void DropPrefetched();
  void Finish(std::vector<FileOutcome>& results);
  // Tells what the checks found of arrival's copies in its outcome.
  void TellChecks(Arrival& arrival, FileOutcome& result);
  // Makes every copy that stands durable, one sync per file system.
  void Sync(std::vector<FileOutcome>& results);
  // Removes the copy that arrival made in slot, as it was checked.
  void TakeBack(const Arrival& arrival, std::size_t slot, const FileOutcome& result);
  // Removes the source of a move whose copies are safe.
  void RemoveSource(const Arrival& arrival, FileOutcome& result);
  // Looks every source up and notes the volumes they lie on.
  void Survey(const std::vector<TransferJob>& jobs);
  // Stops the run, unless it stopped already; no later job is started.
  void Stop(TransferStop stop, std::string text);
  // Stops the run where failure says that the archive is full or the card
  // holding source is gone.
  void StopFor(const Failure& failure, const std::string& source, const std::string& target);
  // The outcome of a job the stop left.
  void NotStarted(FileOutcome& result) const;
  bool Tick();
  // Takes the locks of options_.lockFolder and of every backup root; false
  // when cancelled meanwhile.
  bool Lock();
  // The lock of the root the destination slot lies below.
  ArchiveLock& LockOf(std::size_t slot);

  FileOperationProgress* progress_;
  TransferOptions options_;
  PosixDisk ownDisk_;
  Disk* io_;
  ArchiveLock lock_{*io_};
  std::vector<std::unique_ptr<ArchiveLock>> backupLocks_;  // one per backup root
  std::vector<ArchiveLock*> lockOfBackup_;                 // by backup
  TargetFolders folders_{*io_, kTempPrefix};
  FreeNames freeNames_{*io_};
  bool cancelled_ = false;
  bool prefetchData_ = false;
  bool readAhead_ = false;  // the source OpenSource opened last was read ahead
  bool moving_ = false;
  mode_t copyMode_ = 0644;
  TransferStop stop_ = TransferStop::kNone;
  std::string stopText_;
  const std::vector<TransferJob>* jobs_ = nullptr;
  TransferProgress status_;
  std::vector<SourceSize> sources_;
  SourceVolumes volumes_{*io_};
  CopyChunkCallback onChunk_;
  ContentHash hash_;
  std::deque<std::pair<std::size_t, int>> prefetched_;  // job index, open source
  std::size_t prefetchNext_ = 0;
  std::vector<VerifyOutcome> outcomes_;
  std::vector<ContentDigest> digests_;  // of each copy's source, as it was read
  std::unique_ptr<CopyVerifier> verifier_;
  std::vector<Arrival> arrivals_;
  std::vector<char> compareBuffer_;
};

}  // namespace ff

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
  // named one where the file system has none), read back from the disk and
  // compared with the source by its hash, and only then given its name; all
  // copies are made durable with one sync per target file system before Run
  // returns. A move renames where it can; across volumes it copies and
  // removes each source only once its copy is verified and durable. Called
  // once; jobs must outlive the call.
  TransferResult Run(const std::vector<TransferJob>& jobs);

 private:
  // A file whose content now stands in its target folder.
  struct Arrival {
    std::size_t index = 0;
    TargetFolder* folder = nullptr;
    bool copied = false;  // written by this run, to be checked and synced
    bool remove = false;  // a move: its source goes once the copy is safe
    struct stat source {};
    FileIdentity copy;  // of the file standing there, when not copied
  };
  Failure CarryOut(std::size_t index, FileOutcome& result);
  Status OpenSource(std::size_t index, const std::string& source, int& fd, struct stat& st);
  Status FindAlreadyThere(std::size_t index, int in, const struct stat& st,
                          const TargetFolder& folder, const std::string& target,
                          const std::string& name, FreeNames::Found& found);
  Failure StartCopy(std::size_t index, int in, const struct stat& st, TargetFolder& folder,
                    const std::string& name, unsigned firstFree);
  Status OpenTemp(TargetFolder& folder, int& fd, std::string& tempName);
  // The side a failed rename of source fails on.
  FileOpSide RenameFailureSide(const std::string& source, int error);
  void Prefetch(std::size_t index, const std::vector<TransferJob>& jobs);
  void DropPrefetched();
  void Finish(std::vector<FileOutcome>& results);
  // Removes the copy that arrival made, as it was checked.
  void TakeBack(const Arrival& arrival, const FileOutcome& result);
  // Removes the source of a move whose copy is safe.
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
  // Takes the lock of options_.lockFolder; false when cancelled meanwhile.
  bool Lock();

  FileOperationProgress* progress_;
  TransferOptions options_;
  PosixDisk ownDisk_;
  Disk* io_;
  ArchiveLock lock_{*io_};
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
};

}  // namespace ff

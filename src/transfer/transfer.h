// The transfer: the import's files carried to their targets, each copy
// verified and durable, with one outcome per file.
#pragma once

#include <time.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "transfer/disk.h"
#include "transfer/outcome.h"

namespace ff {

// One file to carry: its source and its full target path.
struct TransferJob {
  std::string source;
  std::string target;
  // The jobs that share a shot other than 0 (a raw and its JPEG, a movie
  // and its sidecars, in any place of the list) arrive together or not at
  // all: when one of them fails, the copies this run made of the others are
  // taken back (a file that was there already stays) and their sources
  // stay; their outcomes fail with kShotSplit. A member moved by a rename
  // within its volume stays moved: a rename carries the whole file at once.
  std::size_t shot = 0;
  // The access and modification time a copy is given before it gets its
  // name (made durable with it); none: the source's. A file renamed or there
  // already keeps its own.
  std::optional<timespec> time = std::nullopt;
  // Further destinations of the file (its backups), each the full path the
  // file takes there, in the order of TransferOptions::backupFolders. Every
  // destination is written from the one read of the source and read back
  // from its own disk; the file takes one name everywhere: a free number is
  // one under which the names of its shot are free in every destination.
  std::vector<std::string> copies = {};
  // Where a free number " (n)" goes in the target's file name: after this
  // many bytes of it; npos: before its last extension ("name (2).ext"). The
  // targets of one folder that share this part take the same number, as a
  // picture and its sidecars do ("x (2).CR2", "x (2).CR2.xmp",
  // "x (2)M01.XML").
  std::size_t numberAt = std::string::npos;
  // The hash the source's content must have (a backup filled in from a copy
  // noted before); none: whatever it holds. A source that reads otherwise
  // fails with kSourceDiffers and nothing of it stays.
  std::optional<ContentDigest> expected = std::nullopt;
};

// Why a transfer stopped before its last file.
enum class TransferStop {
  kNone,       // every file was tried
  kCancelled,  // the progress asked to cancel
  kNoSpace,    // a target file system is too small for what the run needs, or filled up
  kSourceGone  // the source's volume went away (a card pulled)
};

struct TransferOptions {
  // Move rather than copy: within one volume a rename, across volumes (and
  // for a job with copies, always) a copy whose source is removed once it
  // and every copy of it are safe.
  bool move = false;
  // Rename only (a move that never copies): across volumes, and for a job
  // with copies, EXDEV.
  bool renameOnly = false;
  // A taken target name gives the incoming file a free name "name (2).ext",
  // "name (3).ext", ..., the same number for every file of its shot (the
  // targets that share a folder and a base name); without it the file fails
  // with EEXIST. Either way the existing file is kept.
  bool renameOnCollision = true;
  // A file whose target (or one of its free names) already held the same
  // content when the operation began is not copied again: it counts as
  // already there, and a move removes its source. A file whose target is
  // the file itself counts as already there and stays, whatever this says.
  // Its copies go under the name it has there: a backup holding the same
  // content under it has it already, one lacking it is written, and one
  // whose name holds another file fails that copy (EEXIST).
  bool skipIdentical = true;
  // Read the source of every copy a second time from its disk, with its
  // cached pages dropped, and keep the copy only when it gives the same hash
  // (a move does so always): a bit that flipped on the first read is caught
  // before the card is formatted or the source removed.
  bool secondRead = false;
  // The archive root to lock for the operation, so that imports into one
  // archive do not interleave; a run that finds it locked waits, telling the
  // progress what it waits for. Empty: none.
  std::string lockFolder;
  // The roots of the backups the jobs' copies go below, each locked as
  // lockFolder is, its free space checked as the archive's is.
  std::vector<std::string> backupFolders;
  // The disk every call of the operation goes through; null for the
  // system's own. Not owned.
  Disk* disk = nullptr;
};

// What one transfer achieved: one outcome per job, in job order, and why
// it stopped early, if it did.
struct TransferResult {
  std::vector<FileOutcome> items;
  bool cancelled = false;
  TransferStop stop = TransferStop::kNone;
  // The stop in words, for example "needs 199 MB, 20 MB free on
  // /mnt/archive" or "the card /media/u/CARD was removed"; empty for none.
  std::string stopText;
};

// Carries every job's source to its own target and to each of its copies,
// in order, going on after a failed file, and answers one outcome per job.
// Missing target folders are created; a taken name is never replaced; a
// copy gets its name only once it was read back from its disk and found
// equal to its source, and all copies are durable when it returns. A copy
// that fails in one destination fails there alone: the others keep theirs.
// A run stops (TransferResult::stop) and starts no later job when the
// progress cancels, when a target or backup file system is too small for
// what the run will write (checked before the first copy: then nothing is
// copied) or fills up, and when a source's card is pulled; the files that
// arrived before are still checked, made durable and kept. progress may be
// null. Never throws for a file's failure: that is in its outcome.
TransferResult TransferFiles(const std::vector<TransferJob>& jobs, const TransferOptions& options,
                             FileOperationProgress* progress);

}  // namespace ff

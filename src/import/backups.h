// Backups made at import time: every file also goes below each backup
// folder, at the path it takes below its archive root (or map folder) and
// under the same name, written from the same read of the card.
#pragma once

#include <string>
#include <vector>

#include "import/import_run.h"
#include "import/import_settings.h"
#include "transfer/transfer.h"

namespace ff {

// Throws ff::Error naming the first backup folder an import of settings
// cannot use: one that is missing, no folder, not writable, the archive
// itself (or a folder inside it, or one holding it), or one that another
// backup folder is, holds or lies in. Asks nothing of a run
// without backups.
void CheckBackupFolders(const ImportSettings& settings);

// The part of target below the root or map folder it lies in (the deepest
// of them); target without its leading "/" when it lies in none.
std::string BelowArchive(const std::string& target, const ImportSettings& settings);

// Where target's copies go: one path below each backup folder of settings,
// in their order; none without backups.
std::vector<std::string> BackupPaths(const std::string& target, const ImportSettings& settings);

// The backup folders of settings that backups (noted where a file's copies
// went) lacks, in settings' order.
std::vector<std::string> MissingBackups(const ImportSettings& settings,
                                        const std::vector<std::string>& backups);

// A file imported before whose noted copy a backup folder lacks.
struct BackupFill {
  ImportEntry onCard;      // the file as the card holds it
  PastImports::Copy copy;  // what the history noted of it
  // The backup folders that lack it, in settings' order: the job's target
  // goes below the first, its copies below the others.
  std::vector<std::string> missing;
};

// Whether a file of plan imported before (and not chosen again) lacks its
// copy in a backup folder of settings: an import then has backups to fill
// in, though no file is ticked.
bool BackupsToFill(const CardPlan& plan, PastImports& history, const ImportSettings& settings);

// The job that fills in what fill's backups lack, under the names the
// archive's copy has: read from that copy where its hash was noted (and must
// match), else from the card. The archive is not written.
TransferJob FillJob(const BackupFill& fill, const ImportSettings& settings);

// The backup folders that now hold a file: those noted before, and those
// whose copy arrived (copies[k] of the job went below folders[k + skip]).
std::vector<std::string> HeldBackups(const std::vector<std::string>& noted,
                                     const std::vector<std::string>& folders,
                                     const FileOutcome& outcome, std::size_t skip = 0);

}  // namespace ff

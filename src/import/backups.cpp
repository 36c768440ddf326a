/*
 * Plans backups made at import time by comparing path text only: trailing slashes are trimmed, but
 * symlinks and ".." are not resolved. CheckBackupFolders rejects an unusable setup before anything
 * is copied. BackupPaths places a target's copy below each backup folder, at the part of the path
 * that lies below its archive folder. MissingBackups and BackupsToFill find files imported earlier
 * whose noted copies lack a backup folder. FillJob builds the transfer that fills those gaps, and
 * HeldBackups merges what arrived into the list that gets noted.
 */
#include "import/backups.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace ff {
namespace {

// path without the "/" it may end in (but "/" itself).
std::string_view Trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Whether inner is folder or lies below it.
bool Within(std::string_view inner, std::string_view folder) {
  // Compares whole components: "/a/bc" is not within "/a/b" because the next character is 'c',
  // while "/a/b/c" and "/a/b" itself are. A folder "/" holds every path.
  inner = Trimmed(inner);
  folder = Trimmed(folder);
  if (folder == "/") return true;
  return inner.starts_with(folder) &&
         (inner.size() == folder.size() || inner[folder.size()] == '/');
}

// The folders the archive's files lie below: the root and every map folder
// (one given relative lies below the root).
std::vector<std::string> ArchiveFolders(const ImportSettings& settings) {
  std::vector<std::string> folders;
  if (!settings.importRoot.empty()) folders.emplace_back(Trimmed(settings.importRoot));
  for (const TargetMap::Line& line : settings.multiTargetMap.Lines()) {
    // An empty map line names no folder of its own and adds nothing.
    if (line.folder.empty()) continue;
    std::string folder(Trimmed(line.folder));
    // A relative map folder is joined to the root, so root "/arch" and "cam" give "/arch/cam";
    // with no root it is kept as written.
    if (folder[0] != '/' && !settings.importRoot.empty())
      folder = std::string(Trimmed(settings.importRoot)) + "/" + folder;
    folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace

// Each backup is checked in turn for existence, being a folder, write access, overlap with the
// archive, and then overlap with the earlier backups. The first failure throws, so later folders
// go unchecked.
void CheckBackupFolders(const ImportSettings& settings) {
  const std::vector<std::string> archive = ArchiveFolders(settings);
  for (std::size_t i = 0; i < settings.backupTo.size(); ++i) {
    const std::string& backup = settings.backupTo[i];
    FileStatus status;
    const Status looked = StatPath(backup, status);
    // A missing folder gets its own, plainer message; any other stat failure carries its text.
    if (looked.error() == ENOENT)
      throw Error("The backup folder " + backup + " does not exist: nothing was copied");
    if (!looked.ok())
      throw Error("The backup folder " + backup + " cannot be used (" + looked.Text() +
                  "): nothing was copied");
    if (!status.isDirectory)
      throw Error("The backup folder " + backup + " is no folder: nothing was copied");
    if (const Status writable = WriteAccess(backup + "/."); !writable.ok())
      throw Error("The backup folder " + backup + " cannot be written to (" +
                  ErrnoText(writable.error()) + "): nothing was copied");
    for (const std::string& folder : archive)
      if (Within(backup, folder) || Within(folder, backup))
        throw Error("The backup folder " + backup +
                    (Within(backup, folder) ? " lies in" : " holds") + " the archive " + folder +
                    ": a backup must be a folder of its own; nothing was copied");
    // Comparing only with earlier folders checks each pair once, and the message names the earlier
    // folder first.
    for (std::size_t j = 0; j < i; ++j)
      if (Within(backup, settings.backupTo[j]) || Within(settings.backupTo[j], backup))
        throw Error("The backup folders " + settings.backupTo[j] + " and " + backup +
                    " overlap: each backup must be a folder of its own; nothing was copied");
  }
}

std::string BelowArchive(const std::string& target, const ImportSettings& settings) {
  std::size_t from = 1;  // below "/" when below nothing else
  // Root "/arch" and map folder "/arch/cam" both hold "/arch/cam/a/x.mov"; from becomes max(1, 6,
  // 10) = 10, giving "a/x.mov". A target equal to a folder is skipped by the size test, and "/"
  // needs no test because from already starts at 1.
  for (const std::string& folder : ArchiveFolders(settings))
    if (folder != "/" && target.size() > folder.size() && Within(target, folder))
      from = std::max(from, folder.size() + 1);
  return target.substr(std::min(from, target.size()));
}

std::vector<std::string> BackupPaths(const std::string& target, const ImportSettings& settings) {
  std::vector<std::string> paths;
  if (settings.backupTo.empty()) return paths;
  const std::string below = BelowArchive(target, settings);
  paths.reserve(settings.backupTo.size());
  for (const std::string& backup : settings.backupTo) {
    const std::string_view root = Trimmed(backup);
    // Backup "/bk/" with below "a/x.mov" gives "/bk/a/x.mov"; a backup of "/" gives "/a/x.mov"
    // rather than "//a/x.mov".
    paths.push_back((root == "/" ? std::string() : std::string(root)) + "/" + below);
  }
  return paths;
}

std::vector<std::string> MissingBackups(const ImportSettings& settings,
                                        const std::vector<std::string>& backups) {
  std::vector<std::string> missing;
  for (const std::string& backup : settings.backupTo)
    if (std::none_of(backups.begin(), backups.end(),
                     [&](const std::string& held) { return Trimmed(held) == Trimmed(backup); }))
      missing.push_back(backup);
  return missing;
}

bool BackupsToFill(const CardPlan& plan, PastImports& history, const ImportSettings& settings) {
  // A move run or a run without backups has nothing to fill.
  if (settings.backupTo.empty() || settings.move) return false;
  for (const PlannedFile& file : plan.files) {
    // Chosen files are left out, as are files not imported before.
    if (file.chosen || file.state != PlanState::kImportedBefore) continue;
    const PastImports::Copy copy = history.RecordedCopy(file.entry);
    // An empty noted target means no copy was noted, so it is not counted.
    if (!copy.target.empty() && !MissingBackups(settings, copy.backups).empty()) return true;
  }
  return false;
}

TransferJob FillJob(const BackupFill& fill, const ImportSettings& settings) {
  ImportSettings only = settings;
  // Narrowing backupTo to the missing folders makes BackupPaths return one path for each of them,
  // in order. fill.missing must not be empty, or paths.front() has nothing to take.
  only.backupTo = fill.missing;
  std::vector<std::string> paths = BackupPaths(fill.copy.target, only);
  TransferJob job;
  job.expected = DigestFromHex(fill.copy.hash);
  FileStatus status;
  // The archived copy is the source only when a noted hash parsed into a digest and the file is
  // still a regular file with the card file's size; otherwise the card is read again.
  const bool archived = job.expected && StatPath(fill.copy.target, status).ok() &&
                        status.isRegular && status.size == fill.onCard.size;
  job.source = archived ? fill.copy.target : fill.onCard.source;
  job.target = std::move(paths.front());
  job.copies.assign(std::make_move_iterator(paths.begin() + 1),
                    std::make_move_iterator(paths.end()));
  return job;
}

std::vector<std::string> HeldBackups(const std::vector<std::string>& noted,
                                     const std::vector<std::string>& folders,
                                     const FileOutcome& outcome, std::size_t skip) {
  std::vector<std::string> held = noted;
  const auto hold = [&](const std::string& folder) {
    if (std::none_of(held.begin(), held.end(),
                     [&](const std::string& h) { return Trimmed(h) == Trimmed(folder); }))
      held.push_back(folder);
  };
  // With skip 1 the job's target went below folders[0], so that folder counts once the file is in
  // the archive.
  if (skip == 1 && outcome.InArchive() && !folders.empty()) hold(folders[0]);
  // With folders {A, B, C} and skip 1, an arrived copies[0] adds B and copies[1] adds C. Folders
  // already noted, compared after trimming, are not added twice.
  for (std::size_t k = 0; k < outcome.copies.size() && k + skip < folders.size(); ++k)
    if (outcome.copies[k].Arrived()) hold(folders[k + skip]);
  return held;
}

}  // namespace ff

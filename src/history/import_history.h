// The history of imports: for each file imported from a card, the card, its
// path on the card, its size and time, where it went and when. It lets a
// card that comes back be recognised without reading a byte of it (only a
// file whose time moved is read to be sure): only its new pictures are
// imported. Two stores keep it: an SQLite file per user (the default), or a
// PostgreSQL database that a studio's workstations share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/import_run.h"
#include "platform/datetime.h"
#include "platform/mounts.h"
#include "platform/status.h"
#include "source/card_identity.h"

namespace ff {

// One imported file.
struct HistoryEntry {
  std::string card;
  std::string path;  // on the card, from its root
  std::uint64_t size = 0;
  Instant fileTime;  // the file's time on the card when it was imported
  std::string target;
  std::int64_t importedAt = 0;  // seconds since 1970, UTC
  // The verified copy's content hash: 32 hex digits, high half first; empty
  // when unknown.
  std::string hash;
  bool checkedTwice = false;  // the source was read a second time and matched its copy
  // The backup folders that hold a verified copy too, below each at the
  // path target has below its archive folder.
  std::vector<std::string> backups = {};
};

// Whether two file times may be one file's time, seen by a card reader in
// another time zone or season: equal, or apart by a whole number of quarter
// hours up to a day. A card that comes back counts a file imported before at
// an equal time, and at a time apart only where its content gives the hash
// noted with it.
bool SameFileTime(Instant a, Instant b);

// Whether where names a shared history (a postgresql:// URL or a libpq
// connection string such as "service=studio") rather than a file.
bool IsSharedHistory(const std::string& where);

// Every call answers its expected failures as a Status whose text is for
// the user; another program holding the file past a short wait is one.
class ImportHistory {
 public:
  // $XDG_DATA_HOME/fotoferry/history.sqlite (~/.local/share/fotoferry/…).
  static std::string DefaultPath();

  // Opens the history where names: a shared one (IsSharedHistory), or the
  // file at that path. The file is created with its folder where missing,
  // and a file of an earlier build brought up to this build's layout. Every
  // page is checked first: a file that is damaged or is no history is
  // renamed aside (never deleted) and a new one begun. A history on a
  // network file system keeps a rollback journal, since a write-ahead log
  // needs memory one machine shares. Answers null when no history can be
  // had, status then says why (a file of a newer build is left untouched).
  // With a history, status is not ok where the user is to be told something
  // all the same: a damaged file put aside (naming both files), a history
  // that two workstations must not use at once. mounts is where the mount
  // table is read from.
  static std::unique_ptr<ImportHistory> Open(const std::string& where, Status& status,
                                             const MountSource& mounts = {});
  virtual ~ImportHistory() = default;

  // The run's view of one card: what it knows of it, read in one query;
  // null when it cannot be read (status says why). The view lives no longer
  // than this history.
  virtual std::unique_ptr<PastImports> ForCard(const CardIdentity& card, std::int64_t now,
                                               Status& status) = 0;
  // Where card's files went, by the row ForCard's view knows them by.
  virtual Status Copies(const std::string& card,
                        std::unordered_map<std::int64_t, PastImports::Copy>& copies) = 0;

  // Every entry of card (of all cards for an empty one), oldest first; none
  // when not all can be read.
  virtual Status Entries(const std::string& card, std::vector<HistoryEntry>& entries) const = 0;
  // Removes card's entries; forgotten receives how many there were.
  virtual Status Forget(const std::string& card, std::size_t& forgotten) = 0;
  // Adds entries in one transaction: all of them or none. A shared history
  // lets go of this run's claims with them.
  virtual Status Add(const std::vector<HistoryEntry>& entries) = 0;

  // Claims card's files (their paths on the card, sizes and times) for this
  // run, as PastImports::ClaimFiles tells. A history of one user's own has
  // them at once.
  struct FileKey {
    std::string path;
    std::uint64_t size = 0;
    Instant time;
  };
  virtual Status Claim(const std::string& card, const std::vector<FileKey>& files,
                       std::vector<PastImports::Claim>& claims) {
    (void)card;
    claims.assign(files.size(), {});
    return {};
  }
};

// The history where names (as ImportHistory::Open), for one run from the
// card holding sourceFolder: it owns what it opened. Null (status says why) where no history can be
// had; with a history status tells what ImportHistory::Open tells. mounts is where the mount table
// is read from.
std::unique_ptr<PastImports> OpenCardHistory(const std::string& where,
                                             const std::string& sourceFolder, std::int64_t now,
                                             Status& status, const MountSource& mounts = {});

}  // namespace ff

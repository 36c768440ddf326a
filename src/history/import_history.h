// The history of imports: for each file imported from a card, the card, its
// path on the card, its size and time, where it went and when, kept per user
// in an SQLite file. It lets a card that comes back be recognised without
// reading a byte of it: only its new pictures are imported.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "import/import_run.h"
#include "platform/datetime.h"
#include "platform/mounts.h"

struct sqlite3;

namespace ff {

// Which card a source folder is on, as the history names it: the volume's
// UUID ("uuid:…") or label ("label:…") where it has one, the source folder
// itself ("folder:…") otherwise; paths on the card are relative to root.
struct CardIdentity {
  std::string id;
  std::string root;
};

// devRoot is where the /dev/disk/by-uuid and by-label links are looked for.
CardIdentity IdentifyCard(const std::string& sourceFolder, const MountSource& mounts = {},
                          const std::string& devRoot = "/dev");

// One imported file.
struct HistoryEntry {
  std::string card;
  std::string path;  // on the card, from its root
  std::uint64_t size = 0;
  Instant fileTime;  // the file's time on the card when it was imported
  std::string target;
  std::int64_t importedAt = 0;  // seconds since 1970, UTC
  std::string hash;             // the verified copy's content hash, hex; empty when unknown
};

// Whether two file times of one file are the same time, seen by a card
// reader in another time zone or season: equal, or apart by a whole number
// of quarter hours up to a day.
bool SameFileTime(Instant a, Instant b);

class ImportHistory {
 public:
  // $XDG_DATA_HOME/fotoferry/history.sqlite (~/.local/share/fotoferry/…).
  static std::string DefaultPath();

  // Opens the history at path, creating it and its folder where missing. A
  // file that is damaged or is no history is renamed aside (never deleted)
  // and a new one begun; problem then tells what happened, naming both
  // files. Answers null when no history can be had (problem says why): an
  // import then goes on without one.
  static std::unique_ptr<ImportHistory> Open(const std::string& path, std::string& problem);
  ~ImportHistory();
  ImportHistory(const ImportHistory&) = delete;
  ImportHistory& operator=(const ImportHistory&) = delete;

  // The run's view of one card: what it knows of it, read in one query.
  std::unique_ptr<PastImports> ForCard(const CardIdentity& card, std::int64_t now);

  // Every entry of card (of all cards for an empty one), oldest first.
  std::vector<HistoryEntry> Entries(const std::string& card) const;
  // Removes card's entries; answers how many there were. Throws ff::Error
  // when the file cannot be written.
  std::size_t Forget(const std::string& card);
  // Adds entries in one transaction; answers why it could not, or the empty
  // text.
  std::string Add(const std::vector<HistoryEntry>& entries);

 private:
  ImportHistory(sqlite3* db, std::string path);
  sqlite3* db_;
  std::string path_;
};

// The history at path, for one run from the card holding sourceFolder: it
// owns what it opened. Null (problem says why) where no history can be had;
// problem also tells of a damaged history put aside.
std::unique_ptr<PastImports> OpenCardHistory(const std::string& path,
                                             const std::string& sourceFolder, std::int64_t now,
                                             std::string& problem);

}  // namespace ff

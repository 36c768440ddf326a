#include "history/import_history.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "history/card_imports.h"
#include "history/history_db.h"
#include "history/history_file.h"
#include "platform/paths.h"

namespace ff {
namespace {

constexpr std::int64_t kQuarterHourNs = 15LL * 60 * 1'000'000'000;
constexpr std::int64_t kDayNs = 24LL * 60 * 60 * 1'000'000'000;

// A card's view with the history it came from.
class OwningCardImports : public PastImports {
 public:
  OwningCardImports(std::unique_ptr<ImportHistory> history, std::unique_ptr<PastImports> card)
      : history_(std::move(history)), card_(std::move(card)) {}
  bool ImportedBefore(const ImportEntry& entry) override { return card_->ImportedBefore(entry); }
  std::string Record(const std::vector<Arrived>& arrived) override {
    return card_->Record(arrived);
  }
  Copy RecordedCopy(const ImportEntry& entry) override { return card_->RecordedCopy(entry); }

 private:
  std::unique_ptr<ImportHistory> history_;
  std::unique_ptr<PastImports> card_;  // of history_: goes first
};

int Execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

}  // namespace

std::unique_ptr<PastImports> OpenCardHistory(const std::string& path,
                                             const std::string& sourceFolder, std::int64_t now,
                                             Status& status, const MountSource& mounts) {
  std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, status, mounts);
  if (!history) return nullptr;
  Status read;
  std::unique_ptr<PastImports> card =
      history->ForCard(IdentifyCard(sourceFolder, mounts), now, read);
  if (!card) {
    status = read;
    return nullptr;
  }
  return std::make_unique<OwningCardImports>(std::move(history), std::move(card));
}

bool SameFileTime(Instant a, Instant b) {
  const std::int64_t apart = Nanoseconds(a) - Nanoseconds(b);
  return apart % kQuarterHourNs == 0 && apart <= kDayNs && apart >= -kDayNs;
}

std::string ImportHistory::DefaultPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base =
      data && IsFullPath(data) ? std::string(data) : JoinPath(HomeFolder(), ".local/share");
  return JoinPath(base, "fotoferry/history.sqlite");
}

std::unique_ptr<ImportHistory> ImportHistory::Open(const std::string& path, Status& status,
                                                   const MountSource& mounts) {
  sqlite3* db = nullptr;
  status = OpenHistoryFile(path, mounts, db);
  if (!db) return nullptr;
  return std::unique_ptr<ImportHistory>(new ImportHistory(db, path));
}

ImportHistory::ImportHistory(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

ImportHistory::~ImportHistory() { sqlite3_close(db_); }

std::unique_ptr<PastImports> ImportHistory::ForCard(const CardIdentity& card, std::int64_t now,
                                                    Status& status) {
  return ReadCardImports(*this, db_, path_, card, now, status);
}

Status ImportHistory::Entries(const std::string& card, std::vector<HistoryEntry>& entries) const {
  entries.clear();
  Statement query(db_, card.empty()
                           ? "SELECT card, path, size, seconds, nanoseconds, target, "
                             "imported_at, hash, checked_twice, backups FROM imports ORDER BY rowid"
                           : "SELECT card, path, size, seconds, nanoseconds, target, "
                             "imported_at, hash, checked_twice, backups FROM imports "
                             "WHERE card = ? ORDER BY rowid");
  if (!card.empty()) query.Text(1, card);
  int code = SQLITE_OK;
  while ((code = query.Step()) == SQLITE_ROW)
    entries.push_back({query.TextAt(0), query.TextAt(1),
                       static_cast<std::uint64_t>(query.IntegerAt(2)),
                       Instant{query.IntegerAt(3), static_cast<std::int32_t>(query.IntegerAt(4))},
                       query.TextAt(5), query.IntegerAt(6), query.TextAt(7),
                       query.IntegerAt(8) != 0, BackupsFromText(query.TextAt(9))});
  if (code == SQLITE_DONE) return {};
  // Never a part of the list for the whole.
  entries.clear();
  return DbFailure(db_, code, path_, "Cannot read the import history " + path_,
                   "it cannot be read now");
}

Status ImportHistory::Forget(const std::string& card, std::size_t& forgotten) {
  forgotten = 0;
  Statement remove(db_, "DELETE FROM imports WHERE card = ?");
  remove.Text(1, card);
  const int code = remove.Step();
  if (code != SQLITE_DONE)
    return DbFailure(db_, code, path_, "Cannot change the import history " + path_,
                     "nothing was forgotten");
  forgotten = static_cast<std::size_t>(sqlite3_changes(db_));
  return {};
}

Status ImportHistory::Add(const std::vector<HistoryEntry>& entries) {
  const std::string failed = "Cannot write the import history " + path_;
  const char* busy = "the files of this import are not noted in it and will not be known next time";
  // One transaction for the whole run; a second import waits for it.
  int code = Execute(db_, "BEGIN IMMEDIATE");
  if (code != SQLITE_OK) return DbFailure(db_, code, path_, failed, busy);
  Statement insert(
      db_,
      "INSERT INTO imports(card, path, size, seconds, nanoseconds, target, "
      "imported_at, hash, checked_twice, backups) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  code = insert.Prepared();
  for (std::size_t i = 0; code == SQLITE_OK && i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    sqlite3_reset(insert.get());
    insert.Text(1, e.card);
    insert.Text(2, e.path);
    insert.Integer(3, static_cast<std::int64_t>(e.size));
    insert.Integer(4, e.fileTime.seconds);
    insert.Integer(5, e.fileTime.nanoseconds);
    insert.Text(6, e.target);
    insert.Integer(7, e.importedAt);
    insert.Text(8, e.hash);
    insert.Integer(9, e.checkedTwice ? 1 : 0);
    insert.Text(10, BackupsText(e.backups));
    code = insert.Step();
    if (code == SQLITE_DONE) code = SQLITE_OK;
  }
  if (code == SQLITE_OK) code = Execute(db_, "COMMIT");
  if (code == SQLITE_OK) return {};
  const Status status = DbFailure(db_, code, path_, failed, busy);
  if (!sqlite3_get_autocommit(db_)) Execute(db_, "ROLLBACK");
  return status;
}

}  // namespace ff

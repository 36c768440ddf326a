/*
 * Keeps the import history in an SQLite table named imports, with one row per file noted, each row
 * tagged with its card. OpenHistoryFile opens the file and wraps the connection in a
 * SqliteHistory, which owns it and closes it when destroyed. ForCard reads one card's paths,
 * sizes, file times and rowids into KnownFiles and passes them to MakeCardImports; Copies later
 * gives, keyed by those same rowids, where each file went. Entries lists rows in the order they
 * were added, Forget deletes a card's rows, and Add writes a whole run inside one transaction.
 */
#include "history/sqlite_history.h"

#include <sqlite3.h>

#include <string_view>

#include "history/card_imports.h"
#include "history/history_db.h"
#include "history/history_file.h"

namespace ff {
namespace {

// Passes no row callback and no error-message out-parameter, so only the SQLite result code comes
// back; callers take the message from the connection through DbFailure or DbText.
int Execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

}  // namespace

// Only db decides the outcome: whenever the inner overload left a handle, a history is returned
// whatever status holds, so callers must test the pointer rather than status alone.
std::unique_ptr<ImportHistory> OpenHistoryFile(const std::string& path, Status& status,
                                               const MountSource& mounts) {
  sqlite3* db = nullptr;
  status = OpenHistoryFile(path, mounts, db);
  if (!db) return nullptr;
  return std::make_unique<SqliteHistory>(db, path);
}

// path_ is never used to reach the database; it only names the file in every failure message.
SqliteHistory::SqliteHistory(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

SqliteHistory::~SqliteHistory() { sqlite3_close(db_); }

std::unique_ptr<PastImports> SqliteHistory::ForCard(const CardIdentity& card, std::int64_t now,
                                                    Status& status) {
  KnownFiles known;
  // Answered from the index alone.
  Statement query(db_,
                  "SELECT path, size, seconds, nanoseconds, rowid FROM imports WHERE card = ?");
  query.Text(1, card.id);
  int code = SQLITE_OK;
  while ((code = query.Step()) == SQLITE_ROW) {
    sqlite3_stmt* row = query.get();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    // A NULL path yields a null text pointer and is read as an empty name; the length comes from
    // sqlite3_column_bytes, taken after sqlite3_column_text, so a name is not cut at an embedded
    // zero byte.
    known.Add(
        std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(row, 0))),
        static_cast<std::uint64_t>(sqlite3_column_int64(row, 1)),
        Instant{sqlite3_column_int64(row, 2),
                static_cast<std::int32_t>(sqlite3_column_int(row, 3))},
        sqlite3_column_int64(row, 4));
  }
  // Never half the card: what cannot be read whole is not used.
  if (code != SQLITE_DONE) {
    // A busy database gets the milder InUse message; any other code carries the errno and SQLite's
    // own text. Either way nullptr lets the import continue without the history.
    status = IsBusy(code) ? InUse(path_,
                                  "this import goes on without it and these files will not be "
                                  "known next time")
                          : Status(ErrnoOf(db_, code), path_,
                                   "The import history " + path_ + " cannot be read (" +
                                       DbText(db_) + "); this import goes on without it");
    return nullptr;
  }
  // Cleared on success because the caller's status may still hold an earlier message.
  status = Status();
  return MakeCardImports(*this, card, now, std::move(known));
}

Status SqliteHistory::Copies(const std::string& card,
                             std::unordered_map<std::int64_t, PastImports::Copy>& copies) {
  // The rowid keys match those ForCard put into KnownFiles, which is how a known file finds its
  // copy. Rows read before a failure stay in copies.
  Statement query(db_, "SELECT rowid, target, hash, backups FROM imports WHERE card = ?");
  query.Text(1, card);
  int code = SQLITE_OK;
  while ((code = query.Step()) == SQLITE_ROW)
    copies.emplace(query.IntegerAt(0), PastImports::Copy{query.TextAt(1), query.TextAt(2),
                                                         BackupsFromText(query.TextAt(3))});
  if (code == SQLITE_DONE) return {};
  return DbFailure(db_, code, path_, "Cannot read the import history " + path_,
                   "it cannot be read now");
}

Status SqliteHistory::Entries(const std::string& card, std::vector<HistoryEntry>& entries) const {
  entries.clear();
  // An empty card lists every card; ordering by rowid gives the order the rows were added.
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

// A card with no rows is not an error: the delete succeeds and forgotten stays 0.
Status SqliteHistory::Forget(const std::string& card, std::size_t& forgotten) {
  forgotten = 0;
  Statement remove(db_, "DELETE FROM imports WHERE card = ?");
  remove.Text(1, card);
  const int code = remove.Step();
  if (code != SQLITE_DONE)
    return DbFailure(db_, code, path_, "Cannot change the import history " + path_,
                     "nothing was forgotten");
  // sqlite3_changes counts only the rows this DELETE removed.
  forgotten = static_cast<std::size_t>(sqlite3_changes(db_));
  return {};
}

Status SqliteHistory::Add(const std::vector<HistoryEntry>& entries) {
  const std::string failed = "Cannot write the import history " + path_;
  const char* busy = "the files of this import are not noted in it and will not be known next time";
  // One transaction for the whole run; a second import waits for it.
  int code = Execute(db_, "BEGIN IMMEDIATE");
  if (code != SQLITE_OK) return DbFailure(db_, code, path_, failed, busy);
  Statement insert(
      db_,
      "INSERT INTO imports(card, path, size, seconds, nanoseconds, target, "
      "imported_at, hash, checked_twice, backups) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // A failed prepare leaves code non-OK, so the loop never runs and the failure is reported below.
  code = insert.Prepared();
  for (std::size_t i = 0; code == SQLITE_OK && i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    // The statement must be reset before it can be stepped again with new bindings.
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
    // DONE is turned into OK so that the loop continues; any other code stops it at that entry.
    if (code == SQLITE_DONE) code = SQLITE_OK;
  }
  if (code == SQLITE_OK) code = Execute(db_, "COMMIT");
  if (code == SQLITE_OK) return {};
  const Status status = DbFailure(db_, code, path_, failed, busy);
  // The status is built first so it describes the failure, not the rollback. ROLLBACK runs only
  // while a transaction is still open; a failed COMMIT can leave one open, and then none of the
  // run's rows are kept.
  if (!sqlite3_get_autocommit(db_)) Execute(db_, "ROLLBACK");
  return status;
}

}  // namespace ff

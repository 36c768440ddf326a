#include "history/history_schema.h"

#include <cerrno>
#include <iterator>

#include "history/history_db.h"

namespace ff {
namespace {

constexpr const char* kGoesOn = "this import goes on without it";

bool HasColumn(sqlite3* db, const char* column, int& code) {
  Statement query(db, "SELECT 1 FROM pragma_table_info('imports') WHERE name = ?");
  query.Text(1, column);
  code = query.Step();
  const bool has = code == SQLITE_ROW;
  if (code == SQLITE_ROW || code == SQLITE_DONE) code = SQLITE_OK;
  return has;
}

int Execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Layout 1: the table and index the last unnumbered build made; the oldest
// build's table lacks its hash column.
int ToLayout1(sqlite3* db) {
  int code = Execute(db,
                     "CREATE TABLE IF NOT EXISTS imports("
                     " card TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL,"
                     " seconds INTEGER NOT NULL, nanoseconds INTEGER NOT NULL,"
                     " target TEXT NOT NULL, imported_at INTEGER NOT NULL,"
                     " hash TEXT NOT NULL DEFAULT '')");
  if (code != SQLITE_OK) return code;
  if (!HasColumn(db, "hash", code) && code == SQLITE_OK)
    code = Execute(db, "ALTER TABLE imports ADD COLUMN hash TEXT NOT NULL DEFAULT ''");
  if (code != SQLITE_OK) return code;
  // What a card's scan asks is answered from the index alone.
  return Execute(db,
                 "CREATE INDEX IF NOT EXISTS imports_known"
                 " ON imports(card, path, size, seconds, nanoseconds);"
                 "DROP INDEX IF EXISTS imports_by_card;");
}

int ToLayout2(sqlite3* db) {
  return Execute(db, "ALTER TABLE imports ADD COLUMN checked_twice INTEGER NOT NULL DEFAULT 0");
}

int ToLayout3(sqlite3* db) {
  return Execute(db, "ALTER TABLE imports ADD COLUMN backups TEXT NOT NULL DEFAULT ''");
}

// Step i takes layout i to layout i + 1.
constexpr int (*kSteps[])(sqlite3*) = {ToLayout1, ToLayout2, ToLayout3};
static_assert(std::size(kSteps) == kHistoryLayout);

Status Newer(const std::string& path, int layout) {
  return Status(ENOTSUP, path,
                "The import history " + path + " was written by a newer version of Fotoferry " +
                    "(layout " + std::to_string(layout) + "; this one knows layouts up to " +
                    std::to_string(kHistoryLayout) + ") and is left as it is; " + kGoesOn);
}

Status Failed(sqlite3* db, int code, const std::string& path) {
  return DbFailure(db, code, path, "The import history " + path + " cannot be brought up to date",
                   std::string(kGoesOn) + " and these files will not be known next time");
}

}  // namespace

int ReadHistoryLayout(sqlite3* db, int& layout) {
  Statement query(db, "PRAGMA user_version");
  const int code = query.Step();
  layout = code == SQLITE_ROW ? static_cast<int>(query.IntegerAt(0)) : 0;
  return code == SQLITE_ROW ? SQLITE_OK : code;
}

Status MigrateHistory(sqlite3* db, const std::string& path) {
  int layout = 0;
  int code = ReadHistoryLayout(db, layout);
  if (code != SQLITE_OK) return Failed(db, code, path);
  if (layout == kHistoryLayout) return {};
  if (layout > kHistoryLayout) return Newer(path, layout);
  // Another import may be doing the same: the layout is read again once
  // this one writes alone.
  code = Execute(db, "BEGIN IMMEDIATE");
  if (code == SQLITE_OK) code = ReadHistoryLayout(db, layout);
  if (code == SQLITE_OK && layout > kHistoryLayout) {
    Execute(db, "ROLLBACK");
    return Newer(path, layout);
  }
  for (int step = layout; code == SQLITE_OK && step < kHistoryLayout; ++step)
    code = kSteps[step](db);
  if (code == SQLITE_OK)
    code = Execute(db, ("PRAGMA user_version = " + std::to_string(kHistoryLayout)).c_str());
  if (code == SQLITE_OK) code = Execute(db, "COMMIT");
  if (code == SQLITE_OK) return {};
  const Status failed = Failed(db, code, path);
  if (!sqlite3_get_autocommit(db)) Execute(db, "ROLLBACK");
  return failed;
}

}  // namespace ff

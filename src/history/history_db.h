// The history's side of SQLite: a statement finalised with its scope, and
// SQLite's answers turned into the Status every history call answers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace ff {

// How long a call waits for another program that holds the file (another
// import writing its run) before it gives up.
inline constexpr int kHistoryBusyMilliseconds = 1500;

// A prepared statement, finalised with its scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The answer of the preparation; SQLITE_OK when the statement can run.
  int Prepared() const { return prepared_; }
  sqlite3_stmt* get() const { return statement_; }
  void Text(int at, const std::string& text);
  void Integer(int at, std::int64_t value) { sqlite3_bind_int64(statement_, at, value); }
  // Runs it to the next row: SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return prepared_ == SQLITE_OK ? sqlite3_step(statement_) : prepared_; }
  std::string TextAt(int column) const;
  std::int64_t IntegerAt(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int prepared_ = SQLITE_OK;
};

// Another connection holds the file.
inline bool IsBusy(int code) {
  code &= 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// The file is no SQLite database, or its pages do not fit together.
inline bool IsDamaged(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// SQLite's text for db's last answer.
std::string DbText(sqlite3* db);

// The backup folders noted with a file, as stored: one a line.
std::string BackupsText(const std::vector<std::string>& backups);
std::vector<std::string> BackupsFromText(const std::string& text);

// The errno value that stands closest to SQLite's answer code on db: the
// system's own where an input or output call failed, EBUSY for a file
// another program holds, EUCLEAN for a damaged one, EIO where none fits.
int ErrnoOf(sqlite3* db, int code);

// "The import history PATH is in use by another program; " + consequence.
Status InUse(const std::string& path, const std::string& consequence);

// A call on db that failed with SQLite's answer code: InUse(path, busy)
// where another program holds the file, otherwise failed + ": " + SQLite's
// text.
Status DbFailure(sqlite3* db, int code, const std::string& path, const std::string& failed,
                 const std::string& busy);

}  // namespace ff

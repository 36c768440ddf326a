/*
 * Wraps SQLite for the history: a Statement owns one prepared statement and carries its
 * preparation code, so Step on a failed preparation returns that code instead of running. Backup
 * folder lists are stored as newline-joined text and split again on read. ErrnoOf maps SQLite
 * answer codes to errno values, and InUse and DbFailure wrap them in the Status every history call
 * returns.
 */
#include "history/history_db.h"

#include <algorithm>
#include <cerrno>

namespace ff {

Statement::Statement(sqlite3* db, const char* sql) {
  prepared_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  if (prepared_ != SQLITE_OK) {
    // Any partly made statement is finalised and the handle nulled, while prepared_ keeps the
    // error for Step and Prepared.
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

void Statement::Text(int at, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so text need not outlive the call.
  sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string Statement::TextAt(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // A NULL column gives an empty string; the byte count keeps embedded NUL bytes.
  return text
             ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
             : std::string();
}

std::string BackupsText(const std::vector<std::string>& backups) {
  std::string text;
  for (const std::string& backup : backups) {
    if (!text.empty()) text += '\n';
    text += backup;
  }
  return text;
}

std::vector<std::string> BackupsFromText(const std::string& text) {
  std::vector<std::string> backups;
  std::size_t from = 0;
  while (from < text.size()) {
    // When no newline is left, find returns npos and min clamps it to the end.
    const std::size_t end = std::min(text.find('\n', from), text.size());
    // Empty lines are skipped, so "a\n\nb\n" gives {"a", "b"}.
    if (end > from) backups.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return backups;
}

std::string DbText(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

int ErrnoOf(sqlite3* db, int code) {
  if (IsBusy(code)) return EBUSY;
  if (IsDamaged(code)) return EUCLEAN;
  // Only the primary code is switched on; for example, an extended I/O error reaches the system
  // errno below.
  switch (code & 0xff) {
    case SQLITE_NOMEM:
      return ENOMEM;
    case SQLITE_FULL:
      return ENOSPC;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return EACCES;
    default:
      break;
  }
  // A null db has no system errno to report, so the result falls back to EIO.
  const int system = db ? sqlite3_system_errno(db) : 0;
  return system != 0 ? system : EIO;
}

Status InUse(const std::string& path, const std::string& consequence) {
  return Status(EBUSY, path,
                "The import history " + path + " is in use by another program; " + consequence);
}

Status DbFailure(sqlite3* db, int code, const std::string& path, const std::string& failed,
                 const std::string& busy) {
  if (IsBusy(code)) return InUse(path, busy);
  return Status(ErrnoOf(db, code), path, failed + ": " + DbText(db));
}

}  // namespace ff

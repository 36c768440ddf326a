// The layout of the history file, numbered in its user_version, and the one
// way up to it from every layout an earlier build wrote.
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/status.h"

namespace ff {

// The layout this build reads and writes:
//   0  earlier builds, unnumbered; the oldest had no hash column
//   1  imports(card, path, size, seconds, nanoseconds, target, imported_at,
//      hash), indexed by what a card's scan asks
//   2  1 with checked_twice: the copy's source was read a second time
//   3  2 with backups: the backup folders that hold a verified copy too,
//      one a line
inline constexpr int kHistoryLayout = 3;

// Reads db's layout number (its user_version) into layout; answers SQLite's
// code.
int ReadHistoryLayout(sqlite3* db, int& layout);

// Brings the history db (at path) up to kHistoryLayout in place, in one
// transaction, from any earlier layout; a new file is given the layout. A
// file that has it already is not written to. A file of a newer build (a
// higher user_version) is left as it is: the answer tells so.
Status MigrateHistory(sqlite3* db, const std::string& path);

}  // namespace ff

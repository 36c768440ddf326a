// What the history knows of one card, as one run asks it: whether a file of
// the card was imported before, and where it went.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "history/import_history.h"

namespace ff {

// The run's view of card in history (whose connection is db), with the
// card's rows read in one query; null where they cannot be read (status
// says why). The view answers ImportedBefore from memory, on several
// threads at once; a time apart by quarter hours is confirmed by the file's
// content.
std::unique_ptr<PastImports> ReadCardImports(ImportHistory& history, sqlite3* db,
                                             const std::string& path, const CardIdentity& card,
                                             std::int64_t now, Status& status);

}  // namespace ff

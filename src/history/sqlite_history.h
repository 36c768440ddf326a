// The history kept in an SQLite file of the user's own.
#pragma once

#include <memory>
#include <string>

#include "history/import_history.h"

struct sqlite3;

namespace ff {

class SqliteHistory final : public ImportHistory {
 public:
  SqliteHistory(sqlite3* db, std::string path);  // owns db
  ~SqliteHistory() override;
  SqliteHistory(const SqliteHistory&) = delete;
  SqliteHistory& operator=(const SqliteHistory&) = delete;

  std::unique_ptr<PastImports> ForCard(const CardIdentity& card, std::int64_t now,
                                       Status& status) override;
  Status Copies(const std::string& card,
                std::unordered_map<std::int64_t, PastImports::Copy>& copies) override;
  Status Entries(const std::string& card, std::vector<HistoryEntry>& entries) const override;
  Status Forget(const std::string& card, std::size_t& forgotten) override;
  Status Add(const std::vector<HistoryEntry>& entries) override;

 private:
  sqlite3* db_;
  std::string path_;
};

// The history file at path, as ImportHistory::Open tells.
std::unique_ptr<ImportHistory> OpenHistoryFile(const std::string& path, Status& status,
                                               const MountSource& mounts);

}  // namespace ff

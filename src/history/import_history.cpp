#include "history/import_history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/fd.h"
#include "platform/paths.h"

namespace ff {
namespace {

constexpr std::int64_t kQuarterHourNs = 15LL * 60 * 1'000'000'000;
constexpr std::int64_t kDayNs = 24LL * 60 * 60 * 1'000'000'000;
constexpr int kBusyMilliseconds = 15'000;  // another import writing its run

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS imports("
    " card TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL,"
    " seconds INTEGER NOT NULL, nanoseconds INTEGER NOT NULL,"
    " target TEXT NOT NULL, imported_at INTEGER NOT NULL, hash TEXT NOT NULL DEFAULT '');"
    // What a card's scan asks is answered from the index alone.
    "CREATE INDEX IF NOT EXISTS imports_known ON imports(card, path, size, seconds, nanoseconds);"
    "DROP INDEX IF EXISTS imports_by_card;";

// A prepared statement, finalised with its scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }
  void Text(int at, const std::string& text) {
    sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Integer(int at, std::int64_t value) { sqlite3_bind_int64(statement_, at, value); }
  std::string TextAt(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string(text,
                              static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                : std::string();
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

std::string DbError(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

bool Damaged(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Opens path and sets its schema up; answers the SQLite result code.
int OpenDb(const std::string& path, sqlite3*& db) {
  db = nullptr;
  int code =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (code == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    code = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  }
  return code;
}

std::string Stamp(std::int64_t now) { return FormatSeconds(now, "%Y%m%dT%H%M%SZ", false); }

// A /dev/disk link's name as udev writes it, "\x20" for a blank, decoded.
std::string UnescapeLinkName(std::string_view name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      text += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      text += name[i];
    }
  }
  return text;
}

// The link below folder (a /dev/disk/by-… folder) naming device, decoded.
std::string LinkNaming(const std::string& folder, dev_t device) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return {};
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (stat(JoinPath(folder, entry->d_name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        st.st_rdev == device)
      return UnescapeLinkName(entry->d_name);
  }
  return {};
}

// The files of one card the history holds, found by their path on the card
// without a text of their own each: one text holds every path.
class KnownFiles {
 public:
  void Add(std::string_view path, std::uint64_t size, Instant time) {
    files_.push_back({Hash(path), size, time, static_cast<std::uint32_t>(paths_.size()),
                      static_cast<std::uint32_t>(path.size())});
    paths_.append(path);
  }
  void Done() {
    std::sort(files_.begin(), files_.end(),
              [](const File& a, const File& b) { return a.hash < b.hash; });
  }
  // Whether the card's file at path, of that size and time, is one of them.
  bool Holds(std::string_view path, std::uint64_t size, Instant time) const {
    const std::uint64_t hash = Hash(path);
    auto at = std::lower_bound(files_.begin(), files_.end(), hash,
                               [](const File& f, std::uint64_t h) { return f.hash < h; });
    for (; at != files_.end() && at->hash == hash; ++at)
      if (at->size == size && SameFileTime(at->time, time) &&
          std::string_view(paths_).substr(at->offset, at->length) == path)
        return true;
    return false;
  }

 private:
  struct File {
    std::uint64_t hash;
    std::uint64_t size;
    Instant time;
    std::uint32_t offset, length;  // of its path in paths_
  };
  static std::uint64_t Hash(std::string_view path) { return std::hash<std::string_view>{}(path); }
  std::vector<File> files_;
  std::string paths_;
};

// What one run knows of one card.
class CardImports : public PastImports {
 public:
  CardImports(ImportHistory& history, CardIdentity card, std::int64_t now, KnownFiles known)
      : history_(history), card_(std::move(card)), now_(now), known_(std::move(known)) {}

  bool ImportedBefore(const ImportEntry& entry) override {
    return known_.Holds(OnCard(entry.source), entry.size, entry.creation);
  }

  Copy RecordedCopy(const ImportEntry& entry) override {
    if (!ImportedBefore(entry)) return {};
    const std::string_view path = OnCard(entry.source);
    const std::lock_guard<std::mutex> lock(copiesLock_);
    if (!copiesRead_) {
      // Asked for a few files a run (those chosen again, or shown): the
      // card's rows are read once, when first asked.
      for (HistoryEntry& e : history_.Entries(card_.id)) copies_[e.path].push_back(std::move(e));
      copiesRead_ = true;
    }
    const auto found = copies_.find(std::string(path));
    if (found == copies_.end()) return {};
    // The latest import of the file decides.
    for (auto e = found->second.rbegin(); e != found->second.rend(); ++e)
      if (e->size == entry.size && SameFileTime(e->fileTime, entry.creation))
        return {e->target, e->hash};
    return {};
  }

  std::string Record(const std::vector<Arrived>& arrived) override {
    std::vector<HistoryEntry> entries;
    entries.reserve(arrived.size());
    for (const Arrived& a : arrived)
      entries.push_back({card_.id, std::string(OnCard(a.entry.source)), a.entry.size,
                         a.entry.creation, a.target, now_, a.hash});
    return history_.Add(entries);
  }

 private:
  std::string_view OnCard(std::string_view source) const {
    const std::string& root = card_.root;
    if (root == "/") return source.substr(1);
    if (source.size() > root.size() && source.starts_with(root) && source[root.size()] == '/')
      return source.substr(root.size() + 1);
    return source;
  }

  ImportHistory& history_;
  CardIdentity card_;
  std::int64_t now_;
  KnownFiles known_;
  std::mutex copiesLock_;
  bool copiesRead_ = false;
  std::unordered_map<std::string, std::vector<HistoryEntry>> copies_;  // by path on the card
};

// A card's view with the history it came from.
class OwningCardImports : public PastImports {
 public:
  OwningCardImports(std::unique_ptr<ImportHistory> history, const CardIdentity& card,
                    std::int64_t now)
      : history_(std::move(history)), card_(history_->ForCard(card, now)) {}
  bool ImportedBefore(const ImportEntry& entry) override { return card_->ImportedBefore(entry); }
  std::string Record(const std::vector<Arrived>& arrived) override {
    return card_->Record(arrived);
  }
  Copy RecordedCopy(const ImportEntry& entry) override { return card_->RecordedCopy(entry); }

 private:
  std::unique_ptr<ImportHistory> history_;
  std::unique_ptr<PastImports> card_;
};

}  // namespace

std::unique_ptr<PastImports> OpenCardHistory(const std::string& path,
                                             const std::string& sourceFolder, std::int64_t now,
                                             std::string& problem) {
  std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, problem);
  if (!history) return nullptr;
  return std::make_unique<OwningCardImports>(std::move(history), IdentifyCard(sourceFolder), now);
}

bool SameFileTime(Instant a, Instant b) {
  const std::int64_t apart = Nanoseconds(a) - Nanoseconds(b);
  return apart % kQuarterHourNs == 0 && apart <= kDayNs && apart >= -kDayNs;
}

CardIdentity IdentifyCard(const std::string& sourceFolder, const MountSource& mounts,
                          const std::string& devRoot) {
  const MountTable table = MountTable::Read(mounts);
  if (const MountEntry* volume = table.VolumeOf(sourceFolder)) {
    // The device the volume lives on: its block device where it names one
    // (a FUSE volume's own numbers are made up), its numbers otherwise.
    dev_t device = makedev(volume->major, volume->minor);
    struct stat st {};
    if (volume->source.starts_with("/dev/") && stat(volume->source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode))
      device = st.st_rdev;
    if (volume->mountPoint != "/" && major(device) != 0) {
      if (std::string uuid = LinkNaming(devRoot + "/disk/by-uuid", device); !uuid.empty())
        return {"uuid:" + uuid, volume->mountPoint};
      if (std::string label = LinkNaming(devRoot + "/disk/by-label", device); !label.empty())
        return {"label:" + label, volume->mountPoint};
    }
  }
  return {"folder:" + sourceFolder, sourceFolder};
}

std::string ImportHistory::DefaultPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base =
      data && IsFullPath(data) ? std::string(data) : JoinPath(HomeFolder(), ".local/share");
  return JoinPath(base, "fotoferry/history.sqlite");
}

std::unique_ptr<ImportHistory> ImportHistory::Open(const std::string& path, std::string& problem) {
  problem.clear();
  const std::string folder = path.substr(0, path.size() - FileNamePart(path).size());
  if (!folder.empty()) MakeFolders(folder);
  // The whole file is asked of the disk at once, in the background: the
  // card's rows, scattered among the pages of later imports, are then read
  // from memory instead of a page at a time.
  for (const char* part : {"", "-wal"}) {
    const Fd file(::open((path + part).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() >= 0) ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_WILLNEED);
  }
  sqlite3* db = nullptr;
  int code = OpenDb(path, db);
  if (code != SQLITE_OK && Damaged(code)) {
    sqlite3_close(db);
    db = nullptr;
    // Kept aside, never deleted: what it held may still be read by hand.
    const std::string aside = path + ".damaged-" + Stamp(std::time(nullptr));
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
      problem = "The import history " + path + " is damaged and cannot be put aside (" +
                ErrnoText(errno) + "); this import goes on without it";
      return nullptr;
    }
    for (const char* side : {"-wal", "-shm"})
      std::rename((path + side).c_str(), (aside + side).c_str());
    problem = "The import history " + path + " was damaged; it is kept as " + aside +
              " and a new one is begun";
    code = OpenDb(path, db);
  }
  if (code != SQLITE_OK) {
    problem = "The import history " + path + " cannot be opened (" + DbError(db) +
              "); this import goes on without it";
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<ImportHistory>(new ImportHistory(db, path));
}

ImportHistory::ImportHistory(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

ImportHistory::~ImportHistory() { sqlite3_close(db_); }

std::unique_ptr<PastImports> ImportHistory::ForCard(const CardIdentity& card, std::int64_t now) {
  KnownFiles known;
  Statement query(db_, "SELECT path, size, seconds, nanoseconds FROM imports WHERE card = ?");
  if (query) {
    query.Text(1, card.id);
    sqlite3_stmt* row = query.get();
    while (sqlite3_step(row) == SQLITE_ROW) {
      const auto* path = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
      known.Add(std::string_view(path ? path : "",
                                 static_cast<std::size_t>(sqlite3_column_bytes(row, 0))),
                static_cast<std::uint64_t>(sqlite3_column_int64(row, 1)),
                Instant{sqlite3_column_int64(row, 2),
                        static_cast<std::int32_t>(sqlite3_column_int(row, 3))});
    }
  }
  known.Done();
  return std::make_unique<CardImports>(*this, card, now, std::move(known));
}

std::vector<HistoryEntry> ImportHistory::Entries(const std::string& card) const {
  std::vector<HistoryEntry> entries;
  Statement query(db_,
                  card.empty()
                      ? "SELECT card, path, size, seconds, nanoseconds, target, imported_at, hash "
                        "FROM imports ORDER BY rowid"
                      : "SELECT card, path, size, seconds, nanoseconds, target, imported_at, hash "
                        "FROM imports WHERE card = ? ORDER BY rowid");
  if (!query) return entries;
  if (!card.empty()) query.Text(1, card);
  while (sqlite3_step(query.get()) == SQLITE_ROW)
    entries.push_back({query.TextAt(0), query.TextAt(1),
                       static_cast<std::uint64_t>(sqlite3_column_int64(query.get(), 2)),
                       Instant{sqlite3_column_int64(query.get(), 3),
                               static_cast<std::int32_t>(sqlite3_column_int(query.get(), 4))},
                       query.TextAt(5), sqlite3_column_int64(query.get(), 6), query.TextAt(7)});
  return entries;
}

std::size_t ImportHistory::Forget(const std::string& card) {
  Statement remove(db_, "DELETE FROM imports WHERE card = ?");
  if (remove) remove.Text(1, card);
  if (!remove || sqlite3_step(remove.get()) != SQLITE_DONE)
    throw Error("Cannot change the import history " + path_ + ": " + DbError(db_));
  return static_cast<std::size_t>(sqlite3_changes(db_));
}

std::string ImportHistory::Add(const std::vector<HistoryEntry>& entries) {
  // One transaction for the whole run; a second import waits for it.
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return "Cannot write the import history " + path_ + ": " + DbError(db_);
  Statement insert(db_,
                   "INSERT INTO imports(card, path, size, seconds, nanoseconds, target, "
                   "imported_at, hash) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  bool good = static_cast<bool>(insert);
  for (std::size_t i = 0; good && i < entries.size(); ++i) {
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
    good = sqlite3_step(insert.get()) == SQLITE_DONE;
  }
  if (good && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return {};
  const std::string why = DbError(db_);
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return "Cannot write the import history " + path_ + ": " + why;
}

}  // namespace ff

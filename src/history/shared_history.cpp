#include "history/shared_history.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "history/card_imports.h"
#include "history/history_db.h"
#include "history/libpq.h"

namespace ff {
namespace {

// The layout of the shared tables, numbered in fotoferry_layout: each step
// brings the one before it up to the next, in one transaction.
constexpr const char* kLayouts[] = {
    // 1: the imported files, and the files being imported.
    "CREATE TABLE imports("
    "  id bigserial PRIMARY KEY, card text NOT NULL, path text NOT NULL,"
    "  size bigint NOT NULL, seconds bigint NOT NULL, nanoseconds integer NOT NULL,"
    "  target text NOT NULL, imported_at bigint NOT NULL, hash text NOT NULL DEFAULT '',"
    "  checked_twice boolean NOT NULL DEFAULT false, backups text NOT NULL DEFAULT '',"
    "  workstation text NOT NULL, user_name text NOT NULL);"
    "CREATE INDEX imports_by_card ON imports(card, path);"
    "CREATE TABLE claims("
    "  card text NOT NULL, path text NOT NULL, size bigint NOT NULL,"
    "  seconds bigint NOT NULL, nanoseconds integer NOT NULL,"
    "  workstation text NOT NULL, user_name text NOT NULL, run text NOT NULL,"
    "  lease_until timestamptz NOT NULL,"
    "  PRIMARY KEY(card, path, size, seconds, nanoseconds));",
};
constexpr int kSharedLayout = static_cast<int>(std::size(kLayouts));
// Every workstation takes this lock to bring the tables up to date: one at
// a time.
constexpr const char* kLayoutLock = "SELECT pg_advisory_xact_lock(7046271838203)";

// libpq, once loaded: every call below comes after a connection was made.
std::atomic<const Libpq*> loaded{nullptr};
const Libpq& Pq() { return *loaded.load(std::memory_order_acquire); }

// How long a claim holds unless its run renews it: the claims of a
// workstation that crashed are taken over after this.
constexpr int kLeaseSeconds = 600;

// libpq's message on one line.
std::string Message(PGconn* conn) {
  // One line: libpq breaks and indents its hints.
  std::string line;
  for (const char* c = Pq().errorMessage(conn); *c; ++c) {
    const bool space = *c == '\n' || *c == '\t' || *c == ' ';
    if (space && (line.empty() || line.back() == ' ')) continue;
    line += space ? ' ' : *c;
  }
  if (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A query's result, cleared with its scope.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { Pq().clear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }
  bool Ok() const {
    const ExecStatusType status = Pq().resultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN;
  }
  int Rows() const { return Pq().ntuples(result_); }
  std::string_view Text(int row, int column) const {
    return {Pq().getvalue(result_, row, column),
            static_cast<std::size_t>(Pq().getlength(result_, row, column))};
  }
  std::int64_t Integer(int row, int column) const {
    const std::string_view text = Text(row, column);
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  }

 private:
  PGresult* result_;
};

std::string UserName() {
  if (const passwd* user = getpwuid(getuid()); user && user->pw_name) return user->pw_name;
  const char* name = std::getenv("USER");
  return name ? name : "";
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// A field of COPY's text format.
void AppendField(std::string& line, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
}

class SharedHistory final : public ImportHistory {
 public:
  SharedHistory(PGconn* conn, std::string shown)
      : conn_(conn), shown_(std::move(shown)), workstation_(HostName()), user_(UserName()) {
    run_ = workstation_ + ":" + std::to_string(getpid()) + ":" +
           std::to_string(std::random_device{}());
  }
  ~SharedHistory() override {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    if (renew_.joinable()) renew_.join();
    // What this run claimed and did not copy is free for the next run.
    Pq().clear(Query("DELETE FROM claims WHERE run = $1", {run_}));
    Pq().finish(conn_);
  }
  SharedHistory(const SharedHistory&) = delete;
  SharedHistory& operator=(const SharedHistory&) = delete;

  // Brings the tables up to kSharedLayout.
  Status Migrate() {
    const std::lock_guard lock(mutex_);
    {
      // Up to date, as nearly always: one question, no lock, no change.
      const Result read(Pq().exec(conn_, "SELECT max(layout) FROM fotoferry_layout"));
      if (read.Ok() && read.Rows() == 1 && !Pq().getisnull(read.get(), 0, 0) &&
          read.Integer(0, 0) == kSharedLayout)
        return {};
    }
    if (Status begun = Exec("BEGIN", "cannot be changed"); !begun.ok()) return begun;
    Status status = Exec(kLayoutLock, "cannot be changed");
    if (status.ok())
      status = Exec("CREATE TABLE IF NOT EXISTS fotoferry_layout(layout integer NOT NULL)",
                    "cannot be changed");
    int layout = 0;
    if (status.ok()) {
      const Result read(Pq().exec(conn_, "SELECT max(layout) FROM fotoferry_layout"));
      if (!read.Ok())
        status = Failure("cannot be read");
      else if (read.Rows() == 1 && !Pq().getisnull(read.get(), 0, 0))
        layout = static_cast<int>(read.Integer(0, 0));
    }
    if (status.ok() && layout > kSharedLayout)
      status = Status(EPROTO, shown_,
                      "The shared import history " + shown_ + " was made by a newer Fotoferry " +
                          "(layout " + std::to_string(layout) + "); it is left as it is");
    for (int next = layout; status.ok() && next < kSharedLayout; ++next) {
      status = Exec(kLayouts[next], "cannot be brought up to date");
      if (status.ok())
        status =
            Exec(("INSERT INTO fotoferry_layout VALUES(" + std::to_string(next + 1) + ")").c_str(),
                 "cannot be brought up to date");
    }
    if (status.ok()) status = Exec("COMMIT", "cannot be brought up to date");
    if (!status.ok()) Pq().clear(Pq().exec(conn_, "ROLLBACK"));
    return status;
  }

  std::unique_ptr<PastImports> ForCard(const CardIdentity& card, std::int64_t now,
                                       Status& status) override {
    KnownFiles known;
    {
      const std::lock_guard lock(mutex_);
      const Result rows(Query(
          "SELECT path, size, seconds, nanoseconds, id FROM imports WHERE card = $1", {card.id}));
      if (!rows.Ok()) {
        status = Failure("cannot be read");
        return nullptr;
      }
      // A row of the card not among these, noted by another workstation
      // since, is news to the run.
      std::unordered_set<std::int64_t>& seen = seen_[card.id];
      seen.clear();
      for (int r = 0; r < rows.Rows(); ++r) {
        known.Add(rows.Text(r, 0), static_cast<std::uint64_t>(rows.Integer(r, 1)),
                  Instant{rows.Integer(r, 2), static_cast<std::int32_t>(rows.Integer(r, 3))},
                  rows.Integer(r, 4));
        seen.insert(rows.Integer(r, 4));
      }
    }
    status = {};
    return MakeCardImports(*this, card, now, std::move(known));
  }

  Status Copies(const std::string& card,
                std::unordered_map<std::int64_t, PastImports::Copy>& copies) override {
    const std::lock_guard lock(mutex_);
    const Result rows(Query(
        "SELECT id, target, hash, backups, workstation FROM imports WHERE card = $1", {card}));
    if (!rows.Ok()) return Failure("cannot be read");
    for (int r = 0; r < rows.Rows(); ++r) {
      std::string by(rows.Text(r, 4));
      if (by == workstation_) by.clear();
      copies.emplace(
          rows.Integer(r, 0),
          PastImports::Copy{std::string(rows.Text(r, 1)), std::string(rows.Text(r, 2)),
                            BackupsFromText(std::string(rows.Text(r, 3))), std::move(by)});
    }
    return {};
  }

  Status Entries(const std::string& card, std::vector<HistoryEntry>& entries) const override {
    entries.clear();
    const std::lock_guard lock(mutex_);
    constexpr const char* kColumns =
        "SELECT card, path, size, seconds, nanoseconds, target, imported_at, hash, "
        "checked_twice, backups FROM imports";
    const Result rows(card.empty()
                          ? Query(std::string(kColumns) + " ORDER BY id", {})
                          : Query(std::string(kColumns) + " WHERE card = $1 ORDER BY id", {card}));
    if (!rows.Ok()) return Failure("cannot be read");
    for (int r = 0; r < rows.Rows(); ++r)
      entries.push_back({std::string(rows.Text(r, 0)), std::string(rows.Text(r, 1)),
                         static_cast<std::uint64_t>(rows.Integer(r, 2)),
                         Instant{rows.Integer(r, 3), static_cast<std::int32_t>(rows.Integer(r, 4))},
                         std::string(rows.Text(r, 5)), rows.Integer(r, 6),
                         std::string(rows.Text(r, 7)), rows.Text(r, 8) == "t",
                         BackupsFromText(std::string(rows.Text(r, 9)))});
    return {};
  }

  Status Forget(const std::string& card, std::size_t& forgotten) override {
    forgotten = 0;
    const std::lock_guard lock(mutex_);
    const Result gone(Query("DELETE FROM imports WHERE card = $1", {card}));
    if (!gone.Ok()) return Failure("cannot be changed; nothing was forgotten");
    forgotten = static_cast<std::size_t>(std::strtoull(Pq().cmdTuples(gone.get()), nullptr, 10));
    return {};
  }

  // All the rows in one COPY, in one transaction: all of them or none.
  Status Add(const std::vector<HistoryEntry>& entries) override {
    if (entries.empty()) return {};
    const std::lock_guard lock(mutex_);
    const std::string failed = "cannot be written; the files of this import are not noted in it";
    std::string data;
    for (const HistoryEntry& e : entries) {
      const std::string fields[] = {e.card,
                                    e.path,
                                    std::to_string(e.size),
                                    std::to_string(e.fileTime.seconds),
                                    std::to_string(e.fileTime.nanoseconds),
                                    e.target,
                                    std::to_string(e.importedAt),
                                    e.hash,
                                    e.checkedTwice ? "t" : "f",
                                    BackupsText(e.backups),
                                    workstation_,
                                    user_};
      for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i != 0) data += '\t';
        AppendField(data, fields[i]);
      }
      data += '\n';
    }
    if (Status begun = Exec("BEGIN", failed.c_str()); !begun.ok()) return begun;
    Status status = CopyIn(
        "COPY imports(card, path, size, seconds, nanoseconds, target, imported_at, hash, "
        "checked_twice, backups, workstation, user_name) FROM STDIN",
        data, failed);
    // Noted as imported: this run's claims are done with.
    if (status.ok()) {
      const Result released(Query("DELETE FROM claims WHERE run = $1", {run_}));
      if (!released.Ok()) status = Failure(failed);
    }
    // The workstations that show one of these cards hear of it once this
    // commits.
    std::vector<std::string> cards;
    for (const HistoryEntry& e : entries)
      if (std::find(cards.begin(), cards.end(), e.card) == cards.end()) cards.push_back(e.card);
    for (std::size_t i = 0; status.ok() && i < cards.size(); ++i) {
      const Result told(Query("SELECT pg_notify('fotoferry_imports', $1)", {cards[i]}));
      if (!told.Ok()) status = Failure(failed);
    }
    if (status.ok()) status = Exec("COMMIT", failed.c_str());
    if (!status.ok()) Pq().clear(Pq().exec(conn_, "ROLLBACK"));
    return status;
  }

  // One transaction for the run's files: a file no other run holds is
  // claimed (a claim whose lease ran out is no one's), and each file is
  // answered for: held by another workstation, imported since the run's
  // view was read, or this run's.
  Status Claim(const std::string& card, const std::vector<FileKey>& files,
               std::vector<PastImports::Claim>& claims) override {
    claims.assign(files.size(), {});
    if (files.empty()) return {};
    const std::lock_guard lock(mutex_);
    const std::string failed = "cannot note which files this workstation imports";
    std::string data;
    for (std::size_t i = 0; i < files.size(); ++i) {
      data += std::to_string(i) + '\t';
      AppendField(data, files[i].path);
      data += '\t' + std::to_string(files[i].size) + '\t' + std::to_string(files[i].time.seconds) +
              '\t' + std::to_string(files[i].time.nanoseconds) + '\n';
    }
    const std::string lease = std::to_string(kLeaseSeconds);
    Status status = Exec("BEGIN", failed.c_str());
    if (status.ok())
      status = Exec(
          "CREATE TEMP TABLE wanted(k integer, path text, size bigint, seconds bigint, "
          "nanoseconds integer) ON COMMIT DROP",
          failed.c_str());
    if (status.ok()) status = CopyIn("COPY wanted FROM STDIN", data, failed);
    if (status.ok()) status = DropDeadRuns(failed);
    if (status.ok()) {
      const Result expired(Pq().exec(conn_, "DELETE FROM claims WHERE lease_until < now()"));
      const Result claimed(
          Query("INSERT INTO claims SELECT $1, path, size, seconds, nanoseconds, $2, $3, $4, "
                "now() + make_interval(secs => $5::integer) FROM wanted ON CONFLICT DO NOTHING",
                {card, workstation_, user_, run_, lease}));
      if (!expired.Ok() || !claimed.Ok()) status = Failure(failed);
    }
    if (status.ok()) {
      // The file's latest row, where the run's view did not hold it, says
      // it was imported since (ids tell rows apart, not when they came:
      // another transaction may commit a smaller one later).
      const std::string sql =
          "SELECT w.k, c.workstation, c.run, (SELECT max(i.id) FROM imports i WHERE i.card = $1 "
          "AND i.path = w.path AND i.size = w.size AND i.seconds = w.seconds AND "
          "i.nanoseconds = w.nanoseconds) FROM wanted w LEFT JOIN claims c ON "
          "c.card = $1 AND c.path = w.path AND c.size = w.size AND c.seconds = w.seconds AND "
          "c.nanoseconds = w.nanoseconds";
      const Result rows(Query(sql, {card}));
      if (!rows.Ok()) status = Failure(failed);
      const std::unordered_set<std::int64_t>& seen = seen_[card];
      for (int r = 0; status.ok() && r < rows.Rows(); ++r) {
        PastImports::Claim& claim = claims[static_cast<std::size_t>(rows.Integer(r, 0))];
        claim.done = !Pq().getisnull(rows.get(), r, 3) && !seen.contains(rows.Integer(r, 3));
        if (!claim.done && rows.Text(r, 2) != run_) claim.heldBy = std::string(rows.Text(r, 1));
      }
    }
    if (status.ok()) status = Exec("COMMIT", failed.c_str());
    if (!status.ok()) {
      Pq().clear(Pq().exec(conn_, "ROLLBACK"));
      return status;
    }
    if (!renew_.joinable()) renew_ = std::thread([this] { Renew(); });
    return {};
  }

 private:
  // A run of this workstation that ended without letting go of its claims
  // (killed, crashed) needs no lease to run out: its process is gone.
  Status DropDeadRuns(const std::string& failed) {
    const Result runs(Query("SELECT DISTINCT run FROM claims WHERE workstation = $1 AND run <> $2",
                            {workstation_, run_}));
    if (!runs.Ok()) return Failure(failed);
    for (int r = 0; r < runs.Rows(); ++r) {
      const std::string run(runs.Text(r, 0));
      if (RunAlive(run)) continue;
      const Result dropped(Query("DELETE FROM claims WHERE run = $1", {run}));
      if (!dropped.Ok()) return Failure(failed);
    }
    return {};
  }
  // Whether the process of run (WORKSTATION:PID:NUMBER) of this workstation
  // still lives; one that cannot be told is taken for alive.
  static bool RunAlive(const std::string& run) {
    const std::size_t last = run.rfind(':');
    const std::size_t before =
        last == std::string::npos || last == 0 ? std::string::npos : run.rfind(':', last - 1);
    if (before == std::string::npos) return true;
    const std::string digits = run.substr(before + 1, last - before - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return true;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid <= 0) return true;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
  }
  // Keeps this run's claims while it lasts.
  void Renew() {
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, std::chrono::seconds(kLeaseSeconds / 3),
                           [this] { return stopping_; }))
      Pq().clear(
          Query("UPDATE claims SET lease_until = now() + make_interval(secs => $2::integer) "
                "WHERE run = $1",
                {run_, std::to_string(kLeaseSeconds)}));
  }
  Status CopyIn(const char* sql, const std::string& data, const std::string& failed) {
    Status status;
    {
      const Result copy(Pq().exec(conn_, sql));
      if (Pq().resultStatus(copy.get()) != PGRES_COPY_IN) status = Failure(failed);
    }
    if (status.ok() && (Pq().putCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1 ||
                        Pq().putCopyEnd(conn_, nullptr) != 1))
      status = Failure(failed);
    if (status.ok()) {
      const Result done(Pq().getResult(conn_));
      if (!done.Ok()) status = Failure(failed);
    }
    while (PGresult* more = Pq().getResult(conn_)) Pq().clear(more);
    return status;
  }
  PGresult* Query(const std::string& sql, const std::vector<std::string>& values) const {
    std::vector<const char*> params;
    for (const std::string& v : values) params.push_back(v.c_str());
    return Pq().execParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                           params.data(), nullptr, nullptr, 0);
  }
  Status Exec(const char* sql, const char* what) {
    const Result result(Pq().exec(conn_, sql));
    return result.Ok() ? Status() : Failure(what);
  }
  // "The shared import history WHERE " + what + ": " + the server's answer.
  Status Failure(const std::string& what) const {
    const int error = Pq().status(conn_) == CONNECTION_BAD ? ECONNRESET : EIO;
    return Status(error, shown_,
                  "The shared import history " + shown_ + " " + what + " (" + Message(conn_) + ")");
  }

  PGconn* conn_;
  std::string shown_;
  std::string workstation_;
  std::string user_;
  std::string run_;  // this run, in its claims
  // By card: the rows the run's view of it holds.
  std::unordered_map<std::string, std::unordered_set<std::int64_t>> seen_;
  std::thread renew_;
  std::condition_variable stop_;
  bool stopping_ = false;
  mutable std::mutex mutex_;  // one call on the connection at a time
};

class SharedHistoryNews final : public HistoryNews {
 public:
  explicit SharedHistoryNews(PGconn* conn) : conn_(conn) {}
  ~SharedHistoryNews() override { Pq().finish(conn_); }
  SharedHistoryNews(const SharedHistoryNews&) = delete;
  SharedHistoryNews& operator=(const SharedHistoryNews&) = delete;
  int Socket() const override { return Pq().socket(conn_); }
  std::vector<std::string> Cards() override {
    std::vector<std::string> cards;
    if (Pq().consumeInput(conn_) != 1) return cards;
    while (PGnotify* notice = Pq().notifies(conn_)) {
      if (std::find(cards.begin(), cards.end(), notice->extra) == cards.end())
        cards.emplace_back(notice->extra);
      Pq().freemem(notice);
    }
    return cards;
  }

 private:
  PGconn* conn_;
};

// A connection to the shared history at where; null (status naming it and
// saying why) where it cannot be had.
PGconn* Connect(const std::string& where, const std::string& shown, Status& status) {
  std::string why;
  const Libpq* pq = LoadLibpq(why);
  if (!pq) {
    status =
        Status(ENOENT, shown, "The shared import history " + shown + " cannot be reached: " + why);
    return nullptr;
  }
  loaded.store(pq, std::memory_order_release);
  // A server that does not answer is given up after a while; the user's
  // own connect_timeout, later in the string, has the last word.
  const char* keys[] = {"connect_timeout", "dbname", "fallback_application_name", nullptr};
  const char* values[] = {"10", where.c_str(), "fotoferry", nullptr};
  PGconn* conn = Pq().connectdbParams(keys, values, 1);
  if (!conn) {
    status = Status(ENOMEM, shown, "The shared import history " + shown + " cannot be reached");
    return nullptr;
  }
  if (Pq().status(conn) != CONNECTION_OK) {
    status =
        Status(ECONNREFUSED, shown,
               "The shared import history " + shown + " cannot be reached (" + Message(conn) + ")");
    Pq().finish(conn);
    return nullptr;
  }
  // The server's notices ("already exists, skipping") are no news for the
  // user.
  Pq().setNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  status = {};
  return conn;
}

}  // namespace

std::unique_ptr<HistoryNews> OpenHistoryNews(const std::string& where, Status& status) {
  const std::string shown = HidePassword(where);
  PGconn* conn = Connect(where, shown, status);
  if (!conn) return nullptr;
  auto news = std::make_unique<SharedHistoryNews>(conn);
  const Result listening(Pq().exec(conn, "LISTEN fotoferry_imports"));
  if (!listening.Ok()) {
    status =
        Status(EIO, shown,
               "The shared import history " + shown + " gives no news (" + Message(conn) + ")");
    return nullptr;
  }
  return news;
}

std::string HidePassword(const std::string& where) {
  std::string shown = where;
  // postgresql://user:secret@host/db
  if (const std::size_t scheme = shown.find("://"); scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t end = shown.find_first_of("/?", start);
    const std::size_t at = shown.rfind('@', end == std::string::npos ? shown.size() : end);
    if (at != std::string::npos && at >= start) {
      const std::size_t colon = shown.find(':', start);
      if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // password=secret, in a connection string or a URL's parameters; quoted
  // values of a connection string with their quotes.
  for (std::size_t at = shown.find("password="); at != std::string::npos;
       at = shown.find("password=", at + 1)) {
    if (at != 0 && shown[at - 1] != ' ' && shown[at - 1] != '?' && shown[at - 1] != '&' &&
        shown[at - 1] != '\t')
      continue;
    const std::size_t value = at + 9;
    std::size_t end = value;
    if (end < shown.size() && shown[end] == '\'') {
      for (++end; end < shown.size() && shown[end] != '\''; ++end)
        if (shown[end] == '\\') ++end;
      end = std::min(end + 1, shown.size());
    } else {
      end = shown.find_first_of(" \t&", value);
      if (end == std::string::npos) end = shown.size();
    }
    shown.replace(value, end - value, "***");
  }
  return shown;
}

std::unique_ptr<ImportHistory> OpenSharedHistory(const std::string& where, Status& status) {
  const std::string shown = HidePassword(where);
  PGconn* conn = Connect(where, shown, status);
  if (!conn) return nullptr;
  auto history = std::make_unique<SharedHistory>(conn, shown);
  if (status = history->Migrate(); !status.ok()) return nullptr;
  return history;
}

}  // namespace ff

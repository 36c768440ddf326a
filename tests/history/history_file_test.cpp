// The history file itself: an earlier build's file brought up to date, a
// newer build's left alone, a damaged one put aside, one that another
// program holds, and one on a network file system.
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "history/history_file.h"
#include "history/history_schema.h"
#include "history/import_history.h"
#include "support/fake_mounts.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

// A connection of another program to the file, in plain SQL.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  // Closing the connection also gives up any lock or transaction that Run began, so each scoped
  // OtherProgram below holds the file only until its closing brace.
  ~OtherProgram() { sqlite3_close(db_); }
  // The destructor closes db_, so a copy would close the same connection a second time.
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  // Runs every statement in sql, separated by semicolons, and stops at the first that fails; gives
  // back SQLITE_OK only when all succeed, and any rows are thrown away.
  int Run(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // The first column of the first row sql answers.
  std::string Ask(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    // Stays "(none)" when the statement cannot be prepared or gives no row, so a wrong answer
    // shows up in the failure message.
    std::string answer = "(none)";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // sqlite3_finalize does nothing with a null statement, so it is called on every path.
    sqlite3_finalize(statement);
    return answer;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Only source, size and creation time are filled in; every other field keeps its default.
ImportEntry Entry(const std::string& source, std::uint64_t size, Instant time) {
  ImportEntry entry;
  entry.source = source;
  entry.size = size;
  entry.creation = time;
  return entry;
}

// A failing Entries call is only an EXPECT, so the test goes on and gets whatever was filled in.
std::vector<HistoryEntry> AllEntries(ImportHistory& history) {
  std::vector<HistoryEntry> entries;
  const Status status = history.Entries("", entries);
  EXPECT_TRUE(status.ok()) << status.Text();
  return entries;
}

// Gives back full paths, in the unspecified order of the directory listing; the tests only count
// them or take the single match.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> files;
  for (const auto& file : std::filesystem::directory_iterator(folder))
    if (file.path().filename().string().starts_with(prefix)) files.push_back(file.path());
  return files;
}

TEST(HistoryFile, AnEarlierBuildsFileIsBroughtUpToDateAndStillKnowsItsCard) {
  // The same row goes into each earlier layout: card folder:/card, DCIM/IMG_1.JPG, size 3, time
  // 1600000000 s and 0 ns, which the run at 285 must find again as /card/DCIM/IMG_1.JPG.
  constexpr const char* kRow =
      "INSERT INTO imports(card, path, size, seconds, nanoseconds, target, imported_at)"
      " VALUES('folder:/card', 'DCIM/IMG_1.JPG', 3, 1600000000, 0, '/archive/a.jpg', 1700000000);";
  struct Earlier {
    const char* name;
    std::string sql;
    // Empty for the oldest layout, which has no hash column: its row must come back with an empty
    // hash.
    const char* hash;  // of the row kept
  };
  const Earlier earlier[] = {
      {"the oldest, without hashes",
       "CREATE TABLE imports(card TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL,"
       " seconds INTEGER NOT NULL, nanoseconds INTEGER NOT NULL, target TEXT NOT NULL,"
       " imported_at INTEGER NOT NULL);"
       "CREATE INDEX imports_by_card ON imports(card);" +
           std::string(kRow),
       ""},
      {"unnumbered, with hashes",
       "PRAGMA journal_mode=WAL;"
       "CREATE TABLE imports(card TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL,"
       " seconds INTEGER NOT NULL, nanoseconds INTEGER NOT NULL, target TEXT NOT NULL,"
       " imported_at INTEGER NOT NULL, hash TEXT NOT NULL DEFAULT '');"
       "CREATE INDEX imports_known ON imports(card, path, size, seconds, nanoseconds);" +
           std::string(kRow) + "UPDATE imports SET hash = '00112233445566778899aabbccddeeff';",
       "00112233445566778899aabbccddeeff"},
  };
  for (const Earlier& e : earlier) {
    SCOPED_TRACE(e.name);
    test::TempDir dir;
    const std::string path = dir / "history.sqlite";
    // The temporary OtherProgram is destroyed at the end of this statement, so the file is closed
    // before ImportHistory opens it.
    ASSERT_EQ(OtherProgram(path).Run(e.sql), SQLITE_OK);
    // The first open brings the file up to date and notes IMG_2. The second checks that the new
    // layout was kept and that IMG_2 is found in it. Both opens must report an ok status.
    for (int open = 0; open < 2; ++open) {
      Status status;
      std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, status);
      ASSERT_TRUE(history) << status.Text();
      EXPECT_TRUE(status.ok()) << status.Text();
      std::unique_ptr<PastImports> run = history->ForCard({"folder:/card", "/card"}, 2, status);
      ASSERT_TRUE(run) << status.Text();
      EXPECT_TRUE(run->ImportedBefore(Entry("/card/DCIM/IMG_1.JPG", 3, {1'600'000'000, 0})));
      // What this run notes, the next one knows.
      if (open == 0) {
        // The noted hash and the true flag come back as entries[1].hash and checkedTwice below; an
        // empty string from Record means it succeeded.
        EXPECT_EQ(run->Record({{Entry("/card/DCIM/IMG_2.JPG", 3, {1'600'000'000, 0}), "/b.jpg",
                                "ffeeddccbbaa99887766554433221100", true}}),
                  "");
      } else {
        EXPECT_TRUE(run->ImportedBefore(Entry("/card/DCIM/IMG_2.JPG", 3, {1'600'000'000, 0})));
      }
      const std::vector<HistoryEntry> entries = AllEntries(*history);
      // The earlier build's row lists first and is not marked as checked twice; the row this run
      // noted lists second.
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[0].hash, e.hash);
      EXPECT_FALSE(entries[0].checkedTwice);
      EXPECT_EQ(entries[1].hash, "ffeeddccbbaa99887766554433221100");
      EXPECT_TRUE(entries[1].checkedTwice);
    }
    OtherProgram file(path);
    // After both opens the file carries the current layout number, and imports_known is its only
    // index, so the oldest layout's imports_by_card is gone.
    EXPECT_EQ(file.Ask("PRAGMA user_version"), std::to_string(kHistoryLayout));
    EXPECT_EQ(file.Ask("SELECT group_concat(name) FROM sqlite_master WHERE type = 'index'"),
              "imports_known");
  }
}

TEST(HistoryFile, ANewerBuildsFileIsLeftUntouchedAndTheImportGoesOnWithoutIt) {
  test::TempDir dir;
  const std::string path = dir / "history.sqlite";
  // Only user_version matters here: it is one above kHistoryLayout, and the table shape is one no
  // layout uses.
  ASSERT_EQ(OtherProgram(path).Run("CREATE TABLE imports(card TEXT, path TEXT, kind INTEGER);"
                                   "PRAGMA user_version = " +
                                   std::to_string(kHistoryLayout + 1)),
            SQLITE_OK);
  // The bytes are kept so the test can show later that nothing was written to the file.
  const std::string before = test::ReadFile(path);
  Status status;
  EXPECT_FALSE(OpenCardHistory(path, dir / "card", 1, status));
  EXPECT_EQ(status.Text(), "The import history " + path +
                               " was written by a newer version of Fotoferry (layout " +
                               std::to_string(kHistoryLayout + 1) +
                               "; this one knows layouts up to " + std::to_string(kHistoryLayout) +
                               ") and is left as it is; this import goes on without it");
  EXPECT_EQ(test::ReadFile(path), before);
  // Exactly one file starts with history.sqlite: no aside copy was made and no journal or
  // shared-memory file was created.
  EXPECT_EQ(FilesStartingWith(dir.path(), "history.sqlite").size(), 1u);
}

// A file damaged in its first page, or in one page amid 300 entries (which
// SQLite alone finds only when it reads that page: a listing stopped short).
TEST(HistoryFile, ADamagedHistoryIsKeptAsideAndANewOneBegun) {
  for (const bool amid : {false, true}) {
    SCOPED_TRACE(amid ? "a page amid 300 entries" : "the first page");
    test::TempDir dir;
    const std::string path = dir / "history.sqlite";
    if (amid) {
      Status status;
      std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, status);
      ASSERT_TRUE(history) << status.Text();
      std::vector<HistoryEntry> entries;
      // 300 rows with long paths make the file span many pages, so one page in the middle can be
      // spoiled while the first page stays readable.
      for (int i = 0; i < 300; ++i)
        entries.push_back({"uuid:1234-ABCD",
                           "DCIM/100CANON/IMG_" + std::to_string(1000 + i) + ".CR2",
                           25'000'000,
                           {1'600'000'000 + i, 0},
                           "/home/ansel/Pictures/2026/07/IMG_" + std::to_string(1000 + i) + ".CR2",
                           1'700'000'000,
                           "00112233445566778899aabbccddeeff"});
      ASSERT_TRUE(history->Add(entries).ok());
    }
    // The first-page case keeps the text of the SQLite header but follows it with 8192 bytes of
    // 'x' in place of real pages.
    std::string damaged = amid ? test::ReadFile(path) : "SQLite format 3" + std::string(8192, 'x');
    if (amid) {
      // In 4096-byte steps: a 40960-byte file gives 10 pages, and page 5 is overwritten with 0xa5
      // bytes; at least 8 pages keeps that page well past the first one.
      const std::size_t pages = damaged.size() / 4096, page = pages / 2;
      ASSERT_GE(pages, 8u);
      damaged.replace(page * 4096, 4096, std::string(4096, '\xa5'));
    }
    test::WriteFile(path, damaged);

    Status status;
    std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, status);
    ASSERT_TRUE(history) << status.Text();
    // Its log and shared memory, where it had them, go along.
    std::vector<std::string> aside;
    // The -wal and -shm files that went along with the damaged file are left out, so only the
    // aside copy itself is counted.
    for (const std::string& file : FilesStartingWith(dir.path(), "history.sqlite.damaged-"))
      if (!file.ends_with("-wal") && !file.ends_with("-shm")) aside.push_back(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(status.Text(), "The import history " + path + " was damaged; it is kept as " +
                                 aside[0] + " and a new one is begun");
    // The aside copy holds exactly the damaged bytes, so nothing was repaired or cut off on the
    // way.
    EXPECT_EQ(test::ReadFile(aside[0]), damaged);
    // The new history, whole and empty.
    EXPECT_TRUE(AllEntries(*history).empty());
    // Adding and then forgetting one entry shows that the new file can be written and read back,
    // not merely opened.
    EXPECT_TRUE(history->Add({{"folder:/card", "a.jpg", 1, {}, "/archive/a.jpg", 0, ""}}).ok());
    std::size_t forgotten = 0;
    EXPECT_TRUE(history->Forget("folder:/card", forgotten).ok());
    EXPECT_EQ(forgotten, 1u);
  }
  // A history that cannot be had at all: the import goes on without one.
  test::TempDir dir;
  // history.sqlite is made a plain file, so the path history.sqlite/inside has a file where its
  // folder should be and opening it fails with ENOTDIR.
  test::WriteFile(dir / "history.sqlite");
  Status status;
  EXPECT_FALSE(ImportHistory::Open(dir / "history.sqlite/inside", status));
  EXPECT_EQ(status.error(), ENOTDIR);
  EXPECT_NE(status.Text().find("goes on without it"), std::string::npos) << status.Text();
}

TEST(HistoryFile, AHistoryAnotherProgramHoldsIsWaitedForBrieflyThenGoneWithout) {
  test::TempDir dir;
  const std::string path = dir / "history.sqlite";
  const std::string inUse = "The import history " + path + " is in use by another program; ";
  Status status;
  // The file is created here so that the other program below has a history to lock.
  ASSERT_TRUE(ImportHistory::Open(path, status));
  {
    // Another program holds the whole file.
    OtherProgram other(path);
    // With exclusive locking mode, BEGIN EXCLUSIVE keeps even readers out until the connection
    // closes.
    ASSERT_EQ(other.Run("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE"), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(OpenCardHistory(path, dir / "card", 1, status));
    // Open waits only a short time before giving up: less than 4 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(status.error(), EBUSY);
    EXPECT_EQ(status.Text(),
              inUse + "this import goes on without it and these files will not be known next time");
  }
  // Another import writes its run: this one reads, but cannot note its own.
  std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, status);
  ASSERT_TRUE(history) << status.Text();
  const HistoryEntry entry{"folder:/card", "a.jpg", 1, {}, "/archive/a.jpg", 0, ""};
  {
    OtherProgram other(path);
    // BEGIN IMMEDIATE takes the write lock but still lets readers in, so the Open on the next line
    // succeeds while Add fails.
    ASSERT_EQ(other.Run("BEGIN IMMEDIATE"), SQLITE_OK);
    ASSERT_TRUE(ImportHistory::Open(path, status)) << status.Text();
    status = history->Add({entry});
    EXPECT_EQ(status.error(), EBUSY);
    EXPECT_EQ(status.Text(), inUse +
                                 "the files of this import are not noted in it and will not be "
                                 "known next time");
  }
  // Once the other connection has closed at the brace, the same history object can write again.
  EXPECT_TRUE(history->Add({entry}).ok());
  EXPECT_EQ(AllEntries(*history).size(), 1u);
}

TEST(HistoryFile, AHistoryOnANetworkFileSystemKeepsARollbackJournalAndSaysSo) {
  test::FakeMounts mounts;
  // The first case expects a WAL journal, which cannot hold when the temporary folder itself is on
  // a network file system.
  if (!NetworkFileSystemOf(mounts.At(""), MountSource::FromText("")).empty())
    GTEST_SKIP() << "the temporary folder is on a network file system";
  const std::string path = mounts.At("home/.local/share/fotoferry/history.sqlite");
  struct Case {
    const char* type;
    const char* source;
    const char* journal;
  };
  // The home folder moves to a server and back: the file follows.
  for (const Case& c :
       {Case{"ext4", "/dev/sda2", "wal"}, Case{"nfs4", "server:/home", "delete"},
        Case{"fuse.sshfs", "ansel@server:", "delete"}, Case{"cifs", "//server/home", "delete"},
        Case{"btrfs", "/dev/sda3", "wal"}}) {
    SCOPED_TRACE(c.type);
    mounts.Clear();
    // Each case replaces the mount table so that the home folder alone sits on the given type and
    // source, and Open is given that table rather than the real one.
    mounts.Mount(30, c.source[0] == '/' ? "8:2" : "0:51", mounts.At("home"), c.type, c.source);
    Status status;
    std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, status, mounts.Source());
    ASSERT_TRUE(history) << status.Text();
    // Local types keep WAL with an ok status. Network types get a rollback journal and an EREMOTE
    // warning, but the history is still opened.
    if (std::string(c.journal) == "wal") {
      EXPECT_TRUE(status.ok()) << status.Text();
    } else {
      EXPECT_EQ(status.error(), EREMOTE);
      EXPECT_EQ(status.Text(), "The import history " + path + " is on a network file system (" +
                                   c.type + "); it must not be used by two workstations at once");
    }
    // A fresh connection reads what the file holds: after ext4 left it in WAL, nfs4 must have
    // switched it back, and btrfs must have switched it to WAL again.
    EXPECT_EQ(OtherProgram(path).Ask("PRAGMA journal_mode"), c.journal);
    // Each case adds a row whose path is the type name, so the five rows stay distinct.
    EXPECT_TRUE(history->Add({{"folder:/card", c.type, 1, {}, "/archive/a.jpg", 0, ""}}).ok());
  }
  Status status;
  std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, status, mounts.Source());
  ASSERT_TRUE(history);
  // All five rows survive the switches between journal modes.
  EXPECT_EQ(AllEntries(*history).size(), 5u);
}

}  // namespace
}  // namespace ff

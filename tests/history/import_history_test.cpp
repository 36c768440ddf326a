// The import history: what it recognises as imported before, on several
// threads at once, two imports writing it at once, and which card a folder
// is on.
#include "history/import_history.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/postgres_server.h"
#include "support/temp_dir.h"
#include "transfer/content_hash.h"

namespace ff {
namespace {

constexpr std::int64_t kHour = 3600;

ImportEntry Entry(const std::string& source, std::uint64_t size, Instant time) {
  ImportEntry entry;
  entry.source = source;
  entry.size = size;
  entry.creation = time;
  return entry;
}

// The hash the history notes for a copy of content: 32 hex digits, high
// half first.
std::string HexHash(const std::string& content) {
  ContentHash hash;
  hash.Update(content.data(), content.size());
  const ContentDigest digest = hash.Digest();
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(digest.high),
                static_cast<unsigned long long>(digest.low));
  return text;
}

TEST(ImportHistory, FileTimesMatchWhenEqualOrWholeQuarterHoursApartWithinADay) {
  const Instant t{1'700'000'000, 120'000'000};
  struct Case {
    std::int64_t apartSeconds;
    std::int32_t apartNanoseconds;
    bool same;
  };
  for (const Case& c : {Case{0, 0, true}, Case{kHour, 0, true}, Case{-kHour, 0, true},
                        Case{1800, 0, true}, Case{-13 * 900, 0, true}, Case{24 * kHour, 0, true},
                        Case{-24 * kHour, 0, true}, Case{24 * kHour + 900, 0, false},
                        Case{420, 0, false}, Case{kHour, 1, false}, Case{2, 0, false}}) {
    SCOPED_TRACE(c.apartSeconds);
    EXPECT_EQ(
        SameFileTime(t, Instant{t.seconds + c.apartSeconds, t.nanoseconds + c.apartNanoseconds}),
        c.same);
  }
}

// Both stores keep the history alike: the user's file, and the database a
// studio's workstations share (a real server of the tests' own).
class HistoryStores : public testing::TestWithParam<const char*> {
 protected:
  // Where a new history of the store is.
  std::string NewHistory(const test::TempDir& dir) {
    if (std::string(GetParam()) == "file") return dir / "data/fotoferry/history.sqlite";
    test::PostgresServer& server = test::PostgresServer::Shared();
    EXPECT_TRUE(server.Running()) << server.Why();
    return server.NewDatabase();
  }
};

INSTANTIATE_TEST_SUITE_P(, HistoryStores, testing::Values("file", "shared"));

TEST_P(HistoryStores, ACardComesBackKnownByPathSizeAndTimeAndAMovedTimeByContent) {
  test::TempDir dir;
  Status problem;
  const std::string path = NewHistory(dir);
  const std::string first = dir / "media/EOS", again = dir / "run/media/EOS";
  const Instant shot{1'600'000'000, 0};
  {
    std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, problem);
    ASSERT_TRUE(history) << problem.Text();
    EXPECT_TRUE(problem.ok()) << problem.Text();
    std::unique_ptr<PastImports> run =
        history->ForCard({"uuid:1234-ABCD", first}, 1'700'000'000, problem);
    ASSERT_TRUE(run) << problem.Text();
    EXPECT_FALSE(run->ImportedBefore(Entry(first + "/DCIM/IMG_1.JPG", 3, shot)));
    // IMG_2's copy was made by a build that noted no hash.
    EXPECT_EQ(run->Record({{Entry(first + "/DCIM/IMG_1.JPG", 3, shot), "/archive/a.jpg",
                            HexHash("one"), true},
                           {Entry(first + "/DCIM/IMG_2.JPG", 3, shot), "/archive/b.jpg", ""}}),
              "");
  }
  std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, problem);
  ASSERT_TRUE(history) << problem.Text();
  // The same card mounted elsewhere, read in another time zone, or holding
  // another picture that took a name again (camera numbering restarts; raws
  // of one camera share one size). An equal time is known without a read; a
  // time moved by quarter hours only where the content gives the noted hash.
  struct Case {
    const char* name;
    const char* file;
    const char* content;  // on the card; null: it cannot be read
    std::uint64_t size;
    std::int64_t shiftSeconds;
    const char* copy;  // where it went; empty: not imported before
  };
  const Case cases[] = {
      {"as it was", "IMG_1.JPG", "one", 3, 0, "/archive/a.jpg"},
      {"its bytes changed, not its time", "IMG_1.JPG", "ONE", 3, 0, "/archive/a.jpg"},
      {"unreadable, same time", "IMG_1.JPG", nullptr, 3, 0, "/archive/a.jpg"},
      {"an hour on", "IMG_1.JPG", "one", 3, kHour, "/archive/a.jpg"},
      {"an hour back", "IMG_1.JPG", "one", 3, -kHour, "/archive/a.jpg"},
      {"half an hour on", "IMG_1.JPG", "one", 3, 1800, "/archive/a.jpg"},
      {"another picture an hour on", "IMG_1.JPG", "two", 3, kHour, ""},
      {"unreadable an hour on", "IMG_1.JPG", nullptr, 3, kHour, ""},
      {"no hash noted, same time", "IMG_2.JPG", "two", 3, 0, "/archive/b.jpg"},
      {"no hash noted, an hour on", "IMG_2.JPG", "two", 3, kHour, ""},
      {"seven minutes on", "IMG_1.JPG", "one", 3, 420, ""},
      {"another size", "IMG_1.JPG", "one", 4, 0, ""},
      {"another file", "IMG_3.JPG", "one", 3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = again + "/DCIM/" + c.file;
    std::filesystem::remove(source);
    if (c.content) test::WriteFile(source, c.content);
    // A run reads a file once: each case is a run of its own.
    std::unique_ptr<PastImports> run =
        history->ForCard({"uuid:1234-ABCD", again}, 1'700'000'001, problem);
    ASSERT_TRUE(run) << problem.Text();
    const ImportEntry entry = Entry(source, c.size, {shot.seconds + c.shiftSeconds, 0});
    EXPECT_EQ(run->ImportedBefore(entry), *c.copy != '\0');
    EXPECT_EQ(run->RecordedCopy(entry).target, c.copy);
  }
  // Another card with the same file is another card.
  test::WriteFile(again + "/DCIM/IMG_1.JPG", "one");
  EXPECT_FALSE(history->ForCard({"uuid:9999-0000", again}, 0, problem)
                   ->ImportedBefore(Entry(again + "/DCIM/IMG_1.JPG", 3, shot)));

  std::vector<HistoryEntry> entries;
  ASSERT_TRUE(history->Entries("uuid:1234-ABCD", entries).ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "DCIM/IMG_1.JPG");
  EXPECT_EQ(entries[0].target, "/archive/a.jpg");
  EXPECT_EQ(entries[0].importedAt, 1'700'000'000);
  EXPECT_EQ(entries[0].hash, HexHash("one"));
  EXPECT_TRUE(entries[0].checkedTwice);
  EXPECT_FALSE(entries[1].checkedTwice);
  std::size_t forgotten = 0;
  ASSERT_TRUE(history->Forget("uuid:1234-ABCD", forgotten).ok());
  EXPECT_EQ(forgotten, 2u);
  ASSERT_TRUE(history->Entries("", entries).ok());
  EXPECT_TRUE(entries.empty());
}

TEST(ImportHistory, ManyThreadsAskingAtOnceEachGetTheirFilesAnswer) {
  test::TempDir dir;
  Status problem;
  std::unique_ptr<ImportHistory> history = ImportHistory::Open(dir / "history.sqlite", problem);
  ASSERT_TRUE(history) << problem.Text();
  const CardIdentity card{"folder:" + dir / "card", dir / "card"};
  constexpr int kFiles = 64;
  const Instant shot{1'600'000'000, 0};
  std::vector<PastImports::Arrived> arrived;
  for (int i = 0; i < kFiles; ++i) {
    const std::string source = card.root + "/IMG_" + std::to_string(1000 + i) + ".CR2";
    arrived.push_back({Entry(source, 4, shot), "/archive/" + std::to_string(i),
                       HexHash("raw" + std::to_string(i % 10))});
  }
  ASSERT_EQ(history->ForCard(card, 1, problem)->Record(arrived), "");
  // Read in another zone: every time an hour on; every odd file is another
  // picture of the same size.
  for (int i = 0; i < kFiles; ++i)
    test::WriteFile(arrived[i].entry.source, (i % 2 ? "RAW" : "raw") + std::to_string(i % 10));
  std::unique_ptr<PastImports> run = history->ForCard(card, 2, problem);
  ASSERT_TRUE(run) << problem.Text();
  std::vector<std::vector<int>> wrong(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFiles; ++i) {
        const ImportEntry entry = Entry(arrived[i].entry.source, 4, {shot.seconds + kHour, 0});
        if (run->ImportedBefore(entry) != (i % 2 == 0)) wrong[t].push_back(i);
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<int>& files : wrong) EXPECT_TRUE(files.empty());
}

TEST_P(HistoryStores, TwoImportsWritingAtOnceLoseNothing) {
  test::TempDir dir;
  const std::string path = NewHistory(dir);
  Status problem;
  ASSERT_TRUE(ImportHistory::Open(path, problem));
  constexpr int kRuns = 2, kFiles = 200, kRounds = 5;
  std::vector<pid_t> children;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Status why;
      std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, why);
      bool good = history != nullptr;
      for (int round = 0; good && round < kRounds; ++round) {
        std::vector<HistoryEntry> entries;
        for (int i = 0; i < kFiles; ++i)
          entries.push_back({"folder:/card" + std::to_string(run),
                             std::to_string(round) + "/" + std::to_string(i),
                             1,
                             {},
                             "/a",
                             0,
                             ""});
        good = history->Add(entries).ok();
      }
      _exit(good ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, problem);
  ASSERT_TRUE(history) << problem.Text();
  EXPECT_TRUE(problem.ok()) << problem.Text();
  std::vector<HistoryEntry> entries;
  ASSERT_TRUE(history->Entries("", entries).ok());
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(kRuns * kFiles * kRounds));
}

TEST(ImportHistory, ACardIsItsVolumesUuidOrLabelAndOtherwiseTheFolder) {
  test::TempDir dir;
  // Any block device of this machine stands for the card's.
  std::string device;
  for (const char* candidate :
       {"/dev/loop0", "/dev/vda", "/dev/sda", "/dev/nvme0n1", "/dev/ram0"}) {
    struct stat st {};
    if (stat(candidate, &st) == 0 && S_ISBLK(st.st_mode)) {
      device = candidate;
      break;
    }
  }
  if (device.empty()) GTEST_SKIP() << "no block device to stand for a card";
  const MountSource mounts =
      MountSource::FromText("36 1 0:40 / /media/ansel/EOS\\040DIGITAL rw - vfat " + device +
                            " rw\n"
                            "37 1 0:41 / /media/ansel/RAM rw - tmpfs tmpfs rw\n");
  std::filesystem::create_directories(dir / "dev/disk/by-label");
  std::filesystem::create_symlink(device, dir / "dev/disk/by-label/EOS\\x20DIGITAL");
  const CardIdentity labelled = IdentifyCard("/media/ansel/EOS DIGITAL/DCIM", mounts, dir / "dev");
  EXPECT_EQ(labelled.id, "label:EOS DIGITAL");
  EXPECT_EQ(labelled.root, "/media/ansel/EOS DIGITAL");
  std::filesystem::create_directories(dir / "dev/disk/by-uuid");
  std::filesystem::create_symlink(device, dir / "dev/disk/by-uuid/1234-ABCD");
  EXPECT_EQ(IdentifyCard("/media/ansel/EOS DIGITAL", mounts, dir / "dev").id, "uuid:1234-ABCD");
  const CardIdentity folder = IdentifyCard("/media/ansel/RAM/DCIM", mounts, dir / "dev");
  EXPECT_EQ(folder.id, "folder:/media/ansel/RAM/DCIM");
  EXPECT_EQ(folder.root, "/media/ansel/RAM/DCIM");
}

}  // namespace
}  // namespace ff

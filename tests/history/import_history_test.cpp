// The import history: what it recognises as imported before, how it keeps a
// damaged file aside, and two imports writing it at once.
#include "history/import_history.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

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

TEST(ImportHistory, ACardComesBackKnownByPathSizeAndTime) {
  test::TempDir dir;
  std::string problem;
  const std::string path = dir / "data/fotoferry/history.sqlite";
  const CardIdentity card{"uuid:1234-ABCD", "/media/ansel/EOS"};
  const Instant shot{1'600'000'000, 0};
  {
    std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, problem);
    ASSERT_TRUE(history) << problem;
    EXPECT_EQ(problem, "");
    std::unique_ptr<PastImports> run = history->ForCard(card, 1'700'000'000);
    EXPECT_FALSE(run->ImportedBefore(Entry("/media/ansel/EOS/DCIM/IMG_1.JPG", 10, shot)));
    EXPECT_EQ(run->Record({{Entry("/media/ansel/EOS/DCIM/IMG_1.JPG", 10, shot), "/archive/a.jpg",
                            "00112233445566778899aabbccddeeff"}}),
              "");
  }
  std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, problem);
  ASSERT_TRUE(history) << problem;
  // The same card mounted elsewhere, read in another time zone.
  std::unique_ptr<PastImports> run =
      history->ForCard({"uuid:1234-ABCD", "/run/media/ansel/EOS"}, 1'700'000'001);
  struct Case {
    const char* name;
    std::string source;
    std::uint64_t size;
    std::int64_t shiftSeconds;
    bool known;
  };
  const Case cases[] = {
      {"as it was", "/run/media/ansel/EOS/DCIM/IMG_1.JPG", 10, 0, true},
      {"an hour on", "/run/media/ansel/EOS/DCIM/IMG_1.JPG", 10, kHour, true},
      {"an hour back", "/run/media/ansel/EOS/DCIM/IMG_1.JPG", 10, -kHour, true},
      {"half an hour on", "/run/media/ansel/EOS/DCIM/IMG_1.JPG", 10, 1800, true},
      {"seven minutes on", "/run/media/ansel/EOS/DCIM/IMG_1.JPG", 10, 420, false},
      {"another size", "/run/media/ansel/EOS/DCIM/IMG_1.JPG", 11, 0, false},
      {"another file", "/run/media/ansel/EOS/DCIM/IMG_2.JPG", 10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run->ImportedBefore(Entry(c.source, c.size, {shot.seconds + c.shiftSeconds, 0})),
              c.known);
  }
  // Another card with the same file is another card.
  EXPECT_FALSE(history->ForCard({"uuid:9999-0000", "/run/media/ansel/EOS"}, 0)
                   ->ImportedBefore(Entry("/run/media/ansel/EOS/DCIM/IMG_1.JPG", 10, shot)));

  const std::vector<HistoryEntry> entries = history->Entries("uuid:1234-ABCD");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "DCIM/IMG_1.JPG");
  EXPECT_EQ(entries[0].target, "/archive/a.jpg");
  EXPECT_EQ(entries[0].importedAt, 1'700'000'000);
  EXPECT_EQ(entries[0].hash, "00112233445566778899aabbccddeeff");
  EXPECT_EQ(history->Forget("uuid:1234-ABCD"), 1u);
  EXPECT_TRUE(history->Entries("").empty());
}

TEST(ImportHistory, ADamagedHistoryIsKeptAsideAndANewOneBegun) {
  test::TempDir dir;
  const std::string path = dir / "history.sqlite";
  const std::string garbage(8192, 'x');
  test::WriteFile(path, "SQLite format 3" + garbage);
  std::string problem;
  std::unique_ptr<ImportHistory> history = ImportHistory::Open(path, problem);
  ASSERT_TRUE(history) << problem;
  EXPECT_NE(problem.find("was damaged; it is kept as " + path + ".damaged-"), std::string::npos)
      << problem;
  std::vector<std::string> aside;
  for (const auto& file : std::filesystem::directory_iterator(dir.path()))
    if (file.path().filename().string().starts_with("history.sqlite.damaged-"))
      aside.push_back(file.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::ReadFile(aside[0]), "SQLite format 3" + garbage);
  EXPECT_EQ(history->Add({{"folder:/card", "a.jpg", 1, {}, "/archive/a.jpg", 0, ""}}), "");

  // A history that cannot be had at all: the import goes on without one.
  EXPECT_FALSE(ImportHistory::Open(dir / "history.sqlite/inside", problem));
  EXPECT_NE(problem.find("goes on without it"), std::string::npos) << problem;
}

TEST(ImportHistory, TwoImportsWritingAtOnceLoseNothing) {
  test::TempDir dir;
  const std::string path = dir / "history.sqlite";
  std::string problem;
  ASSERT_TRUE(ImportHistory::Open(path, problem));
  constexpr int kRuns = 2, kFiles = 200, kRounds = 5;
  std::vector<pid_t> children;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string why;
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
        good = history->Add(entries).empty();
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
  ASSERT_TRUE(history) << problem;
  EXPECT_EQ(problem, "");
  EXPECT_EQ(history->Entries("").size(), static_cast<std::size_t>(kRuns * kFiles * kRounds));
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

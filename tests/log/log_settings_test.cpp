/*
 * Tests for log settings kept in a registry-style store. The store is a ".reg" text hive under a
 * config folder. TLogHandler loads LogKeepDays, LogPath and the three switches from the store when
 * it is built and writes them back when it is destroyed. Values of the wrong type, an unreadable
 * or read-only hive, and a setup hook that runs when no writable key exists decide which values
 * stand and what is reported. It also tests the retention cutoff and the sweep that deletes old
 * daily files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

#include "log/log_handler.h"
#include "platform/store_report.h"
#include "support/fakes.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using ::testing::HasSubstr;

constexpr const char* kKey = "Software\\Tallmark\\Fotoferry";
// A hive file begins with this header and the key's section, followed by one "name"=value line per
// value.
constexpr const char* kHeader =
    "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Tallmark\\Fotoferry]\n";

class LogSettingsTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string hives = dir / "config";
  std::string machineHive = hives + "/HKEY_LOCAL_MACHINE.reg";
  test::FakeClock clock{test::UtcInstant(2007, 5, 12, 10, 0, 0)};
  test::FakeEnvironment env;

  std::string logs = dir / "logs";
  std::vector<std::string> reports;
  // Store problems reach this sink as messages, so tests can count and inspect them.
  ScopedStoreReportSink sink{[this](const std::string& m) { reports.push_back(m); }};

  // The setup hook is asked only when the key cannot be opened for writing. The last argument is
  // the default log folder.
  LogStore Store(std::function<bool()> setup = {}) {
    return LogStore{hives, kKey, std::move(setup), logs};
  }
};

TEST_F(LogSettingsTest, StoredSettingsAreLoadedAndStoredAgainAtDestruction) {
  const std::string stored = dir / "stored logs";
  {
    Registry key(RootKey::LocalMachine, hives);
    ASSERT_TRUE(key.OpenKey(kKey, true));
    key.WriteInteger("LogKeepDays", 7);
    key.WriteExpandString("LogPath", stored);  // accepted, used as stored
    // Reading accepts 2 as true, but destruction writes the switch back as 1.
    key.WriteInteger("UseDebugLog", 2);        // any non-zero number is true
    key.WriteInteger("UseErrorLog", 0);
    key.WriteInteger("UseInfoLog", 0);
  }
  {
    TLogHandler log(Store(), clock, env);
    EXPECT_EQ(log.LogKeepDays, 7);
    EXPECT_EQ(log.LogPath, stored);
    EXPECT_TRUE(log.UseDebugLog);
    EXPECT_FALSE(log.UseErrorLog);
    EXPECT_FALSE(log.UseInfoLog);

    log.WriteLog("per file", false);
    log.WriteLog("always", true);
    // With UseInfoLog off, only the message with the always flag reaches the file at the stored
    // path.
    EXPECT_EQ(test::ReadFile(stored + "/20070512 Info.txt"), "100000\talways\r\n");
    log.LogKeepDays = -3;
    log.UseErrorLog = true;
  }
  Registry key(RootKey::LocalMachine, hives);
  ASSERT_TRUE(key.OpenKey(kKey, false));
  EXPECT_EQ(key.ReadInteger("LogKeepDays"), -3);
  // The path was written as an expandable string and is stored back as a plain string.
  EXPECT_EQ(key.GetDataType("LogPath"), RegDataType::String);
  EXPECT_EQ(key.ReadString("LogPath"), stored);
  EXPECT_EQ(key.ReadInteger("UseDebugLog"), 1);
  EXPECT_EQ(key.ReadInteger("UseErrorLog"), 1);
  EXPECT_EQ(key.ReadInteger("UseInfoLog"), 0);
}

TEST_F(LogSettingsTest, ValuesOfAnotherTypeCountAsMissing) {
  // Each value has the wrong type for its name, so every one falls back to its default: 30 days,
  // the default folder, debug and error off, info on.
  test::WriteFile(machineHive, std::string(kHeader) +
                                   "\"LogKeepDays\"=\"10\"\n"
                                   "\"LogPath\"=dword:00000001\n"
                                   "\"UseDebugLog\"=\"yes\"\n"
                                   "\"UseErrorLog\"=hex:01,00,00,00\n"
                                   "\"UseInfoLog\"=\"0\"\n");
  {
    TLogHandler log(Store(), clock, env);
    EXPECT_EQ(log.LogKeepDays, 30);
    EXPECT_EQ(log.LogPath, logs);
    EXPECT_FALSE(log.UseDebugLog);
    EXPECT_FALSE(log.UseErrorLog);
    EXPECT_TRUE(log.UseInfoLog);
  }
  // Each told once, by name, with the file.
  TLogHandler again(Store(), clock, env);
  ASSERT_EQ(reports.size(), 5u);
  for (const char* name : {"LogKeepDays", "LogPath", "UseDebugLog", "UseErrorLog", "UseInfoLog"})
    EXPECT_THAT(reports, testing::Contains(testing::AllOf(
                             HasSubstr(machineHive), HasSubstr("'" + std::string(name) + "'"))));
  // Stored again with their proper types.
  const std::string text = test::ReadFile(machineHive);
  // 0000001e is 30, the default, now stored as a dword.
  EXPECT_THAT(text, HasSubstr("\"LogKeepDays\"=dword:0000001e\n"));
  EXPECT_THAT(text, HasSubstr("\"UseErrorLog\"=dword:00000000\n"));
}

TEST_F(LogSettingsTest, WithoutAWritableKeyTheSetupHookDecides) {
  struct Case {
    const char* what;
    std::vector<bool> answers;  // of the successive dialogs
    bool dialogStores;          // whether a confirmed dialog stores its values
    int expectedDialogs;
    std::int32_t expectedKeepDays;
  } cases[] = {
      {"cancelled", {false}, true, 1, 30},
      {"confirmed", {true}, true, 1, 5},
      {"confirmed but not stored, then cancelled", {true, true, false}, false, 3, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(machineHive.c_str());
    int dialogs = 0;
    auto setup = [&] {
      const bool ok = c.answers.at(static_cast<size_t>(dialogs++));
      if (ok && c.dialogStores) {
        Registry key(RootKey::LocalMachine, hives);
        if (key.OpenKey(kKey, true)) key.WriteInteger("LogKeepDays", 5);
      }
      return ok;
    };
    {
      TLogHandler log(Store(setup), clock, env);
      EXPECT_EQ(dialogs, c.expectedDialogs);
      EXPECT_EQ(log.LogKeepDays, c.expectedKeepDays);
    }
    // Destruction stored all five values: the next start asks nothing.
    int later = 0;
    // This hook must not run: its counter staying at zero shows the key now exists and is
    // writable.
    TLogHandler next(Store([&] { return ++later, false; }), clock, env);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(next.LogKeepDays, c.expectedKeepDays);
  }

  // Without a hook (no dialog) the defaults stand.
  unlink(machineHive.c_str());
  EXPECT_EQ(TLogHandler(Store(), clock, env).LogKeepDays, 30);
}

// A store that may only be read is read, without the setup dialog; one that
// cannot be read is told once and the defaults stand. Exit saves only what
// changed, and tells when it cannot.
TEST_F(LogSettingsTest, StoresThatCannotBeWrittenOrReadAreReadOrTold) {
  const std::string stored = std::string(kHeader) +
                             "\"LogKeepDays\"=dword:00000009\n\"LogPath\"=\"" + logs +
                             "\"\n\"UseDebugLog\"=dword:00000000\n"
                             "\"UseErrorLog\"=dword:00000000\n\"UseInfoLog\"=dword:00000001\n";
  // A folder at the lock's path blocks locking, a read-only mount blocks writing, and a folder at
  // the hive's path blocks reading.
  enum class Block { kLockIsAFolder, kReadOnlyMount, kHiveIsAFolder };
  struct Case {
    const char* what;
    Block block;
    bool changed;  // a setting changed before exit
    std::int32_t keepDays;
    std::vector<std::string> told;  // parts of each report, in order
  } cases[] = {
      {"no lock can be taken, unchanged", Block::kLockIsAFolder, false, 9, {}},
      {"no lock can be taken, changed", Block::kLockIsAFolder, true, 9, {"could not be saved"}},
      {"read-only mount, unchanged", Block::kReadOnlyMount, false, 9, {}},
      {"read-only mount, changed", Block::kReadOnlyMount, true, 9, {"could not be saved"}},
      {"not readable, defaults", Block::kHiveIsAFolder, false, 30, {"cannot be read"}},
      {"not readable, changed",
       Block::kHiveIsAFolder,
       true,
       30,
       {"cannot be read", "could not be saved"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    const ScopedStoreReportSink fresh([this](const std::string& m) { reports.push_back(m); });
    // Clearing the config folder makes each case start without a hive, a lock or an earlier mount.
    ASSERT_EQ(system(("rm -rf '" + hives + "'").c_str()), 0);
    if (c.block == Block::kHiveIsAFolder) {
      ASSERT_EQ(mkdir(hives.c_str(), 0755), 0);
      ASSERT_EQ(mkdir(machineHive.c_str(), 0755), 0);
    } else {
      test::WriteFile(machineHive, stored);
    }
    if (c.block == Block::kLockIsAFolder) {
      ASSERT_EQ(mkdir((machineHive + ".lock").c_str(), 0755), 0);
    }
    std::optional<test::ReadOnlyFolder> readOnly;
    if (c.block == Block::kReadOnlyMount) {
      readOnly.emplace(hives);
      // A read-only mount needs privileges, so without them that case is skipped with a note.
      if (!readOnly->available()) {
        std::cout << "skipped: " << readOnly->why() << '\n';
        continue;
      }
    }
    int dialogs = 0;
    {
      // A hive that can be read but not written must not bring up the setup dialog.
      TLogHandler log(Store([&] { return ++dialogs, false; }), clock, env);
      EXPECT_EQ(dialogs, 0);
      EXPECT_EQ(log.LogKeepDays, c.keepDays);
      if (c.changed) log.LogKeepDays = 4;
    }
    // Reports come in order: "cannot be read" at load, then "could not be saved" at exit only if a
    // value changed.
    ASSERT_EQ(reports.size(), c.told.size());
    for (size_t i = 0; i < c.told.size(); ++i) {
      EXPECT_THAT(reports[i], HasSubstr(c.told[i]));
      EXPECT_THAT(reports[i], HasSubstr("'" + machineHive + "'"));
    }
    if (c.block != Block::kHiveIsAFolder) {
      // When nothing changed, or saving failed, the hive keeps its exact bytes.
      EXPECT_EQ(test::ReadFile(machineHive), stored);
    }
  }
}

TEST_F(LogSettingsTest, CutoffIsTheDayLogKeepDaysBeforeToday) {
  struct Case {
    CalendarTime today;
    std::int32_t keepDays;
    const char* cutoff;
  } cases[] = {
      {{2007, 5, 12}, 30, "20070412"}, {{2007, 3, 1}, 1, "20070228"},
      {{2008, 3, 1}, 1, "20080229"},   {{2007, 1, 5}, 0, "20070105"},
      {{2007, 1, 5}, -5, "20070105"},  // never a day after today
      {{2007, 1, 5}, INT_MAX, ""},     // before year 1: nothing is older
  };
  for (const Case& c : cases)
    EXPECT_EQ(RetentionCutoff(c.today, c.keepDays), c.cutoff) << c.keepDays;
}

TEST_F(LogSettingsTest, SweepDeletesOnlyTheLogsOwnDailyFilesBeforeTheCutoff) {
  struct File {
    const char* name;
    bool stays;
  } files[] = {
      {"20070512 Info.txt", true},
      {"20070412 Info.txt", true},  // the cutoff day stays
      {"20070411 Info.txt", false},
      {"19991231 Info.txt", false},
      {"1 important.txt", true},
      {"2019 trip notes.txt", true},  // the user's own
      {"notes.txt", true},
      {"1.txt", true},
      {"2006.TXT", true},
      {".20070101.txt", true},
      {"20070411 Info.log", true},
      {"20070411 info.txt", true},  // not the log's spelling
      {"20070231 Info.txt", true},
      {"00000101 Info.txt", true},  // no such day
      {"20070411 Info.txt.bak", true},
      {"x20070411 Info.txt", true},
  };
  // The clock reads 12 May 2007 and the default is 30 days, so the cutoff is 20070412 and only the
  // two older, exactly spelled, real-date files go.
  for (const File& f : files) test::WriteFile(logs + "/" + f.name, f.name);
  // A folder and a symlink carry dated log names before the cutoff, but the sweep must leave both,
  // and the link's target too.
  ASSERT_EQ(mkdir((logs + "/20070101 Info.txt").c_str(), 0755), 0);  // a folder of that name
  ASSERT_EQ(symlink("notes.txt", (logs + "/20070102 Info.txt").c_str()), 0);

  TLogHandler log(clock, env);  // no store: sweeps only when asked
  log.LogPath = logs;
  EXPECT_EQ(log.DeleteOldLogs(), 2);
  for (const File& f : files) EXPECT_EQ(test::Exists(logs + "/" + f.name), f.stays) << f.name;
  EXPECT_TRUE(test::Exists(logs + "/20070101 Info.txt"));
  EXPECT_EQ(test::ReadFile(logs + "/20070102 Info.txt"), "notes.txt");

  log.LogPath = dir / "missing";
  // A missing folder counts as nothing deleted rather than an error.
  EXPECT_EQ(log.DeleteOldLogs(), 0);

  // Construction with a store sweeps with the stored settings.
  test::WriteFile(machineHive, std::string(kHeader) + "\"LogKeepDays\"=dword:00000001\n" +
                                   "\"LogPath\"=\"" + logs + "\"\n");
  // With LogKeepDays 1 the cutoff is 20070511, so building the handler removes the 12 April file
  // but keeps today's and the user's own.
  TLogHandler started(Store(), clock, env);
  EXPECT_FALSE(test::Exists(logs + "/20070412 Info.txt"));
  EXPECT_TRUE(test::Exists(logs + "/20070512 Info.txt"));
  EXPECT_TRUE(test::Exists(logs + "/2019 trip notes.txt"));
}

// An empty or relative folder would put the log into the root or into the
// folder the program was started from: the default folder is used instead.
TEST_F(LogSettingsTest, EmptyOrRelativeLogPathFallsBackToTheDefaultFolder) {
  // "~" is not expanded, so "~/Log" counts as relative just like the others.
  for (const char* stored : {"", "Log", "./Log", "~/Log", "../Log"}) {
    SCOPED_TRACE(stored);
    test::WriteFile(machineHive, std::string(kHeader) + "\"LogPath\"=\"" + stored + "\"\n");
    TLogHandler log(Store(), clock, env);
    EXPECT_EQ(log.LogPath, logs);
    log.WriteLog("here", true);
    EXPECT_TRUE(test::Exists(logs + "/20070512 Info.txt"));
  }
}

}  // namespace
}  // namespace ff

// The user's settings on stores that may only be read, hold damaged values,
// cannot be read at all or are symbolic links; each case says what is on
// disk afterwards.
#include "app/settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "import/import_list.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/store_report.h"
#include "support/error_of.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;

// The key whose section the hive file holds; kHeader starts a registry export file holding only
// that key, for writing hives by hand.
constexpr const char* kKey = "Software\\Tallmark\\Fotoferry";
constexpr const char* kHeader =
    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tallmark\\Fotoferry]\n";

using test::ErrorOf;

// lstat reports a symbolic link as a link rather than as its target; kind is an S_IF type value.
bool Is(const std::string& path, mode_t kind) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// Each test gets a fresh temporary folder in which the config folder does not exist yet. reports
// collects every message the store reports while sink lives.
class SettingsStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string folder = dir / "config";
  std::string hive = folder + "/HKEY_CURRENT_USER.reg";
  std::string ini = folder + "/fotoferry.ini";
  // Members are initialised in declaration order, so store sees folder and ini already set.
  SettingsStore store{{folder, ini, "", dir / "autostart", kKey}};
  std::vector<std::string> reports;
  ScopedStoreReportSink sink{[this](const std::string& m) { reports.push_back(m); }};

  // Several fields differ from their defaults, so a save writes something and a reload can be
  // compared with it.
  Settings Saved() const {
    Settings values;
    values.import.move = true;
    values.import.importRoot = "/srv/photos";
    values.import.searchPattern = "*.jpg";
    values.skin = "zUvira.skn";
    values.import.multiTargetMap = TargetMap::FromStored("*.jpg=/srv/photos");
    return values;
  }
  // year is the second entry's template: the same year makes a repeated save change nothing, and
  // another year changes the file.
  void SaveQuickFolders(const std::string& year) {
    std::vector<std::string> items{"Userdefined", "Year"};
    std::vector<NamedTemplate> list{{"Userdefined", ""}, {"Year", year}};
    store.WriteQuickList(kQuickFoldersSection, items, list);
  }
};

// The command line and a window that only loads need no write access; a
// save that changes nothing succeeds, one that changes something is told.
TEST_F(SettingsStoreTest, ReadOnlyStoresLoadAndRefuseOnlyRealChanges) {
  store.WriteValues(Saved());
  SaveQuickFolders("{File.CreationYear}");
  const std::string hiveBefore = test::ReadFile(hive);
  const std::string iniBefore = test::ReadFile(ini);
  test::ReadOnlyFolder readOnly(folder);
  // The test is skipped, with the given reason, where the folder cannot be made read-only.
  if (!readOnly.available()) GTEST_SKIP() << readOnly.why();

  Settings values;
  ASSERT_TRUE(store.ReadValues(values));  // as the window loads: create when missing
  EXPECT_EQ(values, Saved());
  const Settings loaded = LoadStoredSettings(store);  // as the command line loads
  EXPECT_EQ(loaded.import.importRoot, "/srv/photos");
  EXPECT_TRUE(loaded.import.move);
  EXPECT_EQ(store.ReadQuickList(kQuickFoldersSection).at(1).stored, "{File.CreationYear}");

  // Saving identical values and the same quick list again writes nothing, so nothing is reported
  // despite the read-only folder.
  store.WriteValues(Saved());
  SaveQuickFolders("{File.CreationYear}");
  EXPECT_TRUE(reports.empty());

  Settings changed = Saved();
  changed.import.move = false;
  store.WriteValues(changed);
  store.WriteValues(changed);
  // The same refused change saved twice gives one report.
  ASSERT_EQ(reports.size(), 1u);  // told once
  EXPECT_THAT(reports[0], HasSubstr("could not be saved"));
  EXPECT_THAT(reports[0], HasSubstr("'" + hive + "' cannot be written"));
  // A quick-list save that cannot write throws instead of reporting.
  EXPECT_EQ(ErrorOf([&] { SaveQuickFolders("{System.Year}"); }), "Unable to write to " + ini);

  // The refused saves left both files byte for byte as they were.
  EXPECT_EQ(test::ReadFile(hive), hiveBefore);
  EXPECT_EQ(test::ReadFile(ini), iniBefore);
}

TEST_F(SettingsStoreTest, DamagedValuesFallBackToTheirDefaultsOneByOne) {
  // Move, ImportTo and QuickFolders hold values of the wrong type; SearchPattern and Recurse are
  // well formed.
  test::WriteFile(hive, std::string(kHeader) +
                            "\"Move\"=\"yes\"\n"
                            "\"ImportTo\"=dword:00000001\n"
                            "\"QuickFolders\"=\"1\"\n"
                            "\"SearchPattern\"=\"*.jpg\"\n"
                            "\"Recurse\"=dword:00000000\n");
  const std::string before = test::ReadFile(hive);
  Settings values;
  values.import.importRoot = "/before";
  values.quickFolders = 7;
  ASSERT_TRUE(store.ReadValues(values, false));
  EXPECT_FALSE(values.import.move);  // a damaged value leaves its field as it was
  EXPECT_EQ(values.import.importRoot, "/before");
  EXPECT_EQ(values.quickFolders, 7);
  EXPECT_EQ(values.import.searchPattern, "*.jpg");  // the values after a damaged one still count
  EXPECT_EQ(values.import.recurse, false);

  // Two loads of the same damaged file still give three reports, so each damaged value is reported
  // once, not on every load.
  for (int round = 0; round < 2; ++round) {
    const Settings loaded = LoadStoredSettings(store);
    // LoadStoredSettings starts from the defaults, so the damaged ImportTo gives the pictures
    // folder, where ReadValues left "/before".
    EXPECT_EQ(loaded.import.importRoot, UserPicturesFolder());
    EXPECT_FALSE(loaded.import.move);
    EXPECT_EQ(loaded.import.searchPattern, "*.jpg");
  }
  ASSERT_EQ(reports.size(), 3u);
  for (const char* name : {"'Move'", "'ImportTo'", "'QuickFolders'"})
    EXPECT_THAT(reports, Contains(AllOf(HasSubstr("'" + hive + "'"), HasSubstr(name))));
  EXPECT_EQ(test::ReadFile(hive), before);  // loading repairs nothing behind the user's back
}

// Folders stand where the files belong: neither can be read, not even by root.
TEST_F(SettingsStoreTest, UnreadableStoresGiveTheDefaultsAndAreNeverReplaced) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(hive.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(ini.c_str(), 0755), 0);

  const Settings loaded = LoadStoredSettings(store);
  EXPECT_EQ(loaded.import.importRoot, UserPicturesFolder());
  EXPECT_EQ(loaded.import.searchPattern, kDefaultSearchPattern);
  EXPECT_EQ(loaded.import.folderTemplate, "");
  LoadStoredSettings(store);
  // Two loads give two reports: one per unreadable file, not repeated.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_THAT(reports[0], HasSubstr("'" + hive + "' cannot be read"));
  EXPECT_THAT(reports[1], HasSubstr("'" + ini + "' cannot be read"));

  store.WriteValues(Saved());
  EXPECT_THAT(reports.back(), HasSubstr("could not be saved"));
  EXPECT_EQ(ErrorOf([&] { SaveQuickFolders("x"); }), "Unable to write to " + ini);
  // The failed saves left the folders in place of the files.
  EXPECT_TRUE(Is(hive, S_IFDIR));
  EXPECT_TRUE(Is(ini, S_IFDIR));
}

TEST_F(SettingsStoreTest, LinkedStoresAreSavedThroughTheirLinks) {
  const std::string dotfiles = dir / "dotfiles";
  test::WriteFile(dotfiles + "/hive.reg", std::string(kHeader) + "\"Move\"=dword:00000000\n");
  test::WriteFile(dotfiles + "/quick.ini", "[QuickFolders]\nUserdefined=\n");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // A relative target is resolved from the link's folder.
  ASSERT_EQ(::symlink("../dotfiles/hive.reg", hive.c_str()), 0);
  ASSERT_EQ(::symlink((dotfiles + "/quick.ini").c_str(), ini.c_str()), 0);

  store.WriteValues(Saved());
  SaveQuickFolders("{System.Year}");

  // The saves wrote through the links and left the links in place.
  EXPECT_TRUE(Is(hive, S_IFLNK));
  EXPECT_TRUE(Is(ini, S_IFLNK));
  EXPECT_THAT(test::ReadFile(dotfiles + "/hive.reg"), HasSubstr("\"Move\"=dword:00000001"));
  // The new entry is appended after the one that was already there.
  EXPECT_EQ(test::ReadFile(dotfiles + "/quick.ini"),
            "[QuickFolders]\nUserdefined=\nYear={System.Year}\n");
  EXPECT_EQ(LoadStoredSettings(store).import.importRoot, "/srv/photos");
  EXPECT_TRUE(reports.empty());
}

// A quick selection whose name cannot be stored fails the save before the
// file changes: the section is not lost half-way.
TEST_F(SettingsStoreTest, AFailedQuickListSaveLeavesTheSectionWhole) {
  SaveQuickFolders("{File.CreationYear}");
  const std::string before = test::ReadFile(ini);
  // "a=b" holds the ini file's key separator, so that name cannot be stored.
  std::vector<std::string> items{"Userdefined", "Year", "a=b"};
  std::vector<NamedTemplate> list{{"Userdefined", ""}, {"Year", "y"}, {"a=b", "z"}};
  EXPECT_EQ(ErrorOf([&] { store.WriteQuickList(kQuickFoldersSection, items, list); }),
            "Unable to write to " + ini);
  EXPECT_EQ(test::ReadFile(ini), before);
}

}  // namespace
}  // namespace ff

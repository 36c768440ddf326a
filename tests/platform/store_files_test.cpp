// The key store and the INI file on files that may only be read, cannot be
// read at all, or are symbolic links; each case says what is on disk after.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/store_report.h"
#include "support/error_of.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Key path under HKEY_CURRENT_USER, spelled as the section header of kHive names it, so the
// OpenKey calls in these tests find the values stored there.
constexpr const char* kKey = "Software\\Tallmark\\Fotoferry";
// A hive in registry export text with one string value and one dword value; tests compare the
// file's bytes with it to show that nothing was rewritten.
const std::string kHive =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Tallmark\\Fotoferry]\n"
    "\"ImportTo\"=\"/srv/photos\"\n"
    "\"Move\"=dword:00000001\n";
// Compared byte for byte after the read-only test, so any rewrite would show, even one that gives
// the same values.
const std::string kIni = "; mine\n[QuickFolders]\nUserdefined=\nYear={File.CreationYear}\n";

using test::ErrorOf;

// lstat examines the link itself rather than its target, and a missing path gives false.
bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Also by lstat, so a link to a folder does not count; used to show that a folder standing at a
// store's path was not replaced.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Members initialise in declaration order: dir must come before folder, and folder before hive and
// ini, since each is built from the one above it. The folder itself is not created here.
class StoreFilesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string folder = dir / "config";
  std::string hive = folder + "/HKEY_CURRENT_USER.reg";
  std::string ini = folder + "/fotoferry.ini";
  std::vector<std::string> reports;
  // Every store report made while the fixture lives is appended to reports, so tests can count how
  // often something was told.
  ScopedStoreReportSink sink{[this](const std::string& m) { reports.push_back(m); }};
};

TEST_F(StoreFilesTest, ReadOnlyStoresAreReadAndOnlyRealChangesAreRefused) {
  test::WriteFile(hive, kHive);
  test::WriteFile(ini, kIni);
  // Skips the test with the given reason when the folder cannot be made read-only for this
  // process.
  test::ReadOnlyFolder readOnly(folder);
  if (!readOnly.available()) GTEST_SKIP() << readOnly.why();

  Registry reg(RootKey::CurrentUser, folder);
  EXPECT_FALSE(reg.OpenKey(kKey, true));  // no full access
  // Reading needs no write access, so this succeeds where the full open above failed.
  ASSERT_TRUE(reg.OpenKeyForReading(kKey));
  EXPECT_EQ(reg.StringSetting("ImportTo"), "/srv/photos");
  EXPECT_EQ(reg.BoolSetting("Move"), true);
  reg.WriteString("ImportTo", "/srv/photos");  // stored so already: nothing to write
  reg.WriteBool("Move", true);
  // A real change raises an error whose text ErrorOf returns; WriteProblem then names the hive and
  // gives a cause in parentheses.
  EXPECT_EQ(ErrorOf([&] { reg.WriteBool("Move", false); }), "Failed to set data for 'Move'");
  EXPECT_THAT(reg.WriteProblem(), HasSubstr("'" + hive + "' cannot be written ("));

  IniFile file(ini);
  EXPECT_THAT(file.ReadSectionValues("QuickFolders"),
              ElementsAre(Pair("Userdefined", ""), Pair("Year", "{File.CreationYear}")));
  // Entries equal to what is stored raise nothing, while the changed value and the erase below are
  // refused.
  file.ReplaceSection("QuickFolders", {{"Userdefined", ""}, {"Year", "{File.CreationYear}"}});
  EXPECT_EQ(ErrorOf([&] { file.WriteString("QuickFolders", "Year", "x"); }),
            "Unable to write to " + ini);
  EXPECT_EQ(ErrorOf([&] { file.EraseSection("QuickFolders"); }), "Unable to write to " + ini);

  // Both files keep their exact bytes, the folder gains no temporary or backup file, and a
  // read-only store is never reported.
  EXPECT_EQ(test::ReadFile(hive), kHive);
  EXPECT_EQ(test::ReadFile(ini), kIni);
  EXPECT_THAT(test::FilesBelow(folder), ElementsAre("HKEY_CURRENT_USER.reg", "fotoferry.ini"));
  EXPECT_TRUE(reports.empty());
}

// A file that cannot be read (here a folder stands in its place, which binds
// root as well) reads as empty, is told once, and is never replaced.
TEST_F(StoreFilesTest, UnreadableStoresAreToldOnceAndLeftAlone) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(hive.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(ini.c_str(), 0755), 0);

  // Each round builds new Registry and IniFile objects, yet only two reports arrive in all, so
  // each unreadable path is told once across objects, not once per object.
  for (int round = 0; round < 2; ++round) {
    Registry reg(RootKey::CurrentUser, folder);
    EXPECT_TRUE(reg.Unreadable());
    EXPECT_FALSE(reg.KeyExists(kKey));
    EXPECT_FALSE(reg.OpenKeyForReading(kKey));
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    EXPECT_TRUE(IniFile(ini).ReadSection("QuickFolders").empty());
    EXPECT_EQ(ErrorOf([&] { IniFile(ini).WriteString("QuickFolders", "a", "b"); }),
              "Unable to write to " + ini);
  }
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_THAT(reports[0], HasSubstr("'" + hive + "' cannot be read (Is a directory)"));
  EXPECT_THAT(reports[1], HasSubstr("'" + ini + "' cannot be read (Is a directory)"));
  EXPECT_TRUE(IsFolder(hive));  // neither replaced
  EXPECT_TRUE(IsFolder(ini));
  // A fresh Registry after both rounds still finds the hive unreadable, because the folder is
  // still there.
  EXPECT_TRUE(Registry(RootKey::CurrentUser, folder).Unreadable());
}

TEST_F(StoreFilesTest, ValuesOfTheWrongTypeGiveNothingAndAreToldOnce) {
  test::WriteFile(hive,
                  "Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_CURRENT_USER\\Software\\Tallmark\\Fotoferry]\n"
                  "\"Move\"=\"yes\"\n\"ImportTo\"=dword:00000001\n\"Skin\"=hex:01\n"
                  "\"Recurse\"=dword:00000000\n");
  // Two rounds with fresh objects: three wrong-typed values give three reports, not six, and the
  // missing value gives nullopt with no report.
  for (int round = 0; round < 2; ++round) {
    Registry reg(RootKey::CurrentUser, folder);
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_EQ(reg.BoolSetting("Move"), std::nullopt);
    EXPECT_EQ(reg.StringSetting("ImportTo"), std::nullopt);
    EXPECT_EQ(reg.StringSetting("Skin"), std::nullopt);
    // A dword of 0 is a well-typed bool and reads as false.
    EXPECT_EQ(reg.BoolSetting("Recurse"), false);
    EXPECT_EQ(reg.IntegerSetting("Missing"), std::nullopt);
  }
  ASSERT_EQ(reports.size(), 3u);
  for (const char* name : {"'Move' in a text", "'ImportTo' in a number", "'Skin' in binary"})
    EXPECT_THAT(reports, testing::Contains(testing::AllOf(HasSubstr(hive), HasSubstr(name))));
}

// Dotfile managers keep the files elsewhere and link them in: a change goes
// to the file the link points at, and the link stays.
TEST_F(StoreFilesTest, LinkedStoresAreChangedThroughTheLink) {
  // The ini link's text is the hive link's text plus ".ini", so a relative link resolves beside
  // the hive's target, e.g. config/../dotfiles/b/hive.reg.ini.
  struct Case {
    const char* what;
    std::string linkText;  // as stored in the link
    std::string target;    // the file that must change
  } cases[] = {
      {"absolute", dir / "dotfiles/a/HKEY_CURRENT_USER.reg",
       dir / "dotfiles/a/HKEY_CURRENT_USER.reg"},
      {"relative", "../dotfiles/b/hive.reg", dir / "dotfiles/b/hive.reg"},
      {"dangling", "../dotfiles/c/new.reg", dir / "dotfiles/c/new.reg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(c.target + ".ini", kIni);
    // In the dangling case only the ini target exists; the hive target is first created through
    // the link by the write below.
    if (std::string(c.what) != "dangling") test::WriteFile(c.target, kHive);
    // Later cases find the folder made by the first case, so EEXIST is accepted.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST, true);
    ::unlink(hive.c_str());
    ::unlink(ini.c_str());
    ASSERT_EQ(::symlink(c.linkText.c_str(), hive.c_str()), 0);
    ASSERT_EQ(::symlink((c.linkText + ".ini").c_str(), ini.c_str()), 0);
    ::mkdir((dir / "dotfiles/c").c_str(), 0755);

    Registry reg(RootKey::CurrentUser, folder);
    // Opening for writing succeeds even through a link whose target does not exist yet.
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("ImportTo", "/srv/new");
    IniFile(ini).WriteString("QuickFolders", "Year", "{System.Year}");

    EXPECT_TRUE(IsLink(hive));
    EXPECT_TRUE(IsLink(ini));
    EXPECT_THAT(test::ReadFile(c.target), HasSubstr("\"ImportTo\"=\"/srv/new\""));
    EXPECT_THAT(test::ReadFile(c.target + ".ini"), HasSubstr("Year={System.Year}"));
    // A new Registry opens the key, so what was written at the target parses as a hive again.
    EXPECT_EQ(Registry(RootKey::CurrentUser, folder).OpenKey(kKey, false), true);
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(StoreFilesTest, AnUnparsableLinkedHiveIsKeptAsideBesideItsTarget) {
  const std::string target = dir / "dotfiles/hive.reg";
  test::WriteFile(target, "not a hive\n");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(target.c_str(), hive.c_str()), 0);

  Registry reg(RootKey::CurrentUser, folder);
  // The open succeeds despite the unparsable content; the write then moves that content aside.
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteBool("Move", true);
  EXPECT_TRUE(IsLink(hive));
  // The old content is kept next to the target, not next to the link, and the single report names
  // that kept file.
  EXPECT_EQ(test::ReadFile(target + ".corrupt"), "not a hive\n");
  EXPECT_THAT(test::ReadFile(target), HasSubstr("\"Move\"=dword:00000001"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], HasSubstr("'" + target + ".corrupt'"));
}

// before holds QuickFolders twice, with Other between the two.
TEST_F(StoreFilesTest, ReplacingASectionIsOneChangeThatKeepsItsPlace) {
  const std::string before =
      "[QuickFolders]\nUserdefined=\nOld=x\n\n[Other]\nkeep=1\n[QuickFolders]\nDup=y\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string after;  // "" when the write must fail and change nothing
  } cases[] = {
      {"in place, duplicates merged",
       {{"Userdefined", "a"}, {"Year", "b"}, {"YEAR", "c"}},
       "[QuickFolders]\nUserdefined=a\nYear=c\n\n[Other]\nkeep=1\n"},
      {"a key that cannot be stored", {{"Userdefined", ""}, {"a=b", "x"}}, ""},
      {"a line break in a value", {{"Userdefined", "x\ny"}}, ""},
  };
  // In the first case the entries Year=b and YEAR=c end as one line, Year=c: keys match without
  // regard to case, and the later value wins under the first spelling. The first QuickFolders
  // keeps its place before Other and loses its old key Old. The second QuickFolders is gone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(ini, before);
    IniFile file(ini);
    // A key containing = or a value with a line break fails the whole replacement, and the file
    // keeps its exact bytes.
    if (c.after.empty()) {
      EXPECT_EQ(ErrorOf([&] { file.ReplaceSection("QuickFolders", c.entries); }),
                "Unable to write to " + ini);
      EXPECT_EQ(test::ReadFile(ini), before);
    } else {
      file.ReplaceSection("QuickFolders", c.entries);
      EXPECT_EQ(test::ReadFile(ini), c.after);
    }
  }
  // A new section goes to the end.
  IniFile(ini).ReplaceSection("QuickFiles", {{"Userdefined", ""}});
  // The file still holds before from the failed last case, so the new section follows Dup=y and a
  // blank line.
  EXPECT_THAT(test::ReadFile(ini), testing::EndsWith("\n\n[QuickFiles]\nUserdefined=\n"));
}

}  // namespace
}  // namespace ff

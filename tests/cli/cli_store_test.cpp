// fotoferry-cli on a damaged or read-only settings folder: what the command
// line gives is used, the damage is told, and nothing stored changes.
#include <stdlib.h>

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_fixture.h"

#include "cli/cli.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test writes the settings file itself, runs the command line, and then compares that file
// byte for byte to show that nothing stored changed.
class CliStoreTest : public test::CliFixture {
 protected:
  // One picture on the card gives every run exactly one source file.
  CliStoreTest() { test::WriteFile(dir_ / "card/DCIM/a.jpg", "picture"); }

  std::string config = dir_ / "config/fotoferry";
  std::string hive = config + "/HKEY_CURRENT_USER.reg";
};

TEST_F(CliStoreTest, DamagedStoredValuesNeverBlockTheCommandLine) {
  // Each of the three values holds a type the program does not accept. Each must draw a warning
  // that names it, while the command line's --to and --pattern are used in its place.
  const std::string stored =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Tallmark\\Fotoferry]\n"
      "\"ImportTo\"=dword:00000001\n\"Move\"=\"yes\"\n\"SearchPattern\"=dword:00000005\n";
  test::WriteFile(hive, stored);
  ASSERT_EQ(Run({"import", "--to", dir_ / "archive", "--pattern", "*.jpg", "--folder", "", "--file",
                 "{File.Filename}", dir_ / "card"}),
            0)
      << err_.str();
  EXPECT_EQ(test::ReadFile(dir_ / "archive/a.jpg"), "picture");
  EXPECT_TRUE(test::Exists(dir_ / "card/DCIM/a.jpg"));  // the damaged "Move" is no move
  for (const char* name : {"'ImportTo'", "'Move'", "'SearchPattern'"})
    EXPECT_THAT(err_.str(), HasSubstr("fotoferry-cli: warning: the settings file '" + hive +
                                      "' holds the value " + name));
  // The warnings leave the damaged file exactly as it was.
  EXPECT_EQ(test::ReadFile(hive), stored);
}

TEST_F(CliStoreTest, ReadOnlySettingsFolderIsReadAndLeftAlone) {
  const std::string stored =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Tallmark\\Fotoferry]\n"
      "\"ImportTo\"=\"" +
      dir_ / "archive" + "\"\n\"SearchPattern\"=\"*.jpg\"\n";
  test::WriteFile(hive, stored);
  test::ReadOnlyFolder readOnly(config);
  // Where the helper cannot make the folder read-only, the test is skipped with the helper's
  // reason.
  if (!readOnly.available()) GTEST_SKIP() << readOnly.why();

  // Neither --to nor --pattern is given, so the stored ImportTo and SearchPattern must supply the
  // target root and the pattern.
  ASSERT_EQ(Run({"plan", "--file", "{File.Filename}", dir_ / "card"}), 0) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr(dir_ / "archive"));
  EXPECT_THAT(err_.str(), Not(HasSubstr("warning")));
  EXPECT_EQ(test::ReadFile(hive), stored);
  // Only reading the settings adds no file to the folder.
  EXPECT_EQ(test::FilesBelow(config), std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
}

}  // namespace
}  // namespace ff

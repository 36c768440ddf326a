// A history that workstations share, on a PostgreSQL server the test
// starts: a card imported on one workstation is imported before on the
// next; a shared history that cannot be reached stops the import before its
// first copy; a password is never shown.
#include <cstdlib>
#include <filesystem>

#include "cli_fixture.h"
#include "platform/datetime.h"
#include "support/postgres_server.h"

namespace ff {
namespace {

class CliSharedHistoryTest : public test::CliFixture {
 protected:
  void SetUp() override {
    test::PostgresServer& server = test::PostgresServer::Shared();
    ASSERT_TRUE(server.Running()) << server.Why();
    history_ = server.NewDatabase();
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) {
      test::WriteFile(dir_ / ("card/DCIM/" + std::string(name)), name);
      test::SetTime(dir_ / ("card/DCIM/" + std::string(name)), test::UtcInstant(2026, 7, 1, 12));
    }
  }
  int Import(const std::string& history, const std::string& archive = "archive") {
    return Run({"import", "--folder", "", "--file", "{File.Filename}", "--to", dir_ / archive,
                "--history", history, dir_ / "card"});
  }
  // Another workstation: a data folder (and so a history file) of its own.
  void OtherWorkstation(const std::string& name) {
    setenv("XDG_DATA_HOME", (dir_ / name).c_str(), 1);
  }
  std::string history_;
};

TEST_F(CliSharedHistoryTest, ACardImportedOnOneWorkstationIsImportedBeforeOnTheNext) {
  ASSERT_EQ(Import(history_), 0) << err_.str();
  EXPECT_EQ(out_.str().rfind("Copied 2 of 2 files", 0), 0u) << out_.str();

  OtherWorkstation("studio-2");
  ASSERT_EQ(Import(history_, "archive-2"), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "Copied 0 of 0 files (0 B), 0 already there, 2 imported before, 0 failed, 0 renamed "
            "to a free name, 0 verified\n");
  EXPECT_TRUE(test::FilesBelow(dir_ / "archive-2").empty());
  // Its own history file knows nothing of the card: the shared one told.
  ASSERT_EQ(Run({"import", "--folder", "", "--file", "{File.Filename}", "--to", dir_ / "archive-2",
                 dir_ / "card"}),
            0)
      << err_.str();
  EXPECT_EQ(out_.str().rfind("Copied 2 of 2 files", 0), 0u) << out_.str();

  ASSERT_EQ(Run({"history", "--history", history_}), 0) << err_.str();
  EXPECT_EQ(out_.str().rfind("folder:" + dir_ / "card" + "\t2 files\t", 0), 0u) << out_.str();
}

TEST_F(CliSharedHistoryTest, AnUnreachableHistoryStopsTheImportBeforeItsFirstCopy) {
  const std::string nowhere = "postgresql://studio:s3cret@/fotoferry?host=" + dir_ / "no-server";
  EXPECT_EQ(Import(nowhere), 1);
  EXPECT_NE(err_.str().find("The shared import history postgresql://studio:***@/fotoferry"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("cannot be reached"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("nothing was imported"), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("s3cret"), std::string::npos) << err_.str();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "archive"));
  // The card's files stay where they were, unmoved.
  EXPECT_EQ(test::FilesBelow(dir_ / "card/DCIM").size(), 2u);

  // What is no shared history is refused by name, the password hidden.
  EXPECT_EQ(Import("nas:5432/fotoferry"), 2);
  EXPECT_NE(err_.str().find("'nas:5432/fotoferry'"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace ff

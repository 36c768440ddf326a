// A history that workstations share, on a PostgreSQL server the test
// starts: a card imported on one workstation is imported before on the
// next; a shared history that cannot be reached stops the import before its
// first copy; a password is never shown.
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // count more pictures on the card, of about bytes each, taken at time.
  void Pictures(int count, std::size_t bytes, Instant time) {
    for (int i = 0; i < count; ++i) {
      const std::string name = dir_ / ("card/DCIM/IMG_" + std::to_string(1000 + i) + ".JPG");
      test::WriteFile(name,
                      std::string(bytes, static_cast<char>('a' + i % 26)) + std::to_string(i));
      test::SetTime(name, time);
    }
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

// "Copied N of ..." of a summary: N.
int CopiedIn(const std::string& summary) {
  return summary.starts_with("Copied ") ? std::atoi(summary.c_str() + 7) : -1;
}

TEST_F(CliSharedHistoryTest, TwoWorkstationsImportingOneCardAtOnceCopyEachFileOnce) {
  constexpr int kFiles = 300;
  Pictures(kFiles, 4096, test::UtcInstant(2026, 7, 1, 12));
  const int total = kFiles + 2;
  // Each workstation a process of its own, with a data folder of its own,
  // into the one archive.
  std::vector<pid_t> children;
  for (const char* workstation : {"studio-1", "studio-2"}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OtherWorkstation(workstation);
      const int code = Import(history_);
      test::WriteFile(dir_ / (std::string(workstation) + ".out"), out_.str() + err_.str());
      _exit(code);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string first = test::ReadFile(dir_ / "studio-1.out");
  const std::string second = test::ReadFile(dir_ / "studio-2.out");
  // Every file copied once, by one of them; the other left it to it or
  // found it imported.
  EXPECT_EQ(CopiedIn(first) + CopiedIn(second), total) << first << second;
  EXPECT_EQ(test::FilesBelow(dir_ / "archive").size(), static_cast<std::size_t>(total));
  for (const std::string& summary : {first, second}) {
    if (CopiedIn(summary) == total) continue;
    EXPECT_TRUE(summary.find(" being imported on ") != std::string::npos ||
                summary.find(" imported before") != std::string::npos)
        << summary;
  }
  // A third workstation finds the card imported.
  OtherWorkstation("studio-3");
  ASSERT_EQ(Import(history_), 0) << err_.str();
  EXPECT_NE(out_.str().find(std::to_string(total) + " imported before"), std::string::npos)
      << out_.str();
}

// How many claims the shared history at where holds; -1 where it cannot
// say.
int Claims(const std::string& where) {
  PGconn* conn = PQconnectdb(where.c_str());
  PGresult* result = PQexec(conn, "SELECT count(*) FROM claims");
  const int count =
      PQresultStatus(result) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(result, 0, 0)) : -1;
  PQclear(result);
  PQfinish(conn);
  return count;
}

TEST_F(CliSharedHistoryTest, AnImportKilledMidRunIsCompletedByTheNextOneAndNothingIsDoubled) {
  constexpr int kFiles = 2000;
  Pictures(kFiles, 8192, test::UtcInstant(2026, 7, 2, 12));
  const int total = kFiles + 2;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(Import(history_));
  // Killed while it copies its claimed files: some arrived, none noted.
  int status = 0;
  bool exited = false;
  while (!exited && test::FilesBelow(dir_ / "archive").size() < 200)
    exited = waitpid(child, &status, WNOHANG) == child;
  if (!exited) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  // Its process is gone: this workstation's next import takes its claims
  // over at once (another workstation would after their lease). What
  // arrived stands identical at its target: not copied again, not doubled.
  ASSERT_EQ(Import(history_), 0) << err_.str();
  if (!exited) {  // on a machine fast enough to end first, the rest holds all the same
    EXPECT_EQ(out_.str().find("Copied 0 of"), std::string::npos) << out_.str();
    EXPECT_EQ(out_.str().find(", 0 already there"), std::string::npos) << out_.str();
  }
  EXPECT_EQ(test::FilesBelow(dir_ / "archive").size(), static_cast<std::size_t>(total))
      << out_.str();
  for (const std::string& file : test::FilesBelow(dir_ / "archive"))
    EXPECT_EQ(file.find(" ("), std::string::npos) << file;  // no copy doubled under a free name
  EXPECT_EQ(Claims(history_), 0);
  ASSERT_EQ(Import(history_), 0) << err_.str();
  EXPECT_NE(out_.str().find(std::to_string(total) + " imported before"), std::string::npos)
      << out_.str();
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

  // A stored history that is none is refused by name, never taken for a
  // file; the command line's replaces it.
  test::WriteFile(dir_ / "config/fotoferry/HKEY_CURRENT_USER.reg",
                  "Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_CURRENT_USER\\Software\\Tallmark\\Fotoferry]\n"
                  "\"History\"=\"nas:5432/fotoferry\"\n");
  EXPECT_EQ(Run({"import", "--folder", "", "--file", "{File.Filename}", "--to", dir_ / "archive",
                 dir_ / "card"}),
            1);
  EXPECT_NE(err_.str().find("the stored shared history 'nas:5432/fotoferry' is no postgresql://"),
            std::string::npos)
      << err_.str();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "archive"));
  ASSERT_EQ(Import(history_), 0) << err_.str();

  // What is no shared history is refused by name, the password hidden.
  EXPECT_EQ(Import("nas:5432/fotoferry"), 2);
  EXPECT_NE(err_.str().find("'nas:5432/fotoferry'"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace ff

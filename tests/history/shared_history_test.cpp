// The history a studio's workstations share, on a PostgreSQL server the
// tests start: claims that let each file be copied by one workstation only,
// a lease that a crashed workstation's claims lose, a server that cannot be
// reached, a layout of a newer build, and passwords never shown.
#include "history/shared_history.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/postgres_server.h"

namespace ff {
namespace {

ImportEntry Entry(const std::string& source) {
  ImportEntry entry;
  entry.source = source;
  entry.size = 3;
  entry.creation = {1'600'000'000, 5};
  return entry;
}

class SharedHistoryTest : public testing::Test {
 protected:
  void SetUp() override {
    test::PostgresServer& server = test::PostgresServer::Shared();
    ASSERT_TRUE(server.Running()) << server.Why();
    where_ = server.NewDatabase();
  }
  // One workstation's run over the card: its own connection, its own view.
  struct Run {
    std::unique_ptr<ImportHistory> history;
    std::unique_ptr<PastImports> card;
  };
  Run Open() {
    Status problem;
    Run run;
    run.history = ImportHistory::Open(where_, problem);
    EXPECT_TRUE(run.history) << problem.Text();
    if (run.history) run.card = run.history->ForCard({"uuid:EOS", "/media/EOS"}, 1, problem);
    EXPECT_TRUE(run.card) << problem.Text();
    return run;
  }
  // What each of names answers when run claims them: "mine", "done" or the
  // workstation that holds it.
  static std::vector<std::string> Claim(Run& run, const std::vector<std::string>& names) {
    std::vector<ImportEntry> entries;
    for (const std::string& name : names) entries.push_back(Entry("/media/EOS/DCIM/" + name));
    std::vector<const ImportEntry*> asked;
    for (const ImportEntry& entry : entries) asked.push_back(&entry);
    std::vector<PastImports::Claim> claims;
    const Status claimed = run.card->ClaimFiles(asked, claims);
    EXPECT_TRUE(claimed.ok()) << claimed.Text();
    std::vector<std::string> answers;
    for (const PastImports::Claim& claim : claims)
      answers.push_back(claim.done ? "done" : claim.heldBy.empty() ? "mine" : claim.heldBy);
    return answers;
  }
  std::string where_;
};

TEST_F(SharedHistoryTest, EachFileIsClaimedByOneRunUntilItIsNotedOrItsLeaseRunsOut) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string other = host;
  Run first = Open(), second = Open();
  using Answers = std::vector<std::string>;
  EXPECT_EQ(Claim(first, {"A.JPG", "B.JPG"}), (Answers{"mine", "mine"}));
  // Asking again changes nothing for the run that holds them.
  EXPECT_EQ(Claim(first, {"A.JPG"}), (Answers{"mine"}));
  EXPECT_EQ(Claim(second, {"A.JPG", "B.JPG", "C.JPG"}), (Answers{other, other, "mine"}));

  // The first run noted A; B's copy failed: its claim goes with the run's.
  ASSERT_EQ(first.card->Record({{Entry("/media/EOS/DCIM/A.JPG"), "/archive/A.JPG", ""}}), "");
  EXPECT_EQ(Claim(second, {"A.JPG", "B.JPG"}), (Answers{"done", "mine"}));

  // A run that ends lets go of what it claimed and did not copy.
  second = Open();
  EXPECT_EQ(Claim(second, {"C.JPG"}), (Answers{"mine"}));
  // A workstation that crashed keeps its claims until their lease runs out.
  Run third = Open();
  EXPECT_EQ(Claim(third, {"C.JPG"}), (Answers{other}));
  // ... unless it is this workstation, where a run whose process is gone
  // holds nothing.
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    Run crashed = Open();
    Claim(crashed, {"D.JPG"});
    _exit(0);  // no goodbye to the server
  }
  int code = 0;
  waitpid(killed, &code, 0);
  EXPECT_EQ(Claim(third, {"D.JPG"}), (Answers{"mine"}));
  test::Sql(where_, "UPDATE claims SET lease_until = now() - interval '1 second'");
  EXPECT_EQ(Claim(third, {"C.JPG"}), (Answers{"mine"}));
  // A file chosen again, imported before the run's view was read, is
  // copied again: only what arrived since is news.
  Run again = Open();
  EXPECT_EQ(Claim(again, {"A.JPG"}), (Answers{"mine"}));
  // What another workstation noted since is news however its row is
  // numbered: a transaction may commit a smaller number later.
  test::Sql(
      where_,
      "INSERT INTO imports(id, card, path, size, seconds, nanoseconds, target, imported_at, "
      "workstation, user_name) VALUES(-5, 'uuid:EOS', 'DCIM/E.JPG', 3, 1600000000, 5, '/e', 0, "
      "'studio-2', 'ann')");
  EXPECT_EQ(Claim(again, {"E.JPG"}), (Answers{"done"}));
}

TEST_F(SharedHistoryTest, AServerThatCannotBeReachedOrANewerLayoutGivesNoHistory) {
  Status problem;
  const std::string nowhere = "host=/nonexistent user=studio password='s3 cret' dbname=fotoferry";
  EXPECT_FALSE(ImportHistory::Open(nowhere, problem));
  EXPECT_NE(problem.Text().find("The shared import history host=/nonexistent user=studio "
                                "password=*** dbname=fotoferry cannot be reached"),
            std::string::npos)
      << problem.Text();
  EXPECT_EQ(problem.Text().find("s3 cret"), std::string::npos) << problem.Text();

  ASSERT_TRUE(ImportHistory::Open(where_, problem)) << problem.Text();
  test::Sql(where_, "INSERT INTO fotoferry_layout VALUES(99)");
  EXPECT_FALSE(ImportHistory::Open(where_, problem));
  EXPECT_NE(problem.Text().find("was made by a newer Fotoferry (layout 99)"), std::string::npos)
      << problem.Text();
}

TEST(HidePassword, APasswordIsNeverShown) {
  const struct {
    const char* where;
    const char* shown;
  } cases[] = {
      {"postgresql://studio:secret@nas:5432/fotoferry",
       "postgresql://studio:***@nas:5432/fotoferry"},
      {"postgresql://studio@nas/fotoferry", "postgresql://studio@nas/fotoferry"},
      {"postgres://nas/fotoferry?user=a&password=secret&sslmode=require",
       "postgres://nas/fotoferry?user=a&password=***&sslmode=require"},
      {"host=nas password=secret dbname=f", "host=nas password=*** dbname=f"},
      {"host=nas password='se cr\\'et' dbname=f", "host=nas password=*** dbname=f"},
      {"service=studio", "service=studio"},
      {"host=nas mypassword=x", "host=nas mypassword=x"},
  };
  for (const auto& c : cases) EXPECT_EQ(HidePassword(c.where), c.shown) << c.where;
}

TEST(IsSharedHistory, UrlsAndConnectionStringsAreSharedPathsAreNot) {
  for (const char* shared : {"postgresql://nas/f", "postgres://nas/f", "service=studio",
                             "host=nas dbname=f", "dbname=fotoferry"})
    EXPECT_TRUE(IsSharedHistory(shared)) << shared;
  for (const char* file :
       {"/home/a/history.sqlite", "./a=b", "", "=x", "nas:5432/f", "my history=old.sqlite"})
    EXPECT_FALSE(IsSharedHistory(file)) << file;
}

}  // namespace
}  // namespace ff

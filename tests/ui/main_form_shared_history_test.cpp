// The window with the history a studio's workstations share, on a
// PostgreSQL server the test starts: the field of the Advanced view chooses
// it and is kept; Start notes in it what it copied; a history that cannot
// be reached leaves the card untouched and says so.

#include <filesystem>

#include "card_fixture.h"
#include "history/import_history.h"
#include "main_form_fixture.h"
#include "support/postgres_server.h"

namespace ff {
namespace {

using test::CardPreviewTest;
using test::MainFormTest;

TEST_F(CardPreviewTest, ThePreviewTellsWhichWorkstationImportedAFile) {
  test::PostgresServer& server = test::PostgresServer::Shared();
  ASSERT_TRUE(server.Running()) << server.Why();
  const std::string shared = server.NewDatabase();
  historyOn_ = true;
  Card("IMG_0001.JPG", "one", 1);
  Card("IMG_0002.JPG", "two", 2);
  TMainForm& form = Ready();
  form.btnAdvanced->click();
  form.edtHistory->setText(QString::fromStdString(shared));
  LeaveField(*form.edtHistory);
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.btnStart->click();
  // Another workstation imported the first picture.
  test::Sql(shared, "UPDATE imports SET workstation = 'studio-2' WHERE path = 'IMG_0001.JPG'");
  form.ShellNotificationMediaInsert(dir_ / "card");
  Settle(form);
  const std::string archive = dir_ / "archive/";
  EXPECT_EQ(
      Rows(*form.preview),
      (std::vector<std::string>{"IMG_0001.JPG|" + archive + "IMG_0001.JPG|imported on studio-2|",
                                "IMG_0002.JPG|" + archive + "IMG_0002.JPG|imported before|"}));

  // Another workstation's import of the card ends: the preview plans anew
  // at once, without the user doing a thing.
  Card("IMG_0003.JPG", "six", 3);
  form.ShellNotificationMediaInsert(dir_ / "card");
  Settle(form);
  ASSERT_EQ(Rows(*form.preview).back(), "IMG_0003.JPG|" + archive + "IMG_0003.JPG|new|x");
  {
    Status problem;
    const std::unique_ptr<PastImports> other =
        OpenCardHistory(shared, dir_ / "card", 1'800'000'000, problem);
    ASSERT_TRUE(other) << problem.Text();
    ImportEntry entry;
    entry.source = dir_ / "card/IMG_0003.JPG";
    entry.size = 3;
    entry.creation = test::UtcInstant(2008, 5, 7, 10, 3);
    ASSERT_EQ(other->Record({{entry, "/studio-2/IMG_0003.JPG", ""}}), "");
  }
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return form.preview->Current() &&
               Rows(*form.preview).back() == "IMG_0003.JPG|/studio-2/IMG_0003.JPG|imported before|";
      },
      10'000))
      << Rows(*form.preview).back();

  // Out of reach, the history is said to be, and every file shows as if
  // nothing was imported: its copy found standing at its target.
  form.edtHistory->setText("host=/nonexistent dbname=fotoferry");
  LeaveField(*form.edtHistory);
  Settle(form);
  EXPECT_TRUE(form.preview->lblStatus->text().contains(
      "The shared import history host=/nonexistent dbname=fotoferry cannot be reached"))
      << form.preview->lblStatus->text().toStdString();
  EXPECT_EQ(Rows(*form.preview).front(),
            "IMG_0001.JPG|" + archive + "IMG_0001.JPG|already there|x");
}

TEST_F(MainFormTest, StartNotesItsFilesInTheSharedHistoryTheFieldChose) {
  test::PostgresServer& server = test::PostgresServer::Shared();
  ASSERT_TRUE(server.Running()) << server.Why();
  const std::string shared = server.NewDatabase();
  historyOn_ = true;
  const std::string card = dir_ / "card";
  test::WriteFile(card + "/DCIM/IMG_0001.JPG", "one");
  {
    TMainForm& form = Form();
    dialogs_.folderAnswers = {{true, card}};
    Browse(*form.edtFrom);
    form.btnAdvanced->click();
    form.edtHistory->setText(QString::fromStdString("  " + shared + " "));
    LeaveField(*form.edtHistory);
    EXPECT_EQ(form.edtHistory->text().toStdString(), shared);
    dialogs_.messageAnswers = {MessageResult::kOk};
    form.btnStart->click();
    EXPECT_EQ(dialogs_.Messages().back().rfind("Copied 1 of 1 file (3 B)", 0), 0u)
        << dialogs_.Messages().back();
  }
  Status problem;
  std::vector<HistoryEntry> entries;
  const std::unique_ptr<ImportHistory> history = ImportHistory::Open(shared, problem);
  ASSERT_TRUE(history) << problem.Text();
  ASSERT_TRUE(history->Entries("", entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "DCIM/IMG_0001.JPG");

  // The choice is kept; the user's own history file knew nothing of it.
  form_.reset();
  TMainForm& again = Form();
  EXPECT_EQ(again.edtHistory->text().toStdString(), shared);
  std::filesystem::remove(dir_ / "history.sqlite");
  test::WriteFile(card + "/DCIM/IMG_0002.JPG", "two");
  dialogs_.folderAnswers = {{true, card}};
  Browse(*again.edtFrom);
  dialogs_.messageAnswers = {MessageResult::kOk};
  again.btnStart->click();
  EXPECT_EQ(dialogs_.Messages().back().rfind("Copied 1 of 1 file (3 B), 0 already there, 1 "
                                             "imported before",
                                             0),
            0u)
      << dialogs_.Messages().back();

  // A shared history that cannot be reached: nothing is copied.
  test::WriteFile(card + "/DCIM/IMG_0003.JPG", "six");
  again.edtHistory->setText("host=/nonexistent dbname=fotoferry");
  LeaveField(*again.edtHistory);
  dialogs_.messageAnswers = {MessageResult::kOk};
  const std::size_t before = dialogs_.Messages().size();
  again.btnStart->click();
  ASSERT_EQ(dialogs_.Messages().size(), before + 1);
  EXPECT_EQ(
      dialogs_.Messages().back().rfind(
          "The shared import history host=/nonexistent dbname=fotoferry cannot be reached", 0),
      0u)
      << dialogs_.Messages().back();
  EXPECT_NE(dialogs_.Messages().back().find("Nothing was imported."), std::string::npos);
  ASSERT_TRUE(history->Entries("", entries).ok());
  EXPECT_EQ(entries.size(), 2u);
}

}  // namespace
}  // namespace ff

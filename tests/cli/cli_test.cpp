/*
 * Drives the command-line front end end to end through the fixture's Run, and checks its exact
 * output, exit codes and the files left behind. It covers plan's tab- and NUL-separated listing,
 * the defaults, usage errors, and import's counters and free names. It also covers the history
 * that skips known files, moves, logs, the summary line, and the escaping of names that hold
 * control characters or bytes that are not UTF-8. A global environment sets up the instance guard
 * once before any test, because the settings key comes from it. Exit code 2 marks misuse of the
 * command line, and 1 marks a run that failed.
 */
#include "cli/cli.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "cli_fixture.h"

#include "app/instance_guard.h"
#include "cli/terminal.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "shell/file_op_test_util.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using test::UtcInstant;

// The settings key comes from the instance guard, set up once as the
// program's entry does.
class GuardEnvironment : public ::testing::Environment {
 public:
  // Runs once before the first test. The lock folder lives as long as the environment, so it
  // outlasts every test.
  void SetUp() override {
    InstanceGuardSetup setup;
    setup.lockFolder = lockFolder_.path();
    InitInstanceGuard(setup);
  }
  // Undoes the setup after the last test.
  void TearDown() override { DoneInstanceGuard(); }

 private:
  test::TempDir lockFolder_;
};
// The static initializer registers the environment before the tests run. gtest owns the
// environment and deletes it; kGuard only keeps the return value.
const auto* const kGuard = ::testing::AddGlobalTestEnvironment(new GuardEnvironment);

class CliTest : public test::CliFixture {
 protected:
  // The file gets the helper's default content, which the copies later read back as the single
  // byte "x", and the given creation time.
  void Card(const std::string& relative, Instant created) {
    test::WriteFile(dir_ / ("card/" + relative));
    test::SetTime(dir_ / ("card/" + relative), created);
  }
};

TEST_F(CliTest, PlanPrintsSourceTabTargetAndLogsTheSnapshots) {
  Card("DCIM/100CANON/IMG_0002.CR2", UtcInstant(2008, 5, 7, 10, 0, 1));
  Card("DCIM/100CANON/IMG_0002.JPG", UtcInstant(2008, 5, 7, 10, 0, 1, 500'000'000));
  Card("DCIM/100CANON/IMG_0001.JPG", UtcInstant(2008, 5, 7, 10, 0, 0));
  // The default pattern leaves the text file out of the plan.
  Card("DCIM/100CANON/NOTES.TXT", UtcInstant(2008, 5, 7, 9));
  const std::string card = dir_ / "card";
  // In the folder template "\\;" separates folder levels, so targets land in the creation year and
  // then x. --map sends the *.cr2 file to a root of its own.
  ASSERT_EQ(
      Run({"plan", "--to", dir_ / "archive", "--folder", "{File.CreationYear}\\;x", "--file",
           "{File.CreationYear}{Incremental.Counter}", "--map", "*.cr2=" + dir_ / "raw", card}),
      0)
      << err_.str();
  EXPECT_EQ(out_.str(),
            card + "/DCIM/100CANON/IMG_0001.JPG\t" + dir_ / "archive/2008/x/2008-0001.JPG\tnew\n" +
                card + "/DCIM/100CANON/IMG_0002.CR2\t" + dir_ / "raw/2008/x/2008-0001.CR2\tnew\n" +
                // Its shot's name is the first JPEG's: it gets a free one.
                card + "/DCIM/100CANON/IMG_0002.JPG\t" + dir_ / "archive/2008/x/2008-0001.JPG" +
                "\tfree name\n");
  // A plan leaves no trace in the day's log: only imports are told there.
  EXPECT_TRUE(test::FilesBelow(dir_ / "state").empty());
}

TEST_F(CliTest, DefaultsTakeThePicturesFolderAndTheDefaultPattern) {
  Card("IMG_0001.NEF", UtcInstant(2008, 5, 7));
  Card("sub/IMG_0002.ORF", UtcInstant(2008, 5, 8));
  Card("IMG_0003.PNG", UtcInstant(2008, 5, 9));
  // With no options, the targets go to the Pictures folder below the fixture's folder. The default
  // pattern takes the NEF and the ORF file but not the PNG.
  ASSERT_EQ(Run({"plan", dir_ / "card"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), dir_ / "card/IMG_0001.NEF\t" + dir_ / "Pictures/IMG_0001.NEF\tnew\n" +
                            dir_ / "card/sub/IMG_0002.ORF\t" +
                            dir_ / "Pictures/IMG_0002.ORF\tnew\n");
  // --no-recurse drops the file in sub.
  ASSERT_EQ(Run({"plan", "--no-recurse", dir_ / "card"}), 0);
  EXPECT_EQ(out_.str(), dir_ / "card/IMG_0001.NEF\t" + dir_ / "Pictures/IMG_0001.NEF\tnew\n");
}

// Usage errors end with 2 and no output. A source that cannot be opened, a bad mask, or a folder
// template that climbs out of its root end with 1.
TEST_F(CliTest, BadInputGetsAMessageAndAnExitCode) {
  Card("IMG_0001.JPG", UtcInstant(2008, 5, 7));
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {{}, 2, "no command given"},
      {{"plan"}, 2, "no SOURCE folder given"},
      {{"plan", ""}, 2, "the SOURCE folder is empty"},
      {{"copy", "x"}, 2, "unknown command 'copy'"},
      {{"plan", "--bogus", "x"}, 2, "unknown option '--bogus'"},
      {{"plan", "--to"}, 2, "option --to needs a value"},
      {{"plan", "--map", "*.jpg", "x"}, 2, "--map needs WILDCARD=DIR"},
      {{"plan", "--move", "x"}, 2, "--move belongs to 'import'"},
      {{"plan", "--no-skip-identical", "x"}, 2, "--no-skip-identical belongs to 'import'"},
      {{"plan", "--backup", "b", "x"}, 2, "--backup belongs to 'import'"},
      {{"plan", "--eject", "x"}, 2, "--eject belongs to 'import'"},
      {{"import", "--backup"}, 2, "option --backup needs a value"},
      {{"import", "--forget", "x"}, 2, "--forget belongs to 'history'"},
      {{"history", "--forget"}, 2, "--forget needs the CARD to forget"},
      {{"plan", dir_ / "nowhere"}, 1, "cannot be opened: No such file or directory"},
      {{"plan", "--pattern", "*.jpg;[a", dir_ / "card"}, 1, "'[a' is an invalid mask at (3)"},
      {{"plan", "--folder", "..\\;up", dir_ / "card"}, 1, "'..' folder level"},
      // A forgotten value: the next option is not taken for it.
      {{"import", "--to", "--move", dir_ / "card"},
       2,
       "option --to needs a value, not the option '--move'"},
      {{"import", "--pattern", "-0", "--to", dir_ / "archive", dir_ / "card"},
       2,
       "option --pattern needs a value, not the option '-0'"},
      {{"import", "--map", "--recurse", "--to", dir_ / "archive", dir_ / "card"},
       2,
       "option --map needs a value, not the option '--recurse'"},
      {{"import", "-0", "--to", dir_ / "archive", dir_ / "card"},
       2,
       "--null (-0) belongs to 'plan'"},
      {{"plan", "--bad\x1b[2J", "x"}, 2, "unknown option '--bad\\x1b[2J'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << c.message;
    // Every message begins with the program's name, whatever the case.
    EXPECT_EQ(err_.str().rfind("fotoferry-cli: ", 0), 0u) << err_.str();
    // The check below tests the code first, so the empty argument list and the lone "plan", both
    // ending with 2, never read c.args[1].
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    // A plan lists the file it cannot name; nothing else prints a file.
    if (c.code == 2 || c.args[1] != "--folder") {
      EXPECT_TRUE(out_.str().empty()) << out_.str();
    }
  }
  // Nothing was imported, and no folder made.
  EXPECT_FALSE(test::Exists(dir_ / "archive"));
  // The card keeps its file, because no case got far enough to copy or move it.
  EXPECT_TRUE(test::Exists(dir_ / "card/IMG_0001.JPG"));
  // Help lists the plan command and both spellings of the NUL option.
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.str().find("fotoferry-cli plan"), std::string::npos);
  EXPECT_NE(out_.str().find("-0, --null"), std::string::npos);
}

TEST_F(CliTest, ImportCopiesWithNamesContentsAndTimes) {
  // The nanoseconds of this creation time are checked on the copy below.
  Card("DCIM/IMG_0001.JPG", UtcInstant(2008, 5, 7, 10, 0, 0, 123'456'789));
  Card("DCIM/IMG_0002.JPG", UtcInstant(2008, 5, 7, 11));
  Card("odd=name/IMG_0003.JPG", UtcInstant(2008, 5, 7, 12));
  // A file already standing at the second target pushes that copy to "x-0002 (2).JPG", counted as
  // renamed. The existing file keeps its content.
  test::WriteFile(dir_ / "archive/2008/x-0002.JPG", "taken");
  ASSERT_EQ(Run({"import", "--to", dir_ / "archive", "--folder", "{File.CreationYear}", "--file",
                 "x{Incremental.Counter}", dir_ / "card"}),
            0)
      << err_.str();
  // Three sources of one byte each give "3 B".
  EXPECT_EQ(out_.str(),
            "Copied 3 of 3 files (3 B), 0 already there, 0 failed, 1 renamed to a free name, 3 "
            "verified\n");
  EXPECT_EQ(test::ReadFile(dir_ / "archive/2008/x-0001.JPG"), "x");
  EXPECT_EQ(test::ReadFile(dir_ / "archive/2008/x-0002.JPG"), "taken");
  EXPECT_TRUE(test::Exists(dir_ / "archive/2008/x-0002 (2).JPG"));
  EXPECT_TRUE(test::Exists(dir_ / "archive/2008/x-0003.JPG"));
  // This is a copy, not a move, so the source stays.
  EXPECT_TRUE(test::Exists(dir_ / "card/DCIM/IMG_0001.JPG"));
  FileStatus status;
  // The copy keeps the source's creation time down to the nanosecond, also under its free name.
  ASSERT_TRUE(StatPath(dir_ / "archive/2008/x-0001.JPG", status).ok());
  EXPECT_EQ(status.creation, UtcInstant(2008, 5, 7, 10, 0, 0, 123'456'789));
  ASSERT_TRUE(StatPath(dir_ / "archive/2008/x-0002 (2).JPG", status).ok());
  EXPECT_EQ(status.creation, UtcInstant(2008, 5, 7, 11));
}

TEST_F(CliTest, AFormatAskedForThatCannotHappenIsToldOnceAndFailsTheRun) {
  Card("IMG_0001.JPG", UtcInstant(2008, 5, 7, 10));
  // The import and the move go through, and only the format is refused. That refusal alone makes
  // the exit code 1.
  EXPECT_EQ(Run({"import", "--move", "--format", "--to", dir_ / "archive", dir_ / "card"}), 1);
  EXPECT_TRUE(test::Exists(dir_ / "archive/IMG_0001.JPG"));
  EXPECT_FALSE(test::Exists(dir_ / "card/IMG_0001.JPG"));
  // A temporary folder is no removable drive: no question, one reason.
  EXPECT_EQ(err_.str().find("Format drive"), std::string::npos);
  EXPECT_EQ(err_.str(), "fotoferry-cli: No format is offered: " + dir_ / "card" +
                            " is not on a removable card, and only a card is formatted after an "
                            "import\n");
}

TEST_F(CliTest, ASecondImportOfTheSameCardAddsNothing) {
  Card("DCIM/IMG_0001.JPG", UtcInstant(2008, 5, 7, 10));
  Card("DCIM/IMG_0002.JPG", UtcInstant(2008, 5, 7, 11));
  const std::vector<std::string> import = {"import", "--to", dir_ / "archive", dir_ / "card"};
  // The first import records both files in the history.
  ASSERT_EQ(Run(import), 0) << err_.str();
  // Known from the history: not even read.
  ASSERT_EQ(Run(import), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "Copied 0 of 0 files (0 B), 0 already there, 2 imported before, 0 failed, 0 renamed "
            "to a free name, 0 verified\n");
  // Read again: the copies are there already.
  ASSERT_EQ(Run({"import", "--again", "--to", dir_ / "archive", dir_ / "card"}), 0);
  // With --again both files are read and compared. Identical copies count as already there and as
  // verified, and nothing is written.
  EXPECT_EQ(out_.str(),
            "Copied 0 of 2 files (0 B), 2 already there, 0 failed, 0 renamed to a free name, 2 "
            "verified\n");
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
  // On request, the old way: a twin under a free name.
  ASSERT_EQ(
      Run({"import", "--again", "--no-skip-identical", "--to", dir_ / "archive", dir_ / "card"}),
      0);
  // Each twin takes the first free name, " (2)" before the extension.
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (std::vector<std::string>{"IMG_0001 (2).JPG", "IMG_0001.JPG", "IMG_0002 (2).JPG",
                                      "IMG_0002.JPG"}));
  // A move takes what the history knows off the card where its copy stands
  // as it arrived; one whose copies were culled stays, counted apart.
  std::filesystem::remove(dir_ / "archive/IMG_0002.JPG");
  std::filesystem::remove(dir_ / "archive/IMG_0002 (2).JPG");
  // The summary counts the removed file and the file left on the card apart, and the exit code
  // stays 0 though a file stays behind.
  ASSERT_EQ(Run({"import", "--move", "--to", dir_ / "archive", dir_ / "card"}), 0);
  EXPECT_EQ(out_.str(),
            "Moved 0 of 0 files (0 B), 0 already there, 1 already in the archive and removed "
            "from the card, 1 imported before but no longer in the archive (left on the card), 0 "
            "failed, 0 renamed to a free name, 0 verified\n");
  EXPECT_EQ(test::FilesBelow(dir_ / "card"), std::vector<std::string>{"DCIM/IMG_0002.JPG"});
  // Moved again: the file the archive lost arrives anew.
  ASSERT_EQ(Run({"import", "--again", "--move", "--to", dir_ / "archive", dir_ / "card"}), 0);
  EXPECT_EQ(test::FilesBelow(dir_ / "card"), std::vector<std::string>{});
  // Three copies stand: the two of IMG_0001, and IMG_0002 copied anew.
  EXPECT_EQ(test::FilesBelow(dir_ / "archive").size(), 3u);
}

TEST_F(CliTest, LogsWhereTheMachineSettingsSayAndSweepsOldFilesFirst) {
  const std::string logs = dir_ / "logs";
  {
    // Machine settings send the logs to dir_/logs and keep them five days. The block ends the
    // settings object before the import runs.
    Registry machine(RootKey::LocalMachine, dir_ / "config/fotoferry");
    ASSERT_TRUE(machine.OpenKey("Software\\Tallmark\\Fotoferry", true));
    machine.WriteString("LogPath", logs);
    machine.WriteInteger("LogKeepDays", 5);
  }
  // A day's log far older than the kept days, which the import must sweep.
  test::WriteFile(logs + "/20000101 Info.txt", "old");
  Card("IMG_0001.JPG", UtcInstant(2008, 5, 7));
  ASSERT_EQ(Run({"import", "--to", dir_ / "archive", dir_ / "card"}), 0) << err_.str();
  EXPECT_FALSE(test::Exists(logs + "/20000101 Info.txt"));
  size_t files = 0;
  // Exactly one log remains, the import's own, and it holds the snapshot record.
  for (const auto& file : std::filesystem::directory_iterator(logs)) {
    ++files;
    EXPECT_NE(test::ReadFile(file.path()).find("Values of ImportList after counting"),
              std::string::npos);
  }
  EXPECT_EQ(files, 1u);
}

TEST(TerminalPrompts, AskOnATerminalAndAnswerNoWithoutOne) {
  std::istringstream yes("y\n");
  std::ostringstream err;
  // On a terminal, "y" confirms, and the question is written to err with the [y/N] hint.
  EXPECT_TRUE(TerminalPrompts(yes, err, true).Confirm("Format drive /media/card?"));
  EXPECT_EQ(err.str(), "Format drive /media/card? [y/N] ");
  std::istringstream enter("\n");
  // An empty answer takes the default, no. err is not cleared before this call.
  EXPECT_FALSE(TerminalPrompts(enter, err, true).Confirm("Format drive /media/card?"));
  std::istringstream script("y\n");
  err.str("");
  // Without a terminal no answer is read. The prompt answers N itself and says why, so a script
  // never confirms.
  EXPECT_FALSE(TerminalPrompts(script, err, false).Confirm("Format drive /media/card?"));
  EXPECT_EQ(err.str(), "Format drive /media/card? [y/N] N (input is not a terminal)\n");
}

TEST_F(CliTest, ImportOfNothingFailsClearlyAndStillEndsWithTheSummary) {
  Card("notes.txt", UtcInstant(2008, 5, 7));
  // Only a text file is on the card, so the default pattern finds nothing. The import fails with
  // 1, and the summary still ends the output with the left-over note.
  EXPECT_EQ(Run({"import", "--to", dir_ / "archive", dir_ / "card"}), 1);
  EXPECT_NE(err_.str().find("fotoferry-cli: No source files specified"), std::string::npos)
      << err_.str();
  EXPECT_EQ(out_.str(),
            "Copied 0 of 0 files (0 B), 0 already there, 0 failed, 0 renamed to a free name, 0 "
            "verified; 1 file left on the card, not in Files to search for: *.txt\n");
}

TEST_F(CliTest, TheSummaryNamesWhatTheImportLeftOnTheCard) {
  Card("IMG_0001.JPG", UtcInstant(2008, 5, 7));
  for (const char* name : {"A.CR3", "B.ARW", "C.DNG", "D.HEIC", "E.MP4"})
    Card(name, UtcInstant(2008, 5, 7, 1));
  EXPECT_EQ(Run({"import", "--pattern", "*.jpg", "--to", dir_ / "archive", dir_ / "card"}), 0);
  EXPECT_NE(out_.str().find("Copied 1 of 1 file ("), std::string::npos) << out_.str();
  // Left-over files are named as upper-case wildcards of their extensions, in the order shown.
  EXPECT_NE(out_.str().find("; 5 files left on the card, not in Files to search for: *.CR3, "
                            "*.ARW, *.DNG, *.HEIC, *.MP4\n"),
            std::string::npos)
      << out_.str();
  out_.str("");
  err_.str("");
  // A plan tells the left-over files on err_ as a note, since it prints no summary.
  EXPECT_EQ(Run({"plan", "--pattern", "*.jpg", "--to", dir_ / "archive", dir_ / "card"}), 0);
  EXPECT_NE(err_.str().find("fotoferry-cli: note: 5 files left on the card"), std::string::npos)
      << err_.str();
}

// Printable writes each control byte, DEL, and each byte that is not part of valid UTF-8 as \xNN
// in lower-case hex. It doubles a backslash so that a name cannot fake an escape, and keeps valid
// multi-byte characters.
TEST(Printable, ControlCharactersAndBytesThatAreNoTextAreEscaped) {
  struct Case {
    std::string raw;
    std::string shown;
  };
  const Case cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {"Ferien é 写真 📷.jpg", "Ferien é 写真 📷.jpg"},
      {"line\nbreak\r\t.jpg", "line\\x0abreak\\x0d\\x09.jpg"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\xc2\\x9b31m"},                          // U+009B, the one-byte CSI
      {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},    // not UTF-8
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},  // "/" in two bytes
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"cut \xe5\x86", "cut \\xe5\\x86"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.raw), c.shown) << c.shown;
  // Meant line breaks stay; each line is escaped.
  EXPECT_EQ(PrintableLines("Drive /media/x is not formatted:\n/media/x/a\x1b.jpg"),
            "Drive /media/x is not formatted:\n/media/x/a\\x1b.jpg");
}

// Names with a TAB, a line break, an escape sequence and a byte that is not
// UTF-8.
const char* const kOddNames[] = {"tab\there.jpg", "line\nbreak.jpg", "esc\x1b[31mred.jpg",
                                 "latin\xe9.jpg"};
// kOddShown[i] is how kOddNames[i] reads in a plan's lines.
const char* const kOddShown[] = {"tab\\x09here.jpg", "line\\x0abreak.jpg", "esc\\x1b[31mred.jpg",
                                 "latin\\xe9.jpg"};

TEST_F(CliTest, PlanShowsOddNamesEscapedInLinesAndExactWithNull) {
  // The creation times are an hour apart, in the order of the names.
  for (int i = 0; i < 4; ++i) Card(kOddNames[i], UtcInstant(2008, 5, 7, 10 + i));
  const std::string card = dir_ / "card";
  const std::string archive = dir_ / "archive";
  const std::vector<std::string> plan = {"plan",  "--to",   archive,           "--pattern",
                                         "*.jpg", "--file", "{File.Filename}", card};
  // Plain lines show the names escaped. With --null, each field comes in its raw bytes and ends
  // with a NUL, the state included.
  ASSERT_EQ(Run(plan), 0) << err_.str();
  std::string lines, exact;
  for (int i = 0; i < 4; ++i) {
    lines += card + "/" + kOddShown[i] + "\t" + archive + "/" + kOddShown[i] + "\tnew\n";
    exact += card + "/" + kOddNames[i] + '\0' + archive + "/" + kOddNames[i] + '\0' + "new" + '\0';
  }
  EXPECT_EQ(out_.str(), lines);
  for (const char* null : {"--null", "-0"}) {
    std::vector<std::string> args = plan;
    // The NUL option is placed right after the command, in both its long and its short form.
    args.insert(args.begin() + 1, null);
    ASSERT_EQ(Run(args), 0) << err_.str();
    EXPECT_EQ(out_.str(), exact) << null;
  }
  // A plan copies nothing.
  EXPECT_FALSE(test::Exists(archive));
  // The card keeps all four files.
  EXPECT_EQ(test::FilesBelow(card).size(), 4u);
}

// No raw control character but the line breaks that end the messages.
bool OnlyLineBreaks(const std::string& text) {
  // Rejects any byte below 0x20 other than the line break, and DEL. The cast keeps bytes above
  // 0x7f from counting as controls.
  for (const char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7f') return false;
  return true;
}

TEST_F(CliTest, AFailureNamesTheFileEscapedAndTheSideItHappenedOn) {
  Card("esc\x1b]0;pwned\x07.jpg", UtcInstant(2008, 5, 7, 10));
  // The root is a file: the target folder cannot be made.
  test::WriteFile(dir_ / "archive", "in the way");
  // The one failed file ends the run with 1.
  EXPECT_EQ(Run({"import", "--to", dir_ / "archive", "--pattern", "*.jpg", dir_ / "card"}), 1);
  // The message names the escaped source, the target folder and the system's reason.
  EXPECT_EQ(err_.str(), "fotoferry-cli: " + dir_ / "card/esc\\x1b]0;pwned\\x07.jpg" +
                            ": cannot write to the target folder " + dir_ / "archive" +
                            ": Not a directory\n");
  EXPECT_EQ(out_.str(),
            "Copied 0 of 1 file (0 B), 0 already there, 1 failed, 0 renamed to a free name, 0 "
            "verified\n");
  // No raw control byte of the name reached err_.
  EXPECT_TRUE(OnlyLineBreaks(err_.str()));
  // The blocking file is not overwritten, and the source stays on the card.
  EXPECT_EQ(test::ReadFile(dir_ / "archive"), "in the way");
  EXPECT_TRUE(test::Exists(dir_ / "card/esc\x1b]0;pwned\x07.jpg"));
}

TEST_F(CliTest, AMoveFromAWriteProtectedCardCountsTheFilesAsMovedWithTheirSourcesKept) {
  const std::string card = dir_ / "card";
  // A small tmpfs on the card folder lets the card be remounted read-only below.
  test::Tmpfs volume(card, "1m");
  FF_REQUIRE_TMPFS(volume);
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  Card("b.jpg", UtcInstant(2008, 5, 7, 11));
  // From here the card cannot change, so each removal after a verified copy fails.
  ASSERT_EQ(mount(nullptr, card.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << strerror(errno);
  const std::string archive = dir_ / "archive";
  EXPECT_EQ(Run({"import", "--move", "--to", archive, "--pattern", "*.jpg", card}), 1);
  // Both files are counted as moved, since they arrived and were verified. The kept sources are
  // counted at the end of the summary, with one error line each, and make the exit code 1.
  EXPECT_EQ(out_.str(),
            "Moved 2 of 2 files (2 B), 0 already there, 0 failed, 0 renamed to a free name, 2 "
            "verified, 2 sources could not be removed\n");
  EXPECT_EQ(err_.str(), "fotoferry-cli: " + card + "/a.jpg: arrived as " + archive +
                            "/a.jpg, but the source could not be removed: Read-only file "
                            "system\nfotoferry-cli: " +
                            card + "/b.jpg: arrived as " + archive +
                            "/b.jpg, but the source could not be removed: Read-only file system\n");
  EXPECT_EQ(test::FilesBelow(archive), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(test::FilesBelow(card), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(CliTest, TheSummaryIsPrintedWhenTheLogFailsAfterTheFilesArrived) {
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  const std::vector<std::string> args = {"--to", dir_ / "archive", "--pattern", "*.jpg",
                                         dir_ / "card"};
  std::vector<std::string> first = args, import = args;
  // --no-history keeps the measuring run from recording the file, so the second import copies it
  // again.
  first.insert(first.begin(), {"import", "--no-history"});
  import.insert(import.begin(), "import");
  // The size of the records an import writes before it copies: the three
  // snapshots of the list, as a first import wrote them.
  ASSERT_EQ(Run(first), 0) << err_.str();
  const std::string logs = dir_ / "state/fotoferry/Log";
  ASSERT_EQ(test::FilesBelow(logs).size(), 1u);
  const std::string log = logs + "/" + test::FilesBelow(logs)[0];
  const std::string records = test::ReadFile(log);
  const std::size_t counted = records.find("\tValues of ImportList after counting\r\n");
  ASSERT_NE(counted, std::string::npos);
  // The records written before the copy end with a blank line, and before is the offset just past
  // its four bytes.
  const auto before = records.find("\r\n\r\n", counted) + 4;
  std::filesystem::remove(log);
  std::filesystem::remove_all(dir_ / "archive");
  // Files may grow no further than those records: the records written once
  // the file arrived are refused.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // The limit is ten bytes above that offset. The one-byte copy fits, but the records written
  // after it do not.
  const rlimit limit{static_cast<rlim_t>(before) + 10, old.rlim_max};
  // With SIGXFSZ ignored, the test process is not ended when a write passes the limit. The write
  // fails with EFBIG instead.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int code = Run(import);
  // The limit and the handler are restored before any check, so no later test inherits them.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  // The files arrived, yet the lost log makes the run fail.
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out_.str(),
            "Copied 1 of 1 file (1 B), 0 already there, 0 failed, 0 renamed to a free name, 1 "
            "verified\n");
  // (The history may not grow either; it is told as a warning before.)
  EXPECT_TRUE(err_.str().ends_with("fotoferry-cli: Cannot write the log file '" + log +
                                   "': " + ErrnoText(EFBIG) + "\n"))
      << err_.str();
  // The copy arrived whole under the limit.
  EXPECT_EQ(test::ReadFile(dir_ / "archive/a.jpg"), "x");
  // The log ends exactly where the records written before the copy ended.
  EXPECT_EQ(std::filesystem::file_size(log), before);
}

}  // namespace
}  // namespace ff

/*
 * Tests that drive RunImport through the ImportRunTest fixture. Each test writes pictures into a
 * card folder under a temporary directory and runs the import against a ScriptedDisk, FakeDrives
 * and FakePrompts. It then checks the report, the summary text, the day's log, the copies' file
 * times, the questions and messages shown, and the format and eject calls. Tests that loop over
 * cases share one fixture across iterations, so each iteration first undoes what the previous one
 * left: it removes folders, reassigns fakes and restores settings. One plain test checks
 * SummaryText alone, with no run.
 */
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "import/import_run_fixture.h"
#include "support/error_of.h"

namespace ff {
namespace {

using test::FakeDrives;
using test::FakePrompts;
using test::ImportRunTest;
using test::UtcInstant;

// A file changed after it was born (a camera clock set ahead) keeps that
// later time on its copy: after a move it would exist nowhere else.
TEST_F(ImportRunTest, AModificationLaterThanTheBirthStaysOnTheCopy) {
  // Card sets the file's time to this instant, so the source carries a modification in 2099. With
  // a move, the copy must carry that same instant, because the source is then removed.
  Card("a.jpg", UtcInstant(2099, 1, 2, 3, 4, 5, 6));  // born now, changed "in 2099"
  options_.settings.move = true;
  EXPECT_TRUE(Run().Complete());
  EXPECT_EQ(Times(dir_ / "new/archive/a.jpg"), UtcInstant(2099, 1, 2, 3, 4, 5, 6));
}

// The files are written in the order b, a, c, but their times order them c, a, b. The log must
// show the time settings in that time order, as consecutive lines ending in CRLF.
TEST_F(ImportRunTest, CopiesIntoANewRootAndRestoresExactTimesInListOrder) {
  Card("b.jpg", UtcInstant(2008, 5, 7, 10, 0, 2, 123'456'789));
  Card("a.jpg", UtcInstant(2008, 5, 7, 10, 0, 1));
  Card("c.jpg", UtcInstant(2008, 5, 7));
  const ImportRunReport report = Run();
  EXPECT_TRUE(report.Complete());
  EXPECT_EQ(report.summary.copied, 3u);
  Instant access;
  // The nanoseconds must survive on both the modification time and the access time. The log only
  // shows whole seconds.
  EXPECT_EQ(Times(dir_ / "new/archive/b.jpg", &access),
            UtcInstant(2008, 5, 7, 10, 0, 2, 123'456'789));
  EXPECT_EQ(access, UtcInstant(2008, 5, 7, 10, 0, 2, 123'456'789));
  const std::string root = dir_ / "new/archive";
  EXPECT_NE(Log().find("100000\tSetting TDateTime 07.05.2008 on " + root + "/c.jpg\r\n" +
                       "100000\tSetting TDateTime 07.05.2008 10:00:01 on " + root + "/a.jpg\r\n" +
                       "100000\tSetting TDateTime 07.05.2008 10:00:02 on " + root + "/b.jpg\r\n"),
            std::string::npos)
      << Log();
  EXPECT_TRUE(prompts_.asked.empty());
}

// A file of the same name but different content already stands in the target. The copy must go to
// the free name "a (2).jpg" and take the time there, and the older file keeps its own 2020 time.
TEST_F(ImportRunTest, TimesGoToTheFileUnderTheNameItActuallyGot) {
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  test::WriteFile(dir_ / "new/archive/a.jpg", "older");
  test::SetTime(dir_ / "new/archive/a.jpg", UtcInstant(2020, 1, 1));
  const ImportRunReport report = Run();
  EXPECT_EQ(report.summary.renamed, 1u);
  EXPECT_EQ(Times(dir_ / "new/archive/a.jpg"), UtcInstant(2020, 1, 1));
  EXPECT_EQ(Times(dir_ / "new/archive/a (2).jpg"), UtcInstant(2008, 5, 7, 10));
  EXPECT_NE(Log().find(" on " + dir_ / "new/archive/a (2).jpg\r\n"), std::string::npos);
}

// failNames makes Open of the card's a.jpg return EACCES, so only b.jpg arrives.
TEST_F(ImportRunTest, AFileThatDidNotArriveGetsNoTimeNoRecordAndNoFile) {
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  Card("b.jpg", UtcInstant(2008, 5, 7, 11));
  disk_.failNames = {"a.jpg"};
  drives_.type = "Removable";
  options_.settings.format = true;
  const ImportRunReport report = Run();
  EXPECT_FALSE(report.Complete());
  EXPECT_FALSE(test::Exists(dir_ / "new/archive/a.jpg"));
  EXPECT_EQ(Log().find("on " + dir_ / "new/archive/a.jpg"), std::string::npos);
  // The card still holds a picture that is not imported: no format offer.
  const std::string card = dir_ / "card";
  // The format is not offered because a.jpg remains on the card unimported. That refusal is told
  // once, naming the file, and Format is never called.
  EXPECT_TRUE(prompts_.asked.empty());
  EXPECT_EQ(prompts_.told, (std::vector<std::string>{"Drive " + card +
                                                     " is not formatted: 1 file on it was not "
                                                     "imported and would be lost:\n" +
                                                     card + "/a.jpg"}));
  EXPECT_EQ(drives_.formats, 0);
}

// With the info log off, the per-file "Setting TDateTime" lines disappear, but the "after
// counting" snapshot still reaches the log.
TEST_F(ImportRunTest, InfoLogOffLeavesOnlyTheSnapshots) {
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  log_.UseInfoLog = false;
  options_.settings.move = true;
  Run();
  EXPECT_FALSE(test::Exists(dir_ / "card/a.jpg"));
  EXPECT_EQ(Log().find("Setting TDateTime"), std::string::npos);
  EXPECT_NE(Log().find("after counting"), std::string::npos);
}

// Each case sets the drive type, the volume text, the prompt answer and the Format result. It
// checks which question is asked, which message is told and how often Format runs.
TEST_F(ImportRunTest, FormatIsAskedOnlyWhereItCanHappenAndEveryRefusalIsToldOnce) {
  struct Case {
    const char* name;
    const char* type;
    std::string volume;  // empty: the disk service cannot format the card
    bool yes;
    bool formatAnswer;
    std::vector<std::string> asked;
    std::vector<std::string> told;
    int formats;
  };
  const std::string card = dir_ / "card";
  const std::string question =
      "Format drive " + card + " (/dev/sdz1, vfat, \"CARD\")? Everything on it will be erased.";
  // On a Fixed drive, nothing is asked. An empty volume turns into the "not running" reason set by
  // FakeDrives. A No answer still asks but never formats. A failed format is tried once and told
  // with its reason.
  const Case cases[] = {
      {"a fixed disk",
       "Fixed",
       "/dev/sdz1, vfat, \"CARD\"",
       true,
       true,
       {},
       {"No format is offered: " + card +
        " is not on a removable card, and only a card is formatted after an import"},
       0},
      {"no disk service",
       "Removable",
       "",
       true,
       true,
       {},
       {"Drive " + card + " is not formatted. The disk service is not running."},
       0},
      {"answered No", "Removable", "/dev/sdz1, vfat, \"CARD\"", false, true, {question}, {}, 0},
      {"the format fails",
       "Removable",
       "/dev/sdz1, vfat, \"CARD\"",
       true,
       false,
       {question},
       {"Formatting failed for some reason\nthe card is write-protected"},
       1},
      {"formatted", "Removable", "/dev/sdz1, vfat, \"CARD\"", true, true, {question}, {}, 1},
  };
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  options_.settings.format = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The archive is removed so that each case starts with nothing already imported.
    std::filesystem::remove_all(dir_ / "new");
    // Fresh fakes reset the counters, answers and recorded texts left by the previous case.
    drives_ = FakeDrives();
    prompts_ = FakePrompts();
    drives_.type = c.type;
    drives_.volume = c.volume;
    drives_.formatAnswer = c.formatAnswer;
    prompts_.answer = c.yes;
    const ImportRunReport report = Run();
    EXPECT_EQ(prompts_.asked, c.asked);
    EXPECT_EQ(prompts_.told, c.told);
    EXPECT_EQ(drives_.formats, c.formats);
    // report.formatted is expected only when Format was called once and answered true.
    EXPECT_EQ(report.formatted, c.formats == 1 && c.formatAnswer);
  }
}

// Both files go to the import root and, through the target map, *.jpg also goes to the jpegs
// folder. Both folders must then appear in the eject's targets.
TEST_F(ImportRunTest, TheCardIsEjectedAfterTheFormatAndOnlyOnceEveryFileArrived) {
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  Card("b.jpg", UtcInstant(2008, 5, 7, 11));
  options_.settings.eject = true;
  options_.settings.format = true;
  options_.settings.multiTargetMap = TargetMap::FromLines({"*.jpg=" + dir_ / "jpegs"});
  drives_.type = "Removable";
  drives_.formatAnswer = true;
  prompts_.answer = true;
  // A file that did not arrive keeps the card in: it is still wanted.
  disk_.failNames = {"b.jpg"};
  // b.jpg fails to open, so the first run neither formats nor ejects. The last message told
  // explains the kept card.
  ImportRunReport report = Run();
  EXPECT_TRUE(drives_.ejects.empty());
  EXPECT_FALSE(report.ejected);
  EXPECT_EQ(prompts_.told.back(), "The card is not ejected: not every file arrived");
  // Once all arrived: formatted first, then ejected, told of the folders
  // the import wrote to so that a card holding one stays.
  disk_.failNames.clear();
  prompts_ = FakePrompts();
  prompts_.answer = true;
  // The archive from the first run is not cleared, so a.jpg already stands there. The expectations
  // after this run are one format and exactly one eject, with both targets in that order. The only
  // message is the eject message from FakeDrives.
  report = Run();
  EXPECT_EQ(drives_.formats, 1);
  ASSERT_EQ(drives_.ejects.size(), 1u);
  EXPECT_EQ(drives_.ejects[0],
            (std::vector<std::string>{options_.settings.importRoot, dir_ / "jpegs"}));
  EXPECT_TRUE(report.ejected);
  EXPECT_EQ(
      prompts_.told,
      (std::vector<std::string>{"The card CARD is unmounted and powered off: you can remove it."}));
}

// The picture sits two folders deep. Each case adds files the import will not take, and expects a
// refusal that lists them. An empty expected list means the format goes ahead, so formats becomes
// 1.
TEST_F(ImportRunTest, AFormatIsOfferedOnlyWhenTheCardHoldsNothingElse) {
  Card("DCIM/100CANON/a.jpg", UtcInstant(2008, 5, 7, 10));
  options_.settings.format = true;
  drives_.type = "Removable";
  drives_.formatAnswer = true;
  const std::string card = dir_ / "card";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> told;  // empty: the format is offered
  };
  const Case cases[] = {
      {"only imported files", [] {}, {}},
      {"a video the pattern does not match",
       [&] { test::WriteFile(card + "/DCIM/100CANON/MVI_0001.MOV"); },
       {"Drive " + card + " is not formatted: 1 file on it was not imported and would be lost:\n" +
        card + "/DCIM/100CANON/MVI_0001.MOV"}},
      {"a subfolder left out of a search that does not recurse",
       [&] {
         // Without recursion only top.jpg is imported. The earlier a.jpg in the subfolder is then
         // the one file that would be lost.
         options_.settings.recurse = false;
         Card("top.jpg", UtcInstant(2008, 5, 7, 11));
       },
       {"Drive " + card + " is not formatted: 1 file on it was not imported and would be lost:\n" +
        card + "/DCIM/100CANON/a.jpg"}},
      {"many files, only the first few named",
       [&] {
         // Seven unmatched files: the expected message names the first five in order, then "… and
         // 2 more".
         for (int i = 0; i < 7; ++i) test::WriteFile(card + "/MISC/" + std::to_string(i) + ".txt");
       },
       {"Drive " + card +
        " is not formatted: 7 files on it were not imported and would be lost:\n" + card +
        "/MISC/0.txt\n" + card + "/MISC/1.txt\n" + card + "/MISC/2.txt\n" + card + "/MISC/3.txt\n" +
        card + "/MISC/4.txt\n… and 2 more"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "new");
    c.arrange();
    prompts_ = FakePrompts();
    prompts_.answer = true;
    // Only the format count is reset. drives_ keeps the Removable type and the true answer set
    // above.
    drives_.formats = 0;
    Run();
    EXPECT_EQ(prompts_.told, c.told) << c.name;
    EXPECT_EQ(drives_.formats, c.told.empty() ? 1 : 0) << c.name;
    // These lines undo each case's arrangement, so the next case again starts from the single
    // picture. The fake format erases nothing, so that picture stays on the card.
    std::filesystem::remove_all(card + "/MISC");
    std::filesystem::remove(card + "/DCIM/100CANON/MVI_0001.MOV");
    std::filesystem::remove(card + "/top.jpg");
    options_.settings.recurse = true;
  }
}

// a copies, b cannot be opened, c matches the target's content, and d differs from the target's
// content, so it is renamed.
TEST_F(ImportRunTest, OneSummaryOfTheOutcomeAndFailuresInTheErrorLog) {
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  Card("b.jpg", UtcInstant(2008, 5, 7, 11));
  Card("c.jpg", UtcInstant(2008, 5, 7, 12));
  Card("d.jpg", UtcInstant(2008, 5, 7, 13));
  disk_.failNames = {"b.jpg"};
  test::WriteFile(dir_ / "new/archive/c.jpg", "c.jpg");    // the same content
  test::WriteFile(dir_ / "new/archive/d.jpg", "another");  // another picture
  // Whatever the log settings, the day's log tells what failed and how the
  // run ended.
  log_.UseErrorLog = false;
  // Both log switches are off, yet the failure line and the closing summary are still expected in
  // the day's log.
  log_.UseInfoLog = false;
  const ImportRunReport report = Run();
  const ImportSummary& s = report.summary;
  EXPECT_EQ(s.files, 4u);
  EXPECT_EQ(s.copied, 2u);
  EXPECT_EQ(s.alreadyThere, 1u);
  EXPECT_EQ(s.failed, 1u);
  EXPECT_EQ(s.renamed, 1u);
  // Card writes each file's own name as its content. a.jpg and d.jpg are 5 bytes each, giving 10.
  // c.jpg was not copied, so its bytes do not count.
  EXPECT_EQ(s.bytes, 10u);  // "a.jpg" and "d.jpg"
  EXPECT_FALSE(report.Complete());
  EXPECT_EQ(SummaryText(s, false),
            "Copied 2 of 4 files (10 B), 1 already there, 1 failed, 1 renamed to a free name, "
            "3 verified");
  const std::string log = Log();
  EXPECT_NE(
      log.find("\tFailed: " + dir_ / "card/b.jpg: cannot read the source: Permission denied\r\n"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("Failed: " + dir_ / "card/a.jpg"), std::string::npos);
  EXPECT_NE(log.find("\tImport from " + dir_ / "card to " +
                     dir_ / "new/archive: " + SummaryText(s, false) + "\r\n"),
            std::string::npos)
      << log;
}

// SummaryText alone: a nonzero backups count adds "to the archive and the backup". The
// imported-before count carries the filled count in brackets, and the files taken by another
// workstation follow with its name.
TEST(ImportSummaryText, FilesLeftToAnotherWorkstationComeAfterThoseImportedBefore) {
  ImportSummary s;
  s.importedBefore = 3;
  s.filled = 2;
  s.backups = 1;
  s.elsewhere = 4;
  s.elsewhereBy = "studio-2";
  EXPECT_EQ(SummaryText(s, false),
            "Copied 0 of 0 files (0 B) to the archive and the backup, 0 already there, 3 imported "
            "before (2 of them completed in "
            "the backup), 4 being imported on studio-2, 0 failed, 0 renamed to a free name, 0 "
            "verified");
}

// Each case scripts failures, kept sources and a cancellation for a.jpg to d.jpg. It expects the
// summary text, the problem kinds in order, and which files remain at the source and at the
// target.
TEST_F(ImportRunTest, TheSummaryCountsEveryFileOnceAndSaysWhatHappened) {
  using Kind = ImportProblem::Kind;
  struct Case {
    const char* name;
    bool move;
    std::vector<std::string> fail, kept, cancel;
    std::string text;
    std::vector<Kind> problems;
    bool succeeded;
    // What stands afterwards, for a.jpg to d.jpg: at the source, at the target.
    std::string atSource, atTarget;
  };
  // In "one of each", a is moved, b fails and stays on the card, and c is copied with its source
  // kept. The progress callback cancels d before it moves. That gives source "bcd", target "ac"
  // and 10 bytes.
  const Case cases[] = {
      {"all copied",
       false,
       {},
       {},
       {},
       "Copied 4 of 4 files (20 B), 0 already there, 0 failed, 0 renamed to a free name, 4 "
       "verified",
       {},
       true,
       "abcd",
       "abcd"},
      {"moved, no source could be removed",
       true,
       {},
       {"a.jpg", "b.jpg", "c.jpg", "d.jpg"},
       {},
       "Moved 4 of 4 files (20 B), 0 already there, 0 failed, 0 renamed to a free name, 4 "
       "verified, 4 sources could not be removed",
       {Kind::kSourceKept, Kind::kSourceKept, Kind::kSourceKept, Kind::kSourceKept},
       false,
       "abcd",
       "abcd"},
      {"one of each",
       true,
       {"b.jpg"},
       {"c.jpg"},
       {"d.jpg"},
       "Moved 2 of 4 files (10 B), 0 already there, 1 failed, 0 renamed to a free name, 2 "
       "verified, 1 source could not be removed, cancelled: 1 not moved",
       {Kind::kFailed, Kind::kSourceKept, Kind::kCancelled},
       false,
       "bcd",
       "ac"},
  };
  log_.UseErrorLog = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The card, the archive and the log are all cleared, so each case counts its own files and log
    // lines only.
    std::filesystem::remove_all(dir_ / "card");
    std::filesystem::remove_all(dir_ / "new");
    std::filesystem::remove_all(dir_ / "log");
    // The hour is 10 plus the letter's offset from 'a', giving a at 10:00 through d at 13:00.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
      Card(name, UtcInstant(2008, 5, 7, 10 + (name[0] - 'a')));
    disk_.failNames = c.fail;
    disk_.keptNames = c.kept;
    // A move copies, as between a card and a disk.
    disk_.ActAsTwoVolumes();
    options_.settings.move = c.move;
    // Returning false when the current file's name equals the cancel name stops the transfer
    // there. With no cancel name, every file proceeds.
    options_.progress = [&c](const TransferProgress& p) {
      return c.cancel.empty() || FileNamePart(std::string(p.current)) != c.cancel[0];
    };

    const ImportRunReport report = Run();
    // The callback captures the loop's case by reference, so it is cleared before that case goes
    // out of scope.
    options_.progress = nullptr;

    const ImportSummary& s = report.summary;
    // Every file must land in exactly one of these four counts.
    EXPECT_EQ(s.copied + s.alreadyThere + s.failed + s.notDone, s.files);
    EXPECT_EQ(SummaryText(s, c.move), c.text);
    EXPECT_EQ(report.Succeeded(), c.succeeded);
    std::vector<Kind> kinds;
    std::string records;
    // Each problem must appear in the log under the prefix for its kind, followed by its text.
    for (const ImportProblem& problem : Problems(report.list, report.transfer)) {
      kinds.push_back(problem.kind);
      const char* prefix = problem.kind == Kind::kFailed       ? "\tFailed: "
                           : problem.kind == Kind::kSourceKept ? "\tSource kept: "
                                                               : "\tCancelled: ";
      EXPECT_NE(Log().find(prefix + problem.text + "\r\n"), std::string::npos) << problem.text;
    }
    EXPECT_EQ(kinds, c.problems);
    std::string atSource, atTarget;
    for (const char* name : {"a", "b", "c", "d"}) {
      if (test::Exists(dir_ / ("card/" + std::string(name) + ".jpg"))) atSource += name;
      if (test::Exists(dir_ / ("new/archive/" + std::string(name) + ".jpg"))) atTarget += name;
    }
    EXPECT_EQ(atSource, c.atSource);
    EXPECT_EQ(atTarget, c.atTarget);
  }
}

TEST_F(ImportRunTest, FilesNoWildcardMatchedAreCountedByKindInTheOutcomeAndTheLog) {
  // The pattern *.jpg takes IMG_0001.JPG despite the upper-case extension. Its content is its
  // 17-character relative name, hence "17 B" below.
  Card("DCIM/IMG_0001.JPG", UtcInstant(2008, 5, 7, 10));
  for (const char* name : {"A.CR3", "B.ARW", "C.DNG", "D.HEIC", "E.MP4", "F.mp4", "README"})
    Card(std::string("DCIM/") + name, UtcInstant(2008, 5, 7, 11));
  options_.settings.move = true;

  const ImportRunReport report = Run();

  EXPECT_EQ(report.left.Count(), 7u);
  // The seven left files are grouped by extension. E.MP4 and F.mp4 share "*.MP4", and README
  // counts as a file without an extension.
  EXPECT_EQ(SummaryText(report.summary, true),
            "Moved 1 of 1 file (17 B), 0 already there, 0 failed, 0 renamed to a free name, 1 "
            "verified; 7 files left on the card, not in Files to search for: *.CR3, *.ARW, *.DNG, "
            "*.HEIC, *.MP4, files without an extension");
  // Not a failure: everything that was asked for was done.
  EXPECT_TRUE(report.Succeeded());
  EXPECT_NE(Log().find("\tLeft on the card, not in Files to search for: " +
                       dir_ / "card/DCIM/B.ARW" + "\r\n"),
            std::string::npos);

  // Nothing matched at all: the refusal says what the card holds.
  std::filesystem::remove(dir_ / "card/DCIM/IMG_0001.JPG");
  // With no matching file left, the run must throw NothingToImport. That exception carries the
  // left-behind tally and a report with no files.
  try {
    Run();
    ADD_FAILURE() << "an import of nothing went ahead";
  } catch (const NothingToImport& nothing) {
    EXPECT_EQ(std::string(nothing.what()),
              "No source files specified\n7 files left on the card, not in Files to search for: "
              "*.CR3, *.ARW, *.DNG, *.HEIC, *.MP4, files without an extension");
    EXPECT_EQ(nothing.Report().summary.files, 0u);
  }
}

// Both targets already hold identical content. A move still removes both sources, and the summary
// says so.
TEST_F(ImportRunTest, AMoveOfFilesAlreadyThereSaysTheirSourcesLeftTheCard) {
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  Card("b.jpg", UtcInstant(2008, 5, 7, 11));
  test::WriteFile(dir_ / "new/archive/a.jpg", "a.jpg");
  test::WriteFile(dir_ / "new/archive/b.jpg", "b.jpg");
  disk_.ActAsTwoVolumes();
  options_.settings.move = true;
  const ImportRunReport report = Run();
  EXPECT_FALSE(test::Exists(dir_ / "card/a.jpg"));
  EXPECT_EQ(SummaryText(report.summary, true),
            "Moved 0 of 2 files (0 B), 2 already there and removed from the card, 0 failed, 0 "
            "renamed to a free name, 2 verified");
}

// A missing source folder is refused by name before any file is opened.
TEST_F(ImportRunTest, ASourceFolderThatIsGoneIsNamed) {
  options_.settings.sourceFolder = dir_ / "pulled-card";
  EXPECT_EQ(test::ErrorOf([&] { Run(); }),
            "The folder to import from, " + dir_ / "pulled-card" + ", is no longer there");
  EXPECT_EQ(disk_.opens, 0);
}

TEST_F(ImportRunTest, ALogThatFailsAfterTheTransferStillLeavesTheOutcomeToTell) {
  Card("a.jpg", UtcInstant(2008, 5, 7, 10));
  Card("b.jpg", UtcInstant(2008, 5, 7, 11));
  options_.settings.format = true;
  drives_.type = "Removable";
  drives_.formatAnswer = prompts_.answer = true;
  // The log folder is gone, and a file stands in its place, once the files
  // are copied.
  disk_.during = [&] {
    std::filesystem::remove_all(dir_ / "log");
    test::WriteFile(dir_ / "log", "in the way");
  };

  const ImportRunReport report = Run();

  // logError must begin with the log path's message.
  EXPECT_EQ(report.logError.rfind("Cannot write the log file '" + dir_ / "log/", 0), 0u)
      << report.logError;
  EXPECT_EQ(SummaryText(report.summary, false),
            "Copied 2 of 2 files (10 B), 0 already there, 0 failed, 0 renamed to a free name, 2 "
            "verified");
  // The transfer is complete, but the run does not count as succeeded, because its log was not
  // written.
  EXPECT_TRUE(report.Complete());
  EXPECT_FALSE(report.Succeeded());
  // The times are restored all the same; no format follows an unrecorded run.
  EXPECT_EQ(Times(dir_ / "new/archive/b.jpg"), UtcInstant(2008, 5, 7, 11));
  EXPECT_TRUE(prompts_.asked.empty());
  EXPECT_TRUE(prompts_.told.empty());
  // No format is offered after the log failed, and the file in the log folder's place is left
  // unchanged.
  EXPECT_EQ(drives_.formats, 0);
  EXPECT_EQ(test::ReadFile(dir_ / "log"), "in the way");
}

// Three refusals are checked in turn: no file matching *.jpg, the pattern "[a", and an empty
// source folder. Each must throw before any Open reaches the disk.
TEST_F(ImportRunTest, RefusalsComeBeforeAnyFileIsTouched) {
  Card("a.txt", UtcInstant(2008, 5, 7, 10));
  options_.settings.format = true;
  drives_.type = "Removable";
  // No matching file: the file operation refuses; no time, no format offer.
  EXPECT_THROW(Run(), Error);
  EXPECT_TRUE(prompts_.asked.empty());
  EXPECT_EQ(Log().find("Setting"), std::string::npos);
  options_.settings.searchPattern = "[a";
  EXPECT_THROW(Run(), Error);
  options_.settings.sourceFolder.clear();
  EXPECT_THROW(Run(), Error);
  EXPECT_EQ(disk_.opens, 0);
}

}  // namespace
}  // namespace ff

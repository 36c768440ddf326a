// Backups: every file goes to the archive and to each backup folder from one
// read of the card, under one name everywhere; a copy that fails in a backup
// fails that copy and the file while the archive's copy stays, a move keeps
// such a source, a shot is kept whole in each destination on its own, and a
// backup that fills up stops the run as a full archive does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>

#include "platform/paths.h"
#include "transfer_fixture.h"

namespace ff {
namespace {

using test::Exists;
using test::Lines;
using test::Pattern;
using test::ReadFile;
using test::WriteFile;

class BackupTest : public test::TransferTest {
 protected:
  static constexpr int kBackups = 2;

  std::string Backup(int k) const { return dir_ / ("backup" + std::to_string(k)); }
  std::string In(int k, const std::string& name) const { return Backup(k) + "/" + name; }
  // card/NAME to archive/NAME and to NAME in every backup.
  TransferJob Job(const std::string& name, std::size_t numberAt = std::string::npos) const {
    TransferJob job{test::TransferTest::In(name), Out(name)};
    for (int k = 1; k <= kBackups; ++k) job.copies.push_back(In(k, name));
    job.numberAt = numberAt;
    return job;
  }
  TransferOptions Options(bool move = false) const {
    TransferOptions options;
    options.move = move;
    for (int k = 1; k <= kBackups; ++k) options.backupFolders.push_back(Backup(k));
    return options;
  }
  // The files below every destination, by destination.
  std::map<std::string, Lines> Below() const {
    std::map<std::string, Lines> files{{"archive", test::FilesBelow(dir_ / "archive")}};
    for (int k = 1; k <= kBackups; ++k) files[Backup(k)] = test::FilesBelow(Backup(k));
    return files;
  }
  std::map<std::string, Lines> Everywhere(const Lines& names) const {
    std::map<std::string, Lines> files{{"archive", names}};
    for (int k = 1; k <= kBackups; ++k) files[Backup(k)] = names;
    return files;
  }
};

// One read of each source gives the archive and both backups their copies,
// made durable, under one name: a free number forced by a clash in one
// backup only is taken everywhere, by the whole group of a picture and its
// sidecars (their number after "x"). A move copies too, never renames,
// and reads the card a second time as a move does.
TEST_F(BackupTest, OneReadGivesEveryDestinationItsCopyUnderOneName) {
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    std::filesystem::remove_all(dir_.path());
    test::FaultyDisk disk;
    const Lines names = {"x.CR2", "x.CR2.xmp", "xM01.XML", "big.jpg"};
    std::vector<TransferJob> jobs;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string content = Pattern(i == 3 ? 3'000'000 : 20'000, static_cast<char>('a' + i));
      WriteFile(TransferTest::In(names[i]), content);
      total += content.size();
      jobs.push_back(Job(names[i], names[i] == "big.jpg" ? std::string::npos : 1));
    }
    WriteFile(In(2, "xM01.XML"), "another file");
    const ino_t card = Inode(jobs[0].source);
    std::uint64_t mostBytes = 0;
    test::ScriptedProgress progress([&](const TransferProgress& p) {
      mostBytes = std::max(mostBytes, p.bytesDone);
      return true;
    });
    TransferOptions options = Options(move);
    options.disk = &disk;
    Transfer(jobs, options, &progress);

    ASSERT_TRUE(AllArrived()) << Item(0).error;
    EXPECT_EQ(mostBytes, total) << "the source's bytes are counted once";
    const Lines numbered = {"big.jpg", "x (2).CR2", "x (2).CR2.xmp", "x (2)M01.XML"};
    std::map<std::string, Lines> expected = Everywhere(numbered);
    expected[Backup(2)].push_back("xM01.XML");
    EXPECT_EQ(Below(), expected);
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const std::string content = Pattern(i == 3 ? 3'000'000 : 20'000, static_cast<char>('a' + i));
      EXPECT_EQ(disk.Durable(Item(i).target), content);
      ASSERT_EQ(Item(i).copies.size(), 2u);
      for (int k = 1; k <= kBackups; ++k) {
        const CopyOutcome& copy = Item(i).copies[k - 1];
        EXPECT_EQ(copy.planned, In(k, names[i]));
        EXPECT_EQ(copy.target, In(k, std::string(FileNamePart(Item(i).target))));
        EXPECT_EQ(disk.Durable(copy.target), content);
      }
      EXPECT_EQ(Exists(jobs[i].source), !move);
      if (!move) {
        EXPECT_EQ(disk.WholeReads(jobs[i].source), 1);
      }
    }
    if (move) {
      EXPECT_NE(Inode(Item(0).target), card) << "renamed, not copied";
    }
    EXPECT_EQ(disk.OpenDescriptors(), 0u);
  }
}

// One backup's copy goes wrong: only that copy fails, and the file with it,
// while the archive and the other backup keep theirs; a move keeps the
// source.
TEST_F(BackupTest, ACopyThatFailsInOneBackupFailsOnlyThatCopy) {
  struct Case {
    const char* name;
    std::function<void(test::FaultyDisk&)> fault;  // on the second backup's copy of a.jpg
    TransferFault fault2;
    int code;
    const char* reason;
  };
  const Case cases[] = {
      {"a bit flipped on its read-back", [](test::FaultyDisk& d) { d.FlipBitOnReadBack(2, 700); },
       TransferFault::kCopyDiffers, EIO,
       "the copy read back from the disk differs from the source; it was removed"},
      {"a failed write", [](test::FaultyDisk& d) { d.FailCall("Write", EIO, 3); },
       TransferFault::kSystem, EIO, "Input/output error"},
  };
  for (const Case& c : cases) {
    for (const bool move : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (move ? ", moving" : ""));
      std::filesystem::remove_all(dir_.path());
      test::FaultyDisk disk;
      WriteFile(TransferTest::In("a.jpg"), Pattern(5000, 'a'));
      WriteFile(TransferTest::In("b.jpg"), Pattern(5000, 'b'));
      c.fault(disk);
      TransferOptions options = Options(move);
      options.disk = &disk;
      Transfer({Job("a.jpg"), Job("b.jpg")}, options);

      EXPECT_TRUE(Item(0).InArchive());
      EXPECT_FALSE(Item(0).Arrived());
      EXPECT_TRUE(Item(0).copies[0].Arrived());
      EXPECT_EQ(Item(0).copies[1].fault, c.fault2);
      EXPECT_EQ(Item(0).copies[1].code, c.code);
      EXPECT_EQ(Item(0).copies[1].target, "");
      EXPECT_EQ(Item(0).side, FileOpSide::kTarget);
      EXPECT_EQ(Item(0).code, c.code);
      EXPECT_EQ(Item(0).error, "arrived as " + Out("a.jpg") + ", but its backup " + In(2, "a.jpg") +
                                   " failed: " + c.reason);
      EXPECT_TRUE(Item(1).Arrived()) << Item(1).error;
      std::map<std::string, Lines> expected = Everywhere({"a.jpg", "b.jpg"});
      expected[Backup(2)] = {"b.jpg"};
      EXPECT_EQ(Below(), expected);
      EXPECT_EQ(disk.Durable(Out("a.jpg")), Pattern(5000, 'a'));
      EXPECT_TRUE(Exists(TransferTest::In("a.jpg")));
      EXPECT_FALSE(Item(0).sourceRemoved);
      EXPECT_EQ(Exists(TransferTest::In("b.jpg")), !move);
      EXPECT_FALSE(test::HasTemporaryFiles(Backup(2)));
    }
  }
}

// The archive's copy fails: the backups give theirs back, so that the next
// run finds the name free everywhere and brings the file once, not beside a
// first copy as "a (2).jpg".
TEST_F(BackupTest, ACopyThatFailsInTheArchiveIsTakenBackFromEveryBackup) {
  WriteFile(TransferTest::In("a.jpg"), Pattern(5000, 'a'));
  disk_.FlipBitOnReadBack(0, 700);  // the archive's copy
  Transfer({Job("a.jpg")}, Options());
  EXPECT_FALSE(Item(0).InArchive());
  for (const CopyOutcome& copy : Item(0).copies) {
    EXPECT_EQ(copy.target, "");
    EXPECT_EQ(copy.fault, TransferFault::kCopyDiffers);
  }
  EXPECT_EQ(Below(), Everywhere({}));
  Transfer({Job("a.jpg")}, Options());
  EXPECT_TRUE(Item(0).Arrived()) << Item(0).error;
  EXPECT_EQ(Below(), Everywhere({"a.jpg"}));
}

// A raw and its JPEG that cannot both reach one backup: the raw's copy
// there is taken back, and only there.
TEST_F(BackupTest, AShotSplitInOneBackupIsTakenBackThereOnly) {
  WriteFile(TransferTest::In("a.CR2"), Pattern(8000, 'r'));
  WriteFile(TransferTest::In("a.JPG"), Pattern(8000, 'j'));
  std::vector<TransferJob> jobs = {Job("a.CR2"), Job("a.JPG")};
  jobs[0].shot = jobs[1].shot = 1;
  disk_.FailCall("Write", ENOSPC, 5);  // the JPEG's copy in the first backup
  Transfer(jobs, Options());

  EXPECT_EQ(Item(1).copies[0].code, ENOSPC);
  EXPECT_EQ(Item(0).copies[0].fault, TransferFault::kShotSplit);
  EXPECT_EQ(Item(0).copies[0].reason, "not kept: a.JPG of the same shot could not be copied");
  for (std::size_t i : {0, 1}) {
    EXPECT_TRUE(Item(i).InArchive()) << i;
    EXPECT_FALSE(Item(i).Arrived()) << i;
    EXPECT_TRUE(Item(i).copies[1].Arrived()) << i;
  }
  std::map<std::string, Lines> expected = Everywhere({"a.CR2", "a.JPG"});
  expected[Backup(1)] = {};
  EXPECT_EQ(Below(), expected);
  EXPECT_EQ(result_.stop, TransferStop::kNoSpace);
}

// The archive holds the picture already (under its free name): a backup
// that holds it too under that name has it, one that lacks it gets it
// under that name, and one whose name holds another file fails that copy.
TEST_F(BackupTest, ABackupTakesTheNameTheArchiveHoldsThePictureUnder) {
  const std::string picture = Pattern(9000, 'p');
  WriteFile(TransferTest::In("a.jpg"), picture);
  WriteFile(Out("a.jpg"), "older");
  WriteFile(Out("a (2).jpg"), picture);
  WriteFile(In(1, "a (2).jpg"), picture);
  TransferJob job = Job("a.jpg");
  job.copies.push_back(dir_ / "backup3/a.jpg");
  WriteFile(dir_ / "backup3/a (2).jpg", "another");
  Transfer({job}, Options());

  EXPECT_TRUE(Item(0).alreadyThere);
  EXPECT_EQ(Item(0).target, Out("a (2).jpg"));
  EXPECT_TRUE(Item(0).copies[0].alreadyThere);
  EXPECT_EQ(Item(0).copies[0].target, In(1, "a (2).jpg"));
  EXPECT_FALSE(Item(0).copies[1].alreadyThere);
  EXPECT_EQ(Item(0).copies[1].target, In(2, "a (2).jpg"));
  EXPECT_EQ(disk_.Durable(In(2, "a (2).jpg")), picture);
  EXPECT_EQ(Item(0).copies[2].code, EEXIST);
  EXPECT_EQ(test::FilesBelow(dir_ / "backup3"), Lines{"a (2).jpg"});
  EXPECT_EQ(ReadFile(dir_ / "backup3/a (2).jpg"), "another");
  EXPECT_FALSE(Item(0).Arrived());
}

// A backup filled in from the archive's copy: the source is that copy, the
// target the copy itself, and its content must give the hash noted for it;
// a source that reads otherwise leaves nothing anywhere.
TEST_F(BackupTest, ASourceMustGiveTheHashItIsExpectedToHave) {
  const std::string picture = Pattern(9000, 'p');
  ContentHash hash;
  hash.Update(picture.data(), picture.size());
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "as noted" : "changed since");
    std::filesystem::remove_all(dir_.path());
    WriteFile(Out("a.jpg"), right ? picture : Pattern(9000, 'q'));
    TransferJob fill{Out("a.jpg"), Out("a.jpg")};
    fill.copies = {In(1, "a.jpg")};
    fill.expected = hash.Digest();
    TransferJob fresh = Job("b.jpg");
    WriteFile(TransferTest::In("b.jpg"), Pattern(100, 'x'));
    fresh.expected = hash.Digest();
    Transfer({fill, fresh}, Options());

    EXPECT_EQ(Item(0).Arrived(), right) << Item(0).error;
    EXPECT_EQ(Item(0).target, right ? Out("a.jpg") : "");
    EXPECT_EQ(Item(1).fault, TransferFault::kSourceDiffers);
    EXPECT_EQ(Item(1).side, FileOpSide::kSource);
    EXPECT_EQ(Item(1).copies[1].fault, TransferFault::kSourceDiffers);
    EXPECT_EQ(test::FilesBelow(Backup(1)), right ? Lines{"a.jpg"} : Lines{});
    EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{"a.jpg"});
    EXPECT_EQ(test::FilesBelow(Backup(2)), Lines{});
  }
}

// A backup on a small file system: counted before the first copy (nothing
// is copied anywhere), and met in the middle when another program fills it;
// what arrived before stays, no later file is started.
TEST_F(BackupTest, ABackupTooSmallStopsTheRunAsAFullArchiveDoes) {
  test::Tmpfs small(Backup(2), "1m");
  FF_REQUIRE_TMPFS(small);
  std::vector<TransferJob> jobs;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    WriteFile(TransferTest::In(name), Pattern(600'000, name[0]));
    jobs.push_back(Job(name));
  }
  TransferOptions real = Options(true);
  real.disk = &ownDisk_;
  Transfer(jobs, real);
  EXPECT_EQ(result_.stop, TransferStop::kNoSpace);
  EXPECT_EQ(result_.stopText, "needs 1.8 MB, 1.0 MB free on " + Backup(2));
  EXPECT_EQ(Below(), Everywhere({}));

  for (TransferJob& job : jobs)
    WriteFile(job.source, Pattern(200'000, FileNamePart(job.source)[0]));
  test::ScriptedProgress filler([&](const TransferProgress& p) {
    if (p.filesDone == 1 && !Exists(In(2, "filler"))) {
      const std::string block(4096, 'f');
      FILE* file = fopen(In(2, "filler").c_str(), "w");
      while (fwrite(block.data(), 1, block.size(), file) == block.size() && fflush(file) == 0) {
      }
      fclose(file);
    }
    return true;
  });
  Transfer(jobs, real, &filler);
  EXPECT_EQ(result_.stop, TransferStop::kNoSpace);
  EXPECT_EQ(result_.stopText, "No space left on device in " + Backup(2));
  EXPECT_TRUE(Item(0).Arrived()) << Item(0).error;
  EXPECT_FALSE(Exists(jobs[0].source));
  EXPECT_TRUE(Item(1).InArchive());
  EXPECT_EQ(Item(1).copies[1].code, ENOSPC);
  EXPECT_TRUE(Exists(jobs[1].source)) << "a source whose backup failed went";
  EXPECT_EQ(Item(2).fault, TransferFault::kNoSpace);
  EXPECT_TRUE(Exists(jobs[2].source));
  EXPECT_FALSE(test::HasTemporaryFiles(Backup(2)));
}

// Imports into one backup take turns as imports into one archive do.
TEST_F(BackupTest, ABackupRootIsLockedAsTheArchiveIs) {
  WriteFile(TransferTest::In("a.jpg"), Pattern(900, 'a'));
  std::filesystem::create_directories(Backup(2));
  test::HeldLock other(Backup(2));
  TransferOptions options = Options();
  options.lockFolder = dir_ / "archive";
  Transfer({Job("a.jpg")}, options, other.Progress());
  EXPECT_EQ(other.waited, "Waiting for another import into " + Backup(2) + " to finish");
  EXPECT_TRUE(AllArrived()) << Item(0).error;
}

}  // namespace
}  // namespace ff

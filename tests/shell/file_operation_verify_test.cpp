// Trust in a copy: what is read back must equal the source, a copy is whole
// or a failure, what is there already is not copied twice, and a target
// that cannot hold every attribute still receives every file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "file_op_test_util.h"
#include "platform/temp_files.h"

namespace ff {
namespace {

using test::Exists;
using test::ReadFile;
using test::WriteFile;
using Lines = std::vector<std::string>;

// The system's copier, with a fault injected after the data was written.
class FaultyIo : public PosixDisk {
 public:
  // Called only after the base copy succeeded, with both descriptors, so a test can alter the
  // written copy or the source before the component checks the result.
  std::function<void(int in, int out)> afterCopy;
  // A nonzero value makes SetMode fail with that code instead of reaching the system, and
  // timesError does the same for SetTimes; zero passes the call through.
  int modeError = 0;
  int timesError = 0;

  Status CopyData(int in, int out, std::uint64_t size, ContentHash& hash, std::uint64_t& copied,
                  const CopyChunkCallback& onChunk) override {
    Status status = PosixDisk::CopyData(in, out, size, hash, copied, onChunk);
    if (status.ok() && afterCopy) afterCopy(in, out);
    return status;
  }
  Status SetMode(int fd, mode_t mode) override {
    return modeError != 0 ? Status(modeError) : PosixDisk::SetMode(fd, mode);
  }
  Status SetTimes(int fd, const timespec times[2]) override {
    return timesError != 0 ? Status(timesError) : PosixDisk::SetTimes(fd, times);
  }
};

// One flipped byte in the copy, as a bad cable or a failing card reader
// would leave it.
void Corrupt(int, int out) {
  // Flips bit 0x20 of the byte at offset 100, so the copy must be longer than 100 bytes; pread and
  // pwrite leave the descriptor's offset where it was.
  char byte = 0;
  ASSERT_EQ(pread(out, &byte, 1, 100), 1);
  byte = static_cast<char>(byte ^ 0x20);
  ASSERT_EQ(pwrite(out, &byte, 1, 100), 1);
}

class OperationTest : public testing::TestWithParam<TStFileOp> {
 protected:
  // io_ is declared before op_, so it is destroyed after op_, and the pointer handed over here
  // stays valid for op_'s whole life.
  OperationTest() { op_.SetDisk(&io_); }
  std::string In(const std::string& name) const { return dir_ / ("card/" + name); }
  std::string Out(const std::string& name) const { return dir_ / ("archive/" + name); }

  bool Run(TStFileOp operation, const Lines& names) {
    Lines lines;
    for (const std::string& name : names) lines.push_back(In(name) + "=" + Out(name));
    op_.SetOperation(operation);
    op_.SetSourceFiles(lines);
    return op_.Execute();
  }

  test::TempDir dir_;
  FaultyIo io_;
  TStFileOperation op_;
};

// The archive is a volume of its own, so that a move copies too.
class VerifyTest : public OperationTest {
 protected:
  void SetUp() override { FF_REQUIRE_TMPFS(archive_); }
  // dir_ belongs to the base class and is built first, so its path is ready when this tmpfs is
  // mounted inside it.
  test::Tmpfs archive_{dir_ / "archive", "16m"};
};

TEST_P(VerifyTest, ACopyDamagedOnItsWayIsCaughtRemovedAndItsSourceKept) {
  WriteFile(In("a.jpg"), test::Pattern(5000, 'a'));
  WriteFile(In("b.jpg"), test::Pattern(5000, 'b'));
  // Damages only the copy of a.jpg, which it recognises by comparing the inode behind the input
  // descriptor with the inode of a.jpg on the card.
  io_.afterCopy = [&](int in, int out) {
    struct stat st {};
    fstat(in, &st);
    struct stat a {};
    stat(In("a.jpg").c_str(), &a);
    if (st.st_ino == a.st_ino) Corrupt(in, out);
  };

  EXPECT_FALSE(Run(GetParam(), {"a.jpg", "b.jpg"}));

  const std::vector<FileOutcome>& results = op_.Results();
  EXPECT_EQ(results[0].fault, TransferFault::kCopyDiffers);
  EXPECT_EQ(results[0].reason, FaultText(TransferFault::kCopyDiffers));
  EXPECT_EQ(results[0].target, "");
  EXPECT_FALSE(results[0].verified);
  EXPECT_TRUE(results[1].Succeeded());
  EXPECT_TRUE(results[1].verified);
  // The component's error for a copy that differs is EIO, while the file's own fault stays
  // kCopyDiffers.
  EXPECT_EQ(op_.ErrorCode(), EIO);
  // No damaged file stands anywhere, and the picture is safe at its source.
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{"b.jpg"});
  EXPECT_EQ(ReadFile(In("a.jpg")), test::Pattern(5000, 'a'));
  // b.jpg arrived verified, so a move removes its source and a copy keeps it.
  EXPECT_EQ(Exists(In("b.jpg")), GetParam() == TStFileOp::fopCopy);
}

TEST_P(VerifyTest, ASourceThatChangesWhileItIsCopiedFails) {
  struct Change {
    const char* name;
    void (*apply)(const std::string& source);
  };
  // Each change is made after the data was copied. Growing and shrinking alter the size, while the
  // rewrite keeps 5000 bytes and sets the time to 2009, so only its content and modification time
  // differ.
  const Change changes[] = {
      {"grows", [](const std::string& s) { WriteFile(s, test::Pattern(6000, 'g')); }},
      {"shrinks", [](const std::string& s) { ASSERT_EQ(truncate(s.c_str(), 10), 0); }},
      {"is rewritten",
       [](const std::string& s) {
         WriteFile(s, test::Pattern(5000, 'r'));
         test::SetTime(s, test::UtcInstant(2009, 1, 1));
       }},
  };
  // One op_ serves every round: a.jpg is written afresh and afterCopy is replaced each time, and
  // the empty archive after each round shows that the failed copy left nothing behind.
  for (const Change& change : changes) {
    WriteFile(In("a.jpg"), test::Pattern(5000, 'a'));
    // Captures change by reference, which stays valid because the callback only runs inside this
    // round's Run.
    io_.afterCopy = [&](int, int) { change.apply(In("a.jpg")); };
    EXPECT_FALSE(Run(GetParam(), {"a.jpg"})) << change.name;
    EXPECT_EQ(op_.Results()[0].fault, TransferFault::kSourceChanged) << change.name;
    EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{}) << change.name;
    EXPECT_TRUE(Exists(In("a.jpg"))) << change.name;
  }
}

TEST_P(VerifyTest, ATargetThatRefusesPermissionsAndTimesStillReceivesTheFile) {
  WriteFile(In("a.jpg"), "alpha");
  // Setting the mode fails with EPERM and setting the times fails with EOPNOTSUPP, yet the run
  // succeeds with verified content, so neither failure fails the file.
  io_.modeError = EPERM;
  io_.timesError = EOPNOTSUPP;
  EXPECT_TRUE(Run(GetParam(), {"a.jpg"})) << op_.ErrorText();
  EXPECT_EQ(ReadFile(Out("a.jpg")), "alpha");
  EXPECT_TRUE(op_.Results()[0].verified);
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, VerifyTest,
                         testing::Values(TStFileOp::fopCopy, TStFileOp::fopMove),
                         test::OperationName);

class AlreadyThereTest : public OperationTest {};

TEST_P(AlreadyThereTest, IdenticalContentIsNotCopiedTwiceDifferentContentGetsAFreeName) {
  const bool move = GetParam() == TStFileOp::fopMove;
  WriteFile(In("same.jpg"), "picture");
  WriteFile(Out("same.jpg"), "picture");
  WriteFile(In("other.jpg"), "picture");
  WriteFile(Out("other.jpg"), "PICTURE");  // same size, other content
  WriteFile(In("twin.jpg"), "second");
  WriteFile(Out("twin.jpg"), "first!");
  WriteFile(Out("twin (2).jpg"), "second");  // brought over by an earlier run

  EXPECT_TRUE(Run(GetParam(), {"same.jpg", "other.jpg", "twin.jpg"})) << op_.ErrorText();

  const std::vector<FileOutcome>& r = op_.Results();
  // same.jpg equals the file at its target, so nothing is copied and the result points at the file
  // already there.
  EXPECT_TRUE(r[0].alreadyThere);
  EXPECT_EQ(r[0].target, Out("same.jpg"));
  EXPECT_FALSE(r[1].alreadyThere);
  // other.jpg differs from what stands at its target, so it is copied under the free name other
  // (2).jpg, and the existing file keeps its content.
  EXPECT_EQ(r[1].target, Out("other (2).jpg"));
  EXPECT_TRUE(r[1].Renamed());
  // twin.jpg differs from twin.jpg in the archive but equals twin (2).jpg, so the search for
  // identical content goes on through the numbered names; finding it there does not count as a
  // rename.
  EXPECT_TRUE(r[2].alreadyThere);
  EXPECT_EQ(r[2].target, Out("twin (2).jpg"));
  EXPECT_FALSE(r[2].Renamed());
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (Lines{"other (2).jpg", "other.jpg", "same.jpg", "twin (2).jpg", "twin.jpg"}));
  EXPECT_EQ(ReadFile(Out("other.jpg")), "PICTURE");
  // A move removes every source whose content is safe in the archive.
  EXPECT_EQ(test::FilesBelow(dir_ / "card"),
            move ? Lines{} : (Lines{"other.jpg", "same.jpg", "twin.jpg"}));

  // Asked to, the old way: a twin under a free name.
  if (!move) {
    // Only for a copy, because a move has already removed its sources; with skipping turned off,
    // identical content is copied again under the next free name.
    op_.SetSkipIdentical(false);
    EXPECT_TRUE(Run(GetParam(), {"same.jpg"}));
    EXPECT_EQ(ReadFile(Out("same (2).jpg")), "picture");
  }
}

TEST_P(AlreadyThereTest, ATargetThatIsTheSourceItselfStaysWhereItIs) {
  WriteFile(In("a.jpg"), "alpha");
  op_.SetOperation(GetParam());
  op_.SetSourceFiles({In("a.jpg") + "=" + In("a.jpg")});
  EXPECT_TRUE(op_.Execute()) << op_.ErrorText();
  EXPECT_TRUE(op_.Results()[0].alreadyThere);
  EXPECT_EQ(test::FilesBelow(dir_ / "card"), Lines{"a.jpg"});
  EXPECT_EQ(ReadFile(In("a.jpg")), "alpha");
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, AlreadyThereTest,
                         testing::Values(TStFileOp::fopCopy, TStFileOp::fopMove),
                         test::OperationName);

TEST(TemporaryFiles, WhatADeadImportLeftIsRemovedWhatALiveOneWritesStays) {
  test::TempDir dir;
  // The child exits at once and is reaped, so its pid names a process that no longer runs, while
  // getppid() gives this process's parent, which is still alive.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = ".fotoferry-" + std::to_string(child) + "-7.part";
  const std::string live = ".fotoferry-" + std::to_string(getppid()) + "-7.part";
  // The notes file carries the prefix but no pid and counter, and it is expected to stay.
  for (const std::string& name : {dead, live, std::string(".fotoferry-notes.txt")})
    WriteFile(dir / ("archive/" + name), "partial");
  WriteFile(dir / "card/a.jpg", "alpha");

  // No operation is set; the run still brings a.jpg into the archive, and afterwards the dead
  // process's leftover is gone.
  TStFileOperation op;
  op.SetSourceFiles({dir / "card/a.jpg=" + dir / "archive/a.jpg"});
  EXPECT_TRUE(op.Execute()) << op.ErrorText();

  EXPECT_EQ(test::FilesBelow(dir / "archive"),
            (Lines{".fotoferry-" + std::to_string(getppid()) + "-7.part", ".fotoferry-notes.txt",
                   "a.jpg"}));
}

TEST(ExfatCard, EveryFileArrivesVerifiedOnAVolumeWithoutUnnamedFilesOrPermissions) {
  test::TempDir dir;
  test::LoopVolume card(dir / "card", test::LoopVolume::Kind::kExfat);
  FF_REQUIRE_VOLUME(card);
  WriteFile(dir / "pictures/a.jpg", test::Pattern(200'000, 'a'));
  WriteFile(dir / "pictures/b.cr2", test::Pattern(3u << 20, 'b'));
  chmod((dir / "pictures/b.cr2").c_str(), 0640);
  test::SetTime(dir / "pictures/b.cr2", test::UtcInstant(2008, 5, 7, 14, 5, 9, 123'456'789));

  // Onto the card and back again, as an archive on an exFAT disk.
  for (const auto& [from, to] : {std::pair{dir / "pictures", dir / "card/DCIM"},
                                 std::pair{dir / "card/DCIM", dir / "archive"}}) {
    // The move runs once onto the card and once off it, and each time every file must be verified
    // and every source removed.
    TStFileOperation op;
    op.SetOperation(TStFileOp::fopMove);
    op.SetSourceFiles({from + "/a.jpg=" + to + "/a.jpg", from + "/b.cr2=" + to + "/b.cr2"});
    ASSERT_TRUE(op.Execute()) << op.ErrorText();
    for (const FileOutcome& result : op.Results()) EXPECT_TRUE(result.verified);
    EXPECT_EQ(test::FilesBelow(to), (Lines{"a.jpg", "b.cr2"}));
    EXPECT_EQ(test::FilesBelow(from), Lines{});
  }
  EXPECT_EQ(ReadFile(dir / "archive/b.cr2"), test::Pattern(3u << 20, 'b'));
  struct stat st {};
  ASSERT_EQ(stat((dir / "archive/b.cr2").c_str(), &st), 0);
  // Only whole seconds are compared, because exFAT does not keep nanoseconds.
  EXPECT_EQ(st.st_mtim.tv_sec, test::UtcInstant(2008, 5, 7, 14, 5, 9).seconds);
}

// On a volume without unnamed files a killed import leaves a hidden
// temporary file; the next import into any folder of that archive removes
// it, not only one into the same folder.
TEST(ExfatCard, WhatAKilledImportLeftIsRemovedByTheNextIntoAnyFolder) {
  test::TempDir dir;
  test::LoopVolume archive(dir / "archive", test::LoopVolume::Kind::kExfat);
  FF_REQUIRE_VOLUME(archive);
  WriteFile(dir / "card/big.raw", test::Pattern(8u << 20, 'b'));
  WriteFile(dir / "card/a.jpg", test::Pattern(1000, 'a'));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child kills itself once more than 1 MiB has been copied; _exit(3) is reached only if that
  // never happens, and then the parent's signal check fails.
  if (child == 0) {
    TStFileOperation op;
    op.SetLockFolder(dir / "archive");
    op.SetSourceFiles({dir / "card/big.raw=" + dir / "archive/2008/big.raw"});
    test::ScriptedProgress killer([](const TransferProgress& s) {
      if (s.bytesDone > (1u << 20)) raise(SIGKILL);
      return true;
    });
    op.SetProgress(&killer);
    op.Execute();
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  // A precondition: on exFAT the unfinished copy stayed behind as a hidden temporary file in the
  // 2008 folder.
  ASSERT_TRUE(test::HasTemporaryFiles(dir / "archive/2008"));

  TStFileOperation op;
  // Both runs name the archive root as their lock folder; this one writes into 2009, and
  // afterwards no temporary file is left anywhere in the archive.
  op.SetLockFolder(dir / "archive");
  op.SetSourceFiles({dir / "card/a.jpg=" + dir / "archive/2009/a.jpg"});
  ASSERT_TRUE(op.Execute()) << op.ErrorText();
  EXPECT_FALSE(test::HasTemporaryFiles(dir / "archive"));
  EXPECT_EQ(ReadFile(dir / "archive/2009/a.jpg"), test::Pattern(1000, 'a'));
}

// FAT and exFAT refuse some characters in names: they are replaced as ":"
// is, and a name refused all the same is named in the message.
TEST(ExfatCard, RefusedCharactersAreReplacedAndARefusedNameIsNamed) {
  test::TempDir dir;
  test::LoopVolume archive(dir / "archive", test::LoopVolume::Kind::kExfat);
  FF_REQUIRE_VOLUME(archive);
  WriteFile(dir / "card/a.jpg", "alpha");
  WriteFile(dir / "card/b.jpg", "beta");
  TStFileOperation op;
  // '|', '?' and '*' each become '.', so x|y/a?b*.jpg arrives as x.y/a.b..jpg.
  op.SetSourceFiles({dir / "card/a.jpg=" + dir / "archive/x|y/a?b*.jpg",
                     dir / "card/b.jpg=" + dir / "archive/bad\x01"
                                                 "folder/b.jpg"});
  EXPECT_FALSE(op.Execute());
  EXPECT_EQ(op.Results()[0].target, dir / "archive/x.y/a.b..jpg");
  EXPECT_EQ(ReadFile(dir / "archive/x.y/a.b..jpg"), "alpha");
  // The literal is split after \x01 because a hex escape takes every following hex digit, and the
  // f of folder would join it. The control character is not replaced, so the volume refuses the
  // folder name and the message names it.
  EXPECT_EQ(op.Results()[1].reason,
            "the target file system refuses the name 'bad\x01"
            "folder'");
}

}  // namespace
}  // namespace ff

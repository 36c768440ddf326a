// The faults that once lost or misplaced a picture: a bit flipped while the
// card was read, a link among the sources, a copy rewritten before its
// source was removed, and two imports into one archive at once. The archive
// is a tmpfs of its own, so that a move copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "file_op_test_util.h"

namespace ff {
namespace {

using test::Exists;
using test::ReadFile;
using test::WriteFile;
using Lines = std::vector<std::string>;

// The system's copier with a fault: a bit of the named source flipped as it
// is read (a card reader's fault), or a hook once the data is written.
class CardReaderIo : public PosixDisk {
 public:
  ino_t flipIn = 0;
  std::function<void()> afterCopy;

  Status CopyData(int in, int out, std::uint64_t size, ContentHash& hash, std::uint64_t& copied,
                  const CopyChunkCallback& onChunk) override {
    struct stat st {};
    fstat(in, &st);
    if (flipIn == 0 || st.st_ino != flipIn) {
      Status status = PosixDisk::CopyData(in, out, size, hash, copied, onChunk);
      if (status.ok() && afterCopy) afterCopy();
      return status;
    }
    std::string data(size, '\0');
    copied = static_cast<std::uint64_t>(read(in, data.data(), size));
    data[size / 2] = static_cast<char>(data[size / 2] ^ 0x04);
    hash.Update(data.data(), data.size());
    return write(out, data.data(), data.size()) == static_cast<ssize_t>(size) ? Status()
                                                                              : Status(errno);
  }
};

class FaultTest : public testing::Test {
 protected:
  void SetUp() override {
    FF_REQUIRE_TMPFS(archive_);
    op_.SetDisk(&io_);
  }
  std::string In(const std::string& name) const { return dir_ / ("card/" + name); }
  std::string Out(const std::string& name) const { return dir_ / ("archive/" + name); }
  bool Run(TStFileOp operation, const Lines& names) {
    Lines lines;
    for (const std::string& name : names) lines.push_back(In(name) + "=" + Out(name));
    op_.SetOperation(operation);
    op_.SetSourceFiles(lines);
    return op_.Execute();
  }
  ino_t Inode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  }

  test::TempDir dir_;
  test::Tmpfs archive_{dir_ / "archive", "16m"};
  CardReaderIo io_;
  TStFileOperation op_;
};

// The copy and its hash came from one read, so only a second read of the
// card tells the flipped bit: before a move removes the source, and before
// a format (second read asked for), the bad copy is dropped and the source
// stays.
TEST_F(FaultTest, ABitFlippedReadingTheCardIsCaughtByTheSecondRead) {
  struct Case {
    const char* name;
    TStFileOp op;
    bool secondRead;
  };
  for (const Case& c : {Case{"move", TStFileOp::fopMove, false},
                        Case{"copy before a format", TStFileOp::fopCopy, true}}) {
    SCOPED_TRACE(c.name);
    WriteFile(In("a.jpg"), test::Pattern(9000, 'a'));
    WriteFile(In("b.jpg"), test::Pattern(9000, 'b'));
    io_.flipIn = Inode(In("a.jpg"));
    op_.SetSecondRead(c.secondRead);
    EXPECT_FALSE(Run(c.op, {"a.jpg", "b.jpg"}));
    const FileOutcome& a = op_.Results()[0];
    EXPECT_EQ(a.fault, TransferFault::kSourceDiffers);
    EXPECT_EQ(a.side, FileOpSide::kSource);
    EXPECT_FALSE(a.verified);
    EXPECT_EQ(a.target, "");
    EXPECT_EQ(ReadFile(In("a.jpg")), test::Pattern(9000, 'a'));
    EXPECT_TRUE(op_.Results()[1].verified);
    EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{"b.jpg"});
    std::filesystem::remove(Out("b.jpg"));
  }
}

// A link is never imported: neither moved as a link nor followed to a file
// that may lie outside the card.
TEST_F(FaultTest, ALinkAmongTheSourcesIsRefusedAndStays) {
  WriteFile(dir_ / "elsewhere.jpg", "outside");
  std::filesystem::create_directories(dir_ / "card");
  ASSERT_EQ(symlink((dir_ / "elsewhere.jpg").c_str(), In("link.jpg").c_str()), 0);
  for (const TStFileOp op : {TStFileOp::fopCopy, TStFileOp::fopMove}) {
    EXPECT_FALSE(Run(op, {"link.jpg"}));
    EXPECT_EQ(op_.Results()[0].fault, TransferFault::kLinkSource);
    EXPECT_EQ(FailureText(op_.Results()[0]),
              "cannot read the source: it is a symbolic link; only the file itself is imported");
    EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{});
    EXPECT_EQ(ReadFile(In("link.jpg")), "outside");
  }
}

// Just before its source goes, the copy must still be the file that was
// checked: one rewritten meanwhile costs the card nothing.
TEST_F(FaultTest, AMoveKeepsTheSourceOfACopyRewrittenBeforeTheRemoval) {
  WriteFile(In("a.jpg"), test::Pattern(9000, 'a'));
  test::ScriptedProgress progress([&](const TransferProgress& s) {
    if (s.finishing && s.current == In("a.jpg") && Exists(Out("a.jpg")))
      WriteFile(Out("a.jpg"), test::Pattern(9000, 'x'));
    return true;
  });
  op_.SetProgress(&progress);
  EXPECT_FALSE(Run(TStFileOp::fopMove, {"a.jpg"}));
  const FileOutcome& a = op_.Results()[0];
  EXPECT_TRUE(a.sourceKept);
  EXPECT_EQ(a.fault, TransferFault::kCopyChanged);
  EXPECT_EQ(ReadFile(In("a.jpg")), test::Pattern(9000, 'a'));
}

// Two imports into one archive: one waits for the other and says so, and
// a picture the other published a moment earlier is there already rather
// than a "(2)" copy.
TEST_F(FaultTest, ImportsIntoOneArchiveTakeTurnsAndShareWhatArrived) {
  WriteFile(In("a.jpg"), test::Pattern(9000, 'a'));
  const int other = open((dir_ / "archive").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  std::string waited;
  test::ScriptedProgress progress([&](const TransferProgress& s) {
    if (waited.empty() && s.current.starts_with("Waiting")) {
      waited = s.current;
      flock(other, LOCK_UN);
    }
    return true;
  });
  op_.SetProgress(&progress);
  op_.SetLockFolder(dir_ / "archive");
  // The other import publishes the same picture while this one checks it.
  io_.afterCopy = [&] { WriteFile(Out("a.jpg"), test::Pattern(9000, 'a')); };
  EXPECT_TRUE(Run(TStFileOp::fopCopy, {"a.jpg"})) << op_.ErrorText();
  close(other);
  EXPECT_EQ(waited, "Waiting for another import into " + dir_ / "archive" + " to finish");
  EXPECT_TRUE(op_.Results()[0].alreadyThere);
  EXPECT_EQ(op_.Results()[0].target, Out("a.jpg"));
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{"a.jpg"});
}

// A file-size limit (ulimit -f) fails the one file that reaches it; the
// process lives on to tell the outcome.
TEST(FileSizeLimit, FailsTheLargeFileAndTheRestArrives) {
  test::TempDir dir;
  WriteFile(dir / "card/big.raw", test::Pattern(200'000, 'b'));
  WriteFile(dir / "card/small.jpg", test::Pattern(1000, 's'));
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{100'000, 100'000};
    setrlimit(RLIMIT_FSIZE, &limit);
    TStFileOperation op;
    op.SetSourceFiles({dir / "card/big.raw=" + dir / "archive/big.raw",
                       dir / "card/small.jpg=" + dir / "archive/small.jpg"});
    op.Execute();
    const bool told = op.Results()[0].code == EFBIG && op.Results()[1].verified;
    _exit(told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::FilesBelow(dir / "archive"), Lines{"small.jpg"});
}

}  // namespace
}  // namespace ff

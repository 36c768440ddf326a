// Every failure says on which side it happened (the source, the target
// folder, the removal of the source) with the system's reason, on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "file_op_test_util.h"

namespace ff {
namespace {

using test::Exists;
using test::WriteFile;

// Copies from a descriptor that cannot be read: the read fails on the
// source's side, through the real copy loop.
class UnreadableSourceIo : public PosixDisk {
 public:
  Status CopyData(int, int out, std::uint64_t size, ContentHash& hash, std::uint64_t& copied,
                  const CopyChunkCallback& onChunk) override {
    const int writeOnly = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Status status = PosixDisk::CopyData(writeOnly, out, size, hash, copied, onChunk);
    close(writeOnly);
    return status;
  }
};

// The places a case works with; the source is card/a.jpg, its target
// archive/2008/a.jpg.
struct Place {
  std::string dir;
  std::string card() const { return dir + "/card"; }
  std::string source() const { return dir + "/card/a.jpg"; }
  std::string folder() const { return dir + "/archive/2008"; }
  std::string target() const { return dir + "/archive/2008/a.jpg"; }
};

struct Case {
  const char* name;
  TStFileOp op;
  std::function<void(const Place&)> arrange;
  FileOpSide side;
  // The expected text of the failure.
  std::function<std::string(const Place&)> text;
  bool sourceAfter;  // the source stands afterwards
  bool targetAfter;  // the target stands afterwards
  unsigned setup;    // of the flags below
};

// How a case runs besides its arrangement.
constexpr unsigned kPlain = 0;
constexpr unsigned kNobody = 1;       // as a user whom permissions bind
constexpr unsigned kFullVolume = 2;   // the archive is a tmpfs too small for the source
constexpr unsigned kOtherVolume = 4;  // the archive is a tmpfs of its own
constexpr unsigned kBadRead = 8;      // reading the source fails in the copy loop
constexpr unsigned kCancel = 16;      // the user cancels at once

// A card folder nobody may write to; the file on it stays readable.
void WriteProtectedCard(const Place& p) {
  chmod(p.dir.c_str(), 0777);
  chmod(p.card().c_str(), 0555);
}

TEST(FileOperationMessages, EveryFailureNamesItsSideAndTheSystemsReason) {
  const Case cases[] = {
      {"source gone", TStFileOp::fopCopy, [](const Place& p) { unlink(p.source().c_str()); },
       FileOpSide::kSource,
       [](const Place&) { return "cannot read the source: No such file or directory"; }, false,
       false, kPlain},
      {"source unreadable", TStFileOp::fopCopy,
       [](const Place& p) {
         chmod(p.dir.c_str(), 0777);
         chmod(p.card().c_str(), 0777);
         chmod(p.source().c_str(), 0);
       },
       FileOpSide::kSource,
       [](const Place&) { return "cannot read the source: Permission denied"; }, true, false,
       kNobody},
      {"source read fails", TStFileOp::fopCopy, [](const Place&) {}, FileOpSide::kSource,
       [](const Place&) { return "cannot read the source: Bad file descriptor"; }, true, false,
       kBadRead},
      {"target folder is a file", TStFileOp::fopCopy,
       [](const Place& p) { WriteFile(p.folder(), "not a folder"); }, FileOpSide::kTarget,
       [](const Place& p) {
         return "cannot write to the target folder " + p.folder() + ": Not a directory";
       },
       true, false, kPlain},
      {"target folder write-protected", TStFileOp::fopCopy,
       [](const Place& p) {
         chmod(p.dir.c_str(), 0777);
         mkdir((p.dir + "/archive").c_str(), 0555);
         mkdir(p.folder().c_str(), 0555);
       },
       FileOpSide::kTarget,
       [](const Place& p) {
         return "cannot write to the target folder " + p.folder() + ": Permission denied";
       },
       true, false, kNobody},
      {"target volume too small", TStFileOp::fopMove, [](const Place&) {}, FileOpSide::kNone,
       [](const Place&) { return "not started: the archive is full"; }, true, false, kFullVolume},
      {"move out of a write-protected card", TStFileOp::fopMove, WriteProtectedCard,
       FileOpSide::kSourceRemoval,
       [](const Place&) { return "cannot remove the source: Permission denied"; }, true, false,
       kNobody},
      {"move across volumes from a write-protected card", TStFileOp::fopMove, WriteProtectedCard,
       FileOpSide::kSourceRemoval,
       [](const Place& p) {
         return "arrived as " + p.target() +
                ", but the source could not be removed: Permission denied";
       },
       true, true, kNobody | kOtherVolume},
      {"delete from a write-protected card", TStFileOp::fopDelete, WriteProtectedCard,
       FileOpSide::kSourceRemoval,
       [](const Place&) { return "cannot remove the source: Permission denied"; }, true, false,
       kNobody},
      {"cancelled", TStFileOp::fopCopy, [](const Place&) {}, FileOpSide::kNone,
       [](const Place&) { return "cancelled; left as it was"; }, true, false, kCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const Place p{dir.path()};
    // Too large for the full volume.
    WriteFile(p.source(), test::Pattern(c.setup & kFullVolume ? 200'000 : 1000, 'a'));
    std::unique_ptr<test::Tmpfs> archive;
    if (c.setup & (kFullVolume | kOtherVolume)) {
      archive =
          std::make_unique<test::Tmpfs>(p.dir + "/archive", c.setup & kFullVolume ? "64k" : "1m");
      if (!archive->mounted()) {
        ADD_FAILURE() << "cannot mount a tmpfs: " << archive->error();
        continue;
      }
    }
    c.arrange(p);

    TStFileOperation op;
    op.SetOperation(c.op);
    if (c.op == TStFileOp::fopDelete) {
      op.SetOptions({TStFileOpOption::foFilesOnly});  // not to the trash
      op.SetSourceFiles({p.source()});
    } else {
      op.SetSourcePairs({{p.source(), p.target()}});
    }
    UnreadableSourceIo io;
    if (c.setup & kBadRead) op.SetDisk(&io);
    test::ScriptedProgress stop([](const TransferProgress&) { return false; });
    if (c.setup & kCancel) op.SetProgress(&stop);
    {
      test::AsNobody nobody((c.setup & kNobody) != 0);
      EXPECT_FALSE(op.Execute());
    }

    ASSERT_EQ(op.Results().size(), 1u);
    const FileOutcome& result = op.Results()[0];
    EXPECT_EQ(result.side, c.side);
    EXPECT_EQ(FailureText(result), c.text(p));
    // The component's own error stays the system's text for its code.
    EXPECT_EQ(op.ErrorText(), result.reason);
    EXPECT_EQ(Exists(p.source()), c.sourceAfter);
    EXPECT_EQ(Exists(p.target()), c.targetAfter);
    EXPECT_FALSE(test::HasTemporaryFiles(p.dir));
  }
}

}  // namespace
}  // namespace ff

// Every failure says on which side it happened (the source, the target
// folder, the removal of the source) with the system's reason, on real
// files through the twin.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "transfer_fixture.h"

namespace ff {
namespace {

using test::Exists;
using test::WriteFile;

// The places a case works with; the source is card/a.jpg, its target
// archive/2008/a.jpg.
struct Place {
  std::string dir;
  std::string card() const { return dir + "/card"; }
  std::string source() const { return dir + "/card/a.jpg"; }
  std::string folder() const { return dir + "/archive/2008"; }
  std::string target() const { return dir + "/archive/2008/a.jpg"; }
};

// How a case runs besides its arrangement.
constexpr unsigned kPlain = 0;
constexpr unsigned kMove = 1;
constexpr unsigned kNobody = 2;      // as a user whom permissions bind
constexpr unsigned kTwoVolumes = 4;  // the twin acts as two volumes
constexpr unsigned kCancel = 8;      // the user cancels at once

struct Case {
  const char* name;
  unsigned setup;  // of the flags above
  std::function<void(const Place&, test::FaultyDisk&)> arrange;
  FileOpSide side;
  std::function<std::string(const Place&)> text;  // the failure in words
  bool sourceAfter;                               // the source stands afterwards
  bool targetAfter;                               // the target stands afterwards
};

// A card folder nobody may write to; the file on it stays readable.
void WriteProtectedCard(const Place& p, test::FaultyDisk&) {
  chmod(p.dir.c_str(), 0777);
  chmod(p.card().c_str(), 0555);
}

TEST(TransferMessages, EveryFailureNamesItsSideAndTheSystemsReason) {
  const Case cases[] = {
      {"source gone", kPlain, [](const Place& p, auto&) { unlink(p.source().c_str()); },
       FileOpSide::kSource,
       [](const Place&) { return "cannot read the source: No such file or directory"; }, false,
       false},
      {"source unreadable", kNobody,
       [](const Place& p, auto&) {
         chmod(p.dir.c_str(), 0777);
         chmod(p.card().c_str(), 0777);
         chmod(p.source().c_str(), 0);
       },
       FileOpSide::kSource,
       [](const Place&) { return "cannot read the source: Permission denied"; }, true, false},
      {"source read fails", kPlain, [](const Place&, auto& d) { d.FailCall("Read", EBADF); },
       FileOpSide::kSource,
       [](const Place&) { return "cannot read the source: Bad file descriptor"; }, true, false},
      {"target folder is a file", kPlain,
       [](const Place& p, auto&) { WriteFile(p.folder(), "not a folder"); }, FileOpSide::kTarget,
       [](const Place& p) {
         return "cannot write to the target folder " + p.folder() + ": Not a directory";
       },
       true, false},
      {"target folder write-protected", kNobody,
       [](const Place& p, auto&) {
         chmod(p.dir.c_str(), 0777);
         mkdir((p.dir + "/archive").c_str(), 0555);
         mkdir(p.folder().c_str(), 0555);
       },
       FileOpSide::kTarget,
       [](const Place& p) {
         return "cannot write to the target folder " + p.folder() + ": Permission denied";
       },
       true, false},
      {"target volume full", kMove | kTwoVolumes,
       [](const Place&, auto& d) { d.FailCall("Write", ENOSPC); }, FileOpSide::kTarget,
       [](const Place& p) {
         return "cannot write to the target folder " + p.folder() + ": No space left on device";
       },
       true, false},
      {"move out of a write-protected card", kMove | kNobody, WriteProtectedCard,
       FileOpSide::kSourceRemoval,
       [](const Place&) { return "cannot remove the source: Permission denied"; }, true, false},
      {"move across volumes from a write-protected card", kMove | kNobody | kTwoVolumes,
       WriteProtectedCard, FileOpSide::kSourceRemoval,
       [](const Place& p) {
         return "arrived as " + p.target() +
                ", but the source could not be removed: Permission denied";
       },
       true, true},
      {"cancelled", kCancel, [](const Place&, auto&) {}, FileOpSide::kNone,
       [](const Place&) { return "cancelled; left as it was"; }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const Place p{dir.path()};
    WriteFile(p.source(), test::Pattern(1000, 'a'));
    test::FaultyDisk disk;
    if (c.setup & kTwoVolumes) disk.ActAsTwoVolumes();
    c.arrange(p, disk);
    TransferOptions options;
    options.move = (c.setup & kMove) != 0;
    options.disk = &disk;
    test::ScriptedProgress stop([](const TransferProgress&) { return false; });
    TransferResult result;
    {
      test::AsNobody nobody((c.setup & kNobody) != 0);
      result =
          TransferFiles({{p.source(), p.target()}}, options, c.setup & kCancel ? &stop : nullptr);
    }
    ASSERT_EQ(result.items.size(), 1u);
    const FileOutcome& item = result.items[0];
    EXPECT_EQ(item.side, c.side);
    EXPECT_EQ(item.error, c.text(p));
    EXPECT_EQ(FailureText(item), item.error);
    EXPECT_EQ(Exists(p.source()), c.sourceAfter);
    EXPECT_EQ(Exists(p.target()), c.targetAfter);
    EXPECT_FALSE(test::HasTemporaryFiles(p.dir));
  }
}

}  // namespace
}  // namespace ff

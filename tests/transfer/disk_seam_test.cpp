// Every system call of the transfer goes through its Disk: the twin sees the
// descriptors close and can take the file system's features away.
#include <fcntl.h>

#include "transfer_fixture.h"

namespace ff {
namespace {

using test::ReadFile;
using test::WriteFile;

class DiskSeamTest : public test::TransferTest {};

// However a file fares, every descriptor the transfer opened (folders,
// sources read ahead, copies, their second reads) is closed when it returns.
TEST_F(DiskSeamTest, EveryDescriptorOpenedIsClosed) {
  for (int i = 0; i < 20; ++i)
    WriteFile(In("p" + std::to_string(i) + ".jpg"), test::Pattern(5000, static_cast<char>(i)));
  WriteFile(Out("p3.jpg"), test::Pattern(5000, 3));  // there already
  ASSERT_EQ(symlink(In("p0.jpg").c_str(), In("link.jpg").c_str()), 0);
  test::Lines names{"link.jpg", "gone.jpg"};
  for (int i = 0; i < 20; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
  disk_.FailCall("Read", EIO, 5);
  disk_.ActAsTwoVolumes();
  TransferOptions options = Moving();
  options.secondRead = true;
  test::ScriptedProgress cancelLate([](const TransferProgress& p) { return p.filesDone < 15; });
  Transfer(names, options, &cancelLate);

  EXPECT_EQ(Item(0).fault, TransferFault::kLinkSource);
  EXPECT_EQ(Item(1).code, ENOENT);
  EXPECT_TRUE(Item(5).alreadyThere);
  EXPECT_EQ(Item(21).fault, TransferFault::kCancelled);
  EXPECT_EQ(disk_.OpenDescriptors(), 0u);
}

// Where the file system cannot rename without replacing (RENAME_NOREPLACE
// refused), and where it cannot link either, a move within one volume
// still never replaces a file.
TEST_F(DiskSeamTest, WithoutRenameNoReplaceATakenNameIsStillNeverReplaced) {
  struct Case {
    const char* name;
    bool linkRefused;
  };
  for (const Case& c : {Case{"link and unlink", false}, Case{"look and rename", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "archive");
    WriteFile(In("a.jpg"), "incoming");
    WriteFile(Out("a.jpg"), "taken");
    disk_.FailCall("RenameNoReplace", EINVAL, 0);
    if (c.linkRefused) disk_.FailCall("Link", EPERM, 0);
    Transfer(test::Lines{"a.jpg"}, Moving());
    EXPECT_TRUE(AllArrived()) << Item(0).error;
    EXPECT_EQ(Item(0).target, Out("a (2).jpg"));
    EXPECT_EQ(ReadFile(Out("a.jpg")), "taken");
    EXPECT_EQ(ReadFile(Out("a (2).jpg")), "incoming");
    EXPECT_FALSE(test::Exists(In("a.jpg")));
    EXPECT_EQ(disk_.Calls("Rename") > 0, c.linkRefused);
  }
}

}  // namespace
}  // namespace ff

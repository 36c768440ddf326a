// Every system call of the transfer goes through its Disk: the twin sees the
// descriptors close and can take the file system's features away.
#include <fcntl.h>
#include <unistd.h>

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

// The system's disk reads small files many at once: each file still
// answers for itself, as one HashFile would, across the batches' limits of
// count and bytes, for a file that holds what it should, fewer bytes or more,
// and one that cannot be read.
TEST_F(DiskSeamTest, FilesHashedTogetherAnswerEachAsAloneWould) {
  struct Case {
    std::size_t bytes;  // what the file holds
    std::int64_t off;   // the size asked for is bytes + off
  };
  std::vector<Case> cases;
  for (std::size_t bytes : {0ul, 1ul, 4095ul, 4096ul, 65543ul, (1ul << 20) + 1})
    for (std::int64_t off : {0, -1, 1})
      if (bytes != 0 || off >= 0) cases.push_back({bytes, off});
  for (int i = 0; i < 70; ++i) cases.push_back({1000ul * static_cast<std::size_t>(i), 0});
  for (int i = 0; i < 10; ++i) cases.push_back({1u << 20, 0});
  std::vector<FileToHash> files;
  std::vector<int> fds;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = In("f" + std::to_string(i));
    WriteFile(path, test::Pattern(cases[i].bytes, static_cast<char>(i)));
    fds.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0);
    const auto asked = static_cast<std::int64_t>(cases[i].bytes) + cases[i].off;
    files.push_back({fds.back(), static_cast<std::uint64_t>(asked), {}, 0, {}});
  }
  files.push_back({fds.back() + 1000, 10, {}, 0, {}});  // no such descriptor
  std::vector<char> buffer;
  ownDisk_.HashStoredFiles(files, buffer);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message()
                 << "file " << i << " of " << cases[i].bytes << " bytes, asked " << files[i].size);
    ContentHash expected;
    const std::string content = test::Pattern(cases[i].bytes, static_cast<char>(i));
    expected.Update(content.data(), content.size());
    EXPECT_TRUE(files[i].status.ok()) << files[i].status.Text();
    EXPECT_EQ(files[i].read == files[i].size, cases[i].off == 0);
    if (cases[i].off == 0) {
      EXPECT_EQ(files[i].digest, expected.Digest());
    }
    close(fds[i]);
  }
  EXPECT_EQ(files.back().status.error(), EBADF);
}

}  // namespace
}  // namespace ff

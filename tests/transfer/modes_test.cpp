// A picture arrives as a file of the user's: a copy is made with the user's
// mask, never executable or set-id, whatever modes the card's mount gave
// it; a file moved within its volume keeps its read and write bits only.
#include <sys/stat.h>

#include "transfer_fixture.h"

namespace ff {
namespace {

using test::WriteFile;

class ModesTest : public test::TransferTest {
 protected:
  ModesTest() : savedMask_(umask(027)) {}
  ~ModesTest() override { umask(savedMask_); }
  mode_t savedMask_;
};

TEST_F(ModesTest, ACopyHasTheUsersModesAMovedFileLosesExecuteAndSetIdBits) {
  struct Case {
    const char* name;
    bool move;
    bool twoVolumes;
    mode_t mode;  // of the file in the archive
    bool sameFile;
  };
  // The twin keeps acting as two volumes once asked to: that case comes last.
  for (const Case& c : {Case{"copy", false, false, 0640, false},
                        Case{"move within a volume", true, false, 0666, true},
                        Case{"move across volumes", true, true, 0640, false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "archive");
    WriteFile(In("a.jpg"), "alpha");
    // A card mounted with umask=000, and more.
    ASSERT_EQ(chmod(In("a.jpg").c_str(), 06777), 0);
    const ino_t inode = Inode(In("a.jpg"));
    if (c.twoVolumes) disk_.ActAsTwoVolumes();
    TransferOptions options;
    options.move = c.move;
    Transfer(test::Lines{"a.jpg"}, options);
    ASSERT_TRUE(AllArrived()) << Item(0).error;
    struct stat st {};
    ASSERT_EQ(stat(Out("a.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << st.st_mode;
    EXPECT_EQ(st.st_ino == inode, c.sameFile);
    if (!c.move) {
      ASSERT_EQ(stat(In("a.jpg").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 06777u) << "the source is left as it was";
    }
  }
}

}  // namespace
}  // namespace ff

// The promises the transfer makes most strongly, shown through the disk
// twin without root: the read-back comes from the storage, a bit flipped on
// either side is caught, the second read comes from the card and not from
// its cache, and no source goes before the copies it depends on are
// durable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "transfer_fixture.h"

namespace ff {
namespace {

using test::Lines;
using test::Pattern;
using test::ReadFile;
using test::WriteFile;

class DiskTwinTest : public test::TransferTest {
 protected:
  // Puts pictures a.jpg, b.jpg, ... of 300 KB each on the card.
  void Card(int count) {
    names_.clear();
    for (int i = 0; i < count; ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".jpg";
      WriteFile(In(name), Pattern(300'000, static_cast<char>('a' + i)));
      names_.push_back(name);
    }
  }
  // Moves the pictures into the archive, as between two volumes; true when
  // every one arrived.
  bool Move() {
    disk_.ActAsTwoVolumes();
    Transfer(names_, Moving());
    return AllArrived();
  }

  Lines names_;
};

// The storage got a copy with a flipped bit while the cache holds it whole:
// only a read-back from the storage itself (pages written back, then
// dropped) tells.
TEST_F(DiskTwinTest, ACopyDamagedOnItsStorageIsCaughtThoughTheCacheIsRight) {
  Card(2);
  disk_.CorruptOnStorage(0, 123'456);
  EXPECT_FALSE(Move());
  EXPECT_EQ(Item(0).fault, TransferFault::kCopyDiffers);
  EXPECT_TRUE(Item(1).verified);
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{"b.jpg"});
  EXPECT_EQ(ReadFile(In("a.jpg")), Pattern(300'000, 'a'));
}

// A bit flipped as the copy is read back, or as the card is read: the first
// is the target's, the second went into the copy and its hash alike and is
// caught by the second read of the card before the move removes it.
TEST_F(DiskTwinTest, ABitFlippedOnEitherSideIsCaught) {
  Card(1);
  struct Case {
    const char* name;
    bool onSource;
    TransferFault fault;
  };
  for (const Case& c : {Case{"target", false, TransferFault::kCopyDiffers},
                        Case{"source", true, TransferFault::kSourceDiffers}}) {
    SCOPED_TRACE(c.name);
    if (c.onSource) {
      disk_.FlipBitOnRead(Inode(In("a.jpg")), 200'000);
    } else {
      disk_.FlipBitOnReadBack(0, 7);  // the copy is the first file written
    }
    EXPECT_FALSE(Move());
    EXPECT_EQ(Item(0).fault, c.fault);
    EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{});
    EXPECT_EQ(ReadFile(In("a.jpg")), Pattern(300'000, 'a'));
  }
}

// A bit flipped as the card was read stays in the card's cached page: a
// second read served from that cache gives the same bad bit and its hash
// agrees. Only a read from the card itself, its cache dropped, tells; and
// with a second read asked for, the card is read twice, whole.
TEST_F(DiskTwinTest, TheSecondReadComesFromTheCardNotFromItsCache) {
  struct Case {
    const char* name;
    bool secondRead;
    bool flip;
    bool kept;  // the copy is kept
  };
  for (const Case& c :
       {Case{"one read", false, false, true}, Case{"second read", true, false, true},
        Case{"a flipped bit, one read: nothing tells", false, true, true},
        Case{"a flipped bit, second read", true, true, false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "archive");
    test::FaultyDisk disk;
    Card(1);
    if (c.flip) disk.FlipBitOnRead(Inode(In("a.jpg")), 100'000);
    TransferOptions options;
    options.secondRead = c.secondRead;
    options.disk = &disk;
    Transfer(names_, options);
    EXPECT_EQ(disk.WholeReads(In("a.jpg")), c.secondRead ? 2 : 1);
    EXPECT_EQ(Item(0).Arrived(), c.kept);
    EXPECT_EQ(Item(0).readTwice, c.secondRead && c.kept);
    EXPECT_EQ(test::Exists(Out("a.jpg")), c.kept);
    if (!c.kept) {
      EXPECT_EQ(Item(0).fault, TransferFault::kSourceDiffers);
      EXPECT_EQ(Item(0).side, FileOpSide::kSource);
      EXPECT_EQ(Item(0).target, "");
    }
  }
}

// Whenever a source is removed, its copy would survive a power failure
// whole under its name.
TEST_F(DiskTwinTest, NoSourceGoesBeforeItsCopyIsDurable) {
  Card(5);
  int removed = 0;
  disk_.beforeUnlink = [&](const std::string& source) {
    ++removed;
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::optional<std::string> durable = disk_.Durable(Out(name));
    ASSERT_TRUE(durable.has_value()) << name << " is not durable when its source goes";
    EXPECT_EQ(*durable, ReadFile(source)) << name;
  };
  EXPECT_TRUE(Move()) << Item(0).error;
  EXPECT_EQ(removed, 5);
}

// A call that fails fails its file, on its side, and costs the card nothing.
TEST_F(DiskTwinTest, AFailingCallFailsItsFileAndKeepsTheSource) {
  struct Case {
    const char* call;
    int error;
    FileOpSide side;
  };
  for (const Case& c :
       {Case{"Read", EIO, FileOpSide::kSource}, Case{"Write", EFBIG, FileOpSide::kTarget},
        Case{"WriteBack", EIO, FileOpSide::kTarget},
        Case{"SyncFileSystem", EIO, FileOpSide::kTarget},
        Case{"Unlink", EROFS, FileOpSide::kSourceRemoval}}) {
    SCOPED_TRACE(c.call);
    std::filesystem::remove_all(dir_ / "archive");
    Card(1);
    disk_.FailCall(c.call, c.error);
    EXPECT_FALSE(Move());
    EXPECT_EQ(Item(0).code, c.error);
    EXPECT_EQ(Item(0).side, c.side);
    EXPECT_EQ(ReadFile(In("a.jpg")), Pattern(300'000, 'a'));
  }
}

}  // namespace
}  // namespace ff

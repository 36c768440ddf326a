// The promises the transfer makes most strongly, shown through the disk
// twin without root: the read-back comes from the storage, a bit flipped on
// either side is caught, and no source goes before the copies it depends on
// are durable. The twin acts as two volumes, so that a move copies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "faulty_disk.h"
#include "support/temp_dir.h"
#include "transfer/transfer.h"

namespace ff {
namespace {

using test::ReadFile;
using test::WriteFile;
using Lines = std::vector<std::string>;

// Content that tells files and their positions apart.
std::string Pattern(size_t size, char seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + static_cast<char>(i % 251));
  return text;
}

class DiskTwinTest : public testing::Test {
 protected:
  DiskTwinTest() { disk_.ActAsTwoVolumes(); }
  std::string In(const std::string& name) const { return dir_ / ("card/" + name); }
  std::string Out(const std::string& name) const { return dir_ / ("archive/" + name); }
  // Puts pictures a.jpg, b.jpg, ... of 300 KB each on the card.
  void Card(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".jpg";
      WriteFile(In(name), Pattern(300'000, static_cast<char>('a' + i)));
      names_.push_back(name);
    }
  }
  // Moves the pictures into the archive; true when every one arrived.
  bool Move() {
    std::vector<TransferJob> jobs;
    for (const std::string& name : names_) jobs.push_back({In(name), Out(name)});
    TransferOptions options;
    options.move = true;
    options.disk = &disk_;
    outcomes_ = TransferFiles(jobs, options, nullptr).items;
    for (const FileOutcome& outcome : outcomes_)
      if (!outcome.Succeeded()) return false;
    return true;
  }
  ino_t Inode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  }

  test::TempDir dir_;
  test::FaultyDisk disk_;
  std::vector<FileOutcome> outcomes_;
  Lines names_;
};

// The storage got a copy with a flipped bit while the cache holds it whole:
// only a read-back from the storage itself (pages written back, then
// dropped) tells.
TEST_F(DiskTwinTest, ACopyDamagedOnItsStorageIsCaughtThoughTheCacheIsRight) {
  Card(2);
  disk_.CorruptOnStorage(0, 123'456);
  EXPECT_FALSE(Move());
  EXPECT_EQ(outcomes_[0].fault, TransferFault::kCopyDiffers);
  EXPECT_TRUE(outcomes_[1].verified);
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
    EXPECT_EQ(outcomes_[0].fault, c.fault);
    EXPECT_EQ(test::FilesBelow(dir_ / "archive"), Lines{});
    EXPECT_EQ(ReadFile(In("a.jpg")), Pattern(300'000, 'a'));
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
  EXPECT_TRUE(Move()) << outcomes_[0].error;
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
       {Case{"Read", EIO, FileOpSide::kSource}, Case{"Write", ENOSPC, FileOpSide::kTarget},
        Case{"WriteBack", EIO, FileOpSide::kTarget},
        Case{"SyncFileSystem", EIO, FileOpSide::kTarget},
        Case{"Unlink", EROFS, FileOpSide::kSourceRemoval}}) {
    SCOPED_TRACE(c.call);
    names_.clear();
    std::filesystem::remove_all(dir_ / "archive");
    Card(1);
    disk_.FailCall(c.call, c.error);
    EXPECT_FALSE(Move());
    EXPECT_EQ(outcomes_[0].code, c.error);
    EXPECT_EQ(outcomes_[0].side, c.side);
    EXPECT_EQ(ReadFile(In("a.jpg")), Pattern(300'000, 'a'));
  }
}

}  // namespace
}  // namespace ff

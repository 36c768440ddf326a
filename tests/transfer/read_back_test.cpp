// The system's disk reads a copy back from its storage, not from the cache
// that still holds what was written: shown on a real ext4 volume whose
// storage is changed behind its cache (as root; skipped otherwise).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "support/temp_dir.h"
#include "support/volumes.h"
#include "transfer/disk.h"

namespace ff {
namespace {

// Where the first byte of the open file fd lies on its device.
std::uint64_t PhysicalOffset(int fd) {
  alignas(fiemap) char room[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
  auto* map = reinterpret_cast<fiemap*>(room);
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 1;
  if (ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents != 1) return 0;
  fiemap_extent extent;
  std::memcpy(&extent, room + sizeof(fiemap), sizeof extent);
  return extent.fe_physical;
}

TEST(ReadBack, ComesFromTheStorageNotFromTheCache) {
  test::TempDir dir;
  test::LoopVolume volume(dir / "volume", test::LoopVolume::Kind::kExt4);
  FF_REQUIRE_VOLUME(volume);
  const std::string content = test::Pattern(64 << 10, 'p');
  PosixDisk disk;
  int fd = -1;
  ASSERT_TRUE(
      disk.Open(AT_FDCWD, dir / "volume/copy", O_RDWR | O_CREAT | O_CLOEXEC, 0600, fd).ok());
  const DiskFd closer(disk, fd);
  ASSERT_TRUE(disk.Write(fd, content.data(), content.size()).ok());
  ASSERT_TRUE(disk.WriteBack(fd).ok());
  const std::uint64_t at = PhysicalOffset(fd);
  ASSERT_NE(at, 0u);

  // The storage loses a bit; the cache keeps the copy as it was written.
  const int image = open(volume.image().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(image, 0);
  const char flipped = static_cast<char>(content[100] ^ 0x04);
  ASSERT_EQ(pwrite(image, &flipped, 1, static_cast<off_t>(at + 100)), 1);
  close(image);
  std::string cached(content.size(), '\0');
  std::size_t got = 0;
  ASSERT_TRUE(disk.ReadFully(fd, cached.data(), cached.size(), 0, got).ok());
  ASSERT_EQ(cached, content) << "the cache no longer holds the copy: nothing is shown";

  ContentHash written;
  written.Update(content.data(), content.size());
  ContentHash stored;
  std::uint64_t read = 0;
  std::vector<char> buffer;
  ASSERT_TRUE(disk.HashStored(fd, stored, read, buffer, content.size()).ok());
  EXPECT_EQ(read, content.size());
  EXPECT_FALSE(stored.Digest() == written.Digest()) << "the read-back came from the cache";
}

}  // namespace
}  // namespace ff

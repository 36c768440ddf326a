// A folder as a source: what it lists (never through a link, never into a
// hidden folder), reads and removes, and paths that would leave it.
#include "source/folder_source.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ff {
namespace {

TEST(FolderSourceTest, ListsReadsAndRemovesBelowItsRootOnly) {
  test::TempDir dir;
  test::WriteFile(dir / "card/DCIM/IMG_0001.JPG", "0123456789");
  test::WriteFile(dir / "card/.trash/IMG_0000.JPG", "gone");
  test::WriteFile(dir / "elsewhere/IMG_9999.JPG", "not the card's");
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "card/LINKED").c_str()), 0);
  ASSERT_EQ(symlink((dir / "elsewhere/IMG_9999.JPG").c_str(), (dir / "card/DCIM/L.JPG").c_str()),
            0);
  test::SetTime(dir / "card/DCIM/IMG_0001.JPG", test::UtcInstant(2024, 7, 13, 10));
  FolderSource card(dir / "card");

  std::vector<SourceFile> files;
  ASSERT_TRUE(card.List("", true, files).ok());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "DCIM/IMG_0001.JPG");
  EXPECT_EQ(files[0].size, 10u);
  EXPECT_EQ(files[0].time, test::UtcInstant(2024, 7, 13, 10));
  EXPECT_EQ(card.Identity().id, "folder:" + dir / "card");

  char buffer[4];
  std::size_t got = 0;
  ASSERT_TRUE(card.ReadRange("DCIM/IMG_0001.JPG", 8, sizeof buffer, buffer, got).ok());
  EXPECT_EQ(std::string(buffer, got), "89");
  std::string streamed;
  ASSERT_TRUE(card.ReadStream("DCIM/IMG_0001.JPG",
                              [&](std::string_view bytes) {
                                streamed += bytes;
                                return true;
                              })
                  .ok());
  EXPECT_EQ(streamed, "0123456789");
  // A link is never read through, and no path leaves the root.
  EXPECT_EQ(card.ReadStream("DCIM/L.JPG", [](std::string_view) { return true; }).error(), ELOOP);
  EXPECT_EQ(card.Remove("../elsewhere/IMG_9999.JPG").error(), EINVAL);
  EXPECT_EQ(card.List("..", true, files).error(), EINVAL);
  ASSERT_TRUE(card.Remove("DCIM/IMG_0001.JPG").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "card/DCIM/IMG_0001.JPG"));
  EXPECT_TRUE(std::filesystem::exists(dir / "elsewhere/IMG_9999.JPG"));
}

}  // namespace
}  // namespace ff

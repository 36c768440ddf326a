// The multi-target map: its stored form and the rules that keep it in step
// with the search pattern and the import root.
#include "import/target_map.h"

#include <gtest/gtest.h>

namespace ff {
namespace {

using Lines = std::vector<std::string>;

TEST(TargetMap, StoredTextAndLinesRoundTrip) {
  const TargetMap map =
      TargetMap::FromLines({"*.jpg=/home/a b/Pictures", "*.crw=", "*.x", "a=b=c"});
  EXPECT_EQ(map.Lines()[2], (TargetMap::Line{"*.x", ""}));
  EXPECT_EQ(map.Lines()[3], (TargetMap::Line{"a", "b=c"}));  // split at the first "="
  EXPECT_EQ(map.ToStored(), "\"*.jpg=/home/a b/Pictures\";*.crw=;*.x=;a=b=c");
  EXPECT_EQ(TargetMap::FromStored(map.ToStored()), TargetMap::FromLines(map.ToLines()));
  EXPECT_EQ(TargetMap::FromStored("").size(), 0u);
}

TEST(TargetMap, LookupIgnoresLetterCaseAndTheFirstLineDecides) {
  const TargetMap map = TargetMap::FromLines({"*.JPG=/jpg", "*.crw=/raw", "*.jpg=/second"});
  EXPECT_EQ(map.FolderOf("*.jpg"), "/jpg");
  EXPECT_EQ(map.FolderOf("*.nef"), std::nullopt);
  EXPECT_EQ(map.Duplicate(), "*.jpg");
  EXPECT_EQ(TargetMap::FromLines({"*.jpg=/a", "*.crw=/a"}).Duplicate(), std::nullopt);
}

TEST(TargetMap, FollowsThePatternAndTheRoot) {
  // Loading: wildcards without a line and lines without a folder get the root.
  TargetMap map = TargetMap::FromLines({"*.JPG=/jpg", "*.crw=", "*.old"});
  map.Complete("*.jpg;*.crw;*.nef;", "/root");
  EXPECT_EQ(map.ToLines(), (Lines{"*.JPG=/jpg", "*.crw=/root", "*.old=/root", "*.nef=/root"}));
  // A new pattern: lines of wildcards that left it go, new ones get the root.
  map.FollowPattern({"*.jpg", "*.orf"}, "/new");
  EXPECT_EQ(map.ToLines(), (Lines{"*.JPG=/jpg", "*.orf=/new"}));
  // A new root replaces the old one where a line held it, and only there.
  map.Reroot("/new", "/newer");
  EXPECT_EQ(map.ToLines(), (Lines{"*.JPG=/jpg", "*.orf=/newer"}));
}

}  // namespace
}  // namespace ff

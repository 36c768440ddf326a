#include <gtest/gtest.h>

#include "import/import_list.h"
#include "import/naming_template.h"
#include "platform/text.h"

namespace ff {
namespace {

// "#" stands for the template's own counter in the targets below; the text
// "{Incremental.Counter}" there came from a name or a folder.
ImportList Entries(std::initializer_list<std::pair<const char*, std::string>> lines) {
  ImportList list;
  for (const auto& [source, target] : lines)
    list.push_back({source, ReplaceAll(target, "#", std::string(1, kCounterMark)), {}, 0});
  return list;
}

std::vector<std::string> Targets(const ImportList& list) {
  std::vector<std::string> targets;
  for (const ImportEntry& e : list) targets.push_back(e.target);
  return targets;
}

TEST(Counters, NumberPerTargetFolderAndKeepShotsTogether) {
  struct Case {
    const char* name;
    ImportList list;
    std::vector<std::string> expected;
  };
  const std::string day = "/p/2008-05-07/2008-05-07#";
  const Case cases[] = {
      {"three single files of one day",
       Entries(
           {{"/c/B.JPG", day + ".JPG"}, {"/c/A.JPG", day + ".JPG"}, {"/c/C.JPG", day + ".JPG"}}),
       {"/p/2008-05-07/2008-05-07-0001.JPG", "/p/2008-05-07/2008-05-07-0002.JPG",
        "/p/2008-05-07/2008-05-07-0003.JPG"}},
      {"two folders start at one each",
       Entries(
           {{"/c/a.jpg", "/p/7/d#.jpg"}, {"/c/b.jpg", "/p/8/d#.jpg"}, {"/c/c.jpg", "/p/7/d#.jpg"}}),
       {"/p/7/d-0001.jpg", "/p/8/d-0001.jpg", "/p/7/d-0002.jpg"}},
      {"a shot's files share the first one's name and use up numbers",
       Entries({{"/c/A.CR2", "/p/2008#.CR2"},
                {"/c/A.JPG", "/p/2009#.JPG"},
                {"/c/B.CR2", "/p/2008#.CR2"},
                {"/c/B.JPG", "/p/2008#.JPG"}}),
       {"/p/2008-0001.CR2", "/p/2008-0001.JPG", "/p/2008-0003.CR2", "/p/2008-0003.JPG"}},
      {"same names in different source folders are separate shots",
       Entries({{"/c/100/IMG_0001.JPG", "/p/x#.JPG"}, {"/c/101/IMG_0001.JPG", "/p/x#.JPG"}}),
       {"/p/x-0001.JPG", "/p/x-0002.JPG"}},
      {"siblings ignore letter case and keep their own extension",
       Entries({{"/c/img_0001.cr2", "/p/a#.cr2"}, {"/c/IMG_0001.JPG", "/p/b#.JPG"}}),
       {"/p/a-0001.cr2", "/p/a-0001.JPG"}},
      {"names that differ only in case with one extension are pictures of their own",
       Entries({{"/c/IMG_1.JPG", "/p/IMG_1.JPG"},
                {"/c/img_1.JPG", "/p/img_1.JPG"},
                {"/c/Img_1.jpg", "/p/Img_1.jpg"},
                {"/c/img_1.CR2", "/p/x.CR2"}}),
       {"/p/IMG_1.JPG", "/p/img_1.JPG", "/p/Img_1.jpg", "/p/img_1.CR2"}},
      {"siblings in other folders take the shared name there",
       Entries(
           {{"/c/A.CRW", "/raw/n#.CRW"}, {"/c/A.JPG", "/jpg/n#.JPG"}, {"/c/B.JPG", "/jpg/n#.JPG"}}),
       {"/raw/n-0001.CRW", "/jpg/n-0001.JPG", "/jpg/n-0002.JPG"}},
      {"without the counter names stay as given",
       Entries({{"/c/A.JPG", "/p/x.JPG"}, {"/c/B.JPG", "/p/x.JPG"}}),
       {"/p/x.JPG", "/p/x.JPG"}},
      {"every counter of the template is numbered",
       Entries({{"/c/A.JPG", "/p/##.JPG"}}),
       {"/p/-0001-0001.JPG"}},
      {"counter text in a name or a root is a value",
       Entries({{"/c/x{Incremental.Counter}.jpg",
                 "/a/{Incremental.Counter}/x{Incremental.Counter}#.jpg"},
                {"/c/y.jpg", "/a/{Incremental.Counter}/y#.jpg"}}),
       {"/a/{Incremental.Counter}/x{Incremental.Counter}-0001.jpg",
        "/a/{Incremental.Counter}/y-0002.jpg"}},
      {"a source without extension gets no dot, its sibling its own extension",
       Entries({{"/c/README", "/p/r.05#"}, {"/c/README.txt", "/p/q.txt"}}),
       {"/p/r.05-0001", "/p/r.05-0001.txt"}},
      {"a counter in the folder part: a shot keeps its first file's folder",
       Entries(
           {{"/c/A.CR2", "/p/f#/n.CR2"}, {"/c/A.JPG", "/p/f#/n.JPG"}, {"/c/B.JPG", "/p/f#/n.JPG"}}),
       {"/p/f-0001/n.CR2", "/p/f-0001/n.JPG", "/p/f-0003/n.JPG"}},
  };
  for (Case test : cases) {
    ApplyCounters(test.list);
    EXPECT_EQ(Targets(test.list), test.expected) << test.name;
  }
}

TEST(Counters, TenThousandFilesInOneFolder) {
  ImportList list;
  for (int i = 0; i < 10'000; ++i)
    list.push_back(
        {"/c/" + std::to_string(i) + ".jpg", std::string("/p/n") + kCounterMark + ".jpg", {}, 0});
  ApplyCounters(list);
  EXPECT_EQ(list.back().target, "/p/n-10000.jpg");
  EXPECT_EQ(list[8].target, "/p/n-0009.jpg");
}

}  // namespace
}  // namespace ff

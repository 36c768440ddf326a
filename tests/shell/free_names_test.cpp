// Free names on real files: the files of one shot take one free number, many
// clashes in one folder all find a name, and a file whose target is itself
// stays where it is.
#include <gtest/gtest.h>

#include <map>

#include "file_op_test_util.h"

namespace ff {
namespace {

using test::ReadFile;
using test::WriteFile;
using Files = std::map<std::string, std::string>;  // name -> content

Files FilesIn(const std::string& folder) {
  Files files;
  for (const std::string& name : test::FilesBelow(folder))
    files[name] = ReadFile(folder + "/" + name);
  return files;
}

class FreeNameTest : public testing::TestWithParam<TStFileOp> {
 protected:
  struct Job {
    const char* content;
    const char* target;  // name in the archive
  };

  // Copies or moves one source per job (each with its own content) into
  // the archive, which held existing before.
  void Run(const Files& existing, const std::vector<Job>& jobs, const std::string& folder) {
    for (const auto& [name, content] : existing) WriteFile(folder + "/archive/" + name, content);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < jobs.size(); ++i) {
      const std::string source = folder + "/card/" + std::to_string(i);
      WriteFile(source, jobs[i].content);
      pairs.emplace_back(source, folder + "/archive/" + jobs[i].target);
    }
    op_.SetOperation(GetParam());
    op_.SetSourcePairs(std::move(pairs));
    ASSERT_TRUE(op_.Execute()) << op_.ErrorText();
  }

  test::TempDir dir_;
  TStFileOperation op_;
};

TEST_P(FreeNameTest, TheFilesOfOneShotTakeOneFreeNumber) {
  struct Case {
    const char* name;
    Files existing;
    std::vector<Job> jobs;
    Files expected;  // the archive afterwards
  };
  const Case cases[] = {
      {"a shot beside an older one",
       {{"IMG_1.JPG", "old"}},
       {{"raw", "IMG_1.CR2"}, {"jpeg", "IMG_1.JPG"}},
       {{"IMG_1.JPG", "old"}, {"IMG_1 (2).CR2", "raw"}, {"IMG_1 (2).JPG", "jpeg"}}},
      {"the first number free for every file of the shot",
       {{"IMG_1.JPG", "old"}, {"IMG_1 (2).CR2", "old raw"}},
       {{"jpeg", "IMG_1.JPG"}, {"raw", "IMG_1.CR2"}},
       {{"IMG_1.JPG", "old"},
        {"IMG_1 (2).CR2", "old raw"},
        {"IMG_1 (3).JPG", "jpeg"},
        {"IMG_1 (3).CR2", "raw"}}},
      {"a shot half there already completes it",
       {{"IMG_1.CR2", "raw"}},
       {{"raw", "IMG_1.CR2"}, {"jpeg", "IMG_1.JPG"}},
       {{"IMG_1.CR2", "raw"}, {"IMG_1.JPG", "jpeg"}}},
      {"shots of the same names take a number each",
       {},
       {{"raw a", "x.CR2"}, {"jpeg a", "x.JPG"}, {"raw b", "x.CR2"}, {"jpeg b", "x.JPG"}},
       {{"x.CR2", "raw a"}, {"x.JPG", "jpeg a"}, {"x (2).CR2", "raw b"}, {"x (2).JPG", "jpeg b"}}},
      {"a twin under a free name is there already",
       {{"x.jpg", "other"}, {"x (2).jpg", "same"}},
       {{"same", "x.jpg"}},
       {{"x.jpg", "other"}, {"x (2).jpg", "same"}}},
      {"names without extension",
       {{"n", "old"}},
       {{"plain", "n"}, {"jpeg", "n.jpg"}},
       {{"n", "old"}, {"n (2)", "plain"}, {"n (2).jpg", "jpeg"}}},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string folder = dir_ / std::to_string(++round);
    Run(c.existing, c.jobs, folder);
    EXPECT_EQ(FilesIn(folder + "/archive"), c.expected) << c.name;
    // A move leaves nothing behind: what arrived or was there already.
    if (GetParam() == TStFileOp::fopMove) {
      EXPECT_EQ(FilesIn(folder + "/card"), Files{}) << c.name;
    }
  }
}

// Beyond ten thousand taken names, and many clashes in one run (fewer for
// a copy, whose every file is written out and read back).
TEST_P(FreeNameTest, ManyClashesAllFindAName) {
  const int incoming = GetParam() == TStFileOp::fopMove ? 1'000 : 30;
  Files existing{{"x.jpg", "old"}};
  for (int n = 2; n <= 10'000; ++n) existing["x (" + std::to_string(n) + ").jpg"] = "old";
  std::vector<std::string> contents;
  std::vector<Job> jobs;
  for (int i = 0; i < incoming; ++i) contents.push_back("new " + std::to_string(i));
  for (const std::string& content : contents) jobs.push_back({content.c_str(), "x.jpg"});
  Run(existing, jobs, dir_.path());
  const Files archive = FilesIn(dir_ / "archive");
  EXPECT_EQ(archive.size(), 10'000u + incoming);
  EXPECT_EQ(archive.at("x (10000).jpg"), "old");
  for (int i = 0; i < incoming; ++i)
    EXPECT_EQ(archive.at("x (" + std::to_string(10'001 + i) + ").jpg"), contents[i]);
  for (const FileOutcome& result : op_.Results()) EXPECT_TRUE(result.Renamed());
}

// A source whose target is the file itself (the source folder imported into
// itself under the same names) is there already and stays as it is.
TEST_P(FreeNameTest, AFileWhoseTargetIsItselfStays) {
  for (const bool skipIdentical : {true, false}) {
    const std::string folder = dir_ / (skipIdentical ? "skip" : "noskip");
    WriteFile(folder + "/a.jpg", "a");
    WriteFile(folder + "/b.jpg", "b");
    op_.SetOperation(GetParam());
    op_.SetSkipIdentical(skipIdentical);
    op_.SetSourcePairs(
        {{folder + "/a.jpg", folder + "/a.jpg"}, {folder + "/b.jpg", folder + "/b.jpg"}});
    ASSERT_TRUE(op_.Execute()) << op_.ErrorText();
    EXPECT_EQ(FilesIn(folder), (Files{{"a.jpg", "a"}, {"b.jpg", "b"}})) << skipIdentical;
    for (const FileOutcome& result : op_.Results()) {
      EXPECT_TRUE(result.alreadyThere) << result.source;
      EXPECT_EQ(result.target, result.source);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, FreeNameTest,
                         testing::Values(TStFileOp::fopCopy, TStFileOp::fopMove),
                         test::OperationName);

}  // namespace
}  // namespace ff

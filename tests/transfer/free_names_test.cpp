// Free names and files there already, on real files: the files of one shot
// take one free number, many clashes in one folder all find a name, what
// stands there with the same content is not copied twice, and a file whose
// target is itself stays where it is.
#include <gtest/gtest.h>

#include <map>

#include "transfer_fixture.h"

namespace ff {
namespace {

using test::Carry;
using test::Lines;
using test::ReadFile;
using test::WriteFile;
using Files = std::map<std::string, std::string>;  // name -> content

Files FilesIn(const std::string& folder) {
  Files files;
  for (const std::string& name : test::FilesBelow(folder))
    files[name] = ReadFile(folder + "/" + name);
  return files;
}

class FreeNameTest : public test::CarryTest {
 protected:
  struct Job {
    const char* content;
    const char* target;  // name in the archive
  };

  // Carries one source per job (each with its own content) into the
  // archive, which held existing before.
  void Run(const Files& existing, const std::vector<Job>& jobs, const std::string& folder) {
    for (const auto& [name, content] : existing) WriteFile(folder + "/archive/" + name, content);
    std::vector<TransferJob> transfer;
    for (size_t i = 0; i < jobs.size(); ++i) {
      const std::string source = folder + "/card/" + std::to_string(i);
      WriteFile(source, jobs[i].content);
      transfer.push_back({source, folder + "/archive/" + jobs[i].target});
    }
    Transfer(transfer, Options());
    ASSERT_TRUE(AllArrived()) << Item(0).error;
  }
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
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ / std::to_string(++round);
    Run(c.existing, c.jobs, folder);
    EXPECT_EQ(FilesIn(folder + "/archive"), c.expected);
    // A move leaves nothing behind: what arrived or was there already.
    if (moving()) {
      EXPECT_EQ(FilesIn(folder + "/card"), Files{});
    }
  }
}

// Beyond ten thousand taken names, and many clashes in one run (fewer where
// every file is written out and read back).
TEST_P(FreeNameTest, ManyClashesAllFindAName) {
  const int incoming = GetParam() == Carry::kRename ? 1'000 : 30;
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
  for (const FileOutcome& item : result_.items) EXPECT_TRUE(item.Renamed());
}

TEST_P(FreeNameTest, IdenticalContentIsNotCopiedTwiceDifferentContentGetsAFreeName) {
  WriteFile(In("same.jpg"), "picture");
  WriteFile(Out("same.jpg"), "picture");
  WriteFile(In("other.jpg"), "picture");
  WriteFile(Out("other.jpg"), "PICTURE");  // same size, other content
  WriteFile(In("twin.jpg"), "second");
  WriteFile(Out("twin.jpg"), "first!");
  WriteFile(Out("twin (2).jpg"), "second");  // brought over by an earlier run

  Transfer(Lines{"same.jpg", "other.jpg", "twin.jpg"}, Options());
  ASSERT_TRUE(AllArrived()) << Item(0).error;

  EXPECT_TRUE(Item(0).alreadyThere);
  EXPECT_EQ(Item(0).target, Out("same.jpg"));
  EXPECT_FALSE(Item(1).alreadyThere);
  EXPECT_EQ(Item(1).target, Out("other (2).jpg"));
  EXPECT_TRUE(Item(1).Renamed());
  EXPECT_TRUE(Item(2).alreadyThere);
  EXPECT_EQ(Item(2).target, Out("twin (2).jpg"));
  EXPECT_FALSE(Item(2).Renamed());
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (Lines{"other (2).jpg", "other.jpg", "same.jpg", "twin (2).jpg", "twin.jpg"}));
  EXPECT_EQ(ReadFile(Out("other.jpg")), "PICTURE");
  // A move removes every source whose content is safe in the archive.
  EXPECT_EQ(test::FilesBelow(dir_ / "card"),
            moving() ? Lines{} : (Lines{"other.jpg", "same.jpg", "twin.jpg"}));

  // Asked to, the old way: a twin under a free name.
  if (!moving()) {
    TransferOptions options;
    options.skipIdentical = false;
    Transfer(Lines{"same.jpg"}, options);
    EXPECT_EQ(ReadFile(Out("same (2).jpg")), "picture");
  }
}

// A source whose target is the file itself (the source folder imported into
// itself under the same names) is there already and stays as it is.
TEST_P(FreeNameTest, AFileWhoseTargetIsItselfStays) {
  for (const bool skipIdentical : {true, false}) {
    SCOPED_TRACE(skipIdentical);
    const std::string folder = dir_ / (skipIdentical ? "skip" : "noskip");
    WriteFile(folder + "/a.jpg", "a");
    WriteFile(folder + "/b.jpg", "b");
    TransferOptions options = Options();
    options.skipIdentical = skipIdentical;
    Transfer({{folder + "/a.jpg", folder + "/a.jpg"}, {folder + "/b.jpg", folder + "/b.jpg"}},
             options);
    ASSERT_TRUE(AllArrived()) << Item(0).error;
    EXPECT_EQ(FilesIn(folder), (Files{{"a.jpg", "a"}, {"b.jpg", "b"}}));
    for (const FileOutcome& item : result_.items) {
      EXPECT_TRUE(item.alreadyThere) << item.source;
      EXPECT_EQ(item.target, item.source);
    }
  }
}

FF_CARRY_CASES(FreeNameTest);

}  // namespace
}  // namespace ff

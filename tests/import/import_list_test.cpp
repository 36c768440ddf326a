#include "import/import_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "import/naming_template.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using test::UtcInstant;

class ImportListTest : public ::testing::Test {
 protected:
  ImportListTest() : clock_(UtcInstant(2026, 12, 11, 10, 0, 0)), log_(clock_, env_) {
    log_.LogPath = dir_ / "log";
    request_.sourceFolder = dir_ / "card";
    request_.searchPattern = kDefaultSearchPattern;
    request_.importRoot = "/archive";
  }

  std::string Card(const std::string& relative, Instant created = UtcInstant(2008, 5, 7)) {
    const std::string path = dir_ / ("card/" + relative);
    test::WriteFile(path);
    test::SetTime(path, created);
    return path;
  }

  ImportList Build() { return BuildImportList(request_, env_, clock_, log_, &problems_); }

  std::vector<std::string> Sources(const ImportList& list) {
    std::vector<std::string> sources;
    for (const ImportEntry& e : list)
      sources.push_back(e.source.substr(request_.sourceFolder.size()));
    return sources;
  }

  std::string Log() { return test::ReadFile(log_.LogFileName(clock_.Now())); }

  test::TempDir dir_;
  test::FakeEnvironment env_;
  test::FakeClock clock_;
  TLogHandler log_;
  ImportSettings request_;
  std::vector<std::string> problems_;
};

TEST_F(ImportListTest, FindsMatchingFilesInSubfoldersButNotInHiddenOnes) {
  Card("100/IMG_0001.CR2", UtcInstant(2008, 5, 7, 1));
  Card("101/IMG_0100.JPG", UtcInstant(2008, 5, 7, 2));
  Card(".hidden/IMG_0200.JPG");
  Card("notes.txt");
  request_.recurse = true;
  EXPECT_EQ(Sources(Build()), (std::vector<std::string>{"/100/IMG_0001.CR2", "/101/IMG_0100.JPG"}));
  request_.recurse = false;
  EXPECT_TRUE(Build().empty());
}

TEST_F(ImportListTest, EachFileOnceWhateverTheWildcardsAndOnlyFiles) {
  Card("IMG_0001.jpg");
  Card("folder.jpg/inside.txt");
  request_.searchPattern = "*.JPG;IMG*;*";
  request_.recurse = false;
  const ImportList list = Build();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].source, request_.sourceFolder + "/IMG_0001.jpg");
  EXPECT_EQ(list[0].target, "/archive/IMG_0001.jpg");
}

TEST_F(ImportListTest, SortsByCreationTimeWhateverTheNamesAndNumbersThen) {
  Card("A.JPG", UtcInstant(2008, 5, 7, 10, 0, 1));
  Card("B.JPG", UtcInstant(2008, 5, 7, 10, 0, 0));
  Card("C.JPG", UtcInstant(2008, 5, 7, 10, 0, 2));
  request_.fileTemplate = StoredToTemplate("{File.CreationYear}{Incremental.Counter}");
  const ImportList list = Build();
  EXPECT_EQ(Sources(list), (std::vector<std::string>{"/B.JPG", "/A.JPG", "/C.JPG"}));
  EXPECT_EQ(list[0].target, "/archive/2008-0001.JPG");
  EXPECT_EQ(list[2].target, "/archive/2008-0003.JPG");
  // The entry keeps the exact instant and its date-time value (UTC).
  EXPECT_EQ(list[0].creation, UtcInstant(2008, 5, 7, 10, 0, 0));
  EXPECT_NEAR(list[0].dateTime, 39'575.0 + 10.0 / 24, 1e-9);
}

TEST_F(ImportListTest, FilesWithinOneMillisecondKeepScanOrder) {
  // Created 0.4 ms apart, in the other order than their names: they count as
  // created together, so the sorted list keeps the order of the scan.
  Card("A.JPG", UtcInstant(2008, 5, 7, 10, 0, 0, 100'400'000));
  Card("B.JPG", UtcInstant(2008, 5, 7, 10, 0, 0, 100'000'000));
  Card("C.JPG", UtcInstant(2008, 5, 7, 9));
  const std::vector<std::string> sorted = Sources(Build());
  const std::string log = Log();
  const bool aFirstInScan = log.find("/A.JPG=") < log.find("/B.JPG=");
  EXPECT_EQ(sorted[0], "/C.JPG");
  EXPECT_EQ(sorted[1], aFirstInScan ? "/A.JPG" : "/B.JPG");
}

TEST_F(ImportListTest, LogsTheThreeSnapshots) {
  Card("B.JPG", UtcInstant(2008, 5, 7, 10, 0, 1));
  Card("A.JPG", UtcInstant(2008, 5, 7, 10, 0, 0));
  request_.fileTemplate = StoredToTemplate("n{Incremental.Counter}");
  Build();
  const std::string src = request_.sourceFolder;
  const std::string log = Log();
  EXPECT_EQ(log.find("100000\tValues of ImportList before sorting\r\n"), 0u);
  // Each record is the heading, the list's lines, and an empty line.
  EXPECT_NE(log.find("100000\tValues of ImportList after sorting\r\n" + src +
                     "/A.JPG=/archive/n{Incremental.Counter}.JPG\r\n" + src +
                     "/B.JPG=/archive/n{Incremental.Counter}.JPG\r\n\r\n100000\t"),
            std::string::npos)
      << log;
  EXPECT_TRUE(log.ends_with("100000\tValues of ImportList after counting\r\n" + src +
                            "/A.JPG=/archive/n-0001.JPG\r\n" + src +
                            "/B.JPG=/archive/n-0002.JPG\r\n\r\n"))
      << log;
}

TEST_F(ImportListTest, EmptyFolderLogsEmptySnapshots) {
  Card("notes.txt");
  EXPECT_TRUE(Build().empty());
  EXPECT_EQ(Log(),
            "100000\tValues of ImportList before sorting\r\n\r\n"
            "100000\tValues of ImportList after sorting\r\n\r\n"
            "100000\tValues of ImportList after counting\r\n\r\n");
}

TEST_F(ImportListTest, RefusesBadInputBeforeLoggingAnything) {
  Card("IMG_0001.JPG");
  struct Case {
    const char* name;
    void (*change)(ImportSettings&);
    const char* message;
  };
  const Case cases[] = {
      {"invalid wildcard", [](ImportSettings& r) { r.searchPattern = "*.jpg;[a"; },
       "'[a' is an invalid mask at (3)"},
      {"invalid map wildcard",
       [](ImportSettings& r) { r.multiTargetMap = TargetMap::FromLines({"[!]=/x"}); },
       "'[!]' is an invalid mask at (3)"},
      {"no source", [](ImportSettings& r) { r.sourceFolder.clear(); },
       "No source folder is chosen"},
      {"no root", [](ImportSettings& r) { r.importRoot.clear(); },
       "No folder to import into is chosen"},
      {"missing source", [](ImportSettings& r) { r.sourceFolder += "/gone"; }, "/gone'"},
  };
  for (const Case& c : cases) {
    ImportSettings saved = request_;
    c.change(request_);
    try {
      Build();
      ADD_FAILURE() << c.name;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_FALSE(test::Exists(log_.LogFileName(clock_.Now()))) << c.name;
    request_ = saved;
  }
}

// Names from the card, the root and map folders are values; a file whose
// name cannot be made is named and skipped, and the others go on.
TEST_F(ImportListTest, NamesFromTheCardAreDataAndBadOnesAreSkipped) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* root;
    const char* folder;  // stored forms
    const char* file;
    std::vector<std::string> targets;  // below the root, in list order
    const char* problem;               // in the one problem, or null for none
  };
  const Case cases[] = {
      {"counter text in a name stays",
       {"x{Incremental.Counter}.jpg"},
       "/archive",
       "",
       "{File.Filename}{Incremental.Counter}",
       {"/x{Incremental.Counter}-0001.jpg"},
       nullptr},
      {"counter text in the root stays",
       {"a.jpg", "b.jpg"},
       "/a/{Incremental.Counter}",
       "",
       "n{Incremental.Counter}",
       {"/n-0001.jpg", "/n-0002.jpg"},
       nullptr},
      {"no extension, no trailing dot",
       {"noext"},
       "/archive",
       "",
       "{File.Filename}",
       {"/noext"},
       nullptr},
      {"a '..' level from a name is skipped",
       {"...", "IMG_1.JPG"},
       "/archive",
       "{File.Filename}",
       "",
       {"/IMG_1/IMG_1.JPG"},
       "'..' folder level"},
      {"a '..' level of the template is skipped for each file",
       {"IMG_1.JPG"},
       "/archive",
       "..\\;x",
       "",
       {},
       "'..' folder level"},
      {"no file name is skipped",
       {"noext", "IMG_1.JPG"},
       "/archive",
       "",
       "{File.Filename}\\",
       {"/IMG_1/.JPG"},
       "has no file name"},
  };
  request_.searchPattern = "*";
  int round = 0;
  for (const Case& c : cases) {
    request_.sourceFolder = dir_ / ("card" + std::to_string(++round));
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string path = JoinPath(request_.sourceFolder, c.files[i]);
      test::WriteFile(path);
      test::SetTime(path, UtcInstant(2008, 5, 7, 10, static_cast<int>(i)));
    }
    request_.importRoot = c.root;
    request_.folderTemplate = StoredToTemplate(c.folder);
    request_.fileTemplate = StoredToTemplate(c.file);
    problems_.clear();
    std::vector<std::string> targets;
    for (const ImportEntry& e : Build()) targets.push_back(e.target.substr(strlen(c.root)));
    EXPECT_EQ(targets, c.targets) << c.name;
    ASSERT_EQ(problems_.size(), c.problem ? 1u : 0u) << c.name;
    if (c.problem) {
      EXPECT_EQ(problems_[0].rfind("Skipped '" + request_.sourceFolder + "/", 0), 0u)
          << problems_[0];
      EXPECT_NE(problems_[0].find(c.problem), std::string::npos) << problems_[0];
    }
  }
}

// The root and map folders inside the source are the archive, not the card.
TEST_F(ImportListTest, FoldersImportedIntoAreNoPartOfTheSource) {
  Card("IMG_1.JPG");
  Card("archive/IMG_1.JPG");
  Card("raw/IMG_2.CR2");
  Card("sub/IMG_3.JPG");
  request_.importRoot = request_.sourceFolder + "/archive";
  request_.multiTargetMap = TargetMap::FromLines({"*.cr2=../raw"});
  std::vector<std::string> sources = Sources(Build());
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, (std::vector<std::string>{"/IMG_1.JPG", "/sub/IMG_3.JPG"}));
  // The same folder reached by another path is still the archive.
  request_.importRoot = request_.sourceFolder + "/sub/../archive/";
  EXPECT_EQ(Build().size(), 2u);
  EXPECT_TRUE(problems_.empty());
}

TEST_F(ImportListTest, SourcePathsWithEqualsSignsStayWhole) {
  Card("a=b/IMG=1.JPG");
  const ImportList list = Build();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].source, request_.sourceFolder + "/a=b/IMG=1.JPG");
  EXPECT_EQ(list[0].target, "/archive/IMG=1.JPG");
}

TEST_F(ImportListTest, UnreadableSubfolderIsReportedAndTheRestGoesOn) {
  Card("locked/IMG_0001.JPG");
  Card("IMG_0002.JPG");
  chmod((dir_ / "card/locked").c_str(), 0);
  // Root reads every folder: the scan then runs as nobody.
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    chmod(dir_.path().c_str(), 0777);
    chmod((dir_ / "card").c_str(), 0755);
    ASSERT_EQ(seteuid(65534), 0);
  }
  const size_t found = Build().size();
  if (asRoot) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_EQ(found, 1u);
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find("Permission denied"), std::string::npos) << problems_[0];
}

TEST_F(ImportListTest, UnwritableLogStopsThePlan) {
  Card("IMG_0001.JPG");
  test::WriteFile(dir_ / "blocker");
  log_.LogPath = dir_ / "blocker/log";
  EXPECT_THROW(Build(), Error);
}

// A link is never followed, also where the file system lists no entry
// types: a folder link "up -> .." once took a sibling folder's pictures in,
// each many times over, and a picture link took a file from outside the card.
TEST_F(ImportListTest, LinksAreNeverFollowedAndALinkedPictureIsNamed) {
  Card("100/IMG_0001.JPG");
  test::WriteFile(dir_ / "elsewhere/IMG_0900.JPG");
  ASSERT_EQ(symlink("..", (dir_ / "card/100/up").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "elsewhere").c_str(), (dir_ / "card/away").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "elsewhere/IMG_0900.JPG").c_str(), (dir_ / "card/link.jpg").c_str()),
            0);
  for (const bool lookUp : {false, true}) {
    SCOPED_TRACE(lookUp ? "no entry types listed" : "entry types listed");
    request_.lookUpEveryEntry = lookUp;
    problems_.clear();
    EXPECT_EQ(Sources(Build()), (std::vector<std::string>{"/100/IMG_0001.JPG"}));
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_EQ(problems_[0], "Skipped '" + request_.sourceFolder +
                                "/link.jpg': it is a symbolic link; only the file itself is "
                                "imported");
  }
}

// A large folder is looked at by a few threads together; what comes out is
// the list of a walk by one: every file once, in the order of creation, the
// problems and the files left on the card told once each.
TEST_F(ImportListTest, ALargeFolderGivesTheListOfAWalkByOne) {
  std::vector<std::string> expected(1500);
  for (int i = 0; i < 1500; ++i) {
    // Created in another order than their names.
    const int second = (i * 7919) % 1500;
    const std::string name = "/DCIM/IMG_" + std::to_string(10000 + i) + ".JPG";
    Card(name.substr(1), UtcInstant(2008, 5, 7, 10, second / 60, second % 60));
    expected[second] = name;
  }
  for (int i = 0; i < 400; ++i) Card("DCIM/NOTE_" + std::to_string(i) + ".TXT");
  Card("DCIM/SUB/IMG_0001.JPG", UtcInstant(2009, 1, 1));
  expected.push_back("/DCIM/SUB/IMG_0001.JPG");
  ASSERT_EQ(symlink("IMG_10000.JPG", (dir_ / "card/DCIM/link.jpg").c_str()), 0);
  for (const bool lookUp : {false, true}) {
    SCOPED_TRACE(lookUp ? "no entry types listed" : "entry types listed");
    request_.lookUpEveryEntry = lookUp;
    problems_.clear();
    LeftOnCard left;
    const ImportList list = BuildImportList(request_, env_, clock_, log_, &problems_, &left);
    EXPECT_EQ(Sources(list), expected);
    EXPECT_EQ(
        problems_,
        (std::vector<std::string>{"Skipped '" + request_.sourceFolder +
                                  "/DCIM/link.jpg': it is a symbolic link; only the file itself is "
                                  "imported"}));
    EXPECT_EQ(left.Paths().size(), 400u);
  }
  // What the history knows (here: the files of an even second) is left out
  // as the threads find it, and told in the order of the walk.
  PassBy known;
  known.test = [](const ImportEntry& e) { return e.creation.seconds % 2 == 0; };
  const ImportList kept =
      BuildImportList(request_, env_, clock_, log_, &problems_, nullptr, &known);
  // expected[s] was made at second s of an even minute; the last in 2009,
  // on an even second too.
  std::vector<std::string> odd;
  for (std::size_t s = 1; s < 1500; s += 2) odd.push_back(expected[s]);
  EXPECT_EQ(Sources(kept), odd);
  EXPECT_EQ(known.passed.size(), 751u);
}

// The walk holds one folder open at a time, so neither the open-file limit
// nor the length of a path bounds how deep it goes.
TEST_F(ImportListTest, DeepTreesAreWalkedWhole) {
  std::string relative;
  for (int level = 0; level < 300; ++level)
    relative += "folder-with-a-long-name-" + std::to_string(level) + "/";
  std::filesystem::path deep = request_.sourceFolder;
  // Made level by level from inside, as a path this long cannot be named.
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 300; ++level) {
    const std::string name = "folder-with-a-long-name-" + std::to_string(level);
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = sub;
  }
  const int file = openat(fd, "IMG_0001.JPG", O_WRONLY | O_CREAT, 0644);
  close(file);
  close(fd);
  const ImportList list = Build();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_GT(list[0].source.size(), 4096u);
  EXPECT_TRUE(problems_.empty());
  // rm walks by folder too; a path this long cannot be removed by name.
  EXPECT_EQ(std::system(("rm -rf '" + deep.string() + "/folder-with-a-long-name-0'").c_str()), 0);
}

}  // namespace
}  // namespace ff

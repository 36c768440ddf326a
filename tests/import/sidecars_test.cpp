// Sidecar files go with their pictures: planned under them, carried by the
// real transfer with them under their new names, left on the card with
// them, and never counted as files left on the card.
#include "import/sidecars.h"

#include <set>

#include <gtest/gtest.h>

#include "import/import_run_fixture.h"
#include "import/sidecar_forms.h"

namespace ff {
namespace {

using test::ImportRunTest;
using test::UtcInstant;
using Texts = std::vector<std::string>;

// A history that knows the files of the names given and keeps what it is
// told.
class KnownHistory : public PastImports {
 public:
  std::set<std::string> known;  // names on the card
  bool ImportedBefore(const ImportEntry& entry) override {
    return known.contains(std::string(FileNamePart(entry.source)));
  }
  std::string Record(const std::vector<Arrived>& arrived) override {
    for (const Arrived& a : arrived) noted.insert(std::string(FileNamePart(a.entry.source)));
    return {};
  }
  std::set<std::string> noted;
};

class SidecarTest : public ImportRunTest {
 protected:
  SidecarTest() {
    options_.settings.sidecars =
        LoadSidecarForms("", std::string(FOTOFERRY_DATA_DIR) + "/sidecars.conf");
    options_.settings.searchPattern = "*.cr2;*.jpg;*.mp4;*.thm";
    options_.settings.fileTemplate = StoredToTemplate("Shot{Incremental.Counter}");
    options_.history = &history_;
    // A raw with its JPEG, an editor's two sidecars and the camera's
    // thumbnail; a GoPro movie with its small copy and thumbnail; a Sony
    // clip with its metadata; a thumbnail and an editor's file without a
    // picture, and a note.
    const char* first[] = {"IMG_0001.CR2", "IMG_0001.CR2.xmp", "IMG_0001.xmp",
                           "IMG_0001.THM", "GL010001.LRV",     "GX010001.THM",
                           "C0001M01.XML", "IMG_0002.xmp",     "notes.txt"};
    for (const char* name : first) Card(name, UtcInstant(2008, 5, 7, 10));
    Card("IMG_0001.JPG", UtcInstant(2008, 5, 7, 10, 0, 1));
    Card("GX010001.MP4", UtcInstant(2008, 5, 7, 10, 1));
    Card("C0001.MP4", UtcInstant(2008, 5, 7, 10, 2));
    Card("MVI_0009.THM", UtcInstant(2008, 5, 7, 10, 3));
  }
  std::string Archive(const std::string& name) { return dir_ / ("new/archive/" + name); }
  std::vector<std::string> Below(const std::string& folder) {
    return test::FilesBelow(dir_ / folder);
  }

  // Every file of the card an import takes, sidecars indented: "name target state".
  Texts Planned() {
    const CardPlan plan =
        PlanCard(options_.settings, env_, clock_, log_, options_.history, options_.chosen);
    Texts rows;
    for (const PlannedFile& f : plan.files)
      rows.push_back((f.entry.sidecar ? "  " : "") + std::string(FileNamePart(f.entry.source)) +
                     " " + std::string(FileNamePart(f.entry.target)) + " " +
                     std::string(PlanStateText(f.state)) + (f.chosen ? "" : " (not taken)"));
    left_ = plan.left.Paths();
    return rows;
  }

  KnownHistory history_;
  Texts left_;  // of the last plan
};

TEST_F(SidecarTest, ThePlanListsEverySidecarUnderItsPictureWithThePicturesNewName) {
  EXPECT_EQ(Planned(),
            (Texts{"IMG_0001.CR2 Shot-0001.CR2 new", "  IMG_0001.CR2.xmp Shot-0001.CR2.xmp new",
                   "  IMG_0001.THM Shot-0001.THM new", "  IMG_0001.xmp Shot-0001.xmp new",
                   "IMG_0001.JPG Shot-0001.JPG new", "GX010001.MP4 Shot-0003.MP4 new",
                   "  GL010001.LRV Shot-0003.LRV new", "  GX010001.THM Shot-0003.THM new",
                   "C0001.MP4 Shot-0004.MP4 new", "  C0001M01.XML Shot-0004M01.XML new",
                   "MVI_0009.THM Shot-0005.THM new"}));
  EXPECT_EQ(left_, (Texts{dir_ / "card/IMG_0002.xmp", dir_ / "card/notes.txt"}));
  // Without the raw's and the movie's wildcards they are no pictures: the
  // JPEG takes what it can, a thumbnail without its movie is a file of its
  // own, and the rest stays on the card.
  options_.settings.searchPattern = "*.jpg;*.thm";
  EXPECT_EQ(Planned(),
            (Texts{"GX010001.THM Shot-0001.THM new", "IMG_0001.JPG Shot-0002.JPG new",
                   "  IMG_0001.THM Shot-0002.THM new", "  IMG_0001.xmp Shot-0002.xmp new",
                   "MVI_0009.THM Shot-0003.THM new"}));
  EXPECT_EQ(left_.size(), 8u);
}

TEST_F(SidecarTest, AnImportCarriesTheSidecarsWithTheirPicturesAndAMoveMovesThem) {
  const Texts arrived = {"Shot-0001.CR2", "Shot-0001.CR2.xmp", "Shot-0001.JPG", "Shot-0001.THM",
                         "Shot-0001.xmp", "Shot-0003.LRV",     "Shot-0003.MP4", "Shot-0003.THM",
                         "Shot-0004.MP4", "Shot-0004M01.XML",  "Shot-0005.THM"};
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "a move" : "a copy");
    std::filesystem::remove_all(dir_ / "new");
    history_.noted.clear();
    options_.settings.move = move;
    const ImportRunReport report = Run();
    EXPECT_TRUE(report.Complete());
    EXPECT_EQ(report.summary.copied, arrived.size());
    EXPECT_EQ(Below("new/archive"), arrived);
    EXPECT_EQ(test::ReadFile(Archive("Shot-0003.LRV")), "GL010001.LRV");
    EXPECT_EQ(test::ReadFile(Archive("Shot-0004M01.XML")), "C0001M01.XML");
    EXPECT_EQ(history_.noted.size(), arrived.size());
    EXPECT_TRUE(history_.noted.contains("IMG_0001.CR2.xmp"));
    EXPECT_EQ(report.left.Count(), 2u);
    if (move) {
      EXPECT_EQ(Below("card"), (Texts{"IMG_0002.xmp", "notes.txt"}));
    }
  }
}

// A picture the import does not take keeps its sidecars on the card with
// it, and they are not among the files the pattern left there.
TEST_F(SidecarTest, ASidecarStaysOnTheCardWithAPictureNotTaken) {
  ChosenFiles unticked;
  unticked.ticks[dir_ / "card/IMG_0001.CR2"] = false;
  options_.chosen = &unticked;
  history_.known = {"GX010001.MP4"};
  options_.settings.move = true;
  EXPECT_EQ(Planned(),
            (Texts{"IMG_0001.JPG Shot-0001.JPG new", "C0001.MP4 Shot-0002.MP4 new",
                   "  C0001M01.XML Shot-0002M01.XML new", "MVI_0009.THM Shot-0003.THM new",
                   "IMG_0001.CR2 Shot-0001.CR2 new (not taken)",
                   "  IMG_0001.CR2.xmp Shot-0001.CR2.xmp new (not taken)",
                   "  IMG_0001.THM Shot-0001.THM new (not taken)",
                   "  IMG_0001.xmp Shot-0001.xmp new (not taken)",
                   "GX010001.MP4 Shot-0002.MP4 imported before (not taken)",
                   "  GL010001.LRV Shot-0002.LRV imported before (not taken)",
                   "  GX010001.THM Shot-0002.THM imported before (not taken)"}));
  const ImportRunReport report = Run();
  EXPECT_EQ(Below("card"), (Texts{"GL010001.LRV", "GX010001.MP4", "GX010001.THM", "IMG_0001.CR2",
                                  "IMG_0001.CR2.xmp", "IMG_0001.THM", "IMG_0001.xmp",
                                  "IMG_0002.xmp", "notes.txt"}));
  EXPECT_EQ(report.notChosen, 4u);
  EXPECT_EQ(report.importedBefore, 3u);
  EXPECT_EQ(report.left.Count(), 2u);
  EXPECT_EQ(report.summary.leftOnCard,
            "2 files left on the card, not in Files to search for: *.xmp, *.txt");
}

// A picture and its sidecars are one shot for the transfer: where one of
// them fails, none arrives.
TEST_F(SidecarTest, APictureDoesNotArriveWithoutItsSidecar) {
  disk_.failNames = {"C0001M01.XML"};
  const ImportRunReport report = Run();
  EXPECT_EQ(report.summary.failed, 2u);
  EXPECT_FALSE(test::Exists(Archive("Shot-0004.MP4")));
  EXPECT_TRUE(test::Exists(Archive("Shot-0003.LRV")));
  EXPECT_FALSE(history_.noted.contains("C0001.MP4"));
}

// One content that came twice goes where the first went, and so do the
// sidecars that came with it.
TEST_F(SidecarTest, ATwinsSidecarsGoWhereTheFirstOnesWent) {
  options_.settings.sourceFolder = dir_ / "slots";
  for (const int slot : {1, 2}) {
    for (const char* name : {"IMG_0001.CR2", "IMG_0001.xmp"}) {
      const std::string path = dir_ / ("slots/" + std::to_string(slot) + "/" + name);
      test::WriteFile(path, name);
      test::SetTime(path, UtcInstant(2008, 5, 7, 10, 0, slot));
    }
  }
  test::WriteFile(dir_ / "slots/2/IMG_0001.xmp", "edited later");
  EXPECT_EQ(Planned(), (Texts{"IMG_0001.CR2 Shot-0001.CR2 new", "  IMG_0001.xmp Shot-0001.xmp new",
                              "IMG_0001.CR2 Shot-0001.CR2 duplicate",
                              "  IMG_0001.xmp Shot-0001.xmp duplicate"}));
  Run();
  EXPECT_EQ(Below("new/archive"), (Texts{"Shot-0001 (2).xmp", "Shot-0001.CR2", "Shot-0001.xmp"}));
}

// Where the picture's name is taken, its sidecars take its free number.
TEST_F(SidecarTest, APictureAndItsSidecarsTakeOneFreeNumber) {
  test::WriteFile(Archive("Shot-0001.CR2"), "an older picture");
  const Texts planned = Planned();
  ASSERT_GE(planned.size(), 4u);
  EXPECT_EQ(
      Texts(planned.begin(), planned.begin() + 4),
      (Texts{"IMG_0001.CR2 Shot-0001.CR2 free name",
             "  IMG_0001.CR2.xmp Shot-0001.CR2.xmp free name",
             "  IMG_0001.THM Shot-0001.THM free name", "  IMG_0001.xmp Shot-0001.xmp free name"}));
  Run();
  for (const char* name : {"Shot-0001 (2).CR2", "Shot-0001 (2).THM", "Shot-0001 (2).xmp"})
    EXPECT_TRUE(test::Exists(Archive(name))) << name;
}

// The number goes after the picture's new stem also where the sidecar's
// name goes on with more than an extension. Needs a transfer that honours
// TransferJob::numberAt.
TEST_F(SidecarTest, TheFreeNumberGoesAfterThePicturesStemInEverySidecar) {
  test::WriteFile(Archive("Shot-0001.CR2"), "an older picture");
  test::WriteFile(Archive("Shot-0004.MP4"), "an older clip");
  Run();
  for (const char* name : {"Shot-0001 (2).CR2.xmp", "Shot-0004 (2).MP4", "Shot-0004 (2)M01.XML"})
    EXPECT_TRUE(test::Exists(Archive(name))) << name;
}

TEST(SidecarMatch, AFileFittingTwoPicturesGoesWithTheRawOrTheFirstName) {
  const SidecarForms forms("STEM.xmp\nNAME.xmp\n", "t");
  struct Case {
    Texts names;
    Texts matches;  // "sidecar>picture"
  };
  const Case cases[] = {
      {{"IMG_1.JPG", "IMG_1.xmp", "IMG_1.CR2"}, {"IMG_1.xmp>IMG_1.CR2"}},
      {{"IMG_1.JPG", "IMG_1.xmp", "IMG_1.HEIC"}, {"IMG_1.xmp>IMG_1.HEIC"}},
      {{"img_1.cr2", "IMG_1.XMP", "IMG_1.CR2"}, {"IMG_1.XMP>IMG_1.CR2"}},
      {{"IMG_1.CR2.xmp", "IMG_1.xmp", "IMG_1.JPG", "IMG_1.CR2"},
       {"IMG_1.CR2.xmp>IMG_1.CR2", "IMG_1.xmp>IMG_1.CR2"}},
      // A sidecar is no picture of another.
      {{"IMG_1.JPG", "IMG_1.JPG.xmp", "IMG_1.JPG.xmp.xmp"}, {"IMG_1.JPG.xmp>IMG_1.JPG"}},
      {{"IMG_1.xmp", "IMG_1.txt"}, {}},  // not a file the wildcards take
  };
  for (const Case& c : cases) {
    const auto name = [&](std::uint32_t i) { return std::string_view(c.names[i]); };
    Texts matches;
    for (const SidecarMatch& m : MatchSidecars(forms, c.names.size(), name, [&](std::uint32_t i) {
           return !c.names[i].ends_with(".txt");
         }))
      matches.push_back(c.names[m.sidecar] + ">" + c.names[m.picture]);
    EXPECT_EQ(matches, c.matches) << c.names[0];
  }
}

}  // namespace
}  // namespace ff

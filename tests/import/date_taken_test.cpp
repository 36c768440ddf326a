/*
 * Tests how the date a picture was taken gets read, turned into local facts and used to name, file
 * and order imports. The tests run it at three levels: expanding Picture.* template variables,
 * describing single files or batches through FileDescriber and DescribingQueue, and building a
 * whole ImportList from a card. Fake environments fix the zone offset and the clock so expected
 * names can be written out. Files are made from built Exif, CR3, TIFF and movie bytes, and their
 * modification time is set to stand for the creation time.
 */
#include "import/date_taken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "import/expander.h"
#include "import/import_list.h"
#include "metadata/builders.h"
#include "platform/paths.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using test::BuildCr3;
using test::BuildJpeg;
using test::BuildMovie;
using test::BuildTiff;
using test::ExifFields;
using test::UtcInstant;

// Every shot gets the maker "Canon", so the expected camera text is "Canon " followed by the
// model.
ExifFields Shot(const std::string& model, const std::string& original,
                const std::string& subSeconds = "", const std::string& offset = "") {
  return {"Canon", model, "", original, "", subSeconds, offset};
}

TEST(PictureVariables, TakeTheFormsOfTheCreationVariables) {
  test::FakeEnvironment env;
  test::FakeClock clock;
  TFileInfo file("/card/IMG_0001.JPG", UtcInstant(2023, 1, 2, 3, 4, 5), env);
  // The lower-case {picture.camera} must expand exactly as {Picture.Camera} does. The trailing
  // "\r\n" ends the template and never shows in an expansion.
  const CompiledTemplate all(
      "{Picture.TakenDate} {Picture.TakenTime}|{Picture.TakenDateTime}|{Picture.TakenYear}"
      "{Picture.TakenMonth}{Picture.TakenDay}{Picture.TakenHour}{Picture.TakenMinute}"
      "{Picture.TakenSecond}|{Picture.Camera}|{picture.camera}\r\n");
  EXPECT_TRUE(all.UsesPicture());
  EXPECT_FALSE(CompiledTemplate("{File.CreationYear}{picture.takenyear}\r\n").UsesPicture());
  // Without the picture's facts: the creation time, no camera.
  EXPECT_EQ(all.Expand(file, env, clock),
            "02.01.2023 03.04.05|02.01.2023 03.04.05|20230102030405||");
  PictureFacts facts;
  // The 450 milliseconds show in none of the variables; only whole seconds are named.
  facts.taken = {2021, 3, 14, 10, 22, 33, 450};
  facts.camera = "Canon EOS R5";
  file.SetPicture(facts);
  EXPECT_EQ(all.Expand(file, env, clock),
            "14.03.2021 10.22.33|14.03.2021 10.22.33|20210314102233|Canon EOS R5|Canon EOS R5");
}

TEST(PictureVariables, MovieTimesInLocalTimeAndDatesWithOffsetsOrderedWhereTheyHappened) {
  test::FakeEnvironment env;
  // All local times below are UTC plus 120 minutes.
  env.offsetMinutes = 120;  // summer time in Berlin
  const TFileInfo file("/card/x", UtcInstant(2020, 1, 1, 5, 6, 7, 8'000'000), env);
  PictureMetadata movie;
  movie.taken = ParseDateText("2021:07:14 10:00:00");
  movie.taken->utc = true;
  PictureFacts facts = MakePictureFacts(movie, file, env);
  EXPECT_EQ(facts.taken.hour, 12);
  // A camera in New York (-04:00) at 08:00 took the shot at 14:00 here:
  // named 08, ordered after a local shot at 13:59.
  PictureMetadata away;
  away.taken = ParseDateText("2021:07:14 08:00:00-04:00");
  PictureMetadata here;
  here.taken = ParseDateText("2021:07:14 13:59:00");
  const PictureFacts a = MakePictureFacts(away, file, env), h = MakePictureFacts(here, file, env);
  EXPECT_EQ(a.taken.hour, 8);
  // Order follows the instant, not the shown hour. 08:00-04:00 is 12:00 UTC, which is 14:00 here,
  // so it sorts after 13:59 local even though its hour reads 8.
  EXPECT_GT(a.order, h.order);
  // No date: the creation time exactly as File.Creation gives it.
  const PictureFacts none = MakePictureFacts({}, file, env);
  EXPECT_EQ(none.taken.hour, file.CreationLocal().hour);
  EXPECT_EQ(none.taken.second, 7);
  EXPECT_TRUE(none.dateText.empty());
}

// A zone whose offset changes at the instant step.
class SteppedEnvironment : public test::FakeEnvironment {
 public:
  std::int64_t step = 0;
  int after = 0;
  // Works on a copy because the method is const. Instants before step use offsetMinutes; step
  // itself and every later instant use after.
  CalendarTime ToLocal(Instant instant) const override {
    test::FakeEnvironment zone = *this;
    if (instant.seconds >= step) zone.offsetMinutes = after;
    return zone.FakeEnvironment::ToLocal(instant);
  }
};

// Milliseconds are part of the text, so a sub-second mismatch between two times also fails the
// comparison.
std::string Text(const CalendarTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return text;
}

// For every instant, Describe must give the same local creation time as the zone does at that very
// instant. Any offset that is carried over the change therefore shows up as a mismatch.
TEST(FileDescriber, CreationTimesFollowTheZoneAcrossItsChanges) {
  // Summer time on the hour; a zone moving back half an hour in the middle
  // of an hour of UTC; a change long before 1970.
  struct Change {
    std::int64_t step;
    int before, after;
  } changes[] = {{1'616'893'200, 60, 120}, {1'617'550'200, 660, 630}, {-1'000'000'000, 0, 45}};
  test::TempDir dir;
  for (const Change& change : changes) {
    SteppedEnvironment env;
    env.step = change.step;
    env.offsetMinutes = change.before;
    env.after = change.after;
    // The last argument is false, so no picture facts are read; only the creation time is
    // described.
    const FileDescriber describer(env, dir.path(), false);
    // Forth across the change in steps of seven minutes, then back.
    std::vector<std::int64_t> seconds;
    // Moves forward over two hours on each side of the step in 419-second strides, then back in
    // 1'201-second strides. Both directions cross the change.
    for (std::int64_t s = change.step - 7'200; s < change.step + 7'200; s += 419)
      seconds.push_back(s);
    for (std::int64_t s = change.step + 7'200; s > change.step - 7'200; s -= 1'201)
      seconds.push_back(s);
    // The last second before the change and the change itself: the two instants where an
    // off-by-one at the boundary would show.
    seconds.push_back(change.step - 1);
    seconds.push_back(change.step);
    for (const std::int64_t s : seconds) {
      // The 123'456'789 nanoseconds must come out as millisecond 123 on both sides.
      const Instant instant{s, 123'456'789};
      EXPECT_EQ(Text(describer.Describe(dir / "a.jpg", instant).CreationLocal()),
                Text(env.ToLocal(instant)))
          << s;
    }
  }
}

class DateTakenListTest : public ::testing::Test {
 protected:
  // log_ takes clock_ and env_ by reference. It is declared after them, so both exist by the time
  // it is constructed.
  DateTakenListTest() : clock_(UtcInstant(2026, 12, 11, 10, 0, 0)), log_(clock_, env_) {
    log_.LogPath = dir_ / "log";
    request_.sourceFolder = dir_ / "card";
    request_.searchPattern = "*.jpg;*.cr3;*.mov;*.tif";
    request_.importRoot = "/archive";
    // Files land in a folder per taken year and are named month, day, camera, then the counter,
    // which expands as "-0001".
    request_.folderTemplate = "{Picture.TakenYear}\r\n";
    request_.fileTemplate =
        "{Picture.TakenMonth}{Picture.TakenDay}_{Picture.Camera}{Incremental.Counter}\r\n";
  }

  // A file whose creation time runs against the order of the shots.
  void Card(const std::string& name, const std::string& bytes, Instant created) {
    // The bytes are written first, because writing would change the time set right after.
    test::WriteFile(dir_ / ("card/" + name), bytes);
    test::SetTime(dir_ / ("card/" + name), created);
  }

  std::vector<std::string> Targets(const ImportList& list) {
    // Sorted: the numbers tell the order (the two files of one shot come in
    // the order the folder lists them).
    std::vector<std::string> targets;
    for (const ImportEntry& e : list)
      targets.push_back(e.target.substr(9) + " " + std::string(FileNamePart(e.source)));
    std::sort(targets.begin(), targets.end());
    return targets;
  }

  test::TempDir dir_;
  test::FakeEnvironment env_;
  test::FakeClock clock_;
  TLogHandler log_;
  ImportSettings request_;
};

TEST_F(DateTakenListTest, ShotsInTheOrderTheyWereTakenSiblingsShareANumber) {
  // Two cameras mixed; the sub-seconds decide within one second; the CR3
  // and its JPEG are one shot.
  Card("A.JPG", BuildJpeg(BuildTiff(Shot("EOS R5", "2021:03:14 10:00:02", "50"))),
       UtcInstant(2024, 1, 1, 1));
  Card("B.JPG", BuildJpeg(BuildTiff(Shot("EOS R5", "2021:03:14 10:00:02", "10"))),
       UtcInstant(2024, 1, 1, 2));
  Card("IMG_1.CR3", BuildCr3(Shot("EOS R6", "2021:03:14 09:00:00")), UtcInstant(2024, 1, 1, 3));
  Card("IMG_1.JPG", BuildJpeg(BuildTiff(Shot("EOS R6", "2021:03:14 09:00:00"))),
       UtcInstant(2024, 1, 1, 4));
  Card("CLIP.MOV", BuildMovie(3'698'647'200), UtcInstant(2024, 1, 1, 5));  // 2021-03-15 08:00 UTC
  Card("NODATE.JPG", BuildJpeg(""), UtcInstant(2020, 6, 1, 12));
  std::vector<std::string> notes;
  // The arguments after the log are, in order: problems, files left on the card, a PassBy and
  // notes. Here only notes are collected.
  const ImportList list =
      BuildImportList(request_, env_, clock_, log_, nullptr, nullptr, nullptr, &notes);
  EXPECT_EQ(Targets(list), (std::vector<std::string>{
                               "2020/0601_-0001.JPG NODATE.JPG",
                               "2021/0314_Canon EOS R5-0003.JPG B.JPG",
                               "2021/0314_Canon EOS R5-0004.JPG A.JPG",
                               "2021/0314_Canon EOS R6-0001.CR3 IMG_1.CR3",
                               "2021/0314_Canon EOS R6-0001.JPG IMG_1.JPG",
                               "2021/0315_-0005.MOV CLIP.MOV",
                           }));
  // Only NODATE gets a note: the movie carries its own date.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("NODATE.JPG' holds no date taken"), std::string::npos);
  const std::string log = test::ReadFile(log_.LogFileName(clock_.Now()));
  // The log gives A's sub-seconds "50" as ".5", followed by the tag the date came from.
  EXPECT_NE(log.find("A.JPG=2021-03-14 10:00:02.5 (DateTimeOriginal)"), std::string::npos);
  EXPECT_NE(log.find("NODATE.JPG=no date taken in the file: its creation time stands in"),
            std::string::npos);
}

// One shot, one date: the files of one stem share the date and camera of
// the first of them, for folder and name alike, where they agree (taken two
// seconds apart at most, or one without a date); two cameras that share a
// number keep their own.
TEST_F(DateTakenListTest, FilesOfOneStemShareADateOnlyWhereTheyAgree) {
  request_.searchPattern = "*.jpg;*.nef;*.cr2";
  struct File {
    const char* name;
    ExifFields exif;  // no date: no Exif at all
    Instant created;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    std::vector<std::string> expected;  // target below the root, source name
    std::size_t notes;                  // files named by their creation time
    // An empty passedBy means no file is taken as imported before.
    const char* passedBy = "";          // left out unread, as imported before
  };
  const ExifFields none;
  const auto canon = [](const char* taken) { return Shot("EOS R6", taken); };
  const auto nikon = [](const char* taken) {
    return ExifFields{"NIKON CORPORATION", "NIKON Z 6", "", taken, "", "", ""};
  };
  const Instant early = UtcInstant(2024, 3, 1, 8), late = UtcInstant(2025, 5, 5, 17);
  const Case cases[] = {
      {"two seconds apart across the new year: one shot, filed by the first",
       {{"DSC_0001.JPG", canon("2023:12:31 23:59:59"), early},
        {"DSC_0001.CR2", canon("2024:01:01 00:00:01"), early}},
       {"2023/1231_Canon EOS R6-0001.CR2 DSC_0001.CR2",
        "2023/1231_Canon EOS R6-0001.JPG DSC_0001.JPG"},
       0},
      {"two cameras three seconds apart: each its own name and number",
       {{"DSC_0001.JPG", canon("2023:08:19 10:00:00"), early},
        {"DSC_0001.NEF", nikon("2023:08:19 10:00:03"), early}},
       {"2023/0819_Canon EOS R6-0001.JPG DSC_0001.JPG",
        "2023/0819_NIKON Z 6-0002.NEF DSC_0001.NEF"},
       0},
      {"two cameras months apart: each its own date",
       {{"DSC_0001.JPG", canon("2023:08:19 14:30:00"), early},
        {"DSC_0001.NEF", nikon("2024:02:11 09:15:00"), early}},
       {"2023/0819_Canon EOS R6-0001.JPG DSC_0001.JPG",
        "2024/0211_NIKON Z 6-0001.NEF DSC_0001.NEF"},
       0},
      {"a raw without a date: its JPEG's date and camera for folder and name",
       {{"DSC_0001.JPG", canon("2023:08:19 14:30:00"), early},
        {"DSC_0001.CR2", none, late},
        {"DSC_0002.JPG", canon("2023:08:19 14:31:00"), early}},
       {"2023/0819_Canon EOS R6-0001.CR2 DSC_0001.CR2",
        "2023/0819_Canon EOS R6-0001.JPG DSC_0001.JPG",
        "2023/0819_Canon EOS R6-0003.JPG DSC_0002.JPG"},
       0},
      {"no date in either: one shot by the first one's creation time",
       {{"DSC_0001.JPG", none, early}, {"DSC_0001.CR2", none, early}},
       {"2024/0301_-0001.CR2 DSC_0001.CR2", "2024/0301_-0001.JPG DSC_0001.JPG"},
       2},
      {"a raw whose JPEG was imported before: the JPEG's date all the same",
       {{"DSC_0001.JPG", canon("2023:08:19 14:30:00"), early}, {"DSC_0001.CR2", none, late}},
       {"2023/0819_Canon EOS R6-0001.CR2 DSC_0001.CR2"},
       0,
       "/DSC_0001.JPG"},
  };
  int number = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Each case gets its own numbered subfolder, so files from earlier cases are not found again.
    const std::string card = "case" + std::to_string(++number) + "/";
    for (const File& file : test.files) {
      const bool jpeg = std::string_view(file.name).ends_with(".JPG");
      const std::string tiff = file.exif.dateTimeOriginal.empty() ? "" : BuildTiff(file.exif);
      // A JPEG wraps its TIFF, or no Exif at all when it has no date. A raw without a date becomes
      // a TIFF built from empty fields. A raw with a date is its TIFF as it stands.
      Card(card + file.name,
           jpeg           ? BuildJpeg(tiff)
           : tiff.empty() ? BuildTiff({})
                          : tiff,
           file.created);
    }
    request_.sourceFolder = dir_ / ("card/" + card);
    std::vector<std::string> notes;
    PassBy known;
    // *test.passedBy is false for "", so that case passes nothing by. Otherwise only the source
    // whose path ends with the given name is passed by.
    known.test = [&test](const ImportEntry& e) {
      return *test.passedBy && e.source.ends_with(test.passedBy);
    };
    const ImportList list =
        BuildImportList(request_, env_, clock_, log_, nullptr, nullptr, &known, &notes);
    EXPECT_EQ(Targets(list), test.expected);
    // In the no-date case both files fall back to creation time, so two notes are expected. In the
    // fourth case the raw takes its shot's date and needs none.
    EXPECT_EQ(notes.size(), test.notes);
  }
  // The fourth case's raw is logged as taking its shot's date.
  EXPECT_NE(test::ReadFile(log_.LogFileName(clock_.Now()))
                .find("case4/DSC_0001.CR2=no date taken in the file: its shot's date stands in"),
            std::string::npos);
}

// Worked example: the shot's second is (299 - i) * 7, so IMG_0000 is at 2093 s, which is 10:34:53,
// and IMG_0299 is at 10:00:00. Creation times rise with i, so creation order runs against the shot
// order.
TEST_F(DateTakenListTest, ManyFilesReadTogetherEachKeepsItsOwnDate) {
  // Enough files for the reading to be shared among threads; the shots run
  // against the names' order.
  request_.fileTemplate =
      "{Picture.TakenHour}{Picture.TakenMinute}{Picture.TakenSecond}_{File.Filename}\r\n";
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    const int second = (kFiles - 1 - i) * 7;
    char date[32];
    std::snprintf(date, sizeof date, "2021:03:14 %02d:%02d:%02d", 10 + second / 3600,
                  second / 60 % 60, second % 60);
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    Card(name, BuildJpeg(BuildTiff(Shot("EOS R5", date))), UtcInstant(2024, 1, 1, 0, 0, i));
  }
  const ImportList list = BuildImportList(request_, env_, clock_, log_);
  ASSERT_EQ(list.size(), size_t(kFiles));
  // The list is ordered by the taken time, so position k holds the file shot k * 7 seconds after
  // 10:00.
  for (int k = 0; k < kFiles; ++k) {
    // The k-th shot is file kFiles - 1 - k, named by its own time.
    const int i = kFiles - 1 - k, second = k * 7;
    char expected[64];
    std::snprintf(expected, sizeof expected, "/archive/2021/%02d%02d%02d_IMG_%04d.JPG",
                  10 + second / 3600, second / 60 % 60, second % 60, i);
    EXPECT_EQ(list[k].target, expected);
  }
}

TEST_F(DateTakenListTest, ReadInBatchesOrFileByFileEveryFileGetsItsOwnFacts) {
  // Two folders; files without a date, gone since the scan, or empty.
  std::vector<FileDescriber::Found> found;
  // The 150 files alternate between two folders. Every third one (i % 3 == 0) is a bare TIFF named
  // .CR2; the rest are JPEGs. Each has its own model and sub-seconds.
  for (int i = 0; i < 150; ++i) {
    char name[32], date[32];
    std::snprintf(name, sizeof name, "card/%d/IMG_%04d.%s", i % 2, i, i % 3 ? "JPG" : "CR2");
    std::snprintf(date, sizeof date, "2021:03:14 10:%02d:%02d", i / 60, i % 60);
    const ExifFields shot = Shot("EOS R" + std::to_string(i), date, std::to_string(i % 100));
    found.push_back({dir_ / name, UtcInstant(2024, 1, 1, 0, 0, i), 0});
    // When i % 25 is 7 the file is never written, so it is missing at describe time, and its
    // recorded size stays 0.
    if (i % 25 == 7) continue;  // gone
    // When i % 25 is 8 the file is empty; when it is 9 the JPEG holds no Exif.
    const std::string bytes = i % 25 == 8   ? std::string()
                              : i % 25 == 9 ? BuildJpeg("")
                              : i % 3       ? BuildJpeg(BuildTiff(shot))
                                            : BuildTiff(shot);
    test::WriteFile(found.back().source, bytes);
    found.back().size = bytes.size();
  }
  // Both reading modes must give the same facts per file, in the order of found.
  for (const bool fileByFile : {false, true}) {
    FileDescriber describer(env_, request_.sourceFolder, true);
    if (fileByFile) describer.ReadFileByFile();
    const std::vector<TFileInfo> infos = describer.DescribeAll(found);
    ASSERT_EQ(infos.size(), found.size());
    for (int i = 0; i < 150; ++i) {
      SCOPED_TRACE(found[i].source + (fileByFile ? " file by file" : " in batches"));
      const PictureFacts* facts = infos[i].Picture();
      ASSERT_NE(facts, nullptr);
      EXPECT_EQ(infos[i].Path(), found[i].source);
      // Missing, empty and Exif-less files all still get facts, with an empty dateText and the
      // taken time taken from creation second i.
      if (i % 25 >= 7 && i % 25 <= 9) {
        EXPECT_EQ(facts->dateText, "");
        EXPECT_EQ(facts->taken.second, i % 60);  // the creation time
        continue;
      }
      // Example: i = 120 gives i % 100 = 20, so ".20" becomes ".2" after trimming, matching a log
      // text such as "10:02:00.2".
      std::string fraction = "." + std::to_string(i % 100);  // "20" is .2 s, "0" none
      while (fraction.back() == '0' || fraction == ".") fraction.pop_back();
      char text[64];
      std::snprintf(text, sizeof text, "2021-03-14 10:%02d:%02d%s (DateTimeOriginal)", i / 60,
                    i % 60, fraction.c_str());
      EXPECT_EQ(facts->dateText, text);
      EXPECT_EQ(facts->camera, "Canon EOS R" + std::to_string(i));
    }
  }
}

TEST_F(DateTakenListTest, AQueueDescribesWhatWasAddedSinceItsLastFinish) {
  // Three folders, one of them coming back; the queue used twice, and
  // once left without finishing.
  std::vector<FileDescriber::Found> found;
  for (int i = 0; i < 400; ++i) {
    // Folder i / 100 % 3 runs 0, 1, 2 and then 0 again for i from 300, so the first folder comes
    // back after the others.
    const std::string name = "card/" + std::to_string(i / 100 % 3) + "/" + std::to_string(i);
    char date[32];
    std::snprintf(date, sizeof date, "2021:03:14 11:%02d:%02d", i / 60, i % 60);
    const std::string bytes = BuildJpeg(BuildTiff(Shot("EOS R5", date)));
    test::WriteFile(dir_ / name, bytes);
    found.push_back({dir_ / name, UtcInstant(2024, 1, 1), bytes.size()});
  }
  const FileDescriber describer(env_, request_.sourceFolder, true);
  DescribingQueue queue(describer);
  // Two rounds of 250 and then 150 files. Each Finish must return only the files added since the
  // previous Finish, in the order they were added.
  for (const auto& [begin, end] : {std::pair(0, 250), std::pair(250, 400)}) {
    for (int i = begin; i < end; ++i) queue.Add(found[i]);
    const std::vector<TFileInfo> infos = queue.Finish();
    ASSERT_EQ(infos.size(), std::size_t(end - begin));
    for (int i = begin; i < end; ++i) {
      EXPECT_EQ(infos[i - begin].Path(), found[i].source);
      ASSERT_NE(infos[i - begin].Picture(), nullptr);
      EXPECT_EQ(infos[i - begin].Picture()->taken.minute, i / 60) << i;
      EXPECT_EQ(infos[i - begin].Picture()->taken.second, i % 60) << i;
    }
  }
  // This queue is destroyed at the end of the test with all 400 files added and Finish never
  // called; the test only checks that this completes.
  DescribingQueue dropped(describer);
  for (const FileDescriber::Found& file : found) dropped.Add(file);
}

TEST_F(DateTakenListTest, WithoutPictureVariablesNothingIsReadAndCreationTimesOrder) {
  // Neither template uses a Picture variable, so the list should be built without reading any
  // dates taken.
  request_.folderTemplate = "{File.CreationYear}\r\n";
  request_.fileTemplate = "{File.Filename}{Incremental.Counter}\r\n";
  Card("A.JPG", BuildJpeg(BuildTiff(Shot("EOS R5", "2021:03:14 10:00:02"))),
       UtcInstant(2024, 1, 2));
  Card("B.JPG", BuildJpeg(BuildTiff(Shot("EOS R5", "2021:03:14 10:00:01"))),
       UtcInstant(2024, 1, 1));
  std::vector<std::string> notes;
  const ImportList list =
      BuildImportList(request_, env_, clock_, log_, nullptr, nullptr, nullptr, &notes);
  EXPECT_EQ(Targets(list),
            (std::vector<std::string>{"2024/A-0002.JPG A.JPG", "2024/B-0001.JPG B.JPG"}));
  EXPECT_TRUE(notes.empty());
  // The log must have no "Dates taken" text at all.
  EXPECT_EQ(test::ReadFile(log_.LogFileName(clock_.Now())).find("Dates taken"), std::string::npos);
  const FileDescriber plain(env_, request_.sourceFolder, false);
  // A describer built with false gives no picture facts even for a file that has Exif.
  EXPECT_EQ(plain.Describe(dir_ / "card/A.JPG", UtcInstant(2024, 1, 2)).Picture(), nullptr);
}

}  // namespace
}  // namespace ff

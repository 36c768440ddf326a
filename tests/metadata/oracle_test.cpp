// Pictures made by the tools photographers' files come from (ImageMagick and
// exiftool for JPEG and TIFF, ffmpeg for movies, heif-enc for HEIC) and by
// our own builders for raw layouts: every date and camera our reader gives
// equals what exiftool reads from the same file.
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "metadata/builders.h"
#include "metadata/picture_metadata.h"
#include "support/temp_dir.h"

namespace ff::test {
namespace {

// Asks the shell whether the tool is on the PATH; a zero exit status means `command -v` found it.
bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Output(const std::string& command) {
  // pclose is the deleter, so the pipe is closed on every return. If popen fails, the pointer is
  // null, the loop below never runs, and the result is empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  // fgets reads at most 4095 characters per call. A longer line comes in several pieces, which are
  // appended in order, so the text is kept whole.
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

// Single quotes make the shell take spaces and other special characters in the path literally.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// What exiftool reads: one line per tag, "-" where the file has none.
struct Oracle {
  // Fields follow the order of the first nine tags asked for below. `movie` is
  // QuickTime:CreateDate and `apple` is Keys:CreationDate.
  std::string original, digitized, modified, subSeconds, offset, make, model, movie, apple;
};

// With `-s3 -f`, exiftool prints one bare value per requested tag, in request order, and "-" for a
// tag it cannot find.
Oracle AskExiftool(const std::string& path) {
  const std::string out = Output(
      "exiftool -s3 -f -EXIF:DateTimeOriginal -EXIF:CreateDate -EXIF:ModifyDate "
      "-EXIF:SubSecTimeOriginal -EXIF:OffsetTimeOriginal -EXIF:Make -EXIF:Model "
      "-QuickTime:CreateDate -Keys:CreationDate -CanonRaw:DateTimeOriginal -CanonRaw:Make "
      "-CanonRaw:Model " +
      Quote(path) + " 2>/dev/null");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  // Output that is short or empty, for example when exiftool cannot read the file at all, is
  // padded with "-". Every one of the 12 slots then exists and counts as absent.
  lines.resize(12, "-");
  for (std::string& line : lines)
    if (line == "-") line.clear();
  // CRW's own tags stand in for the Exif ones.
  for (int i : {0, 5, 6})
    if (lines[i].empty()) lines[i] = lines[i == 0 ? 9 : i + 5];
  // The three CanonRaw slots have already been folded in above, so only the first nine are kept.
  return {lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6], lines[7], lines[8]};
}

// "2021:07:14 14:00:00" as DateTakenText writes its date part.
std::string AsOurs(std::string date) {
  // "2021:07:14 14:00:00+02:00" becomes "2021-07-14 14:00:00". Only the date separators change,
  // and anything after the 19th character, such as a zone exiftool appends, is cut.
  if (date.size() >= 10) date[4] = date[7] = '-';
  return date.substr(0, 19);
}

bool Valid(const std::string& date) {
  // A date is usable only if it is full length, its year is not "0000" and it is not blank-padded.
  // These are the forms cameras write for a missing date.
  return date.size() >= 19 && date.compare(0, 4, "0000") != 0 && date[0] != ' ';
}

// The date taken exiftool's values give by the rule of the reader.
std::string Expected(const Oracle& o) {
  // Exif dates win in this order: original, digitized, modified. Only after them come the Keys
  // creation date and then the QuickTime movie header.
  for (const std::string* date : {&o.original, &o.digitized, &o.modified})
    if (Valid(*date)) return AsOurs(*date);
  if (Valid(o.apple)) return AsOurs(o.apple);
  if (Valid(o.movie)) return AsOurs(o.movie);
  return "none";
}

class OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("exiftool")) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
  }

  // Runs a shell command in the test's folder; false when it failed.
  bool Make(const std::string& command) {
    // The parentheses make the redirect silence every command in a chained `&&` line, not just the
    // last. The exit status of the whole chain decides the result.
    return std::system(
               ("cd " + Quote(dir_.path()) + " && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
  }

  // A damaged file is compared by its date only: exiftool gives nothing of
  // a cut Exif block, the reader what it could read.
  void Compare(const std::string& name, bool damaged = false) {
    SCOPED_TRACE(name);
    const std::string path = dir_ / name;
    const Oracle o = AskExiftool(path);
    const PictureMetadata m = ReadPictureMetadata(path);
    // "2021-03-14 10:22:33.45 +01:00 (DateTimeOriginal)" is cut to "2021-03-14 10:22:33", the same
    // form that AsOurs gives exiftool's value.
    const std::string ours = m.taken ? DateTakenText(*m.taken).substr(0, 19) : "none";
    EXPECT_EQ(ours, Expected(o));
    // Make and model are compared only for undamaged files. A cut file may still give the reader a
    // name that exiftool drops.
    if (!damaged) {
      EXPECT_EQ(m.make, o.make);
      EXPECT_EQ(m.model, o.model);
    }
    // Sub-seconds and offset are checked only when the reader chose DateTimeOriginal, because
    // exiftool's SubSecTimeOriginal and OffsetTimeOriginal belong to that tag alone.
    if (m.taken && m.taken->tag == "DateTimeOriginal") {
      // Two digits are hundredths: "25" gives 25 × 10,000,000 = 250,000,000 ns.
      EXPECT_EQ(m.taken->nanoseconds,
                o.subSeconds.empty() ? 0 : std::stoi(o.subSeconds) * 10'000'000)
          << "sub-seconds of two digits";
      EXPECT_EQ(m.taken->hasOffset, !o.offset.empty());
    }
    ++compared_;
  }

  TempDir dir_;
  int compared_ = 0;
};

TEST_F(OracleTest, JpegAndTiffFromImageMagickAndExiftool) {
  if (!Have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // `-overwrite_original` edits the file in place, so each name below keeps exactly the tags set
  // for it.
  const std::string set = "exiftool -q -overwrite_original ";
  // Six copies of one plain JPEG. Each gets different tags below, and plain.jpg keeps none.
  ASSERT_TRUE(
      Make("convert -size 16x16 xc:red plain.jpg && cp plain.jpg summer.jpg && "
           "cp plain.jpg winter.jpg && cp plain.jpg digitized.jpg && "
           "cp plain.jpg modified.jpg && cp plain.jpg blank.jpg"));
  ASSERT_TRUE(Make(set +
                   "-DateTimeOriginal='2021:07:14 14:00:00' -SubSecTimeOriginal=25 "
                   "-OffsetTimeOriginal=+02:00 -Make=Canon '-Model=Canon EOS R5' summer.jpg"));
  ASSERT_TRUE(Make(set + "-DateTimeOriginal='2021:01:14 09:30:00' '-Make=NIKON CORPORATION' "
                         "'-Model=NIKON Z 6' winter.jpg"));
  ASSERT_TRUE(Make(set + "-CreateDate='2021:03:28 02:30:00' digitized.jpg"));
  ASSERT_TRUE(
      Make(set + "-ModifyDate='2020:10:25 02:30:00' -Make=SONY -Model=ILCE-7M3 modified.jpg"));
  ASSERT_TRUE(Make(set + "-Make=Apple '-Model=iPhone 12' blank.jpg"));
  // Both files are cut inside their Exif block at 60 and 200 bytes, so they are compared as
  // damaged.
  ASSERT_TRUE(Make("head -c 60 summer.jpg > cut.jpg && head -c 200 winter.jpg > cut2.jpg"));
  // One TIFF in the default byte order and one big-endian, so both orders of the TIFF reader are
  // checked.
  ASSERT_TRUE(
      Make("convert -size 16x16 xc:blue little.tif && convert -size 16x16 xc:blue "
           "-endian MSB big.tif"));
  ASSERT_TRUE(Make(set + "-DateTimeOriginal='2021:07:14 23:59:59' -Make=PENTAX little.tif"));
  ASSERT_TRUE(Make(set + "-CreateDate='2021:12:31 00:00:00' big.tif"));
  for (const char* name : {"plain.jpg", "summer.jpg", "winter.jpg", "digitized.jpg", "modified.jpg",
                           "blank.jpg", "little.tif", "big.tif"})
    Compare(name);
  Compare("cut.jpg", true);
  Compare("cut2.jpg", true);
}

TEST_F(OracleTest, MoviesFromFfmpeg) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // A 0.2-second black clip from lavfi, so ffmpeg needs no input file.
  const std::string make =
      "ffmpeg -loglevel error -y -f lavfi -i color=c=black:s=16x16:d=0.2 -c:v mpeg4 ";
  ASSERT_TRUE(Make(make + "-metadata creation_time=2021-07-14T12:00:00Z summer.mov"));
  ASSERT_TRUE(Make(make + "-metadata creation_time=2021-01-14T23:30:00Z winter.mp4"));
  // `+faststart` moves the moov box before mdat, the opposite order to summer.mov and winter.mp4.
  ASSERT_TRUE(Make(make + "-metadata creation_time=2021-03-28T01:30:00Z -movflags +faststart "
                          "fast.mp4"));
  ASSERT_TRUE(
      Make(make + "-f 3gp -s 176x144 -metadata creation_time=2020-10-25T01:30:00Z clip.3gp"));
  // No creation_time is given, so whatever exiftool reads, or "none", is what the reader must
  // match.
  ASSERT_TRUE(Make(make + "undated.mov"));
  for (const char* name : {"summer.mov", "winter.mp4", "fast.mp4", "clip.3gp", "undated.mov"})
    Compare(name);
}

TEST_F(OracleTest, HeicFromHeifEnc) {
  if (!Have("heif-enc") || !Have("convert")) GTEST_SKIP() << "heif-enc or ImageMagick missing";
  // shot.jpg gets its Exif before encoding. bare.jpg gets none, so the two HEIC files differ in
  // whether a date can be found.
  ASSERT_TRUE(
      Make("convert -size 64x64 xc:green shot.jpg && exiftool -q -overwrite_original "
           "-DateTimeOriginal='2021:07:14 14:00:00' -Make=Apple '-Model=iPhone 12' "
           "shot.jpg && heif-enc -q 50 shot.jpg -o shot.heic && "
           "convert -size 64x64 xc:green bare.jpg && heif-enc -q 50 bare.jpg -o bare.heic"));
  Compare("shot.heic");
  Compare("bare.heic");
}

TEST_F(OracleTest, RawLayoutsBuiltHere) {
  const ExifFields shot{
      "Canon", "Canon EOS R5", "2021:03:15 08:00:00", "2021:03:14 10:22:33", "2021:03:14 10:22:34",
      "45",    "+01:00"};
  // Only the second date field, DateTimeOriginal, is filled, with no sub-seconds or offset.
  const ExifFields winter{"OLYMPUS IMAGING CORP.", "E-M5", "", "2021:01:14 09:30:00", "", "", ""};
  const ExifFields summer{"Panasonic", "DC-G9", "", "2021:07:14 14:00:00", "", "", ""};
  const std::pair<const char*, std::string> files[] = {
      {"shot.cr3", BuildCr3(shot)},
      {"shot.orf", BuildTiff(winter, false, 0x4F52)},
      {"shot.rw2", BuildTiff(summer, false, 0x55)},
      {"shot.nef", BuildTiff(shot, true)},
      {"shot.raf", BuildRaf(BuildJpeg(BuildTiff(winter)))},
      {"shot.heic", BuildHeic(shot, false)},
      {"shot.crw", BuildCrw("Canon", "Canon EOS D30", 1'626'271'199)},  // 2021-07-14 13:59:59
  };
  for (const auto& [name, bytes] : files) {
    WriteFile(dir_ / name, bytes);
    // Each holds a date: the two agree on one, not on its absence.
    EXPECT_NE(Expected(AskExiftool(dir_ / name)), "none") << name;
    Compare(name);
  }
}

}  // namespace
}  // namespace ff::test

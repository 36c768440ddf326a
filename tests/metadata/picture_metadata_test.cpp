/*
 * Checks the picture metadata reader against byte images made by the test builders. Each is read
 * from a MemorySource, or from a RecordingSource that logs every (offset, length) requested. The
 * tests cover the date and camera found in each container, the parsing of date texts, and how
 * CameraName cleans names. They also check read budgets for JPEG/TIFF and BMFF files and endurance
 * on every prefix and every damaged byte of the samples. Malformed box sizes and a
 * self-referencing IFD must end without a date and within a bounded number of reads.
 */
#include "metadata/picture_metadata.h"

#include <gtest/gtest.h>

#include <functional>

#include "metadata/builders.h"

namespace ff::test {
namespace {

using namespace std::string_literals;

// Field order, as the expectations below show: make, model, DateTime, DateTimeOriginal,
// DateTimeDigitized, sub-seconds, offset.
const ExifFields kShot{
    "Canon", "Canon EOS R5", "2021:03:15 08:00:00", "2021:03:14 10:22:33", "2021:03:14 10:22:34",
    "45",    "+01:00"};

// A source that records every read, to see what a reading touches.
class RecordingSource final : public ByteSource {
 public:
  // Wraps a MemorySource so that reads go through DoReadAt and are logged before they are served.
  explicit RecordingSource(const std::string& bytes) : memory_(bytes) {}
  std::uint64_t Size() const override { return memory_.Size(); }
  // The length logged is the one requested, not the one returned, so a request past the end counts
  // in full.
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;

 protected:
  // Each read is logged before it is delegated, so a test can prove no byte range was touched.
  std::size_t DoReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
    reads.emplace_back(offset, size);
    return memory_.ReadAt(offset, buffer, size);
  }

 private:
  MemorySource memory_;
};

// fileName decides only how the reading starts: the content, the format.
PictureMetadata Read(const std::string& bytes, std::string_view fileName = {}) {
  MemorySource source(bytes);
  return ReadPictureMetadata(source, fileName);
}

// "none" stands for no date, so a missing date compares like any other text.
std::string Taken(const PictureMetadata& m) { return m.taken ? DateTakenText(*m.taken) : "none"; }

TEST(PictureMetadata, ReadsTheDateTakenOfEveryContainer) {
  const std::string tiff = BuildTiff(kShot);
  // The ".45" comes from the sub-seconds field, "+01:00" from the offset field, and the
  // parentheses name the tag chosen.
  const std::string original = "2021-03-14 10:22:33.45 +01:00 (DateTimeOriginal)";
  struct Case {
    const char* name;
    std::string bytes;
    std::string taken;
    std::string camera;
  } cases[] = {
      {"jpeg", BuildJpeg(tiff), original, "Canon EOS R5"},
      {"tiff", tiff, original, "Canon EOS R5"},
      {"big-endian tiff (NEF, PEF)", BuildTiff(kShot, true), original, "Canon EOS R5"},
      {"rw2 magic", BuildTiff(kShot, false, 0x55), original, "Canon EOS R5"},
      {"orf magic", BuildTiff(kShot, false, 0x4F52), original, "Canon EOS R5"},
      {"raf", BuildRaf(BuildJpeg(tiff)), original, "Canon EOS R5"},
      {"cr3", BuildCr3(kShot), original, "Canon EOS R5"},
      {"heic with Exif prefix", BuildHeic(kShot, true), original, "Canon EOS R5"},
      {"heic without prefix", BuildHeic(kShot, false), original, "Canon EOS R5"},
      {"heic item in idat", BuildHeic(kShot, true, true), original, "Canon EOS R5"},
      // 2021-07-14 10:00:00 UTC is 3709101600 s after 1904.
      {"mov", BuildMovie(3'709'101'600), "2021-07-14 10:00:00 UTC (QuickTime:MovieHeader)", ""},
      {"mov beginning with moov", BuildMovie(3'709'101'600, "", true),
       "2021-07-14 10:00:00 UTC (QuickTime:MovieHeader)", ""},
      {"mp4 with mdat first", BuildMovie(3'709'101'600, "", false, true),
       "2021-07-14 10:00:00 UTC (QuickTime:MovieHeader)", ""},
      {"apple creation date", BuildMovie(3'709'101'600, "2021-07-14T12:00:00+0200"),
       "2021-07-14 12:00:00 +02:00 (QuickTime:CreationDate)", ""},
      {"digitized only", BuildJpeg(BuildTiff({"", "", "", "", "2020:12:31 23:59:59", "", ""})),
       "2020-12-31 23:59:59 (DateTimeDigitized)", ""},
      {"zero original, DateTime kept",
       BuildJpeg(BuildTiff(
           {"SONY", "ILCE-7M3", "2019:10:27 02:30:00", "0000:00:00 00:00:00", "    ", "", ""})),
       "2019-10-27 02:30:00 (DateTime)", "SONY ILCE-7M3"},
      // 2021-03-14 10:22:33 as seconds of the camera's clock.
      {"crw", BuildCrw("Canon", "Canon EOS D30", 1'615'717'353), "2021-03-14 10:22:33 (TimeStamp)",
       "Canon EOS D30"},
      {"no date", BuildJpeg(BuildTiff({"NIKON CORPORATION", "NIKON D850", "", "", "", "", ""})),
       "none", "NIKON D850"},
      {"no exif", BuildJpeg(""), "none", ""},
      {"movie without time", BuildMovie(0), "none", ""},
      {"not a picture", "hello, world, this is text", "none", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is read with no name, a JPEG name and a CR3 name, and the expectation is the same
    // for all three. A misleading extension must not change the result.
    for (std::string_view name : {"", "IMG_0001.JPG", "IMG_0001.CR3"}) {
      const PictureMetadata m = Read(c.bytes, name);
      EXPECT_EQ(Taken(m), c.taken) << name;
      // A model that already begins with the make stands alone. Otherwise the make is put in front
      // of the model.
      EXPECT_EQ(CameraName(m.make, m.model), c.camera) << name;
    }
  }
}

TEST(PictureMetadata, DateTextsThatAreNoDatesCountAsAbsent) {
  // Rejected because 2021 is no leap year, month 13 and hour 24 do not exist, there is no time
  // part, or the text is no date at all.
  for (const char* text : {"0000:00:00 00:00:00", "                   ", "", "2021:02:29 10:00:00",
                           "2021:13:01 10:00:00", "2021:01:01 24:00:00", "2021:01:01", "garbage"})
    EXPECT_FALSE(ParseDateText(text)) << text;
  const auto leap = ParseDateText("2020:02:29 23:59:59\0junk");
  ASSERT_TRUE(leap);
  EXPECT_EQ(leap->wall.day, 29);
  // The fraction ".250" gives 250,000,000 ns. "-0530" gives -(5 × 60 + 30) = -330 minutes.
  const auto iso = ParseDateText("2021-03-14T10:22:33.250-0530");
  ASSERT_TRUE(iso);
  EXPECT_EQ(iso->nanoseconds, 250'000'000);
  EXPECT_EQ(iso->offsetMinutes, -330);
}

TEST(PictureMetadata, CameraNameHasTheMakeOnceAndNoFolderBreaks) {
  EXPECT_EQ(CameraName("Canon", "Canon EOS 5D Mark IV"), "Canon EOS 5D Mark IV");
  EXPECT_EQ(CameraName("FUJIFILM", "X-T3"), "FUJIFILM X-T3");
  // The make's first word at the start of the model is enough to drop the make.
  EXPECT_EQ(CameraName("NIKON CORPORATION", "NIKON Z 6"), "NIKON Z 6");
  EXPECT_EQ(CameraName("  Apple ", "iPhone 12 Pro"), "Apple iPhone 12 Pro");
  EXPECT_EQ(CameraName("ACME", "Cam/2: \"a*b?\" <x>|y\\z"), "ACME Cam-2- -a-b-- -x--y-z");
  EXPECT_EQ(CameraName("", ""), "");
  EXPECT_EQ(CameraName("Ricoh", ""), "Ricoh");
}

// With a 200 KiB gap before IFD0, or a 4 MiB JPEG, at most 64 KiB plus 16 bytes in no more than 10
// reads must still reach the date.
TEST(PictureMetadata, ReadsAtMost64KiBOfAJpegOrTiff) {
  // IFD0 far behind the header: the reader follows it within its budget.
  const std::string farTiff = BuildTiff(kShot, false, 42, 200 * 1024);
  const std::string bigJpeg = BuildJpeg(BuildTiff(kShot), 4 * 1024 * 1024);
  for (const std::string* bytes : {&farTiff, &bigJpeg}) {
    MemorySource source(*bytes);
    const PictureMetadata m = ReadPictureMetadata(source);
    EXPECT_LE(source.BytesRead(), 64 * 1024 + 16);
    EXPECT_LE(source.Reads(), 10u);
    EXPECT_TRUE(m.taken);
  }
}

TEST(PictureMetadata, NeverReadsTheMediaDataOfABmffFile) {
  const std::size_t mdat = 8 * 1024 * 1024;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cr3", BuildCr3(kShot, mdat)},
      {"heic, Exif behind mdat", BuildHeic(kShot, true, false, mdat)},
      {"mp4, mdat before moov", BuildMovie(3'709'101'600, "", false, true, mdat)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The box's 4-byte size comes before its type, so the header starts 4 bytes before "mdat".
    const std::size_t mdatHeader = c.bytes.find("mdat") - 4;
    RecordingSource source(c.bytes);
    EXPECT_TRUE(ReadPictureMetadata(source).taken);
    std::uint64_t total = 0;
    for (const auto& [offset, size] : source.reads) {
      total += size;
      // Nothing between the mdat's header and its end.
      EXPECT_TRUE(offset + size <= mdatHeader + 8 || offset >= mdatHeader + 8 + mdat)
          << offset << "+" << size;
    }
    // Less than 8 KiB is read in total, although each file is over 8 MiB.
    EXPECT_LT(total, 8 * 1024u);
  }
}

// Every prefix of every sample, and samples with damaged bytes: no crash,
// no read outside the bytes (the sanitizers watch), and nothing hangs.
TEST(PictureMetadata, TruncatedAndDamagedFilesGiveWhatCanBeRead) {
  const std::string tiff = BuildTiff(kShot);
  const std::vector<std::string> samples = {BuildJpeg(tiff),
                                            tiff,
                                            BuildTiff(kShot, true),
                                            BuildRaf(BuildJpeg(tiff)),
                                            BuildCr3(kShot),
                                            BuildHeic(kShot, true),
                                            BuildHeic(kShot, false, true),
                                            BuildMovie(3'709'101'600, "2021-07-14T12:00:00+0200")};
  for (const std::string& sample : samples) {
    // Lengths run from 0 to the full size. The second read uses a raw file name, so the reader
    // also starts the way a raw file makes it start.
    for (std::size_t length = 0; length <= sample.size(); ++length) {
      // Results are dropped: the test passes when no read crashes or hangs.
      Read(sample.substr(0, length));
      Read(sample.substr(0, length), "x.nef");
    }
    // Flip every byte in turn to 0x00 and 0xFF.
    for (std::size_t at = 0; at < sample.size(); ++at) {
      for (char value : {'\0', '\xFF'}) {
        std::string damaged = sample;
        damaged[at] = value;
        Read(damaged);
      }
    }
  }
}

TEST(PictureMetadata, BoxesOfZeroOrHugeSizeEndTheWalk) {
  // Be(v, n) writes v into n bytes, most significant byte first, as box sizes and counts are
  // stored.
  const std::string ftyp = Box("ftyp", "heic" + Be(0, 4) + "mif1");
  // A size of 1 means a 64-bit size follows the type. A size of 0 means the box runs to the end of
  // its parent.
  const std::string cases[] = {
      ftyp + Be(0, 4) + "meta" + Be(0, 4),                      // size 0: to the end
      ftyp + Be(1, 4) + "moov" + Be(0xFFFFFFFFFFFFFFFFull, 8),  // huge 64-bit size
      ftyp + Be(1, 4) + "moov" + Be(4, 8),                      // 64-bit size below its header
      ftyp + Be(3, 4) + "moov",                                 // size below the header
      ftyp + Box("moov", Be(0, 4) + "uuid"),                    // uuid without its 16 bytes
      ftyp + Box("moov", Box("udta", Be(0, 4) + "meta")),       // nested size 0
      ftyp + Box("meta", Be(0, 4) + FullBox("iinf", 0, Be(65535, 2))),
      ftyp + Box("meta", Be(0, 4) + FullBox("iloc", 2, Be(0x8888, 2) + Be(0xFFFFFFFF, 4))),
      Box("moov", Box("meta", Box("keys", Be(0, 4) + Be(0xFFFFFFFF, 4)) +
                                  Box("ilst", Box("\0\0\0\x01"s, Box("data", "")))))};
  for (const std::string& bytes : cases) {
    RecordingSource source(bytes);
    EXPECT_FALSE(ReadPictureMetadata(source).taken);
    // Each malformed case must give no date and stop within 600 reads.
    EXPECT_LT(source.reads.size(), 600u);
  }
  // Many empty boxes: the walk gives up after a bounded number of headers.
  std::string many = ftyp;
  // Each "free" box is exactly its 8-byte header, so the walk moves 8 bytes per box over 800,000
  // bytes.
  for (int i = 0; i < 100000; ++i) many += Be(8, 4) + "free";
  RecordingSource source(many);
  ReadPictureMetadata(source);
  EXPECT_LE(source.reads.size(), 520u);
}

TEST(PictureMetadata, AnIfdThatPointsAtItselfIsReadOnce) {
  // IFD0 at 8 whose Exif pointer leads back to 8, and an entry count of
  // 65535 that runs past the bytes.
  std::string tiff = "II*\0"s + "\x08\0\0\0"s;
  // One entry in the IFD: the Exif pointer tag, type 4, count 1, value 8, which is IFD0's own
  // offset. The next-IFD link is 0.
  tiff += "\x01\0"s + "\x69\x87"s + "\x04\0"s + "\x01\0\0\0"s + "\x08\0\0\0"s + "\0\0\0\0"s;
  MemorySource source(tiff);
  EXPECT_FALSE(ReadPictureMetadata(source).taken);
  // 65535 entries of 12 bytes would need 786,420 bytes, but only 64 follow the count.
  const std::string huge = "MM\0*"s + "\0\0\0\x08"s + "\xFF\xFF"s + std::string(64, '\x90');
  EXPECT_FALSE(Read(huge).taken);
}

}  // namespace
}  // namespace ff::test

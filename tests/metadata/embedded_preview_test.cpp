/*
 * Checks that FindEmbeddedPreview reports the exact offset and size of the JPEG it chooses. A
 * synthetic TIFF raw with four JPEG candidates drives the choice against different size limits.
 * Truncated and plain inputs must give nothing. RAF and CR3 files are built from the builders.h
 * pieces or spelled out box by box. A camera-style Exif thumbnail made with external command-line
 * tools is checked byte for byte, and that test is skipped when the tools are absent.
 */
#include "metadata/embedded_preview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "metadata/builders.h"
#include "support/temp_dir.h"

namespace ff::test {
namespace {

// builders.cpp keeps its Le in an anonymous namespace, so this file needs its own.
std::string Le(std::uint64_t value, int bytes) {
  std::string s(static_cast<std::size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) s[static_cast<std::size_t>(i)] = char(value >> (8 * i) & 0xFF);
  return s;
}

// An IFD entry with a SHORT or LONG value.
std::string Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
  // A SHORT goes left-justified in the 4-byte value field, followed by two zero bytes.
  return Le(tag, 2) + Le(type, 2) + Le(count, 4) +
         (type == 3 ? Le(value, 2) + Le(0, 2) : Le(value, 4));
}

// Entries are written in the order given, without sorting.
std::string Ifd(const std::vector<std::string>& entries, std::uint32_t next) {
  std::string ifd = Le(entries.size(), 2);
  for (const std::string& e : entries) ifd += e;
  return ifd + Le(next, 4);
}

// "JPEG" bytes: the start marker, then filler.
std::string FakeJpeg(std::size_t size, char fill) {
  // size must be at least 2, since the filler length is size - 2.
  return "\xFF\xD8" + std::string(size - 2, fill);
}

struct Built {
  std::string bytes;
  std::uint64_t thumbAt = 0, previewAt = 0, rawAt = 0, subAt = 0;
};

// A raw in the manner of a CR2 and a DNG: IFD0 a one-strip JPEG preview,
// IFD1 the Exif-style thumbnail, IFD2 a JPEG strip that is the raw data, and
// a SubIFD with a reduced-resolution JPEG. IFD2 points back to IFD0.
Built BuildRaw(std::size_t previewBytes, std::size_t thumbBytes, std::size_t subBytes) {
  Built b;
  // These fixed offsets leave room for each IFD: IFD0's four entries take 2 + 48 + 4 = 54 bytes
  // and end at 62, and the SubIFD ends at 454, before the list at 500.
  const std::uint32_t ifd0 = 8, ifd1 = 200, ifd2 = 300, sub = 400, subList = 500;
  b.previewAt = 1024;
  b.thumbAt = b.previewAt + previewBytes;
  b.rawAt = b.thumbAt + thumbBytes;
  // With sizes of 300'000, 8'000 and 60'000, the thumbnail lands at 301'024, the raw strip at
  // 309'024 and the SubIFD's JPEG at 313'120.
  b.subAt = b.rawAt + 4096;
  std::string t = "II" + Le(42, 2) + Le(ifd0, 4);
  const auto place = [&t](std::uint32_t at, const std::string& bytes) {
    // Calls must come in ascending offset order, because resizing to a smaller at would cut off
    // bytes already placed.
    t.resize(at, '\0');
    t += bytes;
  };
  // Tag 0x014A with count 2 points to the two LONGs at subList instead of holding them.
  place(ifd0, Ifd({Entry(0x0103, 3, 1, 6), Entry(0x0111, 4, 1, std::uint32_t(b.previewAt)),
                   Entry(0x0117, 4, 1, std::uint32_t(previewBytes)), Entry(0x014A, 4, 2, subList)},
                  ifd1));
  place(ifd1, Ifd({Entry(0x0201, 4, 1, std::uint32_t(b.thumbAt)),
                   Entry(0x0202, 4, 1, std::uint32_t(thumbBytes))},
                  ifd2));
  place(ifd2, Ifd({Entry(0x0103, 3, 1, 6), Entry(0x0111, 4, 1, std::uint32_t(b.rawAt)),
                   Entry(0x0117, 4, 1, 4096)},
                  ifd0));
  place(sub, Ifd({Entry(0x00FE, 4, 1, 1), Entry(0x0103, 3, 1, 7),
                  Entry(0x0111, 4, 1, std::uint32_t(b.subAt)),
                  Entry(0x0117, 4, 1, std::uint32_t(subBytes))},
                 0));
  place(subList, Le(sub, 4) + Le(9999999, 4));  // the second SubIFD lies outside the file
  place(std::uint32_t(b.previewAt), FakeJpeg(previewBytes, 'p'));
  // These are appended with no padding, so each JPEG starts exactly at its computed offset.
  t += FakeJpeg(thumbBytes, 't') + FakeJpeg(4096, 'r') + FakeJpeg(subBytes, 's');
  b.bytes = std::move(t);
  return b;
}

std::optional<EmbeddedPreview> Find(const std::string& bytes, std::uint64_t maxBytes) {
  MemorySource source(bytes);
  return FindEmbeddedPreview(source, maxBytes);
}

TEST(EmbeddedPreview, ARawGivesTheLargestPreviewWithinTheWantedSizeNeverItsRawData) {
  // The 4096-byte raw strip is the smallest JPEG, so the 1'000 case expecting the 8'000-byte
  // thumbnail shows that the raw data is skipped even when nothing fits.
  const Built raw = BuildRaw(300'000, 8'000, 60'000);
  struct Case {
    std::uint64_t maxBytes;
    std::uint64_t at, size;
  } cases[] = {
      {kPreviewBytesWanted, raw.subAt, 60'000},  // 60 kB fits, 300 kB does not
      {1 << 20, raw.previewAt, 300'000},         // all fit: the largest
      {1'000, raw.thumbAt, 8'000},               // none fits: the smallest
  };
  for (const Case& c : cases) {
    const auto found = Find(raw.bytes, c.maxBytes);
    ASSERT_TRUE(found) << c.maxBytes;
    EXPECT_EQ(found->offset, c.at) << c.maxBytes;
    EXPECT_EQ(found->size, c.size) << c.maxBytes;
  }
}

TEST(EmbeddedPreview, DamagedOrPlainFilesGiveNothingWithoutReadingOutside) {
  Built raw = BuildRaw(2'000, 1'000, 1'000);
  // Every JPEG truncated away: a range past the end is no preview.
  const std::string truncated = raw.bytes.substr(0, 900);
  const std::string plainJpeg = BuildJpeg("");
  // With only make and model set, the TIFF has IFD0 alone and no thumbnail IFD.
  const std::string exifWithoutThumbnail =
      BuildJpeg(BuildTiff({"Canon", "EOS", "", "", "", "", ""}));
  for (const std::string& bytes :
       {truncated, plainJpeg, exifWithoutThumbnail, std::string("II*"), std::string(200, '\0')})
    EXPECT_FALSE(Find(bytes, kPreviewBytesWanted)) << bytes.size();
}

TEST(EmbeddedPreview, ARafGivesItsEmbeddedJpeg) {
  const std::string jpeg = BuildJpeg("", 4000);
  const auto found = Find(BuildRaf(jpeg), kPreviewBytesWanted);
  ASSERT_TRUE(found);
  // BuildRaf places the JPEG at 148 and writes that offset into its header.
  EXPECT_EQ(found->offset, 148u);
  EXPECT_EQ(found->size, jpeg.size());
}

// A CR3: THMB in Canon's box in moov, PRVW in its own box behind it.
TEST(EmbeddedPreview, ACr3GivesItsPreviewOrItsThumbnail) {
  using namespace std::string_literals;
  const std::string thumb = FakeJpeg(5'000, 't'), prvw = FakeJpeg(300'000, 'p');
  const std::string canon = "\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48"s;
  const std::string previewUuid =
      "\xea\xf4\x2b\x5e\x1c\x98\x4b\x88\xb9\xfb\xb7\xdc\x40\x6e\x4d\x16"s;
  const std::string head = Box("ftyp", "crx " + Be(1, 4));
  const std::string moov =
      Box("moov", Box("uuid", canon + Box("THMB", Be(0, 4) + Be(160, 2) + Be(120, 2) +
                                                      Be(thumb.size(), 4) + Be(0, 4) + thumb)));
  const std::string preview =
      Box("uuid", previewUuid + Be(0, 8) +
                      Box("PRVW", Be(0, 4) + Be(1, 2) + Be(1620, 2) + Be(1080, 2) + Be(1, 2) +
                                      Be(prvw.size(), 4) + prvw));
  const std::string cr3 = head + moov + preview + Box("mdat", std::string(64, 'm'));
  // Each JPEG is the last part of its box, so it starts where the box ends minus the JPEG's size.
  const std::uint64_t thumbAt = head.size() + moov.size() - thumb.size();
  const std::uint64_t prvwAt = head.size() + moov.size() + preview.size() - prvw.size();
  // With the default limit, the 300'000-byte PRVW does not fit and the THMB is chosen; with 1 MiB,
  // the larger PRVW wins.
  const auto small = Find(cr3, kPreviewBytesWanted);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->offset, thumbAt);
  EXPECT_EQ(small->size, thumb.size());
  const auto large = Find(cr3, 1 << 20);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->offset, prvwAt);
  EXPECT_EQ(large->size, prvw.size());
}

// A JPEG with an Exif thumbnail as a camera writes it, made by ImageMagick
// and exiftool.
TEST(EmbeddedPreview, AJpegGivesItsExifThumbnail) {
  if (std::system("command -v convert >/dev/null && command -v exiftool >/dev/null") != 0)
    GTEST_SKIP() << "ImageMagick or exiftool is missing";
  TempDir dir;
  const std::string thumb = dir / "thumb.jpg", photo = dir / "photo.jpg";
  // Paths are single-quoted for the shell; the last step copies the small JPEG into the photo's
  // Exif thumbnail in place.
  const std::string command = "convert -size 160x120 xc:red '" + thumb + "' && convert -size " +
                              "1200x900 gradient:blue-white '" + photo + "' && exiftool -q " +
                              "-overwrite_original '-ThumbnailImage<=" + thumb + "' '" + photo +
                              "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string thumbBytes = ReadFile(thumb), photoBytes = ReadFile(photo);
  const auto found = Find(photoBytes, kPreviewBytesWanted);
  ASSERT_TRUE(found);
  // The found range must hold exactly the thumbnail file's bytes.
  EXPECT_EQ(photoBytes.substr(found->offset, found->size), thumbBytes);
}

}  // namespace
}  // namespace ff::test

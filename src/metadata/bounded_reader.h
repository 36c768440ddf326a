// The pieces the metadata reader is built of: a window on a byte source with
// a read budget, the Exif tags collected from TIFF structures, and the
// parsers of each container. Internal to the metadata library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "metadata/byte_source.h"
#include "metadata/picture_metadata.h"

namespace ff::metadata {

// A window [base, base + limit) of a source, read in chunks that stay inside
// the window, with a budget for the bytes read from the source. Reads
// outside the window or beyond the budget fail; nothing outside the window
// is ever asked of the source. Windows made from one share its chunks and
// its budget.
class BoundedReader {
 public:
  BoundedReader(ByteSource& source, std::uint64_t base, std::uint64_t limit, std::size_t budget);

  // The part [offset, offset + limit) of this window, clipped to it.
  BoundedReader Window(std::uint64_t offset, std::uint64_t limit) const;

  // Copies size bytes at offset (relative to base) into out; false when they
  // are not all inside the window or the budget is spent.
  bool Read(std::uint64_t offset, void* out, std::size_t size);
  // A 16- or 32-bit number at offset, big-endian (bigEndian) or
  // little-endian; false as Read.
  bool U16(std::uint64_t offset, bool bigEndian, std::uint16_t& value);
  bool U32(std::uint64_t offset, bool bigEndian, std::uint32_t& value);
  std::uint64_t Limit() const { return limit_; }

 private:
  struct Chunk {
    std::uint64_t offset = 0;  // in the source
    std::size_t size = 0;
    std::unique_ptr<char[]> bytes;
  };
  struct Shared {
    ByteSource& source;
    std::size_t budget;
    std::vector<Chunk> chunks;
  };
  BoundedReader(std::shared_ptr<Shared> shared, std::uint64_t base, std::uint64_t limit)
      : shared_(std::move(shared)), base_(base), limit_(limit) {}
  const Chunk* Load(std::uint64_t offset, std::size_t size);

  std::shared_ptr<Shared> shared_;
  std::uint64_t base_;
  std::uint64_t limit_;
};

// One date tag with its sub-seconds and offset texts.
struct DateTag {
  std::string date, subSeconds, offset;
};

// Tags gathered from one or more TIFF structures (IFD0 and the Exif IFD,
// or a CR3's CMT1 and CMT2).
struct ExifTags {
  DateTag original, digitized, modified;  // DateTimeOriginal, DateTimeDigitized, DateTime
  std::string make, model;

  // The first valid of DateTimeOriginal, DateTimeDigitized and DateTime.
  std::optional<DateTaken> Taken() const;
};

// The header of a TIFF structure at offset 0 of reader: its byte order and
// where IFD0 lies. Accepts the magic numbers of TIFF (42), Panasonic's RW2
// (0x55) and Olympus's ORF ("RO", "RS"); nothing when it is not one.
struct TiffHeader {
  bool bigEndian = false;
  std::uint32_t ifd0 = 0;
};
std::optional<TiffHeader> ReadTiffHeader(BoundedReader& reader);

// Reads the TIFF structure whose header is at offset 0 of reader: IFD0 and
// the Exif IFD it points to. Accepts the magic numbers of TIFF, RW2 and ORF.
// False when the header is not one.
bool ParseTiff(BoundedReader& reader, ExifTags& tags);

// The Exif of the JPEG that begins at offset 0 of reader (a RAF's embedded
// JPEG begins behind the RAF header).
void ParseJpeg(BoundedReader& reader, ExifTags& tags);

// A CRW (Canon's CIFF) whose header is at offset 0 of reader: the
// TimeStamp and MakeModel records. False when the header is not one.
bool ParseCiff(BoundedReader& reader, PictureMetadata& result);

// An ISO BMFF or QuickTime file: CR3 (Canon's CMT boxes), HEIF/AVIF (the
// Exif item), MOV/MP4 (the movie header and Apple's metadata keys).
void ParseBmff(ByteSource& source, PictureMetadata& result);

// The JPEGs a CR3 holds (its THMB and PRVW boxes) as offset and size in
// the file; reads only box headers.
std::vector<std::pair<std::uint64_t, std::uint64_t>> BmffJpegs(ByteSource& source);

// True when the first bytes look like the start of an ISO BMFF or
// QuickTime file (with or without an ftyp box).
bool LooksLikeBmff(const unsigned char* head, std::size_t size);

}  // namespace ff::metadata

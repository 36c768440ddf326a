// TIFF structures (JPEG's Exif, TIFF-based raws, CR3's CMT boxes) and JPEG
// segments.
#include <algorithm>
#include <cstring>

#include "metadata/bounded_reader.h"

namespace ff::metadata {
namespace {

// The first read of a source takes one page: a JPEG's Exif or a TIFF's
// IFD0 and Exif IFD almost always lie in it. What lies further is read in
// larger chunks.
constexpr std::size_t kFirstChunk = 4 * 1024;
// Later chunks are 16 KiB. Every chunk is also limited by the budget that remains and by the
// window's end.
constexpr std::size_t kChunk = 16 * 1024;
// This caps the entries visited in one IFD however large its count claims to be. At 12 bytes an
// entry, that is about 12 KiB.
constexpr int kMaxIfdEntries = 1024;
// A make, model, date, sub-second or offset value fits easily; this caps the bytes that one value
// may read.
constexpr std::size_t kMaxText = 128;

// Only these tags are looked at; the entries of any other tag are passed over without reading
// their values.
enum : std::uint16_t {
  kTagMake = 0x010F,
  kTagModel = 0x0110,
  kTagDateTime = 0x0132,
  kTagExifIfd = 0x8769,
  kTagDateTimeOriginal = 0x9003,
  kTagDateTimeDigitized = 0x9004,
  kTagOffsetTime = 0x9010,
  kTagOffsetTimeOriginal = 0x9011,
  kTagOffsetTimeDigitized = 0x9012,
  kTagSubSecTime = 0x9290,
  kTagSubSecTimeOriginal = 0x9291,
  kTagSubSecTimeDigitized = 0x9292,
};

// Offsets are relative to the reader's window, whose offset 0 is the TIFF header: the file's
// start, or the byte after "Exif\0\0" in a JPEG.
class Tiff {
 public:
  Tiff(BoundedReader& reader, bool bigEndian) : reader_(reader), big_(bigEndian) {}

  bool U16(std::uint64_t at, std::uint16_t& v) { return reader_.U16(at, big_, v); }
  bool U32(std::uint64_t at, std::uint32_t& v) { return reader_.U32(at, big_, v); }

  // An ASCII value of the entry at entry (type 2, or undefined 7 as some
  // writers use), up to its first NUL and at most kMaxText bytes.
  bool Text(std::uint64_t entry, std::string& out) {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    if (!U16(entry + 2, type) || !U32(entry + 4, count)) return false;
    if ((type != 2 && type != 7) || count == 0) return false;
    std::uint64_t at = entry + 8;
    if (count > 4) {
      std::uint32_t offset = 0;
      if (!U32(entry + 8, offset)) return false;
      at = offset;
    }
    const std::size_t size = std::min<std::size_t>(count, kMaxText);
    std::string text(size, '\0');
    if (!reader_.Read(at, text.data(), size)) return false;
    // The value is cut at its first NUL. A value with none keeps all of its bytes, at most
    // kMaxText. On any failure, out is left as it was.
    text.resize(std::strlen(text.c_str()));
    out = std::move(text);
    return true;
  }

  // Visits the entries of the IFD at offset; answers the Exif IFD's offset
  // (0 when none).
  std::uint32_t Ifd(std::uint32_t offset, ExifTags& tags) {
    std::uint16_t count = 0;
    // An offset of 0 means there is no IFD, as the Exif pointer gives when it is absent.
    if (offset == 0 || !U16(offset, count)) return 0;
    std::uint32_t exif = 0;
    for (int i = 0; i < std::min<int>(count, kMaxIfdEntries); ++i) {
      // The arithmetic is 64-bit, so an IFD offset near 4 GiB cannot wrap around.
      const std::uint64_t entry = std::uint64_t(offset) + 2 + 12 * std::uint64_t(i);
      std::uint16_t tag = 0;
      // An entry that cannot be read ends the walk; the values found so far stay.
      if (!U16(entry, tag)) break;
      switch (tag) {
        case kTagMake:
          // Text's result is ignored, so a bad value leaves the field as it was. Where a tag
          // repeats, a later entry that reads overwrites an earlier one.
          Text(entry, tags.make);
          break;
        case kTagModel:
          Text(entry, tags.model);
          break;
        case kTagDateTime:
          Text(entry, tags.modified.date);
          break;
        case kTagSubSecTime:
          Text(entry, tags.modified.subSeconds);
          break;
        case kTagOffsetTime:
          Text(entry, tags.modified.offset);
          break;
        case kTagDateTimeOriginal:
          Text(entry, tags.original.date);
          break;
        case kTagSubSecTimeOriginal:
          Text(entry, tags.original.subSeconds);
          break;
        case kTagOffsetTimeOriginal:
          Text(entry, tags.original.offset);
          break;
        case kTagDateTimeDigitized:
          Text(entry, tags.digitized.date);
          break;
        case kTagSubSecTimeDigitized:
          Text(entry, tags.digitized.subSeconds);
          break;
        case kTagOffsetTimeDigitized:
          Text(entry, tags.digitized.offset);
          break;
        case kTagExifIfd: {
          std::uint16_t type = 0;
          std::uint32_t value = 0;
          // The pointer is taken only when its type is LONG (4) or IFD (13). Its value lies in the
          // entry at 8.
          if (U16(entry + 2, type) && (type == 4 || type == 13) && U32(entry + 8, value))
            exif = value;
          break;
        }
        default:
          break;
      }
    }
    return exif;
  }

 private:
  BoundedReader& reader_;
  bool big_;
};

std::optional<DateTaken> FromTag(const DateTag& tag, std::string_view name) {
  std::optional<DateTaken> taken = ParseDateText(tag.date);
  if (!taken) return std::nullopt;
  taken->tag = name;
  // Sub-seconds: the leading digits, as a fraction of a second.
  std::int32_t nanos = 0, scale = 100'000'000;
  for (char c : tag.subSeconds) {
    // Blanks are skipped only before the first digit (a "0" changes scale), so "45" and " 45" both
    // give 450,000,000. Reading stops at a non-digit or after nine digits.
    if (c == ' ' && nanos == 0 && scale == 100'000'000) continue;
    if (c < '0' || c > '9' || scale == 0) break;
    nanos += (c - '0') * scale;
    scale /= 10;
  }
  taken->nanoseconds = nanos;
  // The OffsetTime tag is used only when the date text carried no offset of its own.
  if (!taken->hasOffset && !tag.offset.empty()) {
    // "+01:00": the date's own parser reads the offset behind a time.
    if (const auto withOffset = ParseDateText("2000:01:01 00:00:00" + tag.offset)) {
      taken->hasOffset = withOffset->hasOffset;
      taken->offsetMinutes = withOffset->offsetMinutes;
    }
  }
  return taken;
}

}  // namespace

BoundedReader::BoundedReader(ByteSource& source, std::uint64_t base, std::uint64_t limit,
                             std::size_t budget)
    : shared_(std::make_shared<Shared>(Shared{source, budget, {}})), base_(base), limit_(limit) {
  // The window never reaches past the source's end.
  const std::uint64_t size = source.Size();
  base_ = std::min(base_, size);
  // After clamping, base_ + limit_ never exceeds the size: for a size of 1000 and a base of 1200,
  // base becomes 1000 and limit 0.
  limit_ = std::min(limit_, size - base_);
}

BoundedReader BoundedReader::Window(std::uint64_t offset, std::uint64_t limit) const {
  // Both the offset and the limit are clamped, so a window never reaches past its parent's end.
  offset = std::min(offset, limit_);
  return BoundedReader(shared_, base_ + offset, std::min(limit, limit_ - offset));
}

const BoundedReader::Chunk* BoundedReader::Load(std::uint64_t offset, std::size_t size) {
  // Chunks are keyed by absolute offset, so windows find the chunks that others loaded.
  const std::uint64_t at = base_ + offset;
  std::vector<Chunk>& chunks = shared_->chunks;
  // Only a chunk holding the whole request counts. The pointer is good only until the next chunk
  // is pushed, so Read copies from it at once.
  for (const Chunk& chunk : chunks)
    if (at >= chunk.offset && at - chunk.offset + size <= chunk.size) return &chunk;
  // A new chunk from offset on: at least a chunk's size where the window
  // and the budget allow, never past the window's end.
  const std::size_t want = std::max(size, chunks.empty() ? kFirstChunk : kChunk);
  // For a first read of 2 bytes at 0 with a 64 KiB budget, 4096 bytes are taken. A later read at
  // 20000 takes 16384, unless the window or the budget left is smaller.
  const std::size_t take = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::min<std::uint64_t>(want, shared_->budget), limit_ - offset));
  // A request larger than the budget or window allows fails without reading.
  if (take < size) return nullptr;
  Chunk chunk{at, take, std::make_unique_for_overwrite<char[]>(take)};
  chunk.size = shared_->source.ReadAt(at, chunk.bytes.get(), take);
  // The whole take is charged, even if fewer bytes arrive. A short read is dropped, not kept as a
  // chunk.
  shared_->budget -= take;
  if (chunk.size < size) return nullptr;
  chunks.push_back(std::move(chunk));
  return &chunks.back();
}

bool BoundedReader::U16(std::uint64_t offset, bool bigEndian, std::uint16_t& value) {
  unsigned char b[2];
  if (!Read(offset, b, 2)) return false;
  value = static_cast<std::uint16_t>(bigEndian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]));
  return true;
}

bool BoundedReader::U32(std::uint64_t offset, bool bigEndian, std::uint32_t& value) {
  unsigned char b[4];
  if (!Read(offset, b, 4)) return false;
  value = bigEndian ? (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                       std::uint32_t(b[2]) << 8 | b[3])
                    : (std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 |
                       std::uint32_t(b[1]) << 8 | b[0]);
  return true;
}

bool BoundedReader::Read(std::uint64_t offset, void* out, std::size_t size) {
  // Written as a subtraction so that offset + size cannot overflow.
  if (offset > limit_ || size > limit_ - offset) return false;
  const Chunk* chunk = Load(offset, size);
  if (!chunk) return false;
  std::memcpy(out, chunk->bytes.get() + (base_ + offset - chunk->offset), size);
  return true;
}

std::optional<DateTaken> ExifTags::Taken() const {
  // A tag whose date does not parse falls through to the next one.
  if (auto t = FromTag(original, "DateTimeOriginal")) return t;
  if (auto t = FromTag(digitized, "DateTimeDigitized")) return t;
  return FromTag(modified, "DateTime");
}

std::optional<TiffHeader> ReadTiffHeader(BoundedReader& reader) {
  unsigned char head[2];
  if (!reader.Read(0, head, sizeof head)) return std::nullopt;
  TiffHeader header;
  if (head[0] == 'M' && head[1] == 'M')
    header.bigEndian = true;
  else if (head[0] != 'I' || head[1] != 'I')
    return std::nullopt;
  std::uint16_t magic = 0;
  // The first IFD's offset follows the magic number at 4, in the header's byte order.
  if (!reader.U16(2, header.bigEndian, magic) || !reader.U32(4, header.bigEndian, header.ifd0))
    return std::nullopt;
  // TIFF 42; Panasonic's RW2 0x55; Olympus's ORF "RO" / "RS" ("OR" big-endian).
  if (magic != 42 && magic != 0x55 && magic != 0x4F52 && magic != 0x5352) return std::nullopt;
  return header;
}

bool ParseTiff(BoundedReader& reader, ExifTags& tags) {
  const std::optional<TiffHeader> header = ReadTiffHeader(reader);
  if (!header) return false;
  Tiff tiff(reader, header->bigEndian);
  const std::uint32_t exif = tiff.Ifd(header->ifd0, tags);
  // An Exif pointer back to IFD0 is skipped, so the same IFD is not walked twice.
  if (exif != 0 && exif != header->ifd0) tiff.Ifd(exif, tags);
  return true;
}

void ParseJpeg(BoundedReader& reader, ExifTags& tags) {
  unsigned char b[4];
  if (!reader.Read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return;
  std::uint64_t at = 2;
  // At most 64 markers are visited, so a file of endless small segments ends the walk.
  for (int segments = 0; segments < 64; ++segments) {
    if (!reader.Read(at, b, 2) || b[0] != 0xFF) return;
    const unsigned char marker = b[1];
    // A fill byte moves the scan forward by one, so the next pair read begins at the following
    // byte.
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers carry no length: only the 2 marker bytes are skipped.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return;  // image data or the end: no Exif before
    if (!reader.Read(at + 2, b, 2)) return;
    // The length counts its own two bytes but not the marker's, so the next marker is at at + 2 +
    // length: an APP0 at 2 with a length of 16 leads to 20.
    const std::uint32_t length = std::uint32_t(b[0]) << 8 | b[1];
    if (length < 2) return;
    if (marker == 0xE1 && length >= 8) {
      char id[6];
      if (reader.Read(at + 4, id, 6) && std::memcmp(id, "Exif\0\0", 6) == 0) {
        // The TIFF header begins after the marker (2), the length (2) and "Exif\0\0" (6). It spans
        // the length minus its own 2 bytes and the 6 of the identifier.
        BoundedReader tiff = reader.Window(at + 10, length - 8);
        ParseTiff(tiff, tags);
        // The first Exif segment ends the search, whether or not it parsed.
        return;
      }
    }
    at += 2 + length;
  }
}

}  // namespace ff::metadata

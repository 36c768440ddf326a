/*
 * Finds the largest embedded JPEG preview of a picture file that fits a byte limit.
 * FindEmbeddedPreview tells the container from its first bytes: a JPEG's Exif segment, a RAF
 * header's JPEG plus that JPEG's Exif, a CR3's boxes, or otherwise a TIFF structure walked by
 * TiffWalk. Candidates are gathered as file offset and size, sorted by preference, and the first
 * that lies inside the file and starts with FF D8 is answered. TIFF and JPEG reads go through
 * windows of one BoundedReader and share its budget.
 */
#include "metadata/embedded_preview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "metadata/bounded_reader.h"

namespace ff {
namespace {

using metadata::BoundedReader;
using metadata::ReadTiffHeader;
using metadata::TiffHeader;

// Caps against crafted files: 16 IFDs visited in all, 1024 entries read per IFD, 8 offsets taken
// from one SubIFDs array.
constexpr int kMaxIfds = 16;
constexpr int kMaxIfdEntries = 1024;
constexpr std::uint32_t kMaxSubIfds = 8;

enum : std::uint16_t {
  kTagRw2JpgFromRaw = 0x002E,
  kTagNewSubfileType = 0x00FE,
  kTagCompression = 0x0103,
  kTagStripOffsets = 0x0111,
  kTagStripByteCounts = 0x0117,
  kTagSubIfds = 0x014A,
  kTagJpegOffset = 0x0201,
  kTagJpegLength = 0x0202,
};

// The IFDs of one TIFF structure, read for their JPEGs. Offsets inside are
// relative to the structure's header, which lies at base in the file.
class TiffWalk {
 public:
  TiffWalk(BoundedReader& reader, std::uint64_t base, std::vector<EmbeddedPreview>& found)
      : reader_(reader), base_(base), found_(found) {}

  void Run() {
    // The header must be at offset 0 of reader_, so callers hand a window starting at it; base_
    // turns its offsets into file offsets.
    const std::optional<TiffHeader> header = ReadTiffHeader(reader_);
    if (!header) return;
    big_ = header->bigEndian;
    std::uint32_t ifd = header->ifd0;
    // IFD0 and its chain (a JPEG's IFD1 holds the thumbnail, a CR2's
    // IFD1 too); the SubIFDs hold a NEF's or DNG's previews.
    for (bool first = true; ifd != 0 && Visit(ifd); first = false) ifd = Ifd(ifd, first);
    // Indexing rather than iterating also walks SubIFDs appended during this loop; a SubIFD's
    // next-IFD offset is ignored.
    for (std::size_t i = 0; i < subIfds_.size(); ++i)
      if (Visit(subIfds_[i])) Ifd(subIfds_[i], false);
  }

 private:
  bool U16(std::uint64_t at, std::uint16_t& v) { return reader_.U16(at, big_, v); }
  bool U32(std::uint64_t at, std::uint32_t& v) { return reader_.U32(at, big_, v); }
  // A SHORT or LONG value of a single-valued entry.
  bool Value(std::uint64_t entry, std::uint32_t& v) {
    std::uint16_t type = 0;
    if (!U16(entry + 2, type)) return false;
    // Type 3 (SHORT) is read from the value field's first two bytes, 4 (LONG) and 13 (IFD) as
    // four; any other type answers false and leaves v untouched.
    if (type == 3) {
      std::uint16_t s = 0;
      if (!U16(entry + 8, s)) return false;
      v = s;
      return true;
    }
    return (type == 4 || type == 13) && U32(entry + 8, v);
  }

  // A loop of IFDs is walked once.
  bool Visit(std::uint32_t offset) {
    // An offset seen before, or a 17th IFD, is refused; in Run a refusal ends the chain.
    if (std::find(visited_.begin(), visited_.end(), offset) != visited_.end()) return false;
    if (visited_.size() >= kMaxIfds) return false;
    visited_.push_back(offset);
    return true;
  }

  void Add(std::uint64_t offset, std::uint64_t size) {
    // Empty sizes are dropped; adding base_ makes offsets absolute in the file.
    if (size != 0) found_.push_back({base_ + offset, size});
  }

  // Notes the IFD's JPEGs and SubIFDs; answers the next IFD's offset.
  std::uint32_t Ifd(std::uint32_t offset, bool first) {
    std::uint16_t count = 0;
    if (!U16(offset, count)) return 0;
    std::uint32_t jpegOffset = 0, jpegLength = 0, compression = 0, subfile = 0;
    std::uint32_t stripOffset = 0, stripBytes = 0;
    bool oneStrip = false;
    const int entries = std::min<int>(count, kMaxIfdEntries);
    for (int i = 0; i < entries; ++i) {
      // Entries are 12 bytes after the 2-byte count: tag, type, count n, and the value or its
      // offset at +8. Entry 3 of an IFD at 100 lies at 100 + 2 + 36 = 138.
      const std::uint64_t entry = std::uint64_t(offset) + 2 + 12 * std::uint64_t(i);
      std::uint16_t tag = 0;
      std::uint32_t n = 0;
      // A failed read ends the IFD and the chain; JPEG and strip values noted so far are not
      // added, though SubIFDs and RW2 JPEGs already noted remain.
      if (!U16(entry, tag) || !U32(entry + 4, n)) return 0;
      switch (tag) {
        case kTagJpegOffset:
          Value(entry, jpegOffset);
          break;
        case kTagJpegLength:
          Value(entry, jpegLength);
          break;
        case kTagCompression:
          Value(entry, compression);
          break;
        case kTagNewSubfileType:
          Value(entry, subfile);
          break;
        case kTagStripOffsets:
          // A strip counts only when it is the sole one.
          oneStrip = n == 1 && Value(entry, stripOffset);
          break;
        case kTagStripByteCounts:
          if (n == 1) Value(entry, stripBytes);
          break;
        case kTagRw2JpgFromRaw: {
          std::uint16_t type = 0;
          std::uint32_t at = 0;
          // JpgFromRaw is UNDEFINED (type 7) data whose count is its byte length; above 4 bytes
          // the value field holds its offset.
          if (U16(entry + 2, type) && type == 7 && n > 4 && U32(entry + 8, at)) Add(at, n);
          break;
        }
        case kTagSubIfds: {
          const std::uint32_t taken = std::min(n, kMaxSubIfds);
          std::uint32_t at = 0;
          // One SubIFD offset sits in the value field itself; for several, the field points to an
          // array of LONGs.
          if (n == 1) {
            if (Value(entry, at)) subIfds_.push_back(at);
          } else if (U32(entry + 8, at)) {
            for (std::uint32_t k = 0; k < taken; ++k) {
              std::uint32_t sub = 0;
              if (U32(std::uint64_t(at) + 4 * k, sub)) subIfds_.push_back(sub);
            }
          }
          break;
        }
        default:
          break;
      }
    }
    // A JPEG offset without a length is added with size 0, which Add drops.
    if (jpegOffset != 0) Add(jpegOffset, jpegLength);
    // A JPEG in one strip: a CR2's IFD0 preview, a DNG's reduced-resolution
    // image. Elsewhere such a strip is the raw data (lossless JPEG).
    if ((compression == 6 || compression == 7) && oneStrip && (first || (subfile & 1) != 0))
      Add(stripOffset, stripBytes);
    std::uint32_t next = 0;
    // The next-IFD offset follows the last entry read; an unreadable one stays 0 and ends the
    // chain.
    U32(std::uint64_t(offset) + 2 + 12 * std::uint64_t(entries), next);
    return next;
  }

  BoundedReader& reader_;
  std::uint64_t base_;
  std::vector<EmbeddedPreview>& found_;
  bool big_ = false;
  std::vector<std::uint32_t> visited_;
  std::vector<std::uint32_t> subIfds_;
};

// The Exif thumbnail of the JPEG at offset 0 of reader (at base in the
// file).
void JpegThumbnail(BoundedReader& reader, std::uint64_t base, std::vector<EmbeddedPreview>& found) {
  unsigned char b[4];
  if (!reader.Read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return;
  std::uint64_t at = 2;
  for (int segments = 0; segments < 64; ++segments) {
    if (!reader.Read(at, b, 2) || b[0] != 0xFF) return;
    const unsigned char marker = b[1];
    // FF after FF is fill: step one byte and read the marker again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // At start of scan (DA) or end of image (D9) the search stops.
    if (marker == 0xDA || marker == 0xD9) return;
    if (!reader.Read(at + 2, b, 2)) return;
    const std::uint32_t length = std::uint32_t(b[0]) << 8 | b[1];
    if (length < 2) return;
    char id[6];
    if (marker == 0xE1 && length >= 8 && reader.Read(at + 4, id, 6) &&
        std::memcmp(id, "Exif\0\0", 6) == 0) {
      // The TIFF data follows marker, length and 6-byte identifier, hence at + 10, and spans
      // length − 8 bytes. APP1 at 2 with length 1000 gives the window [12, 1004).
      BoundedReader tiff = reader.Window(at + 10, length - 8);
      TiffWalk(tiff, base + at + 10, found).Run();
      return;
    }
    // Next segment: 2 marker bytes plus a length that counts its own two bytes.
    at += 2 + length;
  }
}

std::uint32_t Be32(const unsigned char* b) {
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

bool StartsAsJpeg(ByteSource& source, const EmbeddedPreview& preview) {
  // Compared with what remains after offset, so no sum can overflow.
  if (preview.size < 4 || preview.offset > source.Size() ||
      preview.size > source.Size() - preview.offset)
    return false;
  unsigned char b[2];
  // Read straight from the source, not through the budgeted reader.
  return source.ReadAt(preview.offset, b, 2) == 2 && b[0] == 0xFF && b[1] == 0xD8;
}

}  // namespace

std::optional<EmbeddedPreview> FindEmbeddedPreview(ByteSource& source, std::uint64_t maxBytes) {
  // One reader over the whole file; kTiffReadBudget bounds the bytes all its windows fetch.
  BoundedReader reader(source, 0, source.Size(), kTiffReadBudget);
  unsigned char head[96];
  std::vector<EmbeddedPreview> found;
  if (!reader.Read(0, head, 2)) return std::nullopt;
  if (head[0] == 0xFF && head[1] == 0xD8) {
    JpegThumbnail(reader, 0, found);
  } else if (reader.Read(0, head, sizeof head) && std::memcmp(head, "FUJIFILMCCD-RAW ", 16) == 0) {
    // The RAF's embedded JPEG, and the Exif thumbnail inside it.
    const EmbeddedPreview jpeg{Be32(head + 84), Be32(head + 88)};
    // The RAF header gives the JPEG's offset and length as big-endian words at bytes 84 and 88.
    // That JPEG is a candidate itself, and its Exif thumbnail is sought in a window of it whose
    // base is jpeg.offset.
    found.push_back(jpeg);
    BoundedReader inner = reader.Window(jpeg.offset, jpeg.size);
    JpegThumbnail(inner, jpeg.offset, found);
  } else if (reader.Read(0, head, 8) && metadata::LooksLikeBmff(head, 8)) {
    // BmffJpegs reads box headers from the source directly, outside this reader's budget.
    for (const auto& [offset, size] : metadata::BmffJpegs(source)) found.push_back({offset, size});
  } else {
    // Anything else is tried as TIFF; Run returns at once when the header is not one.
    TiffWalk(reader, 0, found).Run();
  }
  // Candidates within maxBytes come first, largest first; then oversized ones, smallest first.
  // With maxBytes 100, sizes 40, 90, 150, 120 sort as 90, 40, 120, 150.
  const auto better = [maxBytes](const EmbeddedPreview& a, const EmbeddedPreview& b) {
    const bool aFits = a.size <= maxBytes, bFits = b.size <= maxBytes;
    if (aFits != bFits) return aFits;
    return aFits ? a.size > b.size : a.size < b.size;
  };
  std::sort(found.begin(), found.end(), better);
  // An oversized preview is answered only when none that fits checks out.
  for (const EmbeddedPreview& candidate : found)
    if (StartsAsJpeg(source, candidate)) return candidate;
  return std::nullopt;
}

}  // namespace ff

// ISO BMFF and QuickTime: CR3, HEIF/HEIC/AVIF, MOV/MP4. Only box headers and
// the few small boxes that hold metadata are read; media data never is.
#include <algorithm>
#include <array>
#include <cstring>

#include "metadata/bounded_reader.h"

namespace ff::metadata {
namespace {

// Shared by every read through Exact in one Bmff instance. Once it is spent, each header and
// payload read fails, which ends every walk.
constexpr std::size_t kBudget = 256 * 1024;  // bytes of headers and metadata boxes
// Counted in Header across all nesting levels together, so a file of many tiny boxes stops after
// 512 headers.
constexpr int kMaxBoxes = 512;               // box headers read in one file
constexpr std::size_t kMaxMetaBox = 64 * 1024;
// The seconds between the movie header's epoch and the Unix epoch, as the name gives them.
constexpr std::int64_t kSeconds1904To1970 = 2'082'844'800;

// Packs four characters big-endian into the number a box header's type field holds, so
// FourCc("moov") equals Be32 of the bytes 'm' 'o' 'o' 'v'.
constexpr std::uint32_t FourCc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Canon's metadata box in CR3 files and Canon movies.
constexpr std::array<unsigned char, 16> kCanonUuid = {
    0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0, 0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

// Canon's box of the CR3's preview (PRVW), at the top level.
constexpr std::array<unsigned char, 16> kCanonPreviewUuid = {
    0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88, 0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};

std::uint32_t Be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A big-endian cursor over bytes in memory; reads past the end give 0 and
// mark it failed.
class Cursor {
 public:
  Cursor(const std::string& bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}
  std::uint64_t Uint(int size) {
    std::uint64_t v = 0;
    // The bounds test subtracts rather than adds, so at_ + size cannot overflow. On failure the
    // cursor jumps to the end, so every later nonzero read fails too. A size of 0 reads nothing
    // and gives 0, which is how absent base-offset or index fields in iloc pass.
    if (size < 0 || at_ > bytes_.size() || std::size_t(size) > bytes_.size() - at_) {
      failed_ = true;
      at_ = bytes_.size();
      return 0;
    }
    for (int i = 0; i < size; ++i) v = v << 8 | std::uint8_t(bytes_[at_++]);
    return v;
  }
  bool Failed() const { return failed_; }

 private:
  const std::string& bytes_;
  std::size_t at_;
  bool failed_ = false;
};

// start is the header's offset and payload is where content begins after the size, the type and
// any uuid. end is the offset just after the box, clipped to its parent.
struct Box {
  std::uint64_t start = 0, payload = 0, end = 0;
  std::uint32_t type = 0;
  std::array<unsigned char, 16> uuid{};
  std::uint64_t PayloadSize() const { return end - payload; }
};

// Collects what one walk finds; ParseBmff and BmffJpegs each take the parts they need.
struct Found {
  ExifTags tags;
  std::optional<DateTaken> appleDate, movieHeader;
  std::string appleMake, appleModel;
  // HEIF's Exif item.
  std::uint32_t exifItem = 0;
  bool exifLocated = false;
  int exifMethod = 0;  // 0: file offset; 1: inside idat
  std::uint64_t exifOffset = 0, exifLength = 0;
  // Kept from the top-level idat box, so that an extent with construction method 1 can be resolved
  // against it.
  std::uint64_t idatPayload = 0, idatSize = 0;
  // CR3's JPEGs (THMB, PRVW): offset and size in the file.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> jpegs;
};

class Bmff {
 public:
  // size_ is read once here, and every read is checked against it.
  explicit Bmff(ByteSource& source) : source_(source), size_(source.Size()) {}

  void File(Found& found) {
    // Walks the top-level boxes of the whole file. Each callback answers true to keep walking.
    Children(0, size_, [&](const Box& box) {
      if (box.type == FourCc("moov")) Movie(box, found);
      if (box.type == FourCc("meta")) Meta(box, found, true);
      if (box.type == FourCc("uuid") && box.uuid == kCanonPreviewUuid)
        Children(box.payload + 8, box.end, [&](const Box& inner) {
          if (inner.type == FourCc("PRVW")) Jpeg(inner, 12, found);
          return true;
        });
      return true;
    });
    // Runs last because the item's location is complete only after iinf, iloc and idat have all
    // been seen.
    if (found.exifItem != 0 && found.exifLocated) ExifItem(found);
  }

 private:
  bool Exact(std::uint64_t at, void* out, std::size_t n) {
    // Refuses a read past the file or past the remaining budget before touching the source. The
    // budget is charged even when the source returns fewer bytes.
    if (at > size_ || n > size_ - at || n > budget_) return false;
    budget_ -= n;
    return source_.ReadAt(at, out, n) == n;
  }

  bool Payload(const Box& box, std::size_t cap, std::string& out) {
    // A payload larger than cap is not read at all, which bounds the allocation.
    if (box.PayloadSize() > cap) return false;
    out.assign(box.PayloadSize(), '\0');
    return Exact(box.payload, out.data(), out.size());
  }

  // The box whose header is at at, inside [at, parentEnd).
  bool Header(std::uint64_t at, std::uint64_t parentEnd, Box& box) {
    // The count rises even for a header that then fails. A compact header needs 8 bytes left in
    // the parent.
    if (++boxes_ > kMaxBoxes || parentEnd < at || parentEnd - at < 8) return false;
    unsigned char h[16];
    if (!Exact(at, h, 8)) return false;
    std::uint64_t size = Be32(h);
    box.type = Be32(h + 4);
    box.start = at;
    std::uint64_t header = 8;
    // Size 1 means a 64-bit size follows the type, which makes the header 16 bytes.
    if (size == 1) {
      if (parentEnd - at < 16 || !Exact(at + 8, h + 8, 8)) return false;
      size = std::uint64_t(Be32(h + 8)) << 32 | Be32(h + 12);
      header = 16;
    } else if (size == 0) {
      size = parentEnd - at;  // to the end of its parent
    }
    // A declared size smaller than its own header is malformed and ends the walk at this level.
    if (size < header) return false;
    // A box claiming more than its parent holds (a truncated file) ends
    // with its parent.
    box.end = size > parentEnd - at ? parentEnd : at + size;
    if (box.type == FourCc("uuid")) {
      // A uuid box carries a 16-byte extended type after the header, and payload then skips it.
      if (box.end - at < header + 16 || !Exact(at + header, box.uuid.data(), 16)) return false;
      header += 16;
    }
    box.payload = at + header;
    return box.payload <= box.end;
  }

  template <typename Visit>
  void Children(std::uint64_t from, std::uint64_t end, Visit visit) {
    Box box;
    // payload lies at least 8 bytes past at, and end is at least payload, so at grows every step
    // and the loop ends.
    for (std::uint64_t at = from; at < end && Header(at, end, box); at = box.end) {
      if (!visit(box)) return;
    }
  }

  // Finds the header, the vendor uuid box and meta boxes, either directly or under udta. These
  // metas are not top level, so item boxes inside them are ignored.
  void Movie(const Box& moov, Found& found) {
    Children(moov.payload, moov.end, [&](const Box& box) {
      if (box.type == FourCc("mvhd")) MovieHeader(box, found);
      if (box.type == FourCc("uuid") && box.uuid == kCanonUuid) Canon(box, found);
      if (box.type == FourCc("meta")) Meta(box, found, false);
      if (box.type == FourCc("udta"))
        Children(box.payload, box.end, [&](const Box& inner) {
          if (inner.type == FourCc("meta")) Meta(inner, found, false);
          return true;
        });
      return true;
    });
  }

  void MovieHeader(const Box& box, Found& found) {
    unsigned char b[12];
    if (box.PayloadSize() < 12 || !Exact(box.payload, b, 12)) return;
    // Version 0 holds a 32-bit creation time at payload offset 4; version 1 (b[0] == 1) widens it
    // to 64 bits at the same place.
    std::uint64_t seconds = Be32(b + 4);
    if (b[0] == 1) seconds = std::uint64_t(Be32(b + 4)) << 32 | Be32(b + 8);
    // 0 is an unset time; beyond the year 9999 is no time at all.
    if (seconds == 0 || seconds > 253'402'300'799ull + kSeconds1904To1970) return;
    const Instant instant{static_cast<std::int64_t>(seconds) - kSeconds1904To1970, 0};
    DateTaken taken;
    taken.wall = DecodeDateTime(InstantToDateTime(instant));
    taken.utc = true;
    taken.tag = "QuickTime:MovieHeader";
    found.movieHeader = taken;
  }

  // A THMB or PRVW box: the JPEG's size at sizeAt of the payload, the JPEG
  // from its 16th byte on.
  void Jpeg(const Box& box, std::uint64_t sizeAt, Found& found) {
    unsigned char b[4];
    // At least 16 payload bytes are needed because the JPEG starts at byte 16. The size field sits
    // at sizeAt, which is 8 for THMB and 12 for PRVW.
    if (box.PayloadSize() < 16 || !Exact(box.payload + sizeAt, b, 4)) return;
    const std::uint64_t size = Be32(b);
    // The JPEG must fit in what follows byte 16; a larger declared size is dropped, not clipped.
    if (size <= box.PayloadSize() - 16) found.jpegs.emplace_back(box.payload + 16, size);
  }

  void Canon(const Box& uuid, Found& found) {
    Children(uuid.payload, uuid.end, [&](const Box& box) {
      if (box.type == FourCc("THMB")) Jpeg(box, 8, found);
      if (box.type == FourCc("CMT1") || box.type == FourCc("CMT2")) {
        // Each CMT1 or CMT2 payload goes to the TIFF parser through its own bounded window. The
        // results all land in the one found.tags.
        BoundedReader tiff(source_, box.payload, box.PayloadSize(), kTiffReadBudget);
        ParseTiff(tiff, found.tags);
      }
      return true;
    });
  }

  // A meta box: HEIF's items, or QuickTime's keys and values. In QuickTime
  // files it is a plain box, in ISO files a full one.
  void Meta(const Box& meta, Found& found, bool topLevel) {
    unsigned char b[8];
    if (meta.PayloadSize() < 8 || !Exact(meta.payload, b, 8)) return;
    // A full box starts with 4 bytes of version and flags. A plain meta starts directly with a
    // child, whose type at offset 4 would read hdlr, so this test tells the two apart.
    const std::uint64_t first = Be32(b + 4) == FourCc("hdlr") ? meta.payload : meta.payload + 4;
    std::vector<std::string> keys;
    // Held until all children are seen, since the Exif item's number may come from an iinf later
    // in the box.
    std::optional<Box> iloc;  // may come before iinf names the Exif item
    Children(first, meta.end, [&](const Box& box) {
      if (topLevel && box.type == FourCc("iinf")) ItemInfo(box, found);
      if (topLevel && box.type == FourCc("iloc")) iloc = box;
      if (topLevel && box.type == FourCc("idat")) {
        found.idatPayload = box.payload;
        found.idatSize = box.PayloadSize();
      }
      if (box.type == FourCc("keys")) Keys(box, keys);
      if (box.type == FourCc("ilst")) Values(box, keys, found);
      return true;
    });
    if (iloc) ItemLocations(*iloc, found);
  }

  void ItemInfo(const Box& iinf, Found& found) {
    unsigned char b[6];
    if (iinf.PayloadSize() < 6 || !Exact(iinf.payload, b, 6)) return;
    // After 4 bytes of version and flags, version 0 of iinf keeps a 16-bit entry count and later
    // versions a 32-bit one. The children therefore start at 6 or at 8.
    const std::uint64_t first = iinf.payload + (b[0] == 0 ? 6 : 8);
    Children(first, iinf.end, [&](const Box& infe) {
      unsigned char e[12];
      if (infe.type != FourCc("infe") || infe.PayloadSize() < 12 || !Exact(infe.payload, e, 12))
        return true;
      // infe version 2 has a 16-bit item id at bytes 4-5 and the item type at byte 8. Version 3
      // has a 32-bit id at bytes 4-7 and the type at byte 10, so it needs 14 bytes.
      if (e[0] == 2 && Be32(e + 8) == FourCc("Exif"))
        found.exifItem = std::uint32_t(e[4]) << 8 | e[5];
      if (e[0] == 3 && infe.PayloadSize() >= 14) {
        unsigned char t[4];
        if (Exact(infe.payload + 10, t, 4) && Be32(t) == FourCc("Exif"))
          found.exifItem = Be32(e + 4);
      }
      // The walk stops once an Exif item is known, so the first such item wins.
      return found.exifItem == 0;
    });
  }

  void ItemLocations(const Box& iloc, Found& found) {
    std::string bytes;
    if (found.exifItem == 0 || !Payload(iloc, kMaxMetaBox, bytes)) return;
    Cursor c(bytes);
    const auto version = c.Uint(1);
    c.Uint(3);
    const auto sizes = c.Uint(2);
    // One 16-bit field packs four 4-bit sizes: offset, length, base offset and, from version 1,
    // index. For example, 0x4400 gives 4-byte offsets and lengths and no base or index.
    const int offsetSize = int(sizes >> 12), lengthSize = int(sizes >> 8 & 15);
    const int baseSize = int(sizes >> 4 & 15), indexSize = version >= 1 ? int(sizes & 15) : 0;
    // Versions 0 and 1 use 16-bit item counts and ids; version 2 uses 32-bit ones.
    const auto count = c.Uint(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && !c.Failed(); ++i) {
      const auto id = c.Uint(version < 2 ? 2 : 4);
      // The construction method exists only from version 1, and only its low 4 bits count.
      const auto method = version >= 1 ? c.Uint(2) & 15 : 0;
      c.Uint(2);  // data reference index
      const auto base = c.Uint(baseSize);
      const auto extents = c.Uint(2);
      std::uint64_t offset = 0, length = 0;
      // Every extent is read so the cursor stays aligned for the next item, but only the first
      // extent is kept.
      for (std::uint64_t e = 0; e < extents && !c.Failed(); ++e) {
        c.Uint(indexSize);
        const auto o = c.Uint(offsetSize), l = c.Uint(lengthSize);
        if (e == 0) offset = o, length = l;  // the Exif block is one extent
      }
      // Construction methods above 1 are not followed, so such an item stays unlocated.
      if (id == found.exifItem && !c.Failed() && method <= 1) {
        found.exifLocated = true;
        found.exifMethod = int(method);
        found.exifOffset = base + offset;
        found.exifLength = length;
        return;
      }
    }
  }

  // The Exif item: a 4-byte offset to the TIFF header, which may or may not
  // be preceded by "Exif\0\0", then the TIFF structure.
  void ExifItem(Found& found) {
    std::uint64_t start = found.exifOffset, length = found.exifLength;
    if (found.exifMethod == 1) {
      // Method 1 offsets count from idat's payload. An offset past idat gives no item, and the
      // length is clipped to what idat holds after the offset.
      if (start > found.idatSize) return;
      start += found.idatPayload;
      length = std::min(length, found.idatSize - found.exifOffset);
    }
    // A length of 0 means the item reaches the end of the file.
    if (length == 0) length = size_ > start ? size_ - start : 0;  // to the end of the file
    BoundedReader item(source_, start, length, kTiffReadBudget);
    unsigned char head[10] = {};
    // An item shorter than 10 bytes fills only part of head. The rest stays zero, so the tests
    // below see no header there.
    if (!item.Read(0, head, std::min<std::uint64_t>(10, item.Limit()))) return;
    const std::uint32_t declared = Be32(head);
    std::vector<std::uint64_t> candidates;
    // The candidates are tried in order and the first parse that succeeds wins. The order is: past
    // the declared offset when it is small, past an Exif header after the offset field, right
    // after the offset field, past an Exif header at the start, then the start itself. For
    // example, declared 6 followed by "Exif\0\0" tries 10 first.
    if (declared < 64) candidates.push_back(4 + declared);
    if (std::memcmp(head + 4, "Exif\0\0", 6) == 0) candidates.push_back(10);
    candidates.push_back(4);
    if (std::memcmp(head, "Exif\0\0", 6) == 0) candidates.push_back(6);
    candidates.push_back(0);
    for (std::uint64_t at : candidates) {
      BoundedReader tiff = item.Window(at, item.Limit());
      if (ParseTiff(tiff, found.tags)) return;
    }
  }

  void Keys(const Box& box, std::vector<std::string>& keys) {
    std::string bytes;
    if (!Payload(box, kMaxMetaBox, bytes)) return;
    // keys is a full box: 4 bytes of version and flags, then the count, so entries start at byte
    // 8.
    Cursor c(bytes, 4);
    const auto count = c.Uint(4);
    std::size_t at = 8;
    // Each entry is a 32-bit size, 4 more header bytes, then the key name. At most 4096 entries
    // are taken, and an entry that overruns the box ends the list.
    for (std::uint64_t i = 0; i < count && i < 4096 && at + 8 <= bytes.size(); ++i) {
      const std::uint32_t size = Be32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
      if (size < 8 || size > bytes.size() - at) break;
      keys.push_back(bytes.substr(at + 8, size - 8));
      at += size;
    }
  }

  void Values(const Box& ilst, const std::vector<std::string>& keys, Found& found) {
    Children(ilst.payload, ilst.end, [&](const Box& item) {
      // In ilst, each item's box type is a 1-based index into keys; 0 and values beyond the list
      // are skipped.
      if (item.type == 0 || item.type > keys.size()) return true;
      const std::string& key = keys[item.type - 1];
      std::string* text = nullptr;
      std::string date;
      if (key == "com.apple.quicktime.creationdate")
        text = &date;
      else if (key == "com.apple.quicktime.make")
        text = &found.appleMake;
      else if (key == "com.apple.quicktime.model")
        text = &found.appleModel;
      if (!text) return true;
      // Takes the item's first data box of at least 8 bytes and skips those first 8 bytes of its
      // payload. Answering false ends the walk there.
      Children(item.payload, item.end, [&](const Box& data) {
        std::string bytes;
        if (data.type != FourCc("data") || !Payload(data, 256, bytes) || bytes.size() < 8)
          return true;
        *text = bytes.substr(8);
        return false;
      });
      if (!date.empty()) {
        found.appleDate = ParseDateText(date);
        if (found.appleDate) found.appleDate->tag = "QuickTime:CreationDate";
      }
      return true;
    });
  }

  ByteSource& source_;
  std::uint64_t size_;
  // Each Bmff starts with the full budget and a zero box count.
  std::size_t budget_ = kBudget;
  int boxes_ = 0;
};

}  // namespace

// Looks only at the type of the first box at bytes 4-7, not at its size.
bool LooksLikeBmff(const unsigned char* head, std::size_t size) {
  if (size < 8) return false;
  const std::uint32_t type = Be32(head + 4);
  for (const std::uint32_t known : {FourCc("ftyp"), FourCc("moov"), FourCc("mdat"), FourCc("wide"),
                                    FourCc("free"), FourCc("skip"), FourCc("pnot")})
    if (type == known) return true;
  return false;
}

void ParseBmff(ByteSource& source, PictureMetadata& result) {
  Found found;
  // A fresh Bmff serves each call, so the budget and the box count start over.
  Bmff(source).File(found);
  // A date with its own zone (Exif in Canon's box, Apple's creation date)
  // before the movie header's UTC time.
  if (auto taken = found.tags.Taken())
    result.taken = taken;
  else if (found.appleDate)
    result.taken = found.appleDate;
  else
    result.taken = found.movieHeader;
  // Make and model from the embedded TIFF tags come before those from the movie keys.
  result.make = !found.tags.make.empty() ? found.tags.make : found.appleMake;
  result.model = !found.tags.model.empty() ? found.tags.model : found.appleModel;
}

// Runs the same full walk as ParseBmff and keeps only the JPEG offsets and sizes.
std::vector<std::pair<std::uint64_t, std::uint64_t>> BmffJpegs(ByteSource& source) {
  Found found;
  Bmff(source).File(found);
  return found.jpegs;
}

}  // namespace ff::metadata

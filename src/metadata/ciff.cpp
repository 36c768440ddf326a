// Canon's CIFF (CRW files): a heap of records whose table sits at the heap's
// end; the date taken is the TimeStamp record (the camera's wall clock in
// seconds), the camera the MakeModel record.
#include <cstring>

#include "metadata/bounded_reader.h"

namespace ff::metadata {
namespace {

constexpr int kMaxDepth = 4;
constexpr int kMaxRecords = 1024;
constexpr std::uint16_t kTimeStamp = 0x180e;
constexpr std::uint16_t kMakeModel = 0x080a;

class Ciff {
 public:
  Ciff(BoundedReader& reader, bool bigEndian) : reader_(reader), big_(bigEndian) {}

  bool U16(std::uint64_t at, std::uint16_t& v) { return reader_.U16(at, big_, v); }
  bool U32(std::uint64_t at, std::uint32_t& v) { return reader_.U32(at, big_, v); }

  // The heap [start, end): its record table's offset is in its last 4 bytes.
  void Heap(std::uint64_t start, std::uint64_t end, int depth, PictureMetadata& result) {
    std::uint32_t table = 0;
    std::uint16_t count = 0;
    if (depth > kMaxDepth || end < start + 6 || !U32(end - 4, table) || table > end - start - 6 ||
        !U16(start + table, count))
      return;
    for (int i = 0; i < std::min<int>(count, kMaxRecords); ++i) {
      const std::uint64_t entry = start + table + 2 + 10 * std::uint64_t(i);
      std::uint16_t tag = 0;
      std::uint32_t size = 0, offset = 0;
      if (!U16(entry, tag) || !U32(entry + 2, size) || !U32(entry + 6, offset)) return;
      const bool inRecord = (tag & 0xC000) == 0x4000;
      const std::uint64_t data = inRecord ? entry + 2 : start + offset;
      if (inRecord)
        size = 8;
      else if (offset > end - start || size > end - start - offset)
        continue;
      const int type = tag & 0x3800;
      if (!inRecord && (type == 0x2800 || type == 0x3000)) {
        Heap(data, data + size, depth + 1, result);
      } else if ((tag & 0x3FFF) == kTimeStamp && size >= 4 && !result.taken) {
        std::uint32_t seconds = 0;
        if (U32(data, seconds) && seconds != 0) {
          DateTaken taken;
          // The camera's local time, counted as seconds since 1970.
          taken.wall = DecodeDateTime(InstantToDateTime(Instant{seconds, 0}));
          taken.tag = "TimeStamp";
          result.taken = taken;
        }
      } else if ((tag & 0x3FFF) == kMakeModel && result.make.empty()) {
        std::string text(std::min<std::uint32_t>(size, 128), '\0');
        if (!reader_.Read(data, text.data(), text.size())) continue;
        // "Canon\0Canon EOS D30\0": make, then model.
        const size_t nul = text.find('\0');
        result.make = text.substr(0, nul);
        if (nul != std::string::npos) result.model = std::string(text.c_str() + nul + 1);
      }
    }
  }

 private:
  BoundedReader& reader_;
  bool big_;
};

}  // namespace

bool ParseCiff(BoundedReader& reader, PictureMetadata& result) {
  unsigned char head[14];
  if (!reader.Read(0, head, sizeof head) || std::memcmp(head + 6, "HEAPCCDR", 8) != 0 ||
      !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
    return false;
  Ciff ciff(reader, head[0] == 'M');
  std::uint32_t headerLength = 0;
  ciff.U32(2, headerLength);
  ciff.Heap(headerLength, reader.Limit(), 0, result);
  return true;
}

}  // namespace ff::metadata

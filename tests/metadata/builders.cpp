/*
 * Assembles small image and movie files in memory, byte by byte, for the metadata tests.
 * TiffWriter lays out tag entries as IFDs in either byte order, and BuildTiff chains IFD0 to an
 * Exif IFD. BuildJpeg, BuildRaf, BuildCr3 and BuildHeic then wrap such TIFF bytes in their
 * containers. Be, Box and FullBox write the big-endian ISO BMFF boxes, while Le and CiffHeap serve
 * the little-endian CRW layout. Each builder returns the whole file as a std::string and works out
 * its offsets from the sizes of the parts placed before them.
 */
#include "metadata/builders.h"

#include <algorithm>

namespace ff::test {
namespace {

// One IFD entry before layout: its tag, its TIFF field type and its raw value bytes.
// TiffWriter::Ifd works out the count and the offset.
struct Entry {
  std::uint16_t tag, type;
  std::string value;  // ASCII with its NUL, or a 4-byte LONG
};

// Writes integers and whole IFDs in the byte order chosen at construction; every multi-byte field
// of an IFD goes through U16 or U32.
class TiffWriter {
 public:
  explicit TiffWriter(bool big) : big_(big) {}
  std::string U16(std::uint32_t v) const {
    std::string s(2, '\0');
    // Byte i holds bits 8i to 8i+7, counted from the end in big-endian order: 0x1234 gives 34 12
    // little-endian and 12 34 big-endian. Any higher bits of v are dropped.
    for (int i = 0; i < 2; ++i) s[big_ ? 1 - i : i] = char(v >> (8 * i) & 0xFF);
    return s;
  }
  std::string U32(std::uint32_t v) const {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[big_ ? 3 - i : i] = char(v >> (8 * i) & 0xFF);
    return s;
  }
  // The IFD at offset at; values follow it. Answers the IFD and its values.
  std::string Ifd(std::vector<Entry> entries, std::uint32_t at) const {
    // The entries are taken by value, so sorting them into ascending tag order, as TIFF requires,
    // leaves the caller's vector untouched; BuildTiff relies on that.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::string ifd = U16(std::uint32_t(entries.size())), values;
    // Out-of-line values start right after the count, the 12-byte entries and the 4-byte next-IFD
    // offset: at offset 8 with three entries, that is 8 + 2 + 36 + 4 = 50.
    const std::uint32_t valuesAt = at + 2 + 12 * std::uint32_t(entries.size()) + 4;
    for (const Entry& e : entries) {
      ifd += U16(e.tag) + U16(e.type);
      // ASCII (type 2) counts its bytes including the NUL; every other entry here is a single
      // LONG.
      const std::uint32_t count = e.type == 2 ? std::uint32_t(e.value.size()) : 1;
      ifd += U32(count);
      // Up to four bytes sit inside the entry itself, left-justified and zero-padded, so "EOS\0"
      // stays inline while "Canon\0" goes to the value area.
      if (e.value.size() <= 4) {
        std::string inline4 = e.value;
        inline4.resize(4, '\0');
        ifd += inline4;
      } else {
        ifd += U32(valuesAt + std::uint32_t(values.size()));
        values += e.value;
        // Padding each value to an even length keeps the next one on a word boundary.
        if (values.size() % 2) values += '\0';
      }
    }
    return ifd + U32(0) + values;
  }

 private:
  bool big_;
};

// Unset fields produce no tag at all; the appended NUL is counted in the ASCII count.
void AddText(std::vector<Entry>& entries, std::uint16_t tag, const std::string& text) {
  if (!text.empty()) entries.push_back({tag, 2, text + std::string(1, '\0')});
}

std::vector<Entry> ExifEntries(const ExifFields& f) {
  std::vector<Entry> e;
  AddText(e, 0x9003, f.dateTimeOriginal);
  AddText(e, 0x9004, f.dateTimeDigitized);
  AddText(e, 0x9011, f.offsetTimeOriginal);
  AddText(e, 0x9291, f.subSecTimeOriginal);
  return e;
}

std::vector<Entry> Ifd0Entries(const ExifFields& f) {
  std::vector<Entry> e;
  AddText(e, 0x010F, f.make);
  AddText(e, 0x0110, f.model);
  AddText(e, 0x0132, f.dateTime);
  return e;
}

}  // namespace

std::string BuildTiff(const ExifFields& fields, bool bigEndian, std::uint16_t magic,
                      std::size_t padding) {
  const TiffWriter w(bigEndian);
  // The header's first-IFD offset must skip the 8-byte header plus the padding.
  const std::uint32_t ifd0At = 8 + std::uint32_t(padding);
  std::vector<Entry> ifd0 = Ifd0Entries(fields);
  const std::vector<Entry> exif = ExifEntries(fields);
  // The Exif pointer's value is known once IFD0's size is.
  if (!exif.empty()) ifd0.push_back({0x8769, 4, w.U32(0)});
  // A LONG is stored inline, so filling in its value later cannot change IFD0's size; this first
  // layout therefore gives the Exif IFD's true offset.
  std::string first = w.Ifd(ifd0, ifd0At);
  if (!exif.empty()) {
    const std::uint32_t exifAt = ifd0At + std::uint32_t(first.size());
    // back() is still the pointer, because Ifd sorted only its own copy.
    ifd0.back().value = w.U32(exifAt);
    first = w.Ifd(ifd0, ifd0At) + w.Ifd(exif, exifAt);
  }
  std::string head = bigEndian ? "MM" : "II";
  return head + w.U16(magic) + w.U32(ifd0At) + std::string(padding, '\0') + first;
}

std::string BuildExifIfdTiff(const ExifFields& fields) {
  const TiffWriter w(false);
  return "II" + w.U16(42) + w.U32(8) + w.Ifd(ExifEntries(fields), 8);
}

std::string BuildJpeg(const std::string& tiff, std::size_t scanBytes) {
  std::string jpeg = "\xFF\xD8";
  const std::string jfif("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
  // A segment length counts its own two bytes but not the marker, so 14 bytes of JFIF give 16.
  jpeg += "\xFF\xE0" + Be(jfif.size() + 2, 2) + jfif;
  if (!tiff.empty())
    jpeg += "\xFF\xE1" + Be(tiff.size() + 8, 2) + std::string("Exif\0\0", 6) + tiff;
  // The filler byte 0x55 is never 0xFF, so nothing in the scan can look like a marker before the
  // EOI.
  jpeg += "\xFF\xDA" + Be(8, 2) + std::string(6, '\x01') + std::string(scanBytes, '\x55');
  return jpeg + "\xFF\xD9";
}

std::string BuildRaf(const std::string& jpeg) {
  std::string raf = "FUJIFILMCCD-RAW 0201FF383501";
  raf.resize(84, '\0');
  // At offset 84 come the JPEG's offset (148) and its length as big-endian LONGs. The resize below
  // makes the JPEG start exactly at 148.
  raf += Be(148, 4) + Be(jpeg.size(), 4);
  raf.resize(148, '\0');
  return raf + jpeg + std::string(64, '\x77');
}

namespace {

// Little-endian counterpart of Be, used for the CRW layout.
std::string Le(std::uint64_t value, int bytes) {
  std::string s(bytes, '\0');
  for (int i = 0; i < bytes; ++i) s[i] = char(value >> (8 * i) & 0xFF);
  return s;
}

// A CIFF heap: the records' data, then the table (count, then tag, size,
// offset of each) and the table's offset.
std::string CiffHeap(const std::vector<std::pair<std::uint16_t, std::string>>& records) {
  std::string data, table = Le(records.size(), 2);
  for (const auto& [tag, bytes] : records) {
    // Offsets count from the heap's start, so records of 5 and 3 bytes get offsets 0 and 5.
    table += Le(tag, 2) + Le(bytes.size(), 4) + Le(data.size(), 4);
    data += bytes;
  }
  // The last four bytes give the table's offset within the heap. With 8 data bytes and two
  // records, the heap is 8 + 22 + 4 = 34 bytes.
  return data + table + Le(data.size(), 4);
}

}  // namespace

std::string BuildCrw(const std::string& make, const std::string& model, std::uint32_t seconds,
                     std::size_t imageBytes) {
  // This whole heap becomes a single record of the root heap, so its inner offsets stay relative
  // to its own start.
  const std::string props =
      CiffHeap({{0x080a, make + '\0' + model + '\0'}, {0x180e, Le(seconds, 4) + Le(0, 8)}});
  // 26 is the header's own length (2+4+8+2+2+8), so the root heap begins right after it.
  const std::string header =
      "II" + Le(26, 4) + "HEAPCCDR" + Le(1, 2) + Le(2, 2) + std::string(8, '\0');
  return header + CiffHeap({{0x2005, std::string(imageBytes, '\x42')}, {0x300a, props}});
}

std::string Be(std::uint64_t value, int bytes) {
  std::string s(bytes, '\0');
  for (int i = 0; i < bytes; ++i) s[bytes - 1 - i] = char(value >> (8 * i) & 0xFF);
  return s;
}

std::string Box(const std::string& type, const std::string& payload) {
  // The size counts its own 4 bytes and the 4-byte type; a type of any other length would shift
  // every later offset.
  return Be(8 + payload.size(), 4) + type + payload;
}

std::string FullBox(const std::string& type, int version, const std::string& payload) {
  return Box(type, Be(std::uint64_t(version), 1) + Be(0, 3) + payload);
}

namespace {

const std::string kCanonUuid("\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48",
                             16);

std::string Mvhd(std::uint64_t creation) {
  // Version 0 stores creation and modification as 32-bit values, then timescale 1000 and duration
  // 0, and fills the remaining fields with zeros.
  return FullBox(
      "mvhd", 0,
      Be(creation, 4) + Be(creation, 4) + Be(1000, 4) + Be(0, 4) + std::string(80, '\0'));
}

}  // namespace

std::string BuildCr3(const ExifFields& fields, std::size_t mdatBytes) {
  const std::string canon =
      Box("uuid",
          kCanonUuid + Box("CNCV", "CanonCR3_001/00.09.00/00.00.00") +
              Box("CMT1", BuildTiff({fields.make, fields.model, fields.dateTime, "", "", "", ""})) +
              Box("CMT2", BuildExifIfdTiff(fields)) + Box("THMB", std::string(128, '\x11')));
  return Box("ftyp", "crx " + Be(1, 4) + "crx isom") + Box("moov", canon + Mvhd(0)) +
         Box("mdat", std::string(mdatBytes, '\x5A'));
}

std::string BuildHeic(const ExifFields& fields, bool exifPrefix, bool inIdat,
                      std::size_t mdatBytes) {
  const std::string tiff = BuildTiff(fields);
  // The item opens with a big-endian count of bytes to skip before the TIFF header: 6 passes over
  // "Exif\0\0", and 0 means the TIFF follows at once.
  const std::string item =
      exifPrefix ? Be(6, 4) + std::string("Exif\0\0", 6) + tiff : Be(0, 4) + tiff;
  const std::string ftyp = Box("ftyp", "heic" + Be(0, 4) + "mif1heic");
  const std::string hdlr = FullBox("hdlr", 0, Be(0, 4) + "pict" + std::string(13, '\0'));
  const std::string iinf =
      FullBox("iinf", 0,
              Be(2, 2) + FullBox("infe", 2, Be(1, 2) + Be(0, 2) + "hvc1" + '\0') +
                  FullBox("infe", 2, Be(2, 2) + Be(0, 2) + "Exif" + '\0'));
  // iloc version 1: offset 4, length 4, base offset 0, index 0 bytes.
  auto iloc = [&](std::uint64_t exifOffset) {
    // Item 2 uses construction method 1 (idat) or 0 (file offsets), with one extent of item.size()
    // bytes at exifOffset.
    return FullBox("iloc", 1,
                   Be(0x4400, 2) + Be(2, 2) +  //
                       Be(1, 2) + Be(0, 2) + Be(0, 2) + Be(1, 2) + Be(0, 4) +
                       Be(mdatBytes, 4) +  // the image: the mdat's bytes
                       Be(2, 2) + Be(inIdat ? 1 : 0, 2) + Be(0, 2) + Be(1, 2) + Be(exifOffset, 4) +
                       Be(item.size(), 4));
  };
  const std::string idat = inIdat ? Box("idat", item) : std::string();
  // The sizes do not depend on the offsets, so measure once with 0.
  // With idat the item locations come before the item infos, as heif-enc
  // writes them.
  auto items = [&](std::uint64_t exifOffset) {
    return inIdat ? iloc(exifOffset) + iinf : iinf + iloc(exifOffset);
  };
  const std::size_t metaSize = FullBox("meta", 0, hdlr + items(0) + idat).size();
  const std::size_t mdatAt = ftyp.size() + metaSize;
  // Without idat, the item is appended after the mdat box's 8-byte header and mdatBytes; with 256
  // filler bytes, it starts 264 bytes past mdatAt.
  const std::uint64_t exifAt = inIdat ? 0 : mdatAt + 8 + mdatBytes;
  std::string file = ftyp + FullBox("meta", 0, hdlr + items(exifAt) + idat) +
                     Box("mdat", std::string(mdatBytes, '\x5A'));
  if (!inIdat) file += item;  // behind the media data
  return file;
}

std::string BuildMovie(std::uint64_t creation1904, const std::string& appleDate, bool moovFirst,
                       bool mdatFirst, std::size_t mdatBytes) {
  std::string moov = Mvhd(creation1904) + Box("trak", Box("tkhd", std::string(84, '\0')));
  if (!appleDate.empty()) {
    const std::string key = "com.apple.quicktime.creationdate";
    const std::string keys = FullBox("keys", 0, Be(1, 4) + Be(8 + key.size(), 4) + "mdta" + key);
    // The item's box type is key index 1. Its size adds its own header, the data box's header and
    // that box's two 4-byte fields, so a 25-character date gives 49.
    const std::string ilst = Box("ilst", Be(8 + 8 + 8 + appleDate.size(), 4) + Be(1, 4) +
                                             Box("data", Be(1, 4) + Be(0, 4) + appleDate));
    moov +=
        Box("meta", FullBox("hdlr", 0, Be(0, 4) + "mdta" + std::string(13, '\0')) + keys + ilst);
  }
  // Without ftyp, the file starts straight at moov.
  const std::string ftyp = moovFirst ? "" : Box("ftyp", "qt  " + Be(0, 4) + "qt  ");
  const std::string mdat = Box("mdat", std::string(mdatBytes, '\x5A'));
  return mdatFirst ? ftyp + mdat + Box("moov", moov) : ftyp + Box("moov", moov) + mdat;
}

}  // namespace ff::test

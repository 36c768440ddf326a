// Small picture files built byte by byte: TIFF structures with the tags the
// reader looks at, JPEGs and RAFs around them, and ISO BMFF / QuickTime
// boxes for CR3, HEIF and movies.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ff::test {

// The tags of one picture; empty texts are left out.
struct ExifFields {
  std::string make, model;
  std::string dateTime, dateTimeOriginal, dateTimeDigitized;
  std::string subSecTimeOriginal, offsetTimeOriginal;
};

// A TIFF structure: header (byte order, magic), IFD0 with make, model and
// DateTime, and an Exif IFD with the rest, values behind the IFDs.
// magic: 42 for TIFF, 0x55 for RW2, 0x4F52 for ORF. padding bytes of zeros
// go between the header and IFD0.
std::string BuildTiff(const ExifFields& fields, bool bigEndian = false, std::uint16_t magic = 42,
                      std::size_t padding = 0);
// Only the Exif IFD's tags as IFD0 (a CR3's CMT2).
std::string BuildExifIfdTiff(const ExifFields& fields);

// A JPEG: SOI, APP0 (JFIF), APP1 with "Exif\0\0" and tiff, a scan of
// scanBytes bytes, EOI. An empty tiff leaves APP1 out.
std::string BuildJpeg(const std::string& tiff, std::size_t scanBytes = 64);
// A RAF: its header, then the JPEG.
std::string BuildRaf(const std::string& jpeg);

// A CRW (Canon's CIFF): the header, an ImageProps heap holding MakeModel
// ("make\0model\0") and TimeStamp (seconds of the camera's wall clock since
// 1970), and the root heap's record table at the file's end.
std::string BuildCrw(const std::string& make, const std::string& model, std::uint32_t seconds,
                     std::size_t imageBytes = 256);

// A box: size, type, payload. A "uuid" type takes the 16 bytes of uuid.
std::string Box(const std::string& type, const std::string& payload);
std::string FullBox(const std::string& type, int version, const std::string& payload);
std::string Be(std::uint64_t value, int bytes);

// A CR3: ftyp crx, moov with Canon's uuid box (CMT1 = IFD0, CMT2 = Exif IFD)
// and an mvhd, then mdat of mdatBytes.
std::string BuildCr3(const ExifFields& fields, std::size_t mdatBytes = 256);
// A HEIC: ftyp, meta (hdlr, iinf with an Exif item, iloc), mdat, and the
// Exif item behind the media data. exifPrefix: "Exif\0\0" before the TIFF
// header (with a matching offset), or none. inIdat puts the item in idat,
// and the item locations before the item infos.
std::string BuildHeic(const ExifFields& fields, bool exifPrefix, bool inIdat = false,
                      std::size_t mdatBytes = 256);
// A movie: an ftyp (unless moovFirst), moov with an mvhd of creation
// seconds since 1904 and, when appleDate is given, Apple's keys with
// com.apple.quicktime.creationdate; mdat of mdatBytes after moov (before it
// when mdatFirst).
std::string BuildMovie(std::uint64_t creation1904, const std::string& appleDate = "",
                       bool moovFirst = false, bool mdatFirst = false, std::size_t mdatBytes = 256);

}  // namespace ff::test

/*
 * Reads when a picture was taken and with which camera, choosing a parser from the file's first
 * bytes: ISO BMFF boxes, a CRW heap, a JPEG, a TIFF-structured raw or a RAF header. A name with a
 * JPEG or TIFF-like extension gets a BoundedReader at once, and its 16 head bytes come from that
 * reader's first chunk. Any other name gets 16 bytes straight from the source, so a BMFF file
 * reaches its parser before any chunk is read. JPEG, TIFF and RAF fill ExifTags, which FromTags
 * turns into the result; CRW and BMFF fill the result themselves.
 */
#include "metadata/picture_metadata.h"

#include <cctype>
#include <cstring>

#include "metadata/bounded_reader.h"
#include "platform/environment.h"

namespace ff {
namespace {

using metadata::BoundedReader;
using metadata::ExifTags;

// An empty or all-blank text gives an empty view; " Canon \n" gives "Canon", still pointing into
// the caller's text.
std::string_view TrimmedView(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

std::string Trim(std::string_view text) { return std::string(TrimmedView(text)); }

// An empty prefix never matches. Characters go through unsigned char because std::tolower is
// undefined for negative values other than EOF.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.empty() || text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// Reads digits digits at text[at]; -1 when they are not all digits.
int Number(std::string_view text, size_t at, size_t digits) {
  // A field running past the end also gives -1, so a short text fails ValidCalendar like a
  // non-digit does.
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// kDays lets February have 29 days and the leap test then refuses 29 February otherwise: 1900 is
// divisible by 100 but not by 400, so it is refused, while 2000 passes. Any field that Number gave
// as -1 fails these ranges, and year 0 refuses "0000:00:00 00:00:00".
bool ValidCalendar(const CalendarTime& t) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > kDays[t.month - 1])
    return false;
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  if (t.month == 2 && t.day == 29 && !leap) return false;
  return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
         t.second <= 59;
}

// The RAF header: "FUJIFILMCCD-RAW " and, at 84, the embedded JPEG's offset.
void ParseRaf(BoundedReader& reader, ExifTags& tags) {
  unsigned char b[4];
  // The offset is big-endian whatever the byte order of the rest of the file.
  if (!reader.Read(84, b, 4)) return;
  const std::uint64_t offset =
      std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
  // The JPEG cannot begin before byte 92, so it always lies after the offset field at 84 to 88.
  if (offset < 92) return;
  // The window shares chunks and budget with reader and is clamped to what remains of the file;
  // its offset 0 is the JPEG's first byte.
  BoundedReader jpeg = reader.Window(offset, reader.Limit());
  metadata::ParseJpeg(jpeg, tags);
}

// Names whose files are JPEG or TIFF-structured: their first chunk is read
// at once instead of a few bytes to tell the format first.
bool NamedLikeJpegOrTiff(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  static constexpr std::string_view kExtensions[] = {
      "jpg", "jpeg", "jpe", "crw", "cr2",  "nef", "nrw", "arw", "sr2",
      "srf", "orf",  "rw2", "pef", "dng",  "srw", "3fr", "iiq", "erf",
      "kdc", "mos",  "raf", "tif", "tiff", "dcr", "mrw", "rwl", "mef"};
  // Only the text after the last dot counts: "a.tar.JPG" gives "JPG". The equal-size test turns
  // the prefix match into a whole match, so "tiff" does not match "tif".
  const std::string_view extension = name.substr(dot + 1);
  for (std::string_view known : kExtensions)
    if (extension.size() == known.size() && StartsWithNoCase(extension, known)) return true;
  return false;
}

PictureMetadata FromTags(const ExifTags& tags) {
  PictureMetadata result;
  // Taken picks DateTimeOriginal, then DateTimeDigitized, then DateTime, whichever first parses.
  result.taken = tags.Taken();
  result.make = Trim(tags.make);
  result.model = Trim(tags.model);
  return result;
}

}  // namespace

std::optional<DateTaken> ParseDateText(std::string_view text) {
  // strnlen stops at the first NUL, so an Exif value padded with NULs is cut before it is trimmed.
  const std::string_view s =
      TrimmedView(std::string_view(text.data(), strnlen(text.data(), text.size())));
  if (s.size() < 19) return std::nullopt;
  const char dateSep = s[4];
  // The separator at 4 must repeat at 7, so "2021:03-14" is refused.
  if ((dateSep != ':' && dateSep != '-') || s[7] != dateSep || (s[10] != ' ' && s[10] != 'T') ||
      s[13] != ':' || s[16] != ':')
    return std::nullopt;
  DateTaken taken;
  CalendarTime& t = taken.wall;
  t.year = Number(s, 0, 4);
  t.month = Number(s, 5, 2);
  t.day = Number(s, 8, 2);
  t.hour = Number(s, 11, 2);
  t.minute = Number(s, 14, 2);
  t.second = Number(s, 17, 2);
  t.millisecond = 0;
  if (!ValidCalendar(t)) return std::nullopt;
  size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    // Each digit is worth a tenth of the previous one: ".45" gives 4 × 100,000,000 + 5 ×
    // 10,000,000 = 450,000,000 ns. From the tenth digit on, scale is 0 and further digits add
    // nothing.
    std::int32_t scale = 100'000'000;
    for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
      taken.nanoseconds += (s[at] - '0') * scale;
      scale /= 10;
    }
  }
  if (at < s.size() && s[at] == 'Z') {
    taken.hasOffset = true;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    const int hours = Number(s, at + 1, 2);
    // The minutes may follow a colon or not: "+01:00" and "+0100" both give 60. "+01" alone gives
    // minutes 0.
    const size_t minuteAt = at + 3 < s.size() && s[at + 3] == ':' ? at + 4 : at + 3;
    int minutes = minuteAt < s.size() ? Number(s, minuteAt, 2) : 0;
    // An offset that is out of range or not made of digits is ignored; the date itself is still
    // returned.
    if (hours >= 0 && hours <= 14 && minutes >= 0 && minutes <= 59) {
      taken.hasOffset = true;
      taken.offsetMinutes = (s[at] == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
  }
  return taken;
}

PictureMetadata ReadPictureMetadata(ByteSource& source, std::string_view fileName) {
  // A JPEG or TIFF read from its first chunk on; anything else (a BMFF
  // file's media data may follow its first box) told by 16 bytes first.
  const bool chunkFirst = NamedLikeJpegOrTiff(fileName);
  unsigned char head[16] = {};
  std::size_t got = 0;
  std::optional<BoundedReader> reader;
  if (chunkFirst) {
    reader.emplace(source, 0, source.Size(), kTiffReadBudget);
    got = std::min<std::uint64_t>(sizeof head, source.Size());
    // got is limited to the file size, so a file shorter than 16 bytes is still told by what it
    // has. A failed read leaves got at 0, no format matches, and the result is empty.
    if (!reader->Read(0, head, got)) got = 0;
  } else {
    got = source.ReadAt(0, head, sizeof head);
  }
  if (!chunkFirst && metadata::LooksLikeBmff(head, got)) {
    PictureMetadata result;
    metadata::ParseBmff(source, result);
    return result;
  }
  if (!reader) reader.emplace(source, 0, source.Size(), kTiffReadBudget);
  // CRW: the 8 bytes at 6 are compared. ParseCiff fills make and model directly, so they are
  // trimmed here as FromTags would trim them.
  if (got >= 14 && std::memcmp(head + 6, "HEAPCCDR", 8) == 0) {
    PictureMetadata result;
    metadata::ParseCiff(*reader, result);
    result.make = Trim(result.make);
    result.model = Trim(result.model);
    return result;
  }
  ExifTags tags;
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    metadata::ParseJpeg(*reader, tags);
  } else if (got >= 4 &&
             ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) {
    metadata::ParseTiff(*reader, tags);
  } else if (got == 16 && std::memcmp(head, "FUJIFILMCCD-RAW", 15) == 0) {
    ParseRaf(*reader, tags);
  } else if (chunkFirst && metadata::LooksLikeBmff(head, got)) {
    // A movie or HEIF under a picture's name.
    PictureMetadata result;
    metadata::ParseBmff(source, result);
    return result;
  }
  // With no format matched the tags are empty: no date, and empty make and model.
  return FromTags(tags);
}

PictureMetadata ReadPictureMetadata(const std::string& path) {
  FileSource source(path);
  if (!source.Ok()) return {};
  // The path is passed as the name, so its extension decides whether the first chunk is read at
  // once.
  return ReadPictureMetadata(source, path);
}

std::string CameraName(std::string_view make, std::string_view model) {
  const std::string m = Trim(make), name = Trim(model);
  std::string camera;
  // A make without a space is its own first word. The first word is empty only when the make is, a
  // case handled before it is used.
  const std::string_view firstWord = std::string_view(m).substr(0, m.find(' '));
  if (name.empty())
    camera = m;
  else if (m.empty() || StartsWithNoCase(name, m) || StartsWithNoCase(name, firstWord))
    camera = name;
  else
    camera = m + " " + name;
  // A NUL never reaches strchr, which would match the terminator, because u < 32 already catches
  // it. "Foo/Bar" gives "Foo-Bar".
  for (char& c : camera) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || std::strchr("/\\:*?\"<>|", c)) c = '-';
  }
  return camera;
}

std::string DateTakenText(const DateTaken& taken) {
  // Written digit by digit: the log holds one of these for every file. The
  // readers give years 1 to 9999 only.
  char buffer[48];
  char* out = buffer;
  const auto digits = [&out](int value, int count) {
    auto v = static_cast<unsigned>(value);
    // Writes count digits right to left, keeping the value modulo 10^count: month 3 gives "03".
    for (int i = count - 1; i >= 0; --i, v /= 10) out[i] = char('0' + v % 10);
    out += count;
  };
  const CalendarTime& t = taken.wall;
  digits(t.year, 4);
  *out++ = '-';
  digits(t.month, 2);
  *out++ = '-';
  digits(t.day, 2);
  *out++ = ' ';
  digits(t.hour, 2);
  *out++ = ':';
  digits(t.minute, 2);
  *out++ = ':';
  digits(t.second, 2);
  // Trailing zeros are stripped: 450,000,000 drops seven zeros to 45 with count 2, giving ".45".
  // The test for a positive value keeps the stripping loop from spinning on 0.
  if (taken.nanoseconds > 0 && taken.nanoseconds < 1'000'000'000) {
    *out++ = '.';
    int count = 9;
    std::int32_t fraction = taken.nanoseconds;
    for (; fraction % 10 == 0; fraction /= 10) --count;
    digits(fraction, count);
  }
  // A UTC time is marked as such even if an offset is also set.
  if (taken.utc) {
    std::memcpy(out, " UTC", 4);
    out += 4;
  } else if (taken.hasOffset) {
    const int minutes = taken.offsetMinutes < 0 ? -taken.offsetMinutes : taken.offsetMinutes;
    *out++ = ' ';
    *out++ = taken.offsetMinutes < 0 ? '-' : '+';
    // Working on the absolute value makes -330 give " -05:30"; % 100 keeps the hours to two
    // digits.
    digits(minutes / 60 % 100, 2);
    *out++ = ':';
    digits(minutes % 60, 2);
  }
  std::string text;
  // The extra 3 is for " (" and ")".
  text.reserve(std::size_t(out - buffer) + taken.tag.size() + 3);
  text.append(buffer, out);
  text += " (";
  text += taken.tag;
  text += ')';
  return text;
}

}  // namespace ff

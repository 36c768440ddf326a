// What a picture file says about itself: when it was taken and with which
// camera. Read by a small bounded reader of our own: at most 64 KiB of a JPEG,
// a TIFF-based raw or a CRW, and a few boxes of an ISO BMFF or QuickTime
// file (media data is skipped, never read).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "metadata/byte_source.h"
#include "platform/datetime.h"

namespace ff {

// The moment a picture was taken, as the file records it.
struct DateTaken {
  // The camera's wall clock as written (no zone conversion); UTC when utc
  // is set. millisecond is 0: the sub-seconds are in nanoseconds.
  CalendarTime wall;
  std::int32_t nanoseconds = 0;
  bool hasOffset = false;  // the file names the wall clock's offset from UTC
  int offsetMinutes = 0;   // east of UTC
  // The time is UTC (a movie header's creation time): it is shown in local
  // time at that instant.
  bool utc = false;
  // Where it came from: "DateTimeOriginal", "DateTimeDigitized", "DateTime",
  // "TimeStamp" (CRW), "QuickTime:CreationDate" or "QuickTime:MovieHeader".
  std::string_view tag;
};

struct PictureMetadata {
  std::optional<DateTaken> taken;  // empty when the file holds no valid date
  std::string make;                // as recorded, trimmed; may be empty
  std::string model;
};

// How much of a JPEG or TIFF-based file a reading may take.
inline constexpr std::size_t kTiffReadBudget = 64 * 1024;

// Reads the metadata of source, whatever its format (told by its content,
// not its name; fileName's extension only decides whether the first chunk
// is read at once). A file it cannot make sense of, damaged or truncated,
// gives what could be read, possibly nothing; it never reads outside the
// source.
PictureMetadata ReadPictureMetadata(ByteSource& source, std::string_view fileName = {});
// The same for the file at path; an unreadable file gives nothing.
PictureMetadata ReadPictureMetadata(const std::string& path);

// The camera's name: the model, with the make in front unless the model
// already begins with the make (or the make's first word: NIKON D850 of
// NIKON CORPORATION), and characters that cannot stand in a file name
// replaced by "-". Empty when both are.
std::string CameraName(std::string_view make, std::string_view model);

// The date taken as text for the log: "2021-03-14 10:22:33.45 +01:00" (the
// sub-seconds and the offset only where the file has them, "UTC" for a
// movie header's time) and the tag it came from.
std::string DateTakenText(const DateTaken& taken);

// Parses an Exif or ISO 8601 date and time ("2021:03:14 10:22:33",
// "2021-03-14T10:22:33+0100"); a value that is not a valid date, as
// "0000:00:00 00:00:00" or blanks, gives nothing. Sets the offset when the
// text carries one.
std::optional<DateTaken> ParseDateText(std::string_view text);

}  // namespace ff

// What the naming templates learn about one source file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/datetime.h"
#include "platform/environment.h"

namespace ff {

// What a picture file says about itself, as the names use it.
struct PictureFacts {
  // When it was taken, as the Picture variables show it (local time); the
  // creation time stands in when the file holds no date.
  CalendarTime taken;
  std::int32_t nanoseconds = 0;  // the sub-seconds of taken
  // The same moment in local time, nanoseconds since 1899-12-30, for the
  // order of shots (a date with its own offset is moved to local time).
  std::int64_t order = 0;
  std::string camera;    // as the Picture.Camera variable gives it
  std::string dateText;  // the date as read, for the log; empty when none
  // taken, order and camera are those of another file of its shot, for want
  // of a date of its own (see ShareShotFacts).
  bool borrowed = false;
};

// Whether two dates taken (local date-time values) may be of one shot: two
// seconds apart at most. Files of one stem taken further apart are pictures
// of their own, from two cameras that share a number.
bool WithinOneShot(DateTime a, DateTime b);

class TFileInfo {
 public:
  // Looks path up. Throws ff::Error "System Error.  Code: <errno>.\r\n<text>"
  // when it cannot be found.
  TFileInfo(std::string path, const Environment& env);
  // For a file whose creation instant the caller has read already.
  TFileInfo(std::string path, Instant creation, const Environment& env);
  // The same with the creation time in local time given (a FAT card's own
  // clock).
  TFileInfo(std::string path, Instant creation, const CalendarTime& local);

  const std::string& Path() const { return path_; }
  // The name part without its last extension: IMG_0001.JPG gives IMG_0001,
  // a.b.c gives a.b, .profile gives the empty text.
  std::string FileName() const;
  // The text after the name part's last ".", without the dot; may be empty.
  std::string FileExtension() const;
  // The creation time in local time, milliseconds included.
  DateTime CreationDateTime() const { return EncodeDateTime(local_); }
  const CalendarTime& CreationLocal() const { return local_; }
  // The exact creation instant, UTC.
  Instant Creation() const { return creation_; }

  // What the picture says about itself, when it was read (only for
  // templates that use a Picture variable); nullptr otherwise.
  const PictureFacts* Picture() const { return picture_ ? &*picture_ : nullptr; }
  void SetPicture(PictureFacts facts) { picture_ = std::move(facts); }

 private:
  std::string path_;
  Instant creation_;
  CalendarTime local_;
  std::optional<PictureFacts> picture_;
};

}  // namespace ff

/*
 * Builds the TFileInfo the naming templates read: a path with its creation instant and local time,
 * looked up on disk when not given, and the name part split at its last dot. WithinOneShot
 * compares two date-time values, which count days, to the millisecond.
 */
#include "import/file_info.h"

#include <cmath>
#include <cstdlib>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace ff {
namespace {

// A failed stat throws with the system's error text, so no TFileInfo is built for a missing file.
Instant LookUp(const std::string& path) {
  FileStatus status;
  if (const Status looked = StatPath(path, status); !looked.ok())
    throw Error(SystemErrorText(looked.error()));
  return status.creation;
}

}  // namespace

// Days times 86,400,000 gives milliseconds: 2.0004 s rounds to 2000 and passes, 2.0006 s rounds to
// 2001 and fails.
bool WithinOneShot(DateTime a, DateTime b) {
  // To the millisecond: values two seconds apart differ by a rounding error.
  return std::llabs(std::llround((a - b) * 86'400'000.0)) <= 2'000;
}

TFileInfo::TFileInfo(std::string path, const Environment& env)
    : TFileInfo(path, LookUp(path), env) {}

TFileInfo::TFileInfo(std::string path, Instant creation, const Environment& env)
    : path_(std::move(path)), creation_(creation), local_(env.ToLocal(creation)) {}

TFileInfo::TFileInfo(std::string path, Instant creation, const CalendarTime& local)
    : path_(std::move(path)), creation_(creation), local_(local) {}

std::string TFileInfo::FileName() const {
  const std::string_view name = FileNamePart(path_);
  // Searched in the name part only, so a dot in a folder never splits the name.
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string TFileInfo::FileExtension() const {
  const std::string_view name = FileNamePart(path_);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

}  // namespace ff

/*
 * Works out the fixed offset the vfat driver applied to a FAT volume's file times, either from the
 * mount options of the volume holding a path or from the kernel's time zone. FatClockOffsetOf
 * reads the mount table, finds the volume, and passes its entry and KernelMinutesWest to
 * FatClockOffset. FatWallClock then adds that offset to a kernel instant and decodes the result
 * into calendar fields.
 */
#include "platform/fat_clock.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <string_view>

namespace ff {
namespace {

// The value of option name= in a comma-separated option list.
std::optional<std::string_view> Option(std::string_view options, std::string_view name) {
  // Scans one comma-separated item at a time, and the first match wins. An item matches only when
  // the name is followed by "=", so "tz" does not match "tzdata=x".
  while (!options.empty()) {
    const size_t comma = options.find(',');
    const std::string_view option = options.substr(0, comma);
    if (option.size() > name.size() && option.compare(0, name.size(), name) == 0 &&
        option[name.size()] == '=')
      return option.substr(name.size() + 1);
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

// Takes an optional sign and at most five digits, so the value stays within plus or minus 99999
// and cannot overflow an int; any other character gives nothing. Example: "-60" gives -60, and
// "+90" gives 90.
std::optional<int> ParseMinutes(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<int> FatClockOffset(const MountEntry& entry, int kernelMinutesWest) {
  if (entry.fsType != "vfat" && entry.fsType != "msdos") return std::nullopt;
  // Only the exact value "UTC" counts; any other tz= value falls through to time_offset= or the
  // kernel zone.
  if (const auto tz = Option(entry.superOptions, "tz"); tz && *tz == "UTC") return 0;
  if (const auto offset = Option(entry.superOptions, "time_offset")) return ParseMinutes(*offset);
  // The kernel zone counts minutes west and the result counts minutes east, hence the sign: 300
  // west gives -300.
  return -kernelMinutesWest;
}

int KernelMinutesWest() {
  // glibc's gettimeofday no longer reports the kernel's zone; the system
  // call still does.
  struct timezone tz {};
  // Passing no timeval asks for the zone alone.
  if (syscall(SYS_gettimeofday, nullptr, &tz) != 0) return 0;
  return tz.tz_minuteswest;
}

// Example: a kernel time of 12:00 UTC with offset 120 decodes as 14:00, the card's clock.
CalendarTime FatWallClock(Instant kernelTime, int offsetMinutes) {
  Instant wall = kernelTime;
  wall.seconds += std::int64_t(offsetMinutes) * 60;
  return DecodeDateTime(InstantToDateTime(wall));
}

// Nothing when no mount entry holds path and, through FatClockOffset, when the volume is neither
// vfat nor msdos.
std::optional<int> FatClockOffsetOf(const std::string& path, const MountSource& source) {
  const MountTable table = MountTable::Read(source);
  const MountEntry* entry = table.VolumeOf(path);
  if (!entry) return std::nullopt;
  return FatClockOffset(*entry, KernelMinutesWest());
}

}  // namespace ff

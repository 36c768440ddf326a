/*
 * Converts the five log settings to and from key values, and deletes old daily log files.
 * ReadLogSettings and WriteLogSettings map fields to named values. RetentionCutoff turns today and
 * a keep count into a "yyyymmdd" text. SweepLogFolder deletes the dated files whose names sort
 * before that text.
 */
#include "log/log_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/environment.h"
#include "platform/error.h"

namespace ff {
namespace {

// "yyyymmdd Info.txt" of a real day: the only files the log writes.
bool IsDailyLogName(std::string_view name) {
  constexpr std::string_view kSuffix = " Info.txt";
  if (name.size() != 8 + kSuffix.size() || name.substr(8) != kSuffix) return false;
  int digits[8];
  for (int i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    digits[i] = name[i] - '0';
  }
  const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  const int month = digits[4] * 10 + digits[5];
  const int day = digits[6] * 10 + digits[7];
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  // The range check above still lets day 31 through in every month. The round trip through a day
  // count and back yields another month or day for a date that does not exist, and the comparison
  // below catches that.
  const CalendarTime back = DecodeDateTime(static_cast<DateTime>(DaysFromCivil(year, month, day)));
  return back.month == month && back.day == day;  // not 31 April, not 29 February 2007
}

}  // namespace

void ReadLogSettings(Registry& key, LogSettings& s) {
  s.LogKeepDays = key.IntegerSetting("LogKeepDays").value_or(s.LogKeepDays);
  // An empty or relative folder would put the log into the root or into
  // whatever folder the program was started from.
  const std::string path = key.StringSetting("LogPath").value_or("");
  // Only an absolute path (a leading '/') replaces the current folder; any other stored value is
  // dropped without a report.
  if (!path.empty() && path.front() == '/') s.LogPath = path;
  s.UseDebugLog = key.BoolSetting("UseDebugLog").value_or(s.UseDebugLog);
  s.UseErrorLog = key.BoolSetting("UseErrorLog").value_or(s.UseErrorLog);
  s.UseInfoLog = key.BoolSetting("UseInfoLog").value_or(s.UseInfoLog);
}

void WriteLogSettings(Registry& key, const LogSettings& s) {
  key.WriteInteger("LogKeepDays", s.LogKeepDays);
  key.WriteString("LogPath", s.LogPath);
  key.WriteBool("UseDebugLog", s.UseDebugLog);
  key.WriteBool("UseErrorLog", s.UseErrorLog);
  key.WriteBool("UseInfoLog", s.UseInfoLog);
}

std::string RetentionCutoff(const CalendarTime& today, std::int32_t keepDays) {
  const std::int64_t day =
      DaysFromCivil(today.year, today.month, today.day) - std::max<std::int64_t>(keepDays, 0);
  // A cutoff before year 1 answers an empty text, which no file name sorts below, so the sweep
  // deletes nothing.
  if (day < DaysFromCivil(1, 1, 1)) return {};
  const CalendarTime cutoff = DecodeDateTime(static_cast<DateTime>(day));
  return PadNumber(cutoff.year, 4) + PadNumber(cutoff.month, 2) + PadNumber(cutoff.day, 2);
}

int SweepLogFolder(const std::string& folder, const std::string& cutoff) {
  if (folder.empty()) return 0;
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return 0;
  }
  std::vector<std::string> selected;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Both sides are fixed-width "yyyymmdd" digits, so text order equals date order. A file dated
    // the cutoff day itself stays.
    if (!IsDailyLogName(name) || name.substr(0, 8) >= std::string_view(cutoff)) continue;
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW, a link that carries a log's name is seen as a link, not as its
    // target, so it is never selected.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      selected.emplace_back(name);
  }
  // Deletion waits until readdir has finished, so the directory is not changed during the scan.
  // unlinkat results are ignored, so the answer counts the selected files, not the deleted ones.
  for (const std::string& name : selected) ::unlinkat(dirFd, name.c_str(), 0);
  ::closedir(dir);  // closes dirFd
  return static_cast<int>(selected.size());
}

}  // namespace ff

/*
 * Converts between three time forms: Instant (Unix seconds and nanoseconds), ticks of 100 ns since
 * 1601, and DateTime, a double that counts days since 1899-12-30. Ticks sit between the other two,
 * so InstantToDateTime goes from Instant to ticks to DateTime. DecodeDateTime and EncodeDateTime
 * split a DateTime into calendar fields and join them again through the civil-date routines.
 * FloorDiv keeps each division rounding down, so times before each epoch come out right.
 */
#include "platform/datetime.h"

#include <cmath>

namespace ff {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
// Days from 1970-01-01 back to 1899-12-30.
constexpr std::int64_t kDaysFrom1899To1970 = 25'569;

// Integer division rounded toward minus infinity, where C++ rounds toward zero: FloorDiv(-7, 2) is
// -4, not -3. A negative day count therefore still leaves a remainder within the day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719'468;
  // Counts in eras of 400 years (era * 400 below), across which the leap-year pattern repeats
  // exactly.
  const std::int64_t era = FloorDiv(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

}  // namespace

// The same era arithmetic run forwards, then shifted to count from 1899-12-30. Trace for
// 1970-01-01: month 1 uses year 1969, giving era 4, yoe 369, mp 10, doy 306 and doe 135080. era *
// 146097 + doe then equals 719468, which cancels, and the result is 25569.
std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468 + kDaysFrom1899To1970;
}

// Example: Instant{0, 0} gives 11644473600 * 10^7 = 116444736000000000 ticks. Nanoseconds are
// truncated to whole ticks.
std::int64_t InstantToTicks(Instant instant) {
  return (instant.seconds + kSecondsFrom1601To1970) * 10'000'000 + instant.nanoseconds / 100;
}

Instant TicksToInstant(std::int64_t ticks) {
  // FloorDiv keeps the remainder non-negative, so nanoseconds stay in [0, 10^9): ticks -1 give one
  // second back and 999999900 nanoseconds.
  const std::int64_t seconds = FloorDiv(ticks, 10'000'000);
  const std::int64_t rest = ticks - seconds * 10'000'000;
  return Instant{seconds - kSecondsFrom1601To1970, static_cast<std::int32_t>(rest * 100)};
}

// The tick count of 1899-12-30 (kDaysFrom1601To1899 * kTicksPerDay) gives 0.0, and half a day
// later gives 0.5.
DateTime TicksToDateTime(std::int64_t ticks) {
  return static_cast<double>(ticks) / static_cast<double>(kTicksPerDay) -
         static_cast<double>(kDaysFrom1601To1899);
}

std::int64_t DateTimeToTicks(DateTime value) {
  return std::llround((value + static_cast<double>(kDaysFrom1601To1899)) *
                      static_cast<double>(kTicksPerDay));
}

DateTime InstantToDateTime(Instant instant) { return TicksToDateTime(InstantToTicks(instant)); }

CalendarTime DecodeDateTime(DateTime value) {
  CalendarTime t;
  // Values that are not finite, or lie more than 3.0e6 days from 1899-12-30, give the default
  // CalendarTime of 1899-12-30 00:00.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return t;  // out of calendar range
  const std::int64_t ms = std::llround(value * static_cast<double>(kMillisecondsPerDay));
  // Example: 1.5 gives days 1 and rest 43200000, which is 1899-12-31 12:00. -0.25 gives days -1
  // and rest 64800000, which is 1899-12-29 18:00, because FloorDiv counts the time of day forward
  // from the start of the day.
  const std::int64_t days = FloorDiv(ms, kMillisecondsPerDay);
  std::int64_t rest = ms - days * kMillisecondsPerDay;
  CivilFromDays(days - kDaysFrom1899To1970, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3'600'000);
  rest %= 3'600'000;
  t.minute = static_cast<int>(rest / 60'000);
  rest %= 60'000;
  t.second = static_cast<int>(rest / 1000);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

DateTime EncodeDateTime(const CalendarTime& t) {
  const double days = static_cast<double>(DaysFromCivil(t.year, t.month, t.day));
  const double ms = ((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0 + t.millisecond;
  // The inverse of DecodeDateTime: the time of day is added as a fraction of a day, so 12:00 adds
  // 0.5.
  return days + ms / static_cast<double>(kMillisecondsPerDay);
}

std::string FormatSeconds(std::int64_t seconds, const char* format, bool local) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (local)
    localtime_r(&t, &tm);
  else
    gmtime_r(&t, &tm);
  char text[64];
  // strftime returns 0 when the text does not fit in 64 bytes, and the result is then an empty
  // string.
  return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

}  // namespace ff

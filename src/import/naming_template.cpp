/*
 * Converts naming templates between the editor's CR LF list form and a stored ';' form, and
 * expands a template for each file. CompiledTemplate parses once: it notes which known tokens
 * occur in the text, then splits the text into literal and token segments, matching only those
 * active tokens. Expand walks the segments, works out each token's value at most once per call,
 * and cleans literals and values differently so that only the template's own backslashes break
 * folders. The counter token expands to kCounterMark, which ShowCounterMarks turns back into the
 * token for display.
 */
#include "import/naming_template.h"

#include <algorithm>
#include <optional>

#include "platform/text.h"

namespace ff {
namespace {

// Every token the expansion replaces, in the order of replacement.
enum Token : int {
  kSpc,
  kDomain,
  kComputer,
  kUser,
  // kDate through kSecond form the range IsClockToken tests.
  kDate,
  kTime,
  kDateTime,
  kYear,
  kMonth,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kFilename,
  kExtension,
  kCreationDate,
  kCreationTime,
  kCreationDateTime,
  kCreationYear,
  kCreationMonth,
  kCreationDay,
  kCreationHour,
  kCreationMinute,
  kCreationSecond,
  kCounter,
  // kTakenDate through kCamera form the picture range, so kCamera also sets usesPicture_.
  kTakenDate,
  kTakenTime,
  kTakenDateTime,
  kTakenYear,
  kTakenMonth,
  kTakenDay,
  kTakenHour,
  kTakenMinute,
  kTakenSecond,
  kCamera,
  kTokenCount
};

// Indexed by Token, so its order must match the enum; unlike kVariableNames it holds the braces
// and {Spc}.
constexpr std::array<std::string_view, kTokenCount> kTokens = {
    "{Spc}",
    "{System.Domainname}",
    "{System.Computername}",
    "{System.Username}",
    "{System.Date}",
    "{System.Time}",
    "{System.DateTime}",
    "{System.Year}",
    "{System.Month}",
    "{System.Day}",
    "{System.Hour}",
    "{System.Minute}",
    "{System.Second}",
    "{File.Filename}",
    "{File.FileExtension}",
    "{File.CreationDate}",
    "{File.CreationTime}",
    "{File.CreationDateTime}",
    "{File.CreationYear}",
    "{File.CreationMonth}",
    "{File.CreationDay}",
    "{File.CreationHour}",
    "{File.CreationMinute}",
    "{File.CreationSecond}",
    "{Incremental.Counter}",
    "{Picture.TakenDate}",
    "{Picture.TakenTime}",
    "{Picture.TakenDateTime}",
    "{Picture.TakenYear}",
    "{Picture.TakenMonth}",
    "{Picture.TakenDay}",
    "{Picture.TakenHour}",
    "{Picture.TakenMinute}",
    "{Picture.TakenSecond}",
    "{Picture.Camera}",
};

bool IsClockToken(int token) { return token >= kDate && token <= kSecond; }
bool IsPictureToken(int token) { return token >= kTakenDate && token <= kCamera; }

// The caller has chosen the time already; only the field matters here, and any token not listed,
// which covers the three Second tokens, gives the seconds.
std::string CalendarValue(int token, const CalendarTime& t, const Environment& env) {
  switch (token) {
    case kDate:
    case kCreationDate:
    case kTakenDate:
      return env.ShortDate(t);
    case kTime:
    case kCreationTime:
    case kTakenTime:
      return env.LongTime(t);
    case kDateTime:
    case kCreationDateTime:
    case kTakenDateTime:
      return DefaultDateTimeText(env, t);
    case kYear:
    case kCreationYear:
    case kTakenYear:
      // Fields are zero-padded: month 3 gives '03'.
      return PadNumber(t.year, 4);
    case kMonth:
    case kCreationMonth:
    case kTakenMonth:
      return PadNumber(t.month, 2);
    case kDay:
    case kCreationDay:
    case kTakenDay:
      return PadNumber(t.day, 2);
    case kHour:
    case kCreationHour:
    case kTakenHour:
      return PadNumber(t.hour, 2);
    case kMinute:
    case kCreationMinute:
    case kTakenMinute:
      return PadNumber(t.minute, 2);
    default:
      return PadNumber(t.second, 2);
  }
}

std::string TokenValue(int token, const TFileInfo& file, const Environment& env,
                       const Clock& clock) {
  switch (token) {
    case kSpc:
      return " ";
    case kDomain:
      return env.DomainName();
    case kComputer:
      return env.ComputerName();
    case kUser:
      return env.UserName();
    case kFilename:
      return file.FileName();
    case kExtension:
      return file.FileExtension();
    case kCounter:
      return std::string(1, kCounterMark);
    case kCamera:
      return file.Picture() ? file.Picture()->camera : std::string();
    default:
      // Clock tokens read the current time converted to local time; Picture date tokens use the
      // taken time when the file has picture facts and otherwise fall through, like the creation
      // tokens, to the creation time.
      if (IsClockToken(token)) return CalendarValue(token, env.ToLocal(clock.Now()), env);
      if (IsPictureToken(token) && file.Picture())
        return CalendarValue(token, file.Picture()->taken, env);
      return CalendarValue(token, file.CreationLocal(), env);
  }
}

// ":" becomes "." and "/" becomes "-"; inside a value also "\".
void AppendCleaned(std::string& out, std::string_view text, bool isValue) {
  // Text holding none of the replaced characters is appended unchanged in one step.
  if (text.find_first_of(isValue ? ":/\\" : ":/") == std::string_view::npos) {
    out += text;
    return;
  }
  for (char c : text) {
    if (c == ':')
      out += '.';
    else if (c == '/' || (isValue && c == '\\'))
      out += '-';
    else
      out += c;
  }
}

}  // namespace

// 'A\r\nB\r\n' stores as 'A;B'; a lone LF is dropped without a separator.
std::string TemplateToStored(std::string_view listText) {
  std::string stored;
  stored.reserve(listText.size());
  for (char c : listText) {
    if (c == '\r')
      stored += ';';
    else if (c != '\n')
      stored += c;
  }
  while (!stored.empty() && stored.back() == ';') stored.pop_back();
  return stored;
}

// No CR LF is added after the last item: 'A;B' gives 'A\r\nB'.
std::string StoredToTemplate(std::string_view stored) { return ReplaceAll(stored, ";", "\r\n"); }

std::string RemoveSeparators(std::string_view text) { return ReplaceAll(text, ";", ""); }

// CR LF, a lone CR or a lone LF each end one item; a final break adds no empty item, but an empty
// line between breaks does.
std::vector<std::string> TemplateItems(std::string_view listText) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < listText.size()) {
    size_t end = listText.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = listText.size();
    items.emplace_back(listText.substr(start, end - start));
    if (end < listText.size() && listText[end] == '\r') ++end;
    if (end < listText.size() && listText[end] == '\n') ++end;
    start = end;
  }
  return items;
}

std::string ItemsToTemplate(const std::vector<std::string>& items) { return LinesToText(items); }

std::string ExtensionText(std::string_view extension) {
  std::string text(extension);
  std::replace(text.begin(), text.end(), '\\', '-');
  return text;
}

// 7 gives '-0007'; 12345 keeps all its digits, '-12345'.
std::string CounterText(long long number) {
  std::string text(1, '-');
  return text.append(PadNumber(number, 4));
}

std::string ShowCounterMarks(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (c == kCounterMark)
      shown += kCounterToken;
    else
      shown += c;
  }
  return shown;
}

CompiledTemplate::CompiledTemplate(std::string_view listText) {
  // Separators are removed first, so a token split across two items still matches once they are
  // joined.
  const std::string text = RemoveSeparators(TemplateToStored(listText));
  std::array<bool, kTokenCount> active{};
  for (int t = 0; t < kTokenCount; ++t) {
    // A token is activated only by its exact spelling; once active, the case-insensitive match
    // below also accepts other spellings of it.
    active[t] = text.find(kTokens[t]) != std::string::npos;
    if (active[t] && IsPictureToken(t)) usesPicture_ = true;
  }

  std::string literal;
  size_t i = 0;
  while (i < text.size()) {
    std::optional<int> hit;
    if (text[i] == '{') {
      // Tokens are tried in enum order at each brace, and the first whose full text matches wins;
      // brace text matching none stays literal.
      for (int t = 0; t < kTokenCount && !hit; ++t) {
        if (active[t] && FindIgnoreAsciiCase(std::string_view(text).substr(i, kTokens[t].size()),
                                             kTokens[t]) == 0)
          hit = t;
      }
    }
    if (!hit) {
      literal += text[i++];
      continue;
    }
    // Pending literal text is flushed before each token, so segments keep template order.
    if (!literal.empty()) segments_.push_back({-1, std::move(literal)});
    literal.clear();
    segments_.push_back({*hit, {}});
    i += kTokens[*hit].size();
  }
  if (!literal.empty()) segments_.push_back({-1, std::move(literal)});
}

std::string CompiledTemplate::Expand(const TFileInfo& file, const Environment& env,
                                     const Clock& clock) const {
  // A token used twice, such as two {System.Time}, is computed once and gives the same text both
  // times.
  std::array<std::optional<std::string>, kTokenCount> values;
  std::string out;
  for (const Segment& segment : segments_) {
    if (segment.token < 0) {
      // Literal text keeps its backslashes as folder breaks.
      AppendCleaned(out, segment.text, false);
      continue;
    }
    auto& value = values[segment.token];
    if (!value) value = TokenValue(segment.token, file, env, clock);
    // Values lose backslashes as well: a short date '3/7' becomes '3-7' and a time '10:30' becomes
    // '10.30'.
    AppendCleaned(out, *value, true);
  }
  return out;
}

}  // namespace ff

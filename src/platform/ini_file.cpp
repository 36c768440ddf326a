/*
 * Reads and edits an INI settings file as a list of lines, so comments, blank lines and unknown
 * entries survive every change. Lookups ignore case in section and key names and read only the
 * first section of a given name. While the user file is missing, reads fall back to the delivered
 * copy. WriteString, EraseSection and ReplaceSection go through Modify, which rereads the file
 * under a lock file, applies a change function to its lines, and writes the result with
 * ReplaceFile only when the lines differ or the file is new.
 */
#include "platform/ini_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/store_report.h"
#include "platform/text.h"

namespace ff {
namespace {

// Trims spaces, tabs and carriage returns only; any other whitespace stays part of a name or
// value.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

enum class Kind { Other, Header, Entry };

struct Line {
  Kind kind = Kind::Other;
  std::string_view name;   // section or key
  std::string_view value;  // entries only
};

// A UTF-8 byte order mark is removed only from the first line. Blank lines, lines starting with
// ';' and lines without '=' are Other. A header takes the text up to the first ']', or all of it
// when there is none. An entry splits at the first '=', so "a = b=c" gives key "a" and value
// "b=c".
Line Classify(std::string_view text, bool first) {
  if (first && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  text = Trim(text);
  if (text.empty() || text.front() == ';') return {};
  if (text.front() == '[') {
    const size_t close = text.find(']');
    return {Kind::Header,
            Trim(text.substr(1, close == std::string_view::npos ? close : close - 1)),
            {}};
  }
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  return {Kind::Entry, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

// Cuts value after at most kIniValueLimit steps of DecodeUtf8, so the cut falls where DecodeUtf8
// leaves pos rather than at a byte count.
std::string Limited(std::string_view value) {
  size_t pos = 0;
  for (size_t count = 0; pos < value.size() && count < kIniValueLimit; ++count)
    DecodeUtf8(value, pos);
  return std::string(value.substr(0, pos));
}

// Splits at '\n' and drops one trailing '\r'. A final newline adds no empty line, so "a\n" and "a"
// both give {"a"}, while "a\n\nb" keeps the blank line in the middle.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Index range [begin, end) of the lines of each section of that name,
// header included.
std::vector<std::pair<size_t, size_t>> SectionRanges(const std::vector<std::string>& lines,
                                                     std::string_view section) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line line = Classify(lines[i], i == 0);
    if (line.kind != Kind::Header) continue;
    // Any header closes the range still open, so a section ends at the next header of any name.
    // Example: "[A]", "x=1", "[B]", "[a]", "y=2" for section "A" gives [0, 2) and [3, 5).
    if (!ranges.empty() && ranges.back().second == lines.size()) ranges.back().second = i;
    if (EqualsIgnoreCase(line.name, section)) ranges.emplace_back(i, lines.size());
  }
  return ranges;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Whether section and key stand on one line and read back as written.
bool Storable(std::string_view section, std::string_view key, std::string_view value) {
  // Example: a key "a=b" would read back as key "a", and a key starting with '[' or ';' would read
  // as a header or a comment.
  return !HasLineBreak(section) && section.find(']') == section.npos && !HasLineBreak(key) &&
         key.find('=') == key.npos && (key.empty() || (key.front() != '[' && key.front() != ';')) &&
         !HasLineBreak(value);
}

}  // namespace

IniFile::IniFile(std::string path, std::string delivered)
    : path_(std::move(path)), delivered_(std::move(delivered)) {}

// When the user file is missing, the delivered file is read instead and its own errors are
// ignored. ENOTDIR, where a path component is a file, also counts as missing. Any other error is
// reported and yields no lines, since ReadWholeFile leaves text empty on failure.
std::vector<std::string> IniFile::Lines() const {
  std::string text;
  if (const int error = ReadWholeFile(path_, text).error(); error != 0) {
    if (error == ENOENT && !delivered_.empty()) {
      ReadWholeFile(delivered_, text);
    } else if (error != ENOENT && error != ENOTDIR) {  // not missing, but unreadable
      ReportStoreProblem("the settings file '" + path_ + "' cannot be read (" + ErrnoText(error) +
                         "); its quick selections are not used");
    }
  }
  return SplitLines(text);
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(
    std::string_view section) const {
  const std::vector<std::string> lines = Lines();
  std::vector<std::pair<std::string, std::string>> entries;
  const auto ranges = SectionRanges(lines, section);
  if (ranges.empty()) return entries;
  // Only the first section of that name is read; entries in later repeats are ignored.
  for (size_t i = ranges.front().first + 1; i < ranges.front().second; ++i) {
    const Line line = Classify(lines[i], false);
    if (line.kind == Kind::Entry) entries.emplace_back(line.name, Limited(line.value));
  }
  return entries;
}

// Keys of the first section of that name in file order, repeats included.
std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (auto& entry : ReadSectionValues(section)) keys.push_back(std::move(entry.first));
  return keys;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  // When a section repeats a key, the first occurrence wins.
  for (const auto& [name, value] : ReadSectionValues(section))
    if (EqualsIgnoreCase(name, key)) return value;
  return std::string(defaultValue);
}

template <typename Change>
void IniFile::Modify(Change change) {
  const auto fail = [&] { throw Error("Unable to write to " + path_); };
  const auto changes = [&](const std::string& text) {
    const std::vector<std::string> before = SplitLines(text);
    std::vector<std::string> after = before;
    change(after);
    return after != before;
  };
  std::string text;
  // A change that changes nothing leaves the file alone, even one that may
  // only be read.
  if (ReadWholeFile(path_, text).ok() && !changes(text)) return;

  const size_t slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path_.substr(0, slash)).ok()) fail();
  if (!CanWrite(path_)) fail();
  // Writers take turns on a separate .lock file, because the settings file itself is replaced by
  // rename and a lock held on it would not pass to the new file.
  FileLock lock(path_ + ".lock");
  if (!lock.locked()) fail();

  // Read again under the lock, because another process may have written between the first read and
  // taking the lock, and its change must not be lost.
  if (const int error = ReadWholeFile(path_, text).error(); error != 0) {
    if (error != ENOENT) fail();  // never replace a file that could not be read
    if (!delivered_.empty()) ReadWholeFile(delivered_, text);  // copied on first write
  }
  // The file keeps CRLF line ends when it holds any CRLF; otherwise, and for a new file, it uses
  // '\n'.
  const std::string lineEnd = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines = SplitLines(text);
  change(lines);
  // An unchanged result is still written when the file does not exist yet, which is how the
  // delivered copy becomes the user file.
  if (lines == SplitLines(text) && ::access(path_.c_str(), F_OK) == 0) return;

  std::string out;
  // Every line, the last included, ends with lineEnd.
  for (const std::string& line : lines) out += line + lineEnd;
  if (!ReplaceFile(path_, out).ok()) fail();
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Only the key is trimmed; the value is written as given.
  key = Trim(key);
  if (!Storable(section, key, value)) throw Error("Unable to write to " + path_);

  Modify([&](std::vector<std::string>& lines) {
    const auto ranges = SectionRanges(lines, section);
    if (ranges.empty()) {
      // A new section goes at the end, separated from existing content by one blank line unless
      // the file already ends with one.
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.push_back(std::string(1, '[').append(section).append("]"));
      lines.push_back(std::string(key) + "=" + std::string(value));
      return;
    }
    const auto [begin, end] = ranges.front();
    size_t insertAt = begin + 1;
    // Within the first section, an existing key is replaced in place. Otherwise insertAt follows
    // the last non-blank line, so blank lines before the next header stay where they are. Example:
    // "[S]", "a=1", "", "[T]" with key b and value 2 gives "[S]", "a=1", "b=2", "", "[T]".
    for (size_t i = begin + 1; i < end; ++i) {
      const Line line = Classify(lines[i], false);
      if (line.kind == Kind::Entry && EqualsIgnoreCase(line.name, key)) {
        lines[i] = std::string(line.name) + "=" + std::string(value);  // keeps the key's spelling
        return;
      }
      if (!Trim(lines[i]).empty()) insertAt = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                 std::string(key) + "=" + std::string(value));
  });
}

void IniFile::EraseSection(std::string_view section) {
  Modify([&](std::vector<std::string>& lines) {
    const auto ranges = SectionRanges(lines, section);
    // Ranges are erased from the last to the first, so the indices of those not yet erased still
    // hold.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(it->first),
                  lines.begin() + static_cast<std::ptrdiff_t>(it->second));
  });
}

void IniFile::ReplaceSection(std::string_view section,
                             const std::vector<std::pair<std::string, std::string>>& entries) {
  // Keys are checked and merged before anything is written, so an entry that cannot be stored
  // throws with the file untouched. Duplicate keys, compared ignoring case, keep the first
  // spelling and the last value: {"A","1"} then {"a","2"} gives A=2.
  std::vector<std::pair<std::string, std::string>> merged;
  for (const auto& [rawKey, value] : entries) {
    const std::string_view key = Trim(rawKey);
    if (!Storable(section, key, value)) throw Error("Unable to write to " + path_);
    auto same = merged.begin();
    while (same != merged.end() && !EqualsIgnoreCase(same->first, key)) ++same;
    if (same == merged.end()) {
      merged.emplace_back(std::string(key), value);
    } else {
      same->second = value;  // keeps the first spelling, as WriteString does
    }
  }
  Modify([&](std::vector<std::string>& lines) {
    std::string header = "[";
    header.append(section).append("]");
    std::vector<std::string> block{std::move(header)};
    for (const auto& [key, value] : merged) block.push_back(key + "=" + value);
    const auto ranges = SectionRanges(lines, section);
    if (ranges.empty()) {
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.insert(lines.end(), block.begin(), block.end());
      return;
    }
    // The blank lines that ended the first section keep it apart from the next.
    auto [begin, end] = ranges.front();
    // blanks walks back over the trailing blank lines of the first section, stopping just after
    // the header, and those lines are copied to the end of the new block.
    size_t blanks = end;
    while (blanks > begin + 1 && Trim(lines[blanks - 1]).empty()) --blanks;
    block.insert(block.end(), lines.begin() + static_cast<std::ptrdiff_t>(blanks),
                 lines.begin() + static_cast<std::ptrdiff_t>(end));
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(it->first),
                  lines.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Erasing later sections does not move begin, and erasing the first section leaves begin where
    // it started. The block therefore takes the first section's place, and no repeat of the
    // section remains.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(begin), block.begin(), block.end());
  });
}

std::string UserIniPath() { return JoinPath(ConfigFolder(), "fotoferry.ini"); }

std::string FindDeliveredIni(const std::string& executable) {
  return FindDeliveredFile(executable, "fotoferry.ini");
}

}  // namespace ff

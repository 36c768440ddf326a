/*
 * Reads the table of sidecar forms. Each line is trimmed, and blank or '#' lines are skipped. The
 * rest has its brace choices spelt out into separate texts, and each text is parsed into a
 * SidecarForm of stem, name or part kind. A line with any bad choice is left out whole, with a
 * sentence giving its origin and line number kept in problems_. Good forms join forms_ in table
 * order, without duplicates. LoadSidecarForms takes the first of two paths that can be read, and
 * ProgramSidecarForms keeps that result for the process.
 */
#include "import/sidecar_forms.h"

#include <algorithm>
#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace ff {
namespace {

// Lines that offer more choices than this are no forms anyone means.
constexpr std::size_t kMostChoices = 64;

// Counting '\r' as blank lets a file with CRLF line ends trim and split like one with '\n' alone.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  // Runs of blanks separate words, so leading, trailing or repeated blanks yield no empty word.
  while (at < line.size()) {
    while (at < line.size() && Blank(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !Blank(line[end])) ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// Every text line stands for, its braces' choices spelt out ("a.{x,y}":
// "a.x", "a.y"), into out; why says what is wrong where it cannot be.
bool SpellChoices(const std::string& line, std::vector<std::string>& out, std::string& why) {
  const std::size_t open = line.find('{');
  const std::size_t close = line.find('}');
  if (open == std::string::npos) {
    if (close != std::string::npos) {
      why = "a '}' closes no '{'";
      return false;
    }
    out.push_back(line);
    return true;
  }
  if (close == std::string::npos || close < open) {
    why = close == std::string::npos ? "a '{' is not closed" : "a '}' closes no '{'";
    return false;
  }
  if (line.find('{', open + 1) < close) {
    why = "braces inside braces";
    return false;
  }
  // Only the first pair of braces is spelt here; braces left in after are spelt by the recursive
  // call, so "a{x,y}.{xmp,thm}" gives "ax.xmp", "ax.thm", "ay.xmp", "ay.thm".
  const std::string before = line.substr(0, open);
  const std::string after = line.substr(close + 1);
  std::size_t from = open + 1;
  for (;;) {
    // A comma found past close lies in after, so it is cut back to close and the last choice ends
    // at the brace; an empty choice as in "{,x}" yields the text without it.
    const std::size_t comma = std::min(line.find(',', from), close);
    if (!SpellChoices(before + line.substr(from, comma - from) + after, out, why)) return false;
    // out holds every text of the line spelt so far, so the limit bounds the product of all its
    // braces, not one pair's count.
    if (out.size() > kMostChoices) {
      why = "more than " + std::to_string(kMostChoices) + " choices";
      return false;
    }
    if (comma == close) return true;
    from = comma + 1;
  }
}

// Whether the word starts with keyword, in any letter case.
bool StartsWithKeyword(std::string_view word, std::string_view keyword) {
  return word.size() >= keyword.size() && Lower(word.substr(0, keyword.size())) == keyword;
}

// text in single quotes, for a message. Built by appending: GCC 12 takes a
// literal put in front of a string in an optimised build for a copy that
// may overlap.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '\'').append(text).append(1, '\'');
  return quoted;
}

// A mask of the third shape: text, one "*", text; why when it is not.
bool SplitMask(std::string_view mask, std::string& head, std::string& tail, std::string& why) {
  const std::size_t star = mask.find('*');
  if (star == std::string_view::npos || mask.find('*', star + 1) != std::string_view::npos) {
    why = Quoted(mask) + " needs exactly one '*'";
    return false;
  }
  head = Lower(mask.substr(0, star));
  tail = Lower(mask.substr(star + 1));
  return true;
}

// Reads one form (its choices spelt out already); why when it is none.
bool ParseForm(std::string_view text, SidecarForm& form, std::string& why) {
  const std::vector<std::string_view> words = Words(text);
  if (text.find('/') != std::string_view::npos) {
    why = "a form names files of one folder: it holds no '/'";
    return false;
  }
  if (words.size() == 1 &&
      (StartsWithKeyword(words[0], "stem") || StartsWithKeyword(words[0], "name"))) {
    form.kind =
        StartsWithKeyword(words[0], "stem") ? SidecarForm::Kind::kStem : SidecarForm::Kind::kName;
    // Both keywords are four letters, so this is what follows either: "STEM.XMP" gives ".xmp".
    form.ending = Lower(words[0].substr(4));
    if (form.ending.empty()) {
      why = Quoted(words[0]) + " needs an ending, as in " + std::string(words[0]) + ".xmp";
      return false;
    }
    if (form.ending.find('*') != std::string::npos) {
      why = Quoted(words[0]) + ": an ending is plain text, without '*'";
      return false;
    }
    return true;
  }
  if (words.size() == 3 && Lower(words[1]) == "beside") {
    form.kind = SidecarForm::Kind::kPart;
    // "GL*.LRV beside GX*.MP4" gives head "gl", ending ".lrv", pictureHead "gx", pictureTail
    // ".mp4"; pictureTail may be empty, the sidecar's ending may not.
    if (!SplitMask(words[0], form.head, form.ending, why) ||
        !SplitMask(words[2], form.pictureHead, form.pictureTail, why))
      return false;
    if (form.ending.empty()) {
      why = Quoted(words[0]) + " needs an ending after its '*'";
      return false;
    }
    return true;
  }
  why = Quoted(text) + " is no form: write STEM or NAME and an ending, or SIDECAR beside PICTURE";
  return false;
}

}  // namespace

SidecarForms::SidecarForms(std::string_view text, const std::string& origin) {
  std::size_t number = 0;
  // Using <= reads a last line with no '\n'; a text ending in '\n' yields one more empty line,
  // which is skipped.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Blank and '#' lines are counted too, so the number in a problem is the line in the file.
    ++number;
    while (!line.empty() && Blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && Blank(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    Add(line, origin + ":" + std::to_string(number));
  }
}

void SidecarForms::Add(std::string_view line, const std::string& where) {
  std::vector<std::string> choices;
  std::string why;
  std::vector<SidecarForm> read;
  // A line is taken whole or not at all: read gathers its forms, and they join forms_ only once
  // every choice has parsed.
  bool good = SpellChoices(std::string(line), choices, why);
  for (std::size_t i = 0; good && i < choices.size(); ++i)
    good = ParseForm(choices[i], read.emplace_back(), why);
  if (!good) {
    problems_.push_back(where + ": " + why + "; the line is left out");
    return;
  }
  // A form equal to one already held, from this line or an earlier one, keeps the earlier place.
  for (SidecarForm& form : read)
    if (std::find(forms_.begin(), forms_.end(), form) == forms_.end())
      forms_.push_back(std::move(form));
}

std::shared_ptr<const SidecarForms> LoadSidecarForms(const std::string& userCopy,
                                                     const std::string& delivered) {
  std::vector<std::string> unread;
  // The user's copy is tried first; the delivered table is used only when the copy is missing or
  // unreadable.
  for (const std::string& path : {userCopy, delivered}) {
    if (path.empty()) continue;
    std::string text;
    const Status read = ReadWholeFile(path, text);
    // A missing file is no problem; the next path is tried.
    if (read.error() == ENOENT) continue;
    if (!read.ok()) {
      unread.push_back("The sidecar forms cannot be read: " + read.Text());
      continue;
    }
    auto forms = std::make_shared<SidecarForms>(text, path);
    // Failures of an earlier path come before the table's own line problems.
    forms->problems_.insert(forms->problems_.begin(), unread.begin(), unread.end());
    return forms;
  }
  // Neither path was read: an empty table, not a null pointer, carrying any read failures.
  auto none = std::make_shared<SidecarForms>();
  none->problems_ = std::move(unread);
  return none;
}

std::shared_ptr<const SidecarForms> ProgramSidecarForms() {
  static const std::shared_ptr<const SidecarForms> forms =
      LoadSidecarForms(JoinPath(ConfigFolder(), kSidecarFormsFile),
                       FindDeliveredFile(ExecutablePath(), kSidecarFormsFile));
  return forms;
}

}  // namespace ff

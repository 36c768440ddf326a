/*
 * Parses, stores and edits the ordered wildcard-to-folder lines. Text enters through FromStored or
 * FromLines, is held as Line pairs in lines_, and leaves through ToLines and ToStored. Lookups
 * scan lines_ in order, so the first case-insensitive match wins. Complete, FollowPattern and
 * Reroot rewrite lines_ in place.
 */
#include "import/target_map.h"

#include <algorithm>

#include "import/delimited_text.h"
#include "platform/text.h"

namespace ff {

TargetMap TargetMap::FromLines(const std::vector<std::string>& lines) {
  TargetMap map;
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    // Only the first "=" splits, so "*.jpg=a=b" gives the folder "a=b". Without any "=", substr(0,
    // npos) keeps the whole line as the wildcard.
    map.lines_.push_back({line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1)});
  }
  return map;
}

TargetMap TargetMap::FromStored(std::string_view text) {
  return FromLines(ReadDelimitedText(text));
}

std::vector<std::string> TargetMap::ToLines() const {
  std::vector<std::string> lines;
  for (const Line& line : lines_) lines.push_back(line.wildcard + "=" + line.folder);
  return lines;
}

std::string TargetMap::ToStored() const { return WriteDelimitedText(ToLines()); }

std::optional<std::string> TargetMap::FolderOf(std::string_view wildcard) const {
  for (const Line& line : lines_)
    if (EqualsIgnoreCase(line.wildcard, wildcard)) return line.folder;
  return std::nullopt;
}

std::optional<std::string> TargetMap::Duplicate() const {
  // Compares each line with every earlier one, so the cost grows with the square of the count. It
  // answers the later line's wildcard as it is spelled.
  for (size_t i = 0; i < lines_.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (EqualsIgnoreCase(lines_[i].wildcard, lines_[j].wildcard)) return lines_[i].wildcard;
  return std::nullopt;
}

void TargetMap::Complete(std::string_view searchPattern, const std::string& root) {
  for (const std::string& wildcard : ReadDelimitedText(searchPattern))
    if (!wildcard.empty() && !FolderOf(wildcard)) lines_.push_back({wildcard, root});
  for (Line& line : lines_)
    if (line.folder.empty()) line.folder = root;
}

void TargetMap::FollowPattern(const std::vector<std::string>& wildcards, const std::string& root) {
  for (const std::string& wildcard : wildcards)
    if (!FolderOf(wildcard)) lines_.push_back({wildcard, root});
  // The removal runs after the additions, so a wildcard still in the pattern keeps its existing
  // line and folder.
  std::erase_if(lines_, [&](const Line& line) {
    return std::none_of(wildcards.begin(), wildcards.end(), [&](const std::string& wildcard) {
      return EqualsIgnoreCase(line.wildcard, wildcard);
    });
  });
}

void TargetMap::Reroot(const std::string& oldRoot, const std::string& newRoot) {
  for (Line& line : lines_)
    if (line.folder == oldRoot) line.folder = newRoot;
}

}  // namespace ff

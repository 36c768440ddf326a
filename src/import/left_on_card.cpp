/*
 * Collects the paths an import leaves on the card and turns them into a summary clause. Add
 * appends in arrival order and tracks whether the list is still sorted; Paths sorts lazily on
 * first read, which is why the vector and the flag are mutable. Kinds reads through Paths, so
 * kinds come in path order, and Text names at most the first eight.
 */
#include "import/left_on_card.h"

#include <algorithm>

#include "platform/paths.h"
#include "platform/text.h"

namespace ff {
namespace {

// Beyond this many kinds Text sums up the rest: 11 kinds end with ' and 3 other kinds'.
constexpr std::size_t kNamedKinds = 8;
constexpr const char* kNoExtension = "files without an extension";

std::string KindOf(std::string_view path) {
  const std::string_view name = FileNamePart(path);
  const std::size_t dot = name.rfind('.');
  // No dot, a leading dot as in '.profile', or a trailing dot all mean no extension; otherwise
  // 'IMG.CR3' gives '*.CR3'.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return kNoExtension;
  // Appended, not concatenated: GCC 12 warns falsely of overlapping copies
  // for "*" + a string in optimised builds.
  std::string kind(1, '*');
  kind.append(name.substr(dot));
  return kind;
}

}  // namespace

void LeftOnCard::Add(std::string path) {
  // Stays true only while each path is strictly greater than the last, so a duplicate or
  // out-of-order path forces one sort later.
  sorted_ = sorted_ && (paths_.empty() || paths_.back() < path);
  paths_.push_back(std::move(path));
}

const std::vector<std::string>& LeftOnCard::Paths() const {
  // The scan finds files in the folder's own order, which no one can read.
  if (!sorted_) std::sort(paths_.begin(), paths_.end());
  sorted_ = true;
  return paths_;
}

std::vector<std::string> LeftOnCard::Kinds() const {
  std::vector<std::string> kinds;
  std::vector<std::string> folded;
  for (const std::string& path : Paths()) {
    std::string kind = KindOf(path);
    std::string key = FoldCase(kind);
    // Kinds are compared case-folded, so '*.jpg' after '*.JPG' is dropped and the first spelling
    // in path order stays.
    if (std::find(folded.begin(), folded.end(), key) != folded.end()) continue;
    folded.push_back(std::move(key));
    kinds.push_back(std::move(kind));
  }
  return kinds;
}

std::string LeftOnCard::Text() const {
  // The count is of every path, not only those of the named kinds.
  if (paths_.empty()) return {};
  std::string text =
      CountText(paths_.size(), "file", "files") + " left on the card, not in Files to search for: ";
  const std::vector<std::string> kinds = Kinds();
  for (std::size_t i = 0; i < kinds.size() && i < kNamedKinds; ++i)
    text += (i ? ", " : "") + kinds[i];
  if (kinds.size() > kNamedKinds)
    text += " and " + CountText(kinds.size() - kNamedKinds, "other kind", "other kinds");
  return text;
}

// 1 gives '1 file'; 0 and 2 take the plural.
std::string CountText(std::size_t count, std::string_view singular, std::string_view plural) {
  std::string text = std::to_string(count);
  text += ' ';
  text.append(count == 1 ? singular : plural);
  return text;
}

}  // namespace ff

#include "import/twins.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/datetime.h"
#include "platform/paths.h"

namespace ff {
namespace {

// How far apart the two copies of one shot may stand: a FAT card keeps file
// times to two seconds.
constexpr std::int64_t kSameMomentNs = 2'000'000'000;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A hash of a file's name with its ASCII letters in lower case.
std::uint64_t FoldedNameHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(Lower(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

// Whether b is a's content come again: the same name and size, taken at
// the same moment (or, where the names read no date taken, created within
// two seconds, as two cards of one camera or a folder copied with its
// times give it).
bool Twins(const ImportEntry& a, const ImportEntry& b) {
  if (a.size != b.size || a.namingTaken != b.namingTaken) return false;
  if (a.namingTaken) {
    if (a.namingTime != b.namingTime) return false;
  } else {
    const std::int64_t apart = Nanoseconds(a.creation) - Nanoseconds(b.creation);
    if (apart > kSameMomentNs || apart < -kSameMomentNs) return false;
  }
  const std::string_view x = FileNamePart(a.source), y = FileNamePart(b.source);
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](char p, char q) { return Lower(p) == Lower(q); });
}

}  // namespace

void TakeOutTwins(ImportList& list, std::vector<std::pair<ImportEntry, std::size_t>>& twins) {
  constexpr std::uint32_t kFirst = ~0u;
  std::vector<std::uint32_t> originalOf;
  {
    // The files by a key of name and size; those of one key side by side,
    // in list order. Most cards hold no two of one key.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keys(list.size());
    for (std::uint32_t i = 0; i < list.size(); ++i)
      keys[i] = {
          FoldedNameHash(FileNamePart(list[i].source)) ^ (list[i].size * 0x9E3779B97F4A7C15ull), i};
    std::sort(keys.begin(), keys.end());
    for (std::size_t from = 0; from < keys.size();) {
      std::size_t to = from + 1;
      while (to < keys.size() && keys[to].first == keys[from].first) ++to;
      for (std::size_t b = from + 1; b < to; ++b) {
        const std::uint32_t later = keys[b].second;
        for (std::size_t a = from; a < b; ++a) {
          const std::uint32_t earlier = keys[a].second;
          if (!originalOf.empty() && originalOf[earlier] != kFirst) continue;
          if (!Twins(list[earlier], list[later])) continue;
          if (originalOf.empty()) originalOf.assign(list.size(), kFirst);
          originalOf[later] = earlier;
          break;
        }
      }
      from = to;
    }
    if (originalOf.empty()) return;
  }
  std::vector<std::uint32_t> placeOf(list.size(), kFirst);  // in what stays
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (originalOf[i] != kFirst) {
      twins.emplace_back(std::move(list[i]), placeOf[originalOf[i]]);
      continue;
    }
    placeOf[i] = static_cast<std::uint32_t>(kept);
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
}

}  // namespace ff

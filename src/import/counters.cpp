#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/file_info.h"
#include "import/import_list.h"
#include "import/naming_template.h"
#include "import/text_index.h"
#include "platform/huge_pages.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace ff {
namespace {

// The name part of a path without its last extension, and the extension
// with its dot.
struct SplitName {
  std::string_view base;       // path up to the extension
  std::string_view extension;  // from the last "." of the name part on
};

SplitName SplitExtension(std::string_view path) {
  const std::string_view name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {path, {}};
  const size_t at = path.size() - name.size() + dot;
  return {path.substr(0, at), path.substr(at)};
}

// The target name without the extension the expansion gave it, which is
// the source's own (none for a source without one).
std::string_view TargetBase(std::string_view name, std::string_view sourceExtension) {
  const std::string extension = ExtensionText(sourceExtension);
  if (name.ends_with(extension)) return name.substr(0, name.size() - extension.size());
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Numbers every counter mark of text, in place.
void NumberMarks(std::string& text, std::string_view counter) {
  for (size_t at = text.find(kCounterMark); at != std::string::npos;
       at = text.find(kCounterMark, at + counter.size()))
    text.replace(at, 1, counter);
}

// The first file of a shot, by its place in the list: its source, and its
// target once numbered, stay as they are while the rest is counted.
struct Shot {
  std::string_view folded;  // its source base, letter case folded
  std::size_t first;
  std::uint32_t plainFolder;  // its target folder before numbering, in the folder list
  std::uint32_t next;         // the next shot of the same folded source base, or kNoShot
  std::string extensions;     // of its files, letter case folded: "/.cr2/.jpg/"

  bool Holds(std::string_view extension) const {
    for (size_t at = 0; (at = extensions.find(extension, at + 1)) != std::string::npos;)
      if (extensions[at - 1] == '/' && extensions[at + extension.size()] == '/') return true;
    return false;
  }
};
constexpr std::uint32_t kNoShot = UINT32_MAX;

// Whether two files of one stem may be one shot: not when both were named
// by dates taken further apart than a shot lasts (two cameras that share a
// number).
bool OneMoment(const ImportEntry& a, const ImportEntry& b) {
  return !a.namingTaken || !b.namingTaken || WithinOneShot(a.namingTime, b.namingTime);
}

// The shot entry joins, among the chain of shots from head whose source
// bases match its own ignoring letter case: one of its moment that has no
// file of its extension yet (two files that differ only in case, IMG_1.JPG
// and img_1.JPG, are two pictures). A shot whose base matches exactly is
// preferred.
Shot* ShotOf(std::vector<Shot>& shots, std::uint32_t head, const ImportList& list,
             const ImportEntry& entry, std::string_view base, std::string_view extension) {
  const auto joins = [&](const Shot& shot) {
    return !shot.Holds(extension) && OneMoment(list[shot.first], entry);
  };
  for (std::uint32_t at = head; at != kNoShot; at = shots[at].next)
    if (joins(shots[at]) && SplitExtension(list[shots[at].first].source).base == base)
      return &shots[at];
  for (std::uint32_t at = head; at != kNoShot; at = shots[at].next)
    if (joins(shots[at])) return &shots[at];
  return nullptr;
}

// Room for the folded source bases the shots are found by: one block after
// the other, never moved, so that views into it stay valid.
class TextArena {
 public:
  std::string_view Keep(std::string_view text) {
    if (blocks_.empty() || text.size() > kBlock - used_) {
      blocks_.push_back(std::make_unique<char[]>(std::max(kBlock, text.size())));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::copy(text.begin(), text.end(), at);
    used_ += text.size();
    return {at, text.size()};
  }

 private:
  static constexpr size_t kBlock = 64u << 10;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
};

// text with its letter case folded, into out (whose room is reused).
void FoldInto(std::string& out, std::string_view text) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    out = FoldCase(text);
    return;
  }
  out.assign(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// A numbered name as the counter writes it: the text before the counter
// mark and the base after it (its extension left out).
struct NumberedName {
  std::string before;
  std::string after;
  friend auto operator<=>(const NumberedName&, const NumberedName&) = default;
};

// The number in name when it is a name of pattern ("before-0042after…"),
// compared without regard to letter case; 0 otherwise.
long long NumberIn(const std::string& foldedName, const NumberedName& pattern) {
  std::string_view name(foldedName);
  if (!name.starts_with(pattern.before)) return 0;
  name.remove_prefix(pattern.before.size());
  if (!name.starts_with('-')) return 0;
  name.remove_prefix(1);
  long long number = 0;
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && digits < 15)
    number = number * 10 + (name[digits++] - '0');
  if (digits == 0 || !name.substr(digits).starts_with(pattern.after)) return 0;
  return number;
}

// The highest number each target folder already holds for the names the
// list's entries would get there; folders that do not exist hold none.
std::unordered_map<std::string, long long> NumbersTaken(const ImportList& list) {
  std::unordered_map<std::string, std::set<NumberedName>> patterns;  // folder -> patterns
  for (const ImportEntry& entry : list) {
    const std::string_view name = FileNamePart(entry.target);
    const std::size_t mark = name.find(kCounterMark);
    if (mark == std::string_view::npos) continue;
    const std::string_view folder =
        std::string_view(entry.target).substr(0, entry.target.size() - name.size());
    const std::string_view rest = name.substr(mark + 1);
    const SplitName split = SplitExtension(rest);
    patterns[std::string(folder)].insert(
        {FoldCase(name.substr(0, mark)),
         FoldCase(split.base.substr(0, split.base.find(kCounterMark)))});
  }
  std::unordered_map<std::string, long long> taken;
  for (const auto& [folder, names] : patterns) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) continue;
    long long highest = 0;
    while (const dirent* entry = readdir(dir.get())) {
      const std::string folded = FoldCase(entry->d_name);
      for (const NumberedName& pattern : names)
        highest = std::max(highest, NumberIn(folded, pattern));
    }
    if (highest > 0) taken[FoldCase(folder)] = highest;
  }
  return taken;
}

}  // namespace

void ApplyCounters(ImportList& list, bool continueCounters) {
  // folded folder -> last number
  std::unordered_map<std::string, long long> folderCounters;
  if (continueCounters) folderCounters = NumbersTaken(list);
  folderCounters.reserve(64);
  std::vector<Shot> shots;
  ReserveHuge(shots, list.size());
  // The first shot of each folded source base; the others follow it by next.
  TextIndex shotsByBase(list.size(), [&shots](std::uint32_t i) { return shots[i].folded; });
  TextArena bases;
  std::vector<std::string> plainFolders;  // the target folders before numbering, as met

  // Neighbouring entries mostly share their folder: remember the last one.
  long long* lastCounter = nullptr;
  std::string folded;
  std::string extension;
  for (std::size_t index = 0; index < list.size(); ++index) {
    ImportEntry& entry = list[index];
    std::string& target = entry.target;
    const std::string_view folder =
        std::string_view(target).substr(0, target.size() - FileNamePart(target).size());
    if (!lastCounter || folder != plainFolders.back()) {
      lastCounter = &folderCounters[FoldCase(folder)];
      plainFolders.emplace_back(folder);
    }
    const std::string& lastFolder = plainFolders.back();
    const std::string counter = CounterText(++*lastCounter);
    // Only the template's own counter is numbered: its marks. Token text
    // from a file name, the root or a map folder is a value and stays.
    const SplitName source = SplitExtension(entry.source);
    FoldInto(folded, source.base);
    FoldInto(extension, source.extension);
    const std::uint32_t head = shotsByBase.Find(folded);
    if (Shot* sibling = head == decltype(shotsByBase)::kNone
                            ? nullptr
                            : ShotOf(shots, head, list, entry, source.base, extension)) {
      // A shot's files stay together: the first one's base name, and its
      // folder when they were to share one.
      Shot& shot = *sibling;
      shot.extensions.append(extension).append(1, '/');
      const ImportEntry& first = list[shot.first];
      const std::string_view firstName = FileNamePart(first.target);
      std::string siblingFolder =
          lastFolder == plainFolders[shot.plainFolder]
              ? first.target.substr(0, first.target.size() - firstName.size())
              : lastFolder;
      NumberMarks(siblingFolder, counter);
      target = siblingFolder;
      target += TargetBase(firstName, SplitExtension(first.source).extension);
      target += ExtensionText(source.extension);
      continue;
    }
    NumberMarks(target, counter);
    const auto shotIndex = static_cast<std::uint32_t>(shots.size());
    if (head == decltype(shotsByBase)::kNone) {
      shots.push_back({bases.Keep(folded), index,
                       static_cast<std::uint32_t>(plainFolders.size() - 1), kNoShot,
                       "/" + extension + "/"});
      shotsByBase.Insert(folded, shotIndex);
    } else {
      shots.push_back({shots[head].folded, index,
                       static_cast<std::uint32_t>(plainFolders.size() - 1), kNoShot,
                       "/" + extension + "/"});
      // The newest shot of the base goes last in its chain.
      std::uint32_t at = head;
      while (shots[at].next != kNoShot) at = shots[at].next;
      shots[at].next = shotIndex;
    }
  }
}

}  // namespace ff

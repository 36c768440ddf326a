#include <dirent.h>

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "import/import_list.h"
#include "import/naming_template.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>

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

void NumberMarks(std::string& text, const std::string& counter) {
  if (text.find(kCounterMark) != std::string::npos)
    text = ReplaceAll(text, std::string_view(&kCounterMark, 1), counter);
}

// What the first file of a shot received.
struct Shot {
  std::string base;                     // its target base name, numbered
  std::string plainFolder;              // its target folder before numbering
  std::string folder;                   // and after
  std::string sourceBase;               // the first file's source path without its extension
  std::vector<std::string> extensions;  // of its files, letter case folded

  bool Holds(const std::string& extension) const {
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
  }
};

// The shot a file joins: its source base matches the shot's ignoring letter
// case, and the shot has no file of its extension yet (two files that
// differ only in case, IMG_1.JPG and img_1.JPG, are two pictures). A shot
// whose base matches exactly is preferred.
Shot* ShotOf(std::vector<Shot>& shots, std::string_view base, const std::string& extension) {
  for (Shot& shot : shots)
    if (shot.sourceBase == base && !shot.Holds(extension)) return &shot;
  for (Shot& shot : shots)
    if (!shot.Holds(extension)) return &shot;
  return nullptr;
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
  std::unordered_map<std::string, std::vector<Shot>> shots;  // folded source base -> shots
  folderCounters.reserve(64);
  shots.reserve(list.size());

  // Neighbouring entries mostly share their folder: remember the last one.
  std::string lastFolder;
  long long* lastCounter = nullptr;
  for (ImportEntry& entry : list) {
    std::string& target = entry.target;
    const std::string_view folder =
        std::string_view(target).substr(0, target.size() - FileNamePart(target).size());
    if (!lastCounter || folder != lastFolder) {
      lastCounter = &folderCounters[FoldCase(folder)];
      lastFolder = folder;
    }
    const std::string counter = CounterText(++*lastCounter);
    // Only the template's own counter is numbered: its marks. Token text
    // from a file name, the root or a map folder is a value and stays.
    const SplitName source = SplitExtension(entry.source);
    std::vector<Shot>& group = shots[FoldCase(source.base)];
    std::string extension = FoldCase(source.extension);
    if (Shot* sibling = ShotOf(group, source.base, extension)) {
      // A shot's files stay together: the first one's base name, and its
      // folder when they were to share one.
      Shot& shot = *sibling;
      shot.extensions.push_back(std::move(extension));
      std::string siblingFolder = lastFolder == shot.plainFolder ? shot.folder : lastFolder;
      NumberMarks(siblingFolder, counter);
      target = siblingFolder + shot.base + ExtensionText(source.extension);
      continue;
    }
    NumberMarks(target, counter);
    const std::string_view name = FileNamePart(target);
    group.push_back(Shot{std::string(TargetBase(name, source.extension)),
                         lastFolder,
                         target.substr(0, target.size() - name.size()),
                         std::string(source.base),
                         {std::move(extension)}});
  }
}

}  // namespace ff

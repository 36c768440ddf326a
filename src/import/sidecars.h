// Sidecar files on the card: found among the names of each folder, kept
// with the picture they belong to, and put right after it in a list once
// the picture has its target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/import_entry.h"
#include "import/sidecar_forms.h"

namespace ff {

// The length of a file name without its last extension: up to its last "."
// that is not its first character, else the whole name ("x.CR2" gives 1,
// ".CR2" and "x" give their lengths).
std::size_t StemLength(std::string_view name);

// Whether a file name ends in the extension of a camera's raw format.
bool IsRawName(std::string_view name);

// A sidecar of one folder: the entries of the sidecar and of its picture,
// and the form that relates them.
struct SidecarMatch {
  std::uint32_t sidecar = 0;
  std::uint32_t picture = 0;
  std::uint32_t form = 0;  // in forms.Forms()
};

// The sidecars among the count entries of one folder, by sidecar: nameOf(i)
// gives entry i's name, mayBePicture(i) whether it is a file the wildcards
// take (asked only of the entries a form relates to another). A picture is
// no sidecar itself; of the pictures one sidecar fits, a raw one goes
// first, then one whose name matches in letter case too, then the name
// that sorts first. Costs one pass over the names' endings where no name
// ends as a form does; otherwise one hash of the folder's names.
std::vector<SidecarMatch> MatchSidecars(
    const SidecarForms& forms, std::size_t count,
    const std::function<std::string_view(std::uint32_t)>& nameOf,
    const std::function<bool(std::uint32_t)>& mayBePicture);

// The sidecars among the entries of one folder, as the scan marks them.
class FolderSidecars {
 public:
  // Finds them as MatchSidecars does; a sidecar must be an entry that
  // isFile(i) takes for a file. Answers whether there are any.
  bool Find(const SidecarForms& forms, std::size_t count,
            const std::function<std::string_view(std::uint32_t)>& nameOf,
            const std::function<bool(std::uint32_t)>& mayBePicture,
            const std::function<bool(std::uint32_t)>& isFile);
  // By sidecar.
  const std::vector<SidecarMatch>& Matches() const { return matches_; }
  // Match m turned out to be none (a file or its picture is no file after
  // all): the sidecar is a file of its own.
  void Drop(std::size_t m) { dropped_[m] = true; }
  // Calls visit with every match of picture not dropped, by sidecar.
  template <typename Visit>
  void EachOf(std::uint32_t picture, Visit visit) const {
    auto at = std::lower_bound(
        byPicture_.begin(), byPicture_.end(), picture,
        [this](std::uint32_t m, std::uint32_t p) { return matches_[m].picture < p; });
    for (; at != byPicture_.end() && matches_[*at].picture == picture; ++at)
      if (!dropped_[*at]) visit(matches_[*at]);
  }

 private:
  std::vector<SidecarMatch> matches_;
  std::vector<bool> dropped_;
  std::vector<std::uint32_t> byPicture_;  // matches in the order of their pictures
};

// One sidecar found, waiting for its picture's target.
struct FoundSidecar {
  ImportEntry entry;         // its source, times and size; no target yet
  bool afterName = false;    // its target follows the picture's whole name, not its stem
  std::uint32_t ending = 0;  // the bytes at the end of its name that it keeps
};

// The sidecars a scan found, by their pictures' source paths.
class FoundSidecars {
 public:
  void Add(const std::string& pictureSource, FoundSidecar sidecar);
  bool Empty() const { return byPicture_.empty(); }

  // Takes picture's sidecars out (none unless picture.hasSidecars), sorted
  // by source, each a sidecar entry with its target made of picture's (none
  // where it has none) and the date its names use.
  ImportList Take(const ImportEntry& picture);
  // Puts every entry's sidecars right after it (see Take). placeOf, when
  // given, receives each former entry's new place.
  void PlaceAfterPictures(ImportList& list, std::vector<std::size_t>* placeOf = nullptr);

 private:
  std::unordered_map<std::string, std::vector<FoundSidecar>> byPicture_;
  std::size_t count_ = 0;  // of the sidecars held
};

// The target of a sidecar whose picture goes to pictureTarget: the same
// folder, the picture's new name without its last extension (with
// afterName: its whole new name), then the sidecar's own last ending bytes.
std::string SidecarTarget(std::string_view pictureTarget, std::string_view sidecarSource,
                          bool afterName, std::size_t ending);

}  // namespace ff

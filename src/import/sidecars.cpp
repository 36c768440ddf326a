#include "import/sidecars.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

#include "import/text_index.h"
#include "platform/paths.h"

namespace ff {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether name ends (or begins) with text, which is in lower case already.
bool EndsFolded(std::string_view name, std::string_view text) {
  if (name.size() < text.size()) return false;
  const std::string_view end = name.substr(name.size() - text.size());
  return std::equal(end.begin(), end.end(), text.begin(),
                    [](char a, char b) { return Lower(a) == b; });
}
bool StartsFolded(std::string_view name, std::string_view text) {
  return name.size() >= text.size() && std::equal(text.begin(), text.end(), name.begin(),
                                                  [](char b, char a) { return Lower(a) == b; });
}

// The last eight bytes of text (fewer in a shorter text) as they lie, with
// the bit that tells an ASCII letter's case set in each: equal for names
// equal but for letter case. A filter, not a folding.
std::uint64_t LastEight(std::string_view text) {
  std::uint64_t packed = 0;
  const std::size_t n = std::min<std::size_t>(8, text.size());
  std::memcpy(reinterpret_cast<char*>(&packed) + (8 - n), text.data() + text.size() - n, n);
  return packed | 0x2020202020202020u;
}

// The forms by the last eight bytes of their endings (fewer for a shorter
// ending): those a name may be of, found with a comparison or two for each
// ending, where a camera's names end in an ending's last letters too.
class EndingFilter {
 public:
  explicit EndingFilter(const std::vector<SidecarForm>& forms) {
    for (std::uint32_t f = 0; f < forms.size(); ++f) {
      const std::size_t length = std::min<std::size_t>(8, forms[f].ending.size());
      std::uint64_t mask = 0;
      std::memset(reinterpret_cast<char*>(&mask) + (8 - length), 0xFF, length);
      const std::uint64_t key = LastEight(forms[f].ending) & mask;
      auto group = std::find_if(groups_.begin(), groups_.end(),
                                [&](const Group& g) { return g.key == key && g.mask == mask; });
      if (group == groups_.end()) group = groups_.insert(groups_.end(), {key, mask, {}});
      group->forms.push_back(f);
    }
  }
  // Calls visit with every form that name may be of.
  template <typename Visit>
  void Each(std::string_view name, Visit visit) const {
    const std::uint64_t last = LastEight(name);
    for (const Group& group : groups_)
      if ((last & group.mask) == group.key)
        for (const std::uint32_t f : group.forms) visit(f);
  }

 private:
  struct Group {
    std::uint64_t key;
    std::uint64_t mask;
    std::vector<std::uint32_t> forms;
  };
  std::vector<Group> groups_;
};

// The names of one folder in lower case, found by their whole text and by
// their text without the last extension. Names equal in lower case are
// chained, so that each can be had.
class FolderNames {
 public:
  FolderNames(std::size_t count, const std::function<std::string_view(std::uint32_t)>& nameOf)
      : byName_(count, {this, false}),
        byStem_(count, {this, true}),
        nextName_(count, kNone),
        nextStem_(count, kNone),
        stems_(count) {
    offsets_.reserve(count + 1);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::string_view name = nameOf(i);
      offsets_.push_back(static_cast<std::uint32_t>(text_.size()));
      for (const char c : name) text_ += Lower(c);
      stems_[i] = static_cast<std::uint32_t>(StemLength(name));
    }
    offsets_.push_back(static_cast<std::uint32_t>(text_.size()));
    for (std::uint32_t i = 0; i < count; ++i) {
      Chain(byName_.Insert(Folded(i), i), i, nextName_);
      Chain(byStem_.Insert(Stem(i), i), i, nextStem_);
    }
  }
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;

  std::string_view Folded(std::uint32_t i) const {
    return std::string_view(text_).substr(offsets_[i], offsets_[i + 1] - offsets_[i]);
  }
  // Calls visit with every name whose whole text (or, with stem, its text
  // without its last extension) is key.
  std::string_view Stem(std::uint32_t i) const { return Folded(i).substr(0, stems_[i]); }
  template <typename Visit>
  void Each(std::string_view key, bool stem, Visit visit) const {
    const std::vector<std::uint32_t>& next = stem ? nextStem_ : nextName_;
    for (std::uint32_t i = stem ? byStem_.Find(key) : byName_.Find(key); i != kNone; i = next[i])
      visit(i);
  }

 private:
  static void Chain(std::uint32_t first, std::uint32_t i, std::vector<std::uint32_t>& next) {
    if (first == kNone) return;
    next[i] = next[first];
    next[first] = i;
  }

  // A name's text, or its stem's, as the indexes find it.
  struct TextOf {
    const FolderNames* names;
    bool stem;
    std::string_view operator()(std::uint32_t i) const {
      return stem ? names->Stem(i) : names->Folded(i);
    }
  };

  std::string text_;
  std::vector<std::uint32_t> offsets_;
  TextIndex<TextOf> byName_;
  TextIndex<TextOf> byStem_;
  std::vector<std::uint32_t> nextName_;
  std::vector<std::uint32_t> nextStem_;
  std::vector<std::uint32_t> stems_;
};

// The part of a sidecar's name that its picture's name holds too, and
// where it begins in the picture's name.
struct Shared {
  std::size_t at = 0;  // in the sidecar's name
  std::size_t length = 0;
  std::size_t pictureAt = 0;
};

Shared SharedPart(const SidecarForm& form, std::size_t nameLength) {
  const std::size_t length = nameLength - form.head.size() - form.ending.size();
  return {form.head.size(), length,
          form.kind == SidecarForm::Kind::kPart ? form.pictureHead.size() : 0};
}

}  // namespace

std::size_t StemLength(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

bool IsRawName(std::string_view name) {
  static constexpr std::array<std::string_view, 29> kRaw = {
      "3fr", "ari", "arw", "bay", "cr2", "cr3", "crw", "dcr", "dng", "erf",
      "fff", "iiq", "k25", "kdc", "mef", "mos", "mrw", "nef", "nrw", "orf",
      "pef", "raf", "raw", "rw2", "rwl", "sr2", "srf", "srw", "x3f"};
  const std::size_t stem = StemLength(name);
  if (stem == name.size()) return false;
  std::string extension;
  for (const char c : name.substr(stem + 1)) extension += Lower(c);
  return std::find(kRaw.begin(), kRaw.end(), extension) != kRaw.end();
}

std::vector<SidecarMatch> MatchSidecars(
    const SidecarForms& forms, std::size_t count,
    const std::function<std::string_view(std::uint32_t)>& nameOf,
    const std::function<bool(std::uint32_t)>& mayBePicture) {
  const std::vector<SidecarForm>& list = forms.Forms();
  // The names that end as a form does: on most cards none at all. A name's
  // last four bytes rule out nearly every form at once.
  const EndingFilter filter(list);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hits;  // sidecar, form
  for (std::uint32_t i = 0; i < count && !list.empty(); ++i) {
    const std::string_view name = nameOf(i);
    filter.Each(name, [&](std::uint32_t f) {
      const SidecarForm& form = list[f];
      if (name.size() > form.head.size() + form.ending.size() && EndsFolded(name, form.ending) &&
          StartsFolded(name, form.head))
        hits.emplace_back(i, f);
    });
  }
  if (hits.empty()) return {};

  const FolderNames names(count, nameOf);
  std::vector<signed char> picture(count, -1);  // mayBePicture, asked once each
  const auto mayBe = [&](std::uint32_t j) {
    if (picture[j] < 0) picture[j] = mayBePicture(j) ? 1 : 0;
    return picture[j] == 1;
  };
  // Every picture each hit relates to: a name a form makes of it.
  std::vector<SidecarMatch> pairs;
  std::vector<bool> related(count, false);
  std::string key;
  for (const auto& [i, f] : hits) {
    const SidecarForm& form = list[f];
    const std::string_view folded = names.Folded(i);
    const Shared shared = SharedPart(form, folded.size());
    key.assign(form.pictureHead).append(folded.substr(shared.at, shared.length));
    key += form.pictureTail;
    names.Each(key, form.kind == SidecarForm::Kind::kStem, [&](std::uint32_t j) {
      if (j == i || !mayBe(j)) return;
      pairs.push_back({i, j, f});
      related[i] = true;
    });
  }
  // A file that is a sidecar of another is no picture; of the rest, each
  // sidecar takes the best.
  const auto rank = [&](const SidecarMatch& m) {
    const std::string_view sidecar = nameOf(m.sidecar);
    const std::string_view name = nameOf(m.picture);
    const Shared shared = SharedPart(list[m.form], sidecar.size());
    const bool sameCase =
        name.substr(shared.pictureAt, shared.length) == sidecar.substr(shared.at, shared.length);
    return std::make_tuple(!IsRawName(name), !sameCase, name, m.form);
  };
  std::vector<SidecarMatch> matches;
  for (std::size_t from = 0; from < pairs.size();) {
    std::size_t to = from;
    const SidecarMatch* best = nullptr;
    for (; to < pairs.size() && pairs[to].sidecar == pairs[from].sidecar; ++to)
      if (!related[pairs[to].picture] && (!best || rank(pairs[to]) < rank(*best)))
        best = &pairs[to];
    if (best) matches.push_back(*best);
    from = to;
  }
  return matches;
}

bool FolderSidecars::Find(const SidecarForms& forms, std::size_t count,
                          const std::function<std::string_view(std::uint32_t)>& nameOf,
                          const std::function<bool(std::uint32_t)>& mayBePicture,
                          const std::function<bool(std::uint32_t)>& isFile) {
  matches_ = MatchSidecars(forms, count, nameOf, mayBePicture);
  std::erase_if(matches_, [&](const SidecarMatch& m) { return !isFile(m.sidecar); });
  dropped_.assign(matches_.size(), false);
  byPicture_.resize(matches_.size());
  for (std::uint32_t m = 0; m < matches_.size(); ++m) byPicture_[m] = m;
  std::stable_sort(byPicture_.begin(), byPicture_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return matches_[a].picture < matches_[b].picture;
  });
  return !matches_.empty();
}

void FoundSidecars::Add(const std::string& pictureSource, FoundSidecar sidecar) {
  byPicture_[pictureSource].push_back(std::move(sidecar));
  ++count_;
}

ImportList FoundSidecars::Take(const ImportEntry& picture) {
  ImportList taken;
  if (!picture.hasSidecars) return taken;
  const auto found = byPicture_.find(picture.source);
  if (found == byPicture_.end()) return taken;
  std::vector<FoundSidecar> sidecars = std::move(found->second);
  byPicture_.erase(found);
  count_ -= sidecars.size();
  std::sort(sidecars.begin(), sidecars.end(), [](const FoundSidecar& a, const FoundSidecar& b) {
    return a.entry.source < b.entry.source;
  });
  taken.reserve(sidecars.size());
  for (FoundSidecar& sidecar : sidecars) {
    ImportEntry& entry = taken.emplace_back(std::move(sidecar.entry));
    entry.sidecar = true;
    entry.namingTime = picture.namingTime;
    entry.namingTaken = picture.namingTaken;
    entry.target = picture.target.empty() ? std::string()
                                          : SidecarTarget(picture.target, entry.source,
                                                          sidecar.afterName, sidecar.ending);
  }
  return taken;
}

void FoundSidecars::PlaceAfterPictures(ImportList& list, std::vector<std::size_t>* placeOf) {
  if (placeOf) placeOf->resize(list.size());
  if (byPicture_.empty()) {
    for (std::size_t i = 0; placeOf && i < list.size(); ++i) (*placeOf)[i] = i;
    return;
  }
  ImportList placed;
  placed.reserve(list.size() + count_);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (placeOf) (*placeOf)[i] = placed.size();
    if (!list[i].hasSidecars) {
      placed.push_back(std::move(list[i]));
      continue;
    }
    ImportList sidecars = Take(list[i]);
    placed.push_back(std::move(list[i]));
    std::move(sidecars.begin(), sidecars.end(), std::back_inserter(placed));
  }
  list = std::move(placed);
}

std::string SidecarTarget(std::string_view pictureTarget, std::string_view sidecarSource,
                          bool afterName, std::size_t ending) {
  const std::string_view name = FileNamePart(pictureTarget);
  const std::string_view own = FileNamePart(sidecarSource);
  std::string target(pictureTarget.substr(0, pictureTarget.size() - name.size()));
  target.append(afterName ? name : name.substr(0, StemLength(name)));
  target.append(own.substr(own.size() - std::min(ending, own.size())));
  return target;
}

}  // namespace ff

// The files of a card that an import leaves where they are because no
// wildcard of "Files to search for" matched them: counted, grouped by kind,
// and told with every outcome, so that nothing stays on a card unnoticed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ff {

class LeftOnCard {
 public:
  // Notes one file of the card that no wildcard matched.
  void Add(std::string path);

  std::size_t Count() const { return paths_.size(); }
  bool Empty() const { return paths_.empty(); }
  // Every such file, sorted by path.
  const std::vector<std::string>& Paths() const;
  // Their kinds as wildcards, "*.CR3", in the order of the first file of
  // each kind in Paths and spelt as that file spells it; "files without an
  // extension" for names without one. Letter case makes no other kind.
  std::vector<std::string> Kinds() const;

  // "5 files left on the card, not in Files to search for: *.CR3, *.ARW";
  // empty when there are none. Names the first few kinds.
  std::string Text() const;

 private:
  mutable std::vector<std::string> paths_;
  mutable bool sorted_ = true;
};

// "1 file", "2 files": a count with its noun, singular for one.
std::string CountText(std::size_t count, std::string_view singular, std::string_view plural);

}  // namespace ff

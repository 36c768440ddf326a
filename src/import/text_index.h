// Texts found by their content through the caller's own numbering of them.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace ff {

// A set of up to count texts that the caller holds and numbers; the set
// keeps only their numbers, in an open-addressed table made once, so that a
// list of a hundred thousand names costs no allocation per name. textOf
// gives the text of a number and must not change while the index is used.
template <typename TextOf>
class TextIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  TextIndex(std::size_t count, TextOf textOf)
      : slots_(std::bit_ceil(2 * count + 2), kNone), textOf_(std::move(textOf)) {}

  // The number of the text equal to text, or kNone.
  std::uint32_t Find(std::string_view text) const { return slots_[SlotOf(text)]; }

  // Adds number, whose text is text, unless an equal text is there: answers
  // the number that holds the text then, kNone otherwise.
  std::uint32_t Insert(std::string_view text, std::uint32_t number) {
    std::uint32_t& slot = slots_[SlotOf(text)];
    if (slot != kNone) return slot;
    slot = number;
    return kNone;
  }

 private:
  std::size_t SlotOf(std::string_view text) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(text)&mask;; at = (at + 1) & mask)
      if (slots_[at] == kNone || textOf_(slots_[at]) == text) return at;
  }

  std::vector<std::uint32_t> slots_;
  TextOf textOf_;
};

}  // namespace ff

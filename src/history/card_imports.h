// What the history knows of one card, as one run asks it: whether a file of
// the card was imported before, and where it went. Every store fills the
// same view, from one query for the card's files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/import_history.h"

namespace ff {

// The files of one card the history holds, found by their path on the card
// without a text of their own each: one text holds every path.
class KnownFiles {
 public:
  void Add(std::string_view path, std::uint64_t size, Instant time, std::int64_t row);
  // Called once every file was added.
  void Done();
  // The row of the card's file at path of that size and time; -1 when it
  // is none of them. An equal time is the file at once. A time apart by
  // whole quarter hours (SameFileTime) may be the file seen in another time
  // zone, or another picture that took its name and size: such a row is the
  // file only where sameContent says so.
  std::int64_t Find(std::string_view path, std::uint64_t size, Instant time,
                    const std::function<bool(std::int64_t row)>& sameContent) const;

 private:
  struct File {
    std::uint64_t hash;
    std::uint64_t size;
    Instant time;
    std::int64_t row;
    std::uint32_t offset, length;  // of its path in paths_
  };
  static std::uint64_t Hash(std::string_view path);
  bool SamePath(const File& file, std::string_view path) const {
    return std::string_view(paths_).substr(file.offset, file.length) == path;
  }
  std::vector<File> files_;
  std::string paths_;
};

// The run's view of card in history, knowing the card's files: it answers
// ImportedBefore from memory, on several threads at once; a time apart by
// quarter hours is confirmed by the file's content. Where files went is
// asked of history (Copies) when first needed.
std::unique_ptr<PastImports> MakeCardImports(ImportHistory& history, const CardIdentity& card,
                                             std::int64_t now, KnownFiles known);

}  // namespace ff

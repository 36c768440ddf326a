// The multi-target map: which root folder the files of each wildcard go to.
// An ordered list of lines wildcard=folder; wildcards compare without regard
// to letter case, and the first line of a wildcard decides. Stored as the
// lines in delimited text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ff {

class TargetMap {
 public:
  struct Line {
    std::string wildcard;
    std::string folder;  // empty: the import root
    friend bool operator==(const Line&, const Line&) = default;
  };

  TargetMap() = default;
  explicit TargetMap(std::vector<Line> lines) : lines_(std::move(lines)) {}

  // From lines "wildcard=folder", split at the first "=" (a line without one
  // has no folder).
  static TargetMap FromLines(const std::vector<std::string>& lines);
  // From the stored text, the lines as delimited text.
  static TargetMap FromStored(std::string_view text);
  std::vector<std::string> ToLines() const;
  std::string ToStored() const;

  const std::vector<Line>& Lines() const { return lines_; }
  bool empty() const { return lines_.empty(); }
  std::size_t size() const { return lines_.size(); }

  // The folder of the first line of wildcard; nullopt when none names it.
  std::optional<std::string> FolderOf(std::string_view wildcard) const;
  // The first wildcard that a later line names again; nullopt when each
  // wildcard has one line.
  std::optional<std::string> Duplicate() const;

  // As the map is loaded: every wildcard of the search pattern without a
  // line gets one with root, and every line without a folder gets root.
  void Complete(std::string_view searchPattern, const std::string& root);
  // As the search pattern changes: a wildcard without a line gets one with
  // root, and a line whose wildcard left the pattern goes.
  void FollowPattern(const std::vector<std::string>& wildcards, const std::string& root);
  // As the import root changes: lines that sent their files to the old root
  // send them to the new one.
  void Reroot(const std::string& oldRoot, const std::string& newRoot);

  friend bool operator==(const TargetMap&, const TargetMap&) = default;

 private:
  std::vector<Line> lines_;
};

}  // namespace ff

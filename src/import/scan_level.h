// One folder of the scan: its entries, read whole before any of them is
// visited, and what was learnt of each.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/import_entry.h"
#include "import/sidecars.h"
#include "platform/files.h"

namespace ff {

// What was learnt of one entry of a folder before it is visited: its
// lookup, whether a wildcard matches it, and for a file the list entry it
// makes (or why it makes none). Worked out for a whole folder at once, by a
// few threads together.
struct Looked {
  bool looked = false;  // status or error hold its lookup
  bool matches = false;
  bool tested = false;   // the history was asked: passed, or source holds its path
  bool passed = false;   // the history knows it: entry holds it, unnamed
  bool named = false;    // entry or fault hold its name
  bool sidecar = false;  // goes with its picture: looked up, nothing more
  int error = 0;         // of the lookup; 0 when it succeeded
  FileStatus status;
  std::optional<ImportEntry> entry;
  std::string fault;
  std::string source;
};

// The entries of one folder, read whole before any of them is visited, so
// that the walk holds one open folder at a time however deep it goes.
struct Level {
  std::string names;                                             // every name followed by a NUL
  std::vector<std::pair<std::uint32_t, unsigned char>> entries;  // name offset, type
  std::vector<Looked> looks;                                     // one per entry
  FolderSidecars sidecars;
  std::size_t next = 0;
  std::size_t pathLength = 0;  // of the folder's path
  dev_t dev = 0;
  ino_t ino = 0;

  const char* Name(std::size_t i) const { return names.data() + entries[i].first; }
  std::string_view NameView(std::size_t i) const {
    const std::size_t end = i + 1 < entries.size() ? entries[i + 1].first : names.size();
    return {Name(i), end - entries[i].first - 1};
  }
};

// Reads every entry of the open folder fd into level (its lookups still to
// be made); answers 0 or errno. buffer is working room.
int ReadLevel(int fd, Level& level, std::vector<char>& buffer);

}  // namespace ff

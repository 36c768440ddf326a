// Whether a card can be formatted without losing anything: every file on it
// must have been brought over by the import.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ff {

struct LeftBehind {
  std::size_t count = 0;           // files that would be lost
  std::vector<std::string> first;  // the paths of the first few, in folder order
};

// Walks the volume mounted at drive (without entering other volumes mounted
// below it) and answers every entry that is not a folder and is none of the
// files broughtOver (compared as files, by device and inode, so that the
// paths may be spelt differently). A folder that cannot be read counts as a
// file that would be lost, under its own path. Keeps the paths of the first
// keep entries.
LeftBehind FilesLeftBehind(const std::string& drive, const std::vector<std::string>& broughtOver,
                           std::size_t keep);

}  // namespace ff

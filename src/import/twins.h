// One content that came twice in one import (a camera that writes both its
// cards, a folder copied twice): found by name, size and moment, before
// the files are numbered.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "import/import_list.h"

namespace ff {

// Takes the files of the same name (ASCII letter case aside), size and
// moment (the date taken where the names use one, else the creation time
// within two seconds) as an earlier one out of list, each with its
// original's place in what stays. A list without such files (nearly every
// card) is left as it is.
void TakeOutTwins(ImportList& list, std::vector<std::pair<ImportEntry, std::size_t>>& twins);

}  // namespace ff

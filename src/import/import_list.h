// The import list: every file to import with its full target path, in the
// order in which the files were created, numbered per target folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/import_entry.h"
#include "import/import_settings.h"
#include "import/left_on_card.h"
#include "import/sidecars.h"
#include "import/target_map.h"
#include "log/log_handler.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/environment.h"

namespace ff {

// Files an import leaves out of its list before the list is sorted and
// numbered: those imported before.
struct PassBy {
  // True: leave the file out. Asked by a few of the scan's threads at once.
  std::function<bool(const ImportEntry&)> test;
  ImportList passed;  // what it left out, in scan order
  // The files left out are named (and read where a template asks) as the
  // others are, for a plan that shows where they would go; otherwise they
  // are left out before anything is read of them, and have no target.
  bool named = false;
  // With findTwins, a file of the same name (letter case aside), size and
  // moment (date taken, or creation within two seconds) as an earlier file
  // of the list leaves it after the sorting, before the counters: it is
  // kept in twins with its original's place in the final list, so that one
  // content that came twice is copied once.
  bool findTwins = false;
  std::vector<std::pair<ImportEntry, std::size_t>> twins;
  // The sidecars of the files it left out and of the twins, for the caller
  // to place after them once they have their targets.
  FoundSidecars sidecars;
};

// Builds the final import list: scans the source folder (and its subfolders
// when recursing; folders whose name begins with "." are not searched, nor
// the root or a map folder where it lies inside the source) for files
// matching the wildcards, names each, sorts them oldest first, applies the
// counters, and logs the list before sorting, after sorting and after
// counting (always-flag set).
//
// When a template uses a Picture variable, every file's date taken is read
// from the file and logged, and the list is sorted by it (sub-seconds
// included) instead of the creation time. The files of one stem share the
// date of their shot (see ShareShotFacts); a file without a date, and no
// file of its stem with one, is named and sorted by its creation time, and
// notes (when given) names it. On a FAT source the creation times are the
// card's own wall clock.
//
// Throws ff::Error, before anything is logged, for an empty source folder or
// import root and for an invalid wildcard, and whatever log.WriteLog throws.
// A file whose target path has a ".." folder level or no file name, and a
// folder that cannot be read, is skipped and named in problems (when
// given); the rest goes on. Only regular files become entries. The regular
// files the scan passed by because no wildcard matched them go to left
// (when given), and passBy (when given) takes out the files it tests true.
//
// With request.sidecars, a file that a form relates to a file the wildcards
// take in the same folder is that picture's sidecar, whether a wildcard
// matches it or not: it is neither read, named, tested nor left on the
// card, and goes right after its picture once the list is sorted and
// counted, its target made of the picture's (see FoundSidecars). The
// sidecars of the files passBy takes out and of the twins stay in
// passBy->sidecars.
ImportList BuildImportList(const ImportSettings& request, const Environment& env,
                           const Clock& clock, TLogHandler& log,
                           std::vector<std::string>* problems = nullptr, LeftOnCard* left = nullptr,
                           PassBy* passBy = nullptr, std::vector<std::string>* notes = nullptr);

// Numbers the template's own counter (its kCounterMark characters) per
// target folder in list order (with continueCounters, after the highest
// number the folder already holds for the same name) and gives the files of
// one shot (same source path apart from the extension; where both were named
// by dates taken, those within two seconds of each other) the base name of
// the first of them, and its folder when they were to share one. Counter
// token text that came from a name or a folder stays as it is. Rewrites
// targets in place.
void ApplyCounters(ImportList& list, bool continueCounters = false);

}  // namespace ff

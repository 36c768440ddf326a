// What an import would do with each file of a card, told before it runs: the
// same list the import builds, each file with its state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/import_list.h"
#include "import/import_run.h"
#include "import/left_on_card.h"

namespace ff {

// A file's fate as far as it is known without reading the file.
enum class PlanState {
  kNew,             // imported under its target
  kImportedBefore,  // the history knows it: left out unless chosen again
  kAlreadyThere,    // a file of the same size stands under its target name
  kFreeName,        // another file holds its target name: it gets a free one
  kCannotName,      // no target can be made of it (why says why)
};

// "new", "imported before", "already there", "free name", "cannot be named".
std::string_view PlanStateText(PlanState state);

struct PlannedFile {
  ImportEntry entry;  // target empty for a file that cannot be named
  PlanState state = PlanState::kNew;
  std::string why;  // for kCannotName: the reason
};

struct CardPlan {
  // The files to import in import order, then those imported before, then
  // those that cannot be named.
  std::vector<PlannedFile> files;
  std::vector<std::string> problems;  // what the scan skipped, as the import tells it
  std::vector<std::string> notes;     // files named by creation time for want of a date taken
  LeftOnCard left;                    // files no wildcard matched
};

// Gives every file its state: the list's files new, already there (a
// regular file of the same size at the target) or to get a free name (the
// target taken by another file on disk or by an earlier file of the list);
// importedBefore's files, numbered among themselves as an import of them
// alone would number them; the scan's "Skipped" problems as files that
// cannot be named. Looks at the targets on disk, reads no file.
std::vector<PlannedFile> PlanStates(ImportList list, ImportList importedBefore,
                                    const std::vector<std::string>& problems,
                                    bool continueCounters = false);

// Scans the card as an import of request would (history may be null; with
// again its files are planned as new) and gives every file its state. Logs
// as BuildImportList does and throws what it throws.
CardPlan PlanCard(const ImportRequest& request, const Environment& env, const Clock& clock,
                  TLogHandler& log, PastImports* history, bool again);

}  // namespace ff

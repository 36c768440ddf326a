// What an import does with each file of a card, told before it runs: the
// plan the preview shows, `plan` prints and the import carries out, each
// file with its target and its state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/import_list.h"
#include "import/import_settings.h"
#include "import/left_on_card.h"

namespace ff {

class PastImports;

// A file's fate as far as it is known without reading the file.
enum class PlanState {
  kNew,             // imported under its target
  kImportedBefore,  // the history knows it: left out unless chosen again
  kAlreadyThere,    // a file of the same size stands under its target name
  kFreeName,        // another file holds its target name: it gets a free one
  kCannotName,      // no target can be made of it (why says why)
  kDuplicate,       // the same name and size as an earlier file of the plan
};

// "new", "imported before", "already there", "free name", "cannot be named",
// "duplicate".
std::string_view PlanStateText(PlanState state);

// Which files of a card an import takes. By default every file the history
// does not know; a tick decides for its file; with exactly, only the files
// ticked are taken. A sidecar goes with its picture: a tick of its own
// counts for nothing.
struct ChosenFiles {
  std::unordered_map<std::string, bool> ticks;  // by source path
  bool exactly = false;

  bool Takes(const std::string& source, bool importedBefore) const {
    if (const auto tick = ticks.find(source); tick != ticks.end()) return tick->second;
    return !exactly && !importedBefore;
  }
};

struct PlannedFile {
  ImportEntry entry;  // target empty for a file that cannot be named
  PlanState state = PlanState::kNew;
  // For kCannotName: the reason; for kDuplicate: the earlier file's source.
  std::string why;
  // Whether the import takes it. A file not taken shows where an import of
  // the files not taken alone would put it; one imported before, where its
  // copy went.
  bool chosen = true;
  // kAlreadyThere for a file imported before: its target is the copy the
  // history noted, and nothing is copied but a different content.
  bool recorded = false;
  // kImportedBefore in a history workstations share: the other workstation
  // that imported it.
  std::string importedOn = {};
  friend bool operator==(const PlannedFile& a, const PlannedFile& b) {
    return a.entry.source == b.entry.source && a.entry.target == b.entry.target &&
           a.entry.size == b.entry.size && a.state == b.state && a.chosen == b.chosen &&
           a.why == b.why;
  }
};

struct CardPlan {
  ImportSettings settings;  // what it was planned from
  // The files taken in import order, then those not taken, then those that
  // cannot be named. A sidecar (entry.sidecar) comes right after its
  // picture and is taken with it, never alone: where the picture is taken
  // it has the state its own target gives (a free name where the picture's
  // takes one), otherwise the picture's state.
  std::vector<PlannedFile> files;
  std::vector<std::string> problems;  // what the scan skipped, as the import tells it
  std::vector<std::string> notes;     // files named by creation time for want of a date taken
  LeftOnCard left;                    // files no wildcard matched

  std::size_t ChosenCount() const;
  // The same files, targets, states and choices in the same order.
  bool SameFiles(const CardPlan& other) const { return files == other.files; }
};

// A state as `plan` prints it and the preview shows it: the state's text,
// and "already there (as
// 2024/07/13/x-0003.JPG)" for a copy the history noted, its path below the
// root or map folder it lies in.
std::string StateText(const PlannedFile& file, const ImportSettings& settings);

// Where the copy the history noted for entry stands, as large as the file
// on the card; empty when the history knows none or it is gone.
std::string RecordedCopyThere(PastImports& history, const ImportEntry& entry);

// Scans the card as an import of settings would and gives every file its
// state. history may be null; with settings.again its files are planned as
// new. chosen (null: the default choice) decides which files the import
// takes: only they are numbered, in import order; the files not taken are
// numbered among themselves. With named false the files not taken are left
// out before anything is read of them (an import needs no word of them).
// Looks at the targets on disk, reads no file but the pictures' first pages.
// Logs as BuildImportList does and throws what it throws.
CardPlan PlanCard(const ImportSettings& settings, const Environment& env, const Clock& clock,
                  TLogHandler& log, PastImports* history, const ChosenFiles* chosen = nullptr,
                  bool named = true);

}  // namespace ff

// What one import achieved, counted once in the engine so that every front
// end tells the same outcome in the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/import_list.h"

namespace ff {

// What one file operation over a whole import list achieved.
struct TransferResult {
  struct Item {
    // Where the file's content now stands: the planned target, a free name
    // beside it, or the identical file that was there already. Empty when
    // the file did not arrive.
    std::string target;
    std::string error;          // why it did not, or what went wrong after, in plain words
    bool alreadyThere = false;  // an identical file stood there; nothing was copied
    bool verified = false;      // the content at target was found equal to the source's
    bool sourceKept = false;    // a move that arrived and verified, its source not removed
  };
  std::vector<Item> items;  // one per list entry, in list order
  bool cancelled = false;
};

struct ImportSummary {
  std::size_t files = 0;         // entries of the list
  std::size_t copied = 0;        // arrived as new files, verified (moved, for a move)
  std::size_t alreadyThere = 0;  // identical files were there already
  std::size_t failed = 0;        // did not arrive, or arrived unverified or not durable
  std::size_t renamed = 0;       // of copied: given a free name beside a taken one
  std::size_t sourcesKept = 0;   // moves that arrived whose source could not be removed
  std::uint64_t bytes = 0;       // of the files copied
  bool cancelled = false;

  // Every file arrived and verified, the already-there ones included.
  bool AllArrived() const { return failed == 0 && copied + alreadyThere == files; }
};

ImportSummary Summarize(const ImportList& list, const TransferResult& transfer);

// One line, the same on every front end, for example "Copied 10 of 12
// files (24.5 MB), all verified; 2 already there, 0 failed, 1 renamed to a
// free name".
std::string SummaryText(const ImportSummary& summary, bool move);

// One line per file that failed or whose source stayed ("source: reason"),
// in list order.
std::vector<std::string> ProblemLines(const ImportList& list, const TransferResult& transfer);

// "12.3 MB" and the like.
std::string ByteText(std::uint64_t bytes);

}  // namespace ff

// One file of an import: where it comes from, where it goes, and the times
// its names and its copy take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/datetime.h"

namespace ff {

struct ImportEntry {
  std::string source;  // full source path
  std::string target;  // full target path
  Instant creation;    // the source's creation instant, exact, UTC
  // The same instant as a date-time value (UTC), for names and log text.
  DateTime dateTime = 0;
  std::uint64_t size = 0;  // the source's size when it was found
  // Its modification time, where later than creation (a camera clock set
  // ahead); otherwise equal to creation or unset.
  Instant modified{};
  // The date and time its names use, in local time (a FAT card's own
  // clock): where a template uses a Picture variable its date taken, or its
  // shot's (see ShareShotFacts), else its creation time. 0 for a file left
  // out before it was named.
  DateTime namingTime = 0;
  bool namingTaken = false;  // namingTime is a date taken, not a creation time
  // A sidecar (see import/sidecars.h): it belongs to the picture before it
  // in its list, the nearest entry that is no sidecar, goes where that one
  // goes and shares its fate. Its target is made of the picture's.
  bool sidecar = false;
  // The scan found sidecars of it, waiting for its target (FoundSidecars).
  bool hasSidecars = false;

  // The entry as the log shows it: source "=" target.
  std::string Text() const { return source + "=" + target; }
};

using ImportList = std::vector<ImportEntry>;

// Puts list in the order of keys (one per entry), keeping the order of
// entries with equal keys. The entries move in place; their texts are
// never copied.
void SortByKeys(ImportList& list, const std::vector<std::int64_t>& keys);

}  // namespace ff

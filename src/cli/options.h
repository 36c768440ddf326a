// Command-line options of fotoferry-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ff {

struct CliOptions {
  std::string command;  // "plan", "import", "history" or empty
  std::string source;   // for history: the card, by its name or a folder on it; may be empty
  std::optional<std::string> to;
  std::optional<std::string> pattern;
  std::optional<std::string> folder;  // stored form
  std::optional<std::string> file;    // stored form
  std::vector<std::string> map;       // WILDCARD=DIR lines
  std::optional<bool> recurse;
  bool move = false;
  bool copy = false;
  bool format = false;
  bool noSkipIdentical = false;
  bool again = false;             // import: also what the history knows
  bool noHistory = false;         // neither consult nor note the import history
  bool continueCounters = false;  // counters go on after a folder's highest number
  bool forget = false;            // history: remove the card's entries
  bool nullSeparated = false;     // plan: NUL after each field; import: --only's list NUL-separated
  std::optional<std::string> only;  // import: a file listing the sources to import ("-": stdin)
  bool help = false;
};

// Parses args; throws ff::Error with a usage message on bad input.
CliOptions ParseCliOptions(const std::vector<std::string>& args);

extern const char* const kCliUsage;

}  // namespace ff

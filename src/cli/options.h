// Command-line options of fotoferry-cli.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import/import_settings.h"

namespace ff {

struct CliOptions {
  std::string command;  // "plan", "import", "history", "cameras" or empty
  // For history: the card, by its name or a folder on it; may be empty. From
  // a camera: the folder on it (empty: the whole camera).
  std::string source;
  // plan and import from a camera rather than a folder: its model and port
  // as libgphoto2 names them (one of them may be found by detection).
  std::string camera;
  std::string port;
  bool FromCamera() const { return !camera.empty() || !port.empty(); }
  // What the options ask of the import, each laid over the stored settings
  // in turn (relative folders made absolute); see LayOver.
  std::vector<std::function<void(ImportSettings&)>> overlay;
  bool mapGiven = false;       // --map replaces the stored map
  bool noHistory = false;      // neither consult nor note the import history
  bool forget = false;         // history: remove the card's entries
  bool nullSeparated = false;  // plan: NUL after each field; import: --only's list NUL-separated
  std::optional<std::string> only;  // import: a file listing the sources to import ("-": stdin)
  bool help = false;
};

// Parses args; throws ff::Error with a usage message on bad input.
CliOptions ParseCliOptions(const std::vector<std::string>& args);

// The import options asks for: stored with the options laid over it. The
// stored map was completed for the stored root and pattern: lines that sent
// files to the stored root follow a root given anew (unless a map is
// given), and the map is completed again for the root and pattern.
ImportSettings LayOver(const ImportSettings& stored, const CliOptions& options);

extern const char* const kCliUsage;

}  // namespace ff

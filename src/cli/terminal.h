// fotoferry-cli's conversation on a terminal: the progress bar and the
// questions of an import.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>

#include "import/import_run.h"
#include "import/import_summary.h"
#include "shell/format_drive.h"

namespace ff {

// text as it may go to a terminal: every control character (C0, DEL and
// C1) and every byte that is not part of valid UTF-8 is shown as \xHH (two
// lowercase hex digits), and a backslash as \\, so that a file name can
// neither move the cursor nor pass for another line or field, and the
// original bytes can be read back.
std::string Printable(std::string_view text);
// Printable(text), appended to shown.
void AppendPrintable(std::string& shown, std::string_view text);
// The same for text whose own line breaks are meant: each line escaped.
std::string PrintableLines(std::string_view text);

// Draws a progress bar on err, at most ten times a second.
class ProgressBar {
 public:
  explicit ProgressBar(std::ostream& err) : err_(err) {}
  bool Show(const TransferProgress& progress);
  // Ends the bar's line.
  void Finish();

 private:
  std::ostream& err_;
  std::chrono::steady_clock::time_point last_{};
  bool drawn_ = false;
};

// Asks on the terminal; answers No when input is not a terminal.
class TerminalPrompts : public ImportPrompts, public FormatInteraction {
 public:
  TerminalPrompts(std::istream& in, std::ostream& err, bool interactive)
      : in_(in), err_(err), interactive_(interactive) {}
  bool Confirm(const std::string& text) override;
  void Inform(const std::string& text) override;
  // The user has answered the question of the run already.
  bool ConfirmFormat(const std::string& drive, const FormatVolume& volume, bool full) override;

 private:
  std::istream& in_;
  std::ostream& err_;
  bool interactive_;
};

}  // namespace ff

/*
 * Makes text safe to print on a terminal, draws a throttled progress bar, and asks an import's
 * questions on standard error. AppendPrintable is the core of the escaping: Printable wraps it for
 * one string, and PrintableLines applies Printable to each line while keeping the line breaks
 * literal. ProgressBar keeps the time of its last drawing and whether it has drawn at all; Finish
 * relies on the second to leave an untouched line alone. TerminalPrompts escapes every message it
 * echoes, and answers without reading input when it is not interactive.
 */
#include "cli/terminal.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/text.h"

namespace ff {
void AppendPrintable(std::string& shown, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Most names are plain ASCII, printable as they stand.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; })) {
    shown.append(text);
    return;
  }
  // Every input byte yields at least one output byte, so this reserves the least the result can
  // take.
  shown.reserve(shown.size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    // DecodeUtf8 moves i past the character it read, so start..i spans that character's bytes.
    const char32_t code = DecodeUtf8(text, i);
    // A byte of no character decodes as 0xDC80-0xDCFF, alone.
    const bool hidden =
        code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0xDC80 && code <= 0xDCFF);
    // A backslash is doubled so a literal "\x1b" in a name stays apart from an escaped byte:
    // "a\x1b" (an ESC byte) becomes a\x1b, while a backslash followed by "x1b" becomes a\\x1b.
    if (code == '\\') {
      shown += "\\\\";
    } else if (!hidden) {
      shown.append(text, start, i - start);
    } else {
      // A control character (the C1 ones byte by byte), or a byte of no
      // character; the bytes after it are looked at on their own.
      for (size_t byte = start; byte < i; ++byte) {
        const unsigned char c = static_cast<unsigned char>(text[byte]);
        shown += "\\x";
        shown += kHex[c >> 4];
        shown += kHex[c & 0xF];
      }
    }
  }
}

std::string Printable(std::string_view text) {
  std::string shown;
  AppendPrintable(shown, text);
  return shown;
}

std::string PrintableLines(std::string_view text) {
  std::string shown;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    // Each line goes through Printable on its own, so only the newline survives raw. For example,
    // "a\nb\n" becomes "a", a newline, "b", a newline and an empty last piece.
    shown += Printable(text.substr(start, end == text.npos ? text.npos : end - start));
    if (end == text.npos) return shown;
    shown += '\n';
    start = end + 1;
  }
}

bool ProgressBar::Show(const TransferProgress& p) {
  const auto now = std::chrono::steady_clock::now();
  // The first call always draws; later calls within 100 ms of the last drawing are skipped.
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return true;
  last_ = now;
  drawn_ = true;
  constexpr int kWidth = 30;
  // A byte total is preferred, then a file count; with neither the bar shows 0%.
  const double share =
      p.bytesTotal   ? static_cast<double>(p.bytesDone) / static_cast<double>(p.bytesTotal)
      : p.filesTotal ? static_cast<double>(p.filesDone) / static_cast<double>(p.filesTotal)
                     : 0.0;
  // For example, 50 of 200 bytes gives share 0.25, which is 7 of 30 cells (7.5 truncated) and 25%.
  const int filled = static_cast<int>(share * kWidth);
  err_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kWidth - filled), ' ') << "] "
       << static_cast<int>(share * 100) << "% " << p.filesDone << "/" << p.filesTotal << " files, "
       << ByteText(p.bytesDone) << "   " << std::flush;
  return true;
}

void ProgressBar::Finish() {
  // Blanks 72 columns of the bar's line, but only if a bar was ever drawn.
  if (drawn_) err_ << "\r" << std::string(72, ' ') << "\r" << std::flush;
}

bool TerminalPrompts::Confirm(const std::string& text) {
  err_ << Printable(text) << " [y/N] " << std::flush;
  // Without a terminal, the shown answer is N and nothing is read from input.
  if (!interactive_) {
    err_ << "N (input is not a terminal)\n";
    return false;
  }
  std::string answer;
  std::getline(in_, answer);
  // Only these four exact replies mean yes; an empty line or end of input is no.
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

void TerminalPrompts::Inform(const std::string& text) {
  err_ << "fotoferry-cli: " << PrintableLines(text) << "\n";
}

// The full flag is ignored and the answer is always yes; this only reports what is being
// formatted.
bool TerminalPrompts::ConfirmFormat(const std::string& drive, const FormatVolume& volume, bool) {
  err_ << "Formatting " << Printable(volume.device) << " (" << Printable(volume.fsType)
       << (volume.label.empty() ? "" : ", \"" + Printable(volume.label) + "\"") << ") mounted at "
       << Printable(drive) << "...\n";
  return true;
}

}  // namespace ff

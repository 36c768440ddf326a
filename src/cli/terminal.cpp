#include "cli/terminal.h"

#include <cstdio>
#include <iostream>

namespace ff {
namespace {

// The length of the valid UTF-8 sequence at the start of text, or 0.
size_t Utf8Length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode are no UTF-8.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  // The C1 control characters are shown escaped like the others.
  if (code >= 0x80 && code <= 0x9F) return 0;
  return length;
}

}  // namespace

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      shown += "\\\\";
      ++i;
      continue;
    }
    const size_t length = c < 0x20 || c == 0x7F ? 0 : Utf8Length(text.substr(i));
    if (length != 0) {
      shown.append(text, i, length);
      i += length;
      continue;
    }
    // A control character, or a byte of a C1 control or of no character
    // (the bytes after it are looked at on their own).
    shown += "\\x";
    shown += kHex[c >> 4];
    shown += kHex[c & 0xF];
    ++i;
  }
  return shown;
}

std::string PrintableLines(std::string_view text) {
  std::string shown;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    shown += Printable(text.substr(start, end == text.npos ? text.npos : end - start));
    if (end == text.npos) return shown;
    shown += '\n';
    start = end + 1;
  }
}

bool ProgressBar::Show(const TransferProgress& p) {
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return true;
  last_ = now;
  drawn_ = true;
  constexpr int kWidth = 30;
  const double share =
      p.bytesTotal   ? static_cast<double>(p.bytesDone) / static_cast<double>(p.bytesTotal)
      : p.filesTotal ? static_cast<double>(p.filesDone) / static_cast<double>(p.filesTotal)
                     : 0.0;
  const int filled = static_cast<int>(share * kWidth);
  err_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kWidth - filled), ' ') << "] "
       << static_cast<int>(share * 100) << "% " << p.filesDone << "/" << p.filesTotal << " files, "
       << ByteText(p.bytesDone) << "   " << std::flush;
  return true;
}

void ProgressBar::Finish() {
  if (drawn_) err_ << "\r" << std::string(72, ' ') << "\r" << std::flush;
}

bool TerminalPrompts::Confirm(const std::string& text) {
  err_ << Printable(text) << " [y/N] " << std::flush;
  if (!interactive_) {
    err_ << "N (input is not a terminal)\n";
    return false;
  }
  std::string answer;
  std::getline(in_, answer);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

void TerminalPrompts::Inform(const std::string& text) {
  err_ << "fotoferry-cli: " << PrintableLines(text) << "\n";
}

bool TerminalPrompts::ConfirmFormat(const std::string& drive, const FormatVolume& volume, bool) {
  err_ << "Formatting " << Printable(volume.device) << " (" << Printable(volume.fsType)
       << (volume.label.empty() ? "" : ", \"" + Printable(volume.label) + "\"") << ") mounted at "
       << Printable(drive) << "...\n";
  return true;
}

}  // namespace ff

/*
 * Loads skins, Qt style sheets stored either gzip-compressed or as plain text, and installs them
 * on the application. ReadSkin checks the file's bytes against what its name promises and inflates
 * .skn data through Inflate. ApplySkin installs the result followed by the program's own rules.
 * FindSkin only resolves a name to a readable file.
 */
#include "toolkit/skin.h"

#include <unistd.h>
#include <zlib.h>

#include <QApplication>
#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace ff {
namespace {

// Bounds both the file read and the inflated text, so a small compressed file cannot expand
// without limit.
constexpr size_t kMaxSkinSize = 16 << 20;  // a style sheet is never this large
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether file is named as a compressed skin, "*.skn" in any letter case.
bool Compressed(const std::string& file) {
  const std::string_view name = FileNamePart(file);
  return name.size() > 4 && EqualsIgnoreCase(name.substr(name.size() - 4), ".skn");
}

std::string Inflate(const std::string& data, const std::string& file) {
  z_stream stream{};
  // 16 + MAX_WBITS accepts only a gzip wrapper, not raw zlib data.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw Error("Cannot read the skin " + file);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > kMaxSkinSize) status = Z_DATA_ERROR;
    // If the input is used up before the stream ends, inflate can make no more progress; this
    // counts as damage so that the loop ends.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) status = Z_DATA_ERROR;  // cut short
  }
  inflateEnd(&stream);
  // Anything but a complete stream, including one over the size limit, is reported as damage,
  // after the zlib state has been freed.
  if (status != Z_STREAM_END) throw Error("The skin " + file + " is damaged");
  return out;
}

}  // namespace

std::string ReadSkin(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("Cannot read the skin " + file + ": " + ErrnoText(errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() > kMaxSkinSize) throw Error("The skin " + file + " is too large");
  const bool gzip = data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
                    static_cast<unsigned char>(data[1]) == 0x8b;
  if (Compressed(file)) {
    if (!gzip) throw Error("The skin " + file + " is not a compressed skin");
    data = Inflate(data, file);
  } else if (gzip || data.find('\0') != std::string::npos) {
    throw Error("The skin " + file + " is not a style sheet");
  }
  if (data.starts_with(kByteOrderMark)) data.erase(0, kByteOrderMark.size());
  return data;
}

std::string FindSkin(const std::string& name, const std::string& executable) {
  if (name.empty()) return {};
  // Tried first as given, with relative names taken from the current folder. A full path that is
  // not readable is not searched for elsewhere.
  if (::access(name.c_str(), R_OK) == 0) return name;
  if (IsFullPath(name)) return {};
  const std::string_view exeName = FileNamePart(executable);
  const std::string folder = executable.substr(0, executable.size() - exeName.size());
  for (const std::string& candidate :
       {folder + "skins/" + name, folder + "../share/fotoferry/skins/" + name}) {
    if (::access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return {};
}

bool ApplySkin(const std::string& file, const std::string& ownRules) {
  try {
    std::string sheet = ReadSkin(file);
    // Appended last, so the program's rules follow the skin's and win over equally specific ones.
    if (!ownRules.empty()) sheet += "\n" + ownRules;
    // The sheet is decoded as UTF-8. Without a QApplication instance nothing is installed, yet
    // true is still answered.
    const QString text = QString::fromUtf8(sheet.data(), static_cast<qsizetype>(sheet.size()));
    // The same sheet again would only polish every widget anew.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        app && app->styleSheet() != text)
      app->setStyleSheet(text);
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace ff

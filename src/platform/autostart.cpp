/*
 * Keeps named program entries as .desktop files in an autostart folder, one file per name.
 * WriteString builds a [Desktop Entry] group with the program quoted and escaped by ExecLineFor
 * and writes it with ReplaceFile. ReadString finds that group's Exec key and undoes the escaping
 * with ProgramOfExecLine. Each method checks the name with UsableName first. ReadString and
 * WriteString throw Error through Fail, while ValueExists and DeleteValue answer false.
 */
#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace ff {
namespace {

// Rejects names that would not stay a single file inside the folder, such as ".." or "a/b", and
// names with a control character such as a newline, which would also break the Name= line.
bool UsableName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

[[noreturn]] void Fail(const char* what, std::string_view name) {
  throw Error(std::string(what) + " '" + std::string(name) + "'");
}

}  // namespace

// XDG_CONFIG_HOME is used only when it is an absolute path; otherwise, or when it is unset, the
// folder is .config/autostart under HomeFolder.
std::string DefaultAutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string base =
      (config && config[0] == '/') ? std::string(config) : JoinPath(HomeFolder(), ".config");
  return JoinPath(base, "autostart");
}

// Example: a$b%c becomes "a\$b%%c" after quoting, and the value escaping then doubles the
// backslash, giving "a\\$b%%c".
std::string ExecLineFor(std::string_view program) {
  // The argument quoted, with ", `, $ and \ escaped inside the quotes; "%"
  // doubled so it is no field code; then the escapes of a string value.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// Reverses ExecLineFor in two passes. The first undoes the string escapes \s, \n, \t, \r and \\,
// and leaves any other backslash pair as it is. The second takes the first argument, quoted or
// not: inside quotes a backslash passes the next character through, and "%%" becomes "%". Trace:
// "a\\$b%%c" unescapes to "a\$b%%c" and yields a$b%c. Any later arguments are dropped.
std::string ProgramOfExecLine(std::string_view exec) {
  std::string value;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '\\' || i + 1 == exec.size()) {
      value += exec[i];
      continue;
    }
    switch (exec[++i]) {
      case 's':
        value += ' ';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case '\\':
        value += '\\';
        break;
      default:
        value += '\\', value += exec[i];
    }
  }
  std::string program;
  size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  // Leading spaces are skipped, and an unquoted program ends at the first space.
  const bool quoted = i < value.size() && value[i] == '"';
  for (i += quoted ? 1 : 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted && c == '"') break;
    if (!quoted && c == ' ') break;
    if (quoted && c == '\\' && i + 1 < value.size()) {
      program += value[++i];
    } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      program += value[i++];
    } else {
      program += c;
    }
  }
  return program;
}

AutostartFolder::AutostartFolder(std::string folder) : folder_(std::move(folder)) {}

std::string AutostartFolder::EntryPath(std::string_view name) const {
  return JoinPath(folder_, std::string(name) + ".desktop");
}

bool AutostartFolder::ValueExists(std::string_view name) const {
  return UsableName(name) && ::access(EntryPath(name).c_str(), F_OK) == 0;
}

// Only the Exec key of the [Desktop Entry] group counts. Lines in other groups are skipped, spaces
// between the key and "=" are allowed, and CRLF endings are accepted. An entry with no such line
// gives an empty string, while a missing or unreadable file throws.
std::string AutostartFolder::ReadString(std::string_view name) const {
  std::string text;
  if (!UsableName(name) || !ReadWholeFile(EntryPath(name), text).ok())
    Fail("Failed to get data for", name);
  bool inEntry = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
    } else if (inEntry && line.substr(0, 4) == "Exec") {
      std::string_view rest = line.substr(4);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      if (!rest.empty() && rest.front() == '=') return ProgramOfExecLine(rest.substr(1));
    }
    start = end + 1;
  }
  return {};
}

// The folder is created on demand, and ReplaceFile means a reader never sees a half-written entry.
void AutostartFolder::WriteString(std::string_view name, std::string_view executable) {
  if (!UsableName(name) || !MakeFolders(folder_).ok()) Fail("Failed to set data for", name);
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      std::string(name) +
      "\n"
      "Exec=" +
      ExecLineFor(executable) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  if (!ReplaceFile(EntryPath(name), entry).ok()) Fail("Failed to set data for", name);
}

// Also false when the entry does not exist, since unlink then fails.
bool AutostartFolder::DeleteValue(std::string_view name) {
  return UsableName(name) && ::unlink(EntryPath(name).c_str()) == 0;
}

}  // namespace ff

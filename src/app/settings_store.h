// Where the user's settings live between runs: the values of the settings
// key in the key store, the quick selections in the INI file, and the
// autostart entry. Reading and writing are plain C++ over values, shared by
// the window and fotoferry-cli; applying them to widgets is the window's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/import_settings.h"
#include "import/target_map.h"

namespace ff {

class Registry;

// A named template: a quick selection, or "Userdefined".
struct NamedTemplate {
  std::string name;
  std::string stored;  // items joined by ";"
  friend bool operator==(const NamedTemplate&, const NamedTemplate&) = default;
};

inline constexpr const char* kUserdefined = "Userdefined";
inline constexpr const char* kQuickFoldersSection = "QuickFolders";
inline constexpr const char* kQuickFilesSection = "QuickFiles";
inline constexpr const char* kAutostartName = "Fotoferry";
inline constexpr const char* kDefaultSkin = "zUvira.skn";

// What the settings key holds: the import the window is set to (its
// templates those of the quick selections chosen; the source, again and
// skipIdentical are never stored) and the window's own choices. One list of
// names reads and writes it.
struct Settings {
  ImportSettings import;
  int quickFolders = 0;
  int quickFiles = 0;
  bool mediaDetect = false;
  std::string skin = kDefaultSkin;
  bool advanced = true;

  friend bool operator==(const Settings&, const Settings&) = default;
};

class SettingsStore {
 public:
  struct Locations {
    std::string configFolder;     // holds the hive files
    std::string iniFile;          // the user's INI file
    std::string deliveredIni;     // read while the user has none; may be empty
    std::string autostartFolder;  // the desktop's autostart folder
    std::string programKey;       // the settings key below HKEY_CURRENT_USER
  };
  // The user's real locations, for the program key given.
  static Locations UserLocations(const std::string& programKey);

  explicit SettingsStore(Locations locations);
  const Locations& Where() const { return where_; }

  // The quick selections of a section in file order, "Userdefined" put
  // first with an empty template when the section has none. A missing file
  // or section gives "Userdefined" alone.
  std::vector<NamedTemplate> ReadQuickList(std::string_view section) const;

  // Opens the settings key (creating it when create is set and the file
  // may be written; a key that may only be read is read all the same) and
  // reads its values into settings in the order the window applies them; a
  // value that is not stored leaves its field as it is. Answers false when
  // the key cannot be opened. A value of the wrong kind is reported once
  // (ReportStoreProblem) and left as it is; nothing throws.
  bool ReadValues(Settings& settings, bool create = true) const;

  // Writes every value in the same order. Where the file cannot be written,
  // reports it once, naming the file, unless every value is stored as it
  // is already; the file then stays as it was. Never throws.
  void WriteValues(const Settings& settings) const;

  // Makes the section hold one key per box item, in order, with the
  // template the list holds for that name, in one change of the file;
  // "Userdefined" goes first into both when missing. Throws ff::Error
  // "Unable to write to <file>" and leaves the file as it was.
  void WriteQuickList(std::string_view section, std::vector<std::string>& boxItems,
                      std::vector<NamedTemplate>& list) const;

  // Whether the program starts with the user's logon.
  bool AutostartOn() const;
  // Writes the entry for executable, or removes it. An existing entry is
  // never rewritten.
  void SetAutostart(bool on, const std::string& executable) const;

 private:
  Locations where_;
};

// The settings as the window would load them, for an import that nobody
// sets otherwise: the stored values over the defaults (the root the user's
// picture folder), the map completed from the wildcards, and the templates
// (list text) of the selected quick selections. Reads without creating
// anything.
Settings LoadStoredSettings(const SettingsStore& store);

}  // namespace ff

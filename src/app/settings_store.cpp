/*
 * Reads and writes the user's settings in three stores: the settings key through Registry, the
 * quick-selection sections through IniFile, and the autostart entry through AutostartFolder.
 * ForEachStoredValue names each stored value together with its field once. ReadValues and
 * WriteValues pass it a ReadValue or WriteValue visitor, whose overloads pick the conversion by
 * the field's type. LoadStoredSettings builds on these: defaults first, then the stored values,
 * then the templates picked by the stored quick-selection indices.
 */
#include "app/settings_store.h"

#include <algorithm>

#include "import/delimited_text.h"
#include "import/import_list.h"
#include "import/naming_template.h"
#include "platform/autostart.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/store_report.h"
#include "platform/text.h"

namespace ff {

SettingsStore::Locations SettingsStore::UserLocations(const std::string& programKey) {
  return {ConfigFolder(), UserIniPath(), FindDeliveredIni(ExecutablePath()),
          DefaultAutostartFolder(), programKey};
}

SettingsStore::SettingsStore(Locations locations) : where_(std::move(locations)) {}

std::vector<NamedTemplate> SettingsStore::ReadQuickList(std::string_view section) const {
  // The delivered INI is passed along with the user's file, as the fallback for a user who has
  // none.
  const IniFile ini(where_.iniFile, where_.deliveredIni);
  std::vector<NamedTemplate> list;
  for (auto& [name, value] : ini.ReadSectionValues(section)) list.push_back({name, value});
  const bool hasUserdefined = std::any_of(list.begin(), list.end(), [](const NamedTemplate& t) {
    return EqualsIgnoreCase(t.name, kUserdefined);
  });
  // When no entry is named "Userdefined" in any case, one is added at index 0 with an empty
  // template; an existing one keeps its place in the file.
  if (!hasUserdefined) list.insert(list.begin(), {kUserdefined, ""});
  return list;
}

namespace {

// The one list of the settings key's values, in the order the window
// applies them: f(name, field) for each.
template <typename S, typename F>
void ForEachStoredValue(S& settings, F&& f) {
  // Each field must match one of the visitor overloads by type; a field of another type would fail
  // to compile in both visitors.
  f("ImportTo", settings.import.importRoot);
  f("Move", settings.import.move);
  f("Format", settings.import.format);
  f("Recurse", settings.import.recurse);
  f("SearchPattern", settings.import.searchPattern);
  f("QuickFolders", settings.quickFolders);
  f("QuickFiles", settings.quickFiles);
  f("MediaDetect", settings.mediaDetect);
  f("Skin", settings.skin);
  f("MultiTargets", settings.import.multiTargetMap);
  f("Advanced", settings.advanced);
  f("ContinueCounters", settings.import.continueCounters);
  f("VerifyTwice", settings.import.verifyTwice);
  f("BackupTo", settings.import.backupTo);
  f("Eject", settings.import.eject);
  f("History", settings.import.history);
}

struct ReadValue {
  Registry& registry;
  void operator()(const char* name, std::string& field) const {
    // An empty optional means the value is not stored, and the field keeps what the caller set,
    // typically a default.
    if (auto value = registry.StringSetting(name)) field = std::move(*value);
  }
  void operator()(const char* name, bool& field) const {
    if (auto value = registry.BoolSetting(name)) field = *value;
  }
  void operator()(const char* name, int& field) const {
    if (auto value = registry.IntegerSetting(name)) field = *value;
  }
  void operator()(const char* name, TargetMap& field) const {
    if (auto value = registry.StringSetting(name)) field = TargetMap::FromStored(*value);
  }
  void operator()(const char* name, std::vector<std::string>& field) const {
    if (auto value = registry.StringSetting(name)) {
      // A stored list replaces the field as a whole, and empty items are dropped from it.
      field.clear();
      for (std::string& folder : ReadDelimitedText(*value))
        if (!folder.empty()) field.push_back(std::move(folder));
    }
  }
};

struct WriteValue {
  Registry& registry;
  void operator()(const char* name, const std::string& field) const {
    registry.WriteString(name, field);
  }
  void operator()(const char* name, bool field) const { registry.WriteBool(name, field); }
  void operator()(const char* name, int field) const { registry.WriteInteger(name, field); }
  void operator()(const char* name, const TargetMap& field) const {
    registry.WriteString(name, field.ToStored());
  }
  void operator()(const char* name, const std::vector<std::string>& field) const {
    registry.WriteString(name, WriteDelimitedText(field));
  }
};

}  // namespace

bool SettingsStore::ReadValues(Settings& settings, bool create) const {
  Registry registry(RootKey::CurrentUser, where_.configFolder);
  // A store that may only be read is read all the same.
  if (!(create && registry.OpenKey(where_.programKey, true)) &&
      !registry.OpenKeyForReading(where_.programKey))
    return false;
  ForEachStoredValue(settings, ReadValue{registry});
  return true;
}

void SettingsStore::WriteValues(const Settings& settings) const {
  Registry registry(RootKey::CurrentUser, where_.configFolder);
  // Where the file may only be read, a save that changes nothing succeeds.
  if (!registry.OpenKey(where_.programKey, true) &&
      !registry.OpenKeyForReading(where_.programKey)) {
    ReportStoreProblem("the settings could not be saved: " + registry.WriteProblem());
    return;
  }
  // When a write throws Error, the values after it in the list are not written, and one report is
  // made.
  try {
    ForEachStoredValue(settings, WriteValue{registry});
  } catch (const Error&) {
    ReportStoreProblem("the settings could not be saved: " + registry.WriteProblem());
  }
}

void SettingsStore::WriteQuickList(std::string_view section, std::vector<std::string>& boxItems,
                                   std::vector<NamedTemplate>& list) const {
  // named builds a case-insensitive predicate that captures name by reference. Each predicate is
  // used within the statement that builds it, so the string it refers to is still alive.
  const auto named = [](const std::string& name) {
    return [&name](const NamedTemplate& t) { return EqualsIgnoreCase(t.name, name); };
  };
  const std::string userdefined = kUserdefined;
  if (std::none_of(list.begin(), list.end(), named(userdefined)))
    list.insert(list.begin(), {kUserdefined, ""});
  // The box items are compared exactly here, while list names are compared ignoring case.
  if (std::find(boxItems.begin(), boxItems.end(), userdefined) == boxItems.end())
    boxItems.insert(boxItems.begin(), userdefined);
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& item : boxItems) {
    const auto found = std::find_if(list.begin(), list.end(), named(item));
    // A box item with no entry in the list is written with an empty template.
    entries.emplace_back(item, found == list.end() ? std::string() : found->stored);
  }
  // One change of the file: a failure leaves the section as it was.
  IniFile(where_.iniFile, where_.deliveredIni).ReplaceSection(section, entries);
}

bool SettingsStore::AutostartOn() const {
  return AutostartFolder(where_.autostartFolder).ValueExists(kAutostartName);
}

void SettingsStore::SetAutostart(bool on, const std::string& executable) const {
  AutostartFolder folder(where_.autostartFolder);
  const bool exists = folder.ValueExists(kAutostartName);
  // Only a difference is acted on: an existing entry is left as it is, whatever executable it
  // names.
  if (on && !exists) folder.WriteString(kAutostartName, executable);
  if (!on && exists) folder.DeleteValue(kAutostartName);
}

Settings LoadStoredSettings(const SettingsStore& store) {
  Settings settings;
  // The picture folder is set before reading, so a stored ImportTo overrides it and a missing one
  // keeps it.
  settings.import.importRoot = UserPicturesFolder();
  // create is false, so loading never makes the key. The result is ignored: a key that cannot be
  // opened leaves every default in place.
  store.ReadValues(settings, false);
  ImportSettings& import = settings.import;
  import.multiTargetMap.Complete(import.searchPattern, import.importRoot);
  // An index outside the list gives an empty template. For example, with three entries and
  // quickFolders 5, pick returns ""; index 0 gives the first entry, which is "Userdefined" when
  // the section lacked one.
  const auto pick = [](const std::vector<NamedTemplate>& list, int index) {
    return index >= 0 && index < static_cast<int>(list.size()) ? list[index].stored : std::string();
  };
  import.folderTemplate =
      StoredToTemplate(pick(store.ReadQuickList(kQuickFoldersSection), settings.quickFolders));
  import.fileTemplate =
      StoredToTemplate(pick(store.ReadQuickList(kQuickFilesSection), settings.quickFiles));
  return settings;
}

}  // namespace ff

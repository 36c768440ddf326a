// What an import is asked to do, in one value: filled once (the stored
// settings, with the command line's options or the window's widgets laid
// over them) and then only read, by the plan, the run and the stores alike.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "import/target_map.h"

namespace ff {

class SidecarForms;

// The search pattern of a fresh installation.
inline constexpr const char* kDefaultSearchPattern =
    "*.crw;*.thm;*.cr2;*.jpg;*.nef;*.pef;*.raf;*.orf";

struct ImportSettings {
  std::string sourceFolder;  // never stored
  std::string importRoot;
  std::string searchPattern = kDefaultSearchPattern;  // wildcards as delimited text
  std::string folderTemplate;                         // list text (items followed by CR LF)
  std::string fileTemplate;                           // list text
  TargetMap multiTargetMap;
  bool recurse = true;
  bool move = false;
  // Offer to format the source's drive afterwards.
  bool format = false;
  // A file whose target already holds the same content is not copied again.
  bool skipIdentical = true;
  // Read every file copied a second time from the card and compare it
  // with its copy, as before a format (a move does so always).
  bool verifyTwice = false;
  // Also the files the history knows were imported from this card before.
  bool again = false;
  // A folder's counter goes on after the highest number it already holds
  // for the same name, instead of starting at 1.
  bool continueCounters = false;
  // Ask every entry of a folder what it is, as where the file system lists
  // no entry types (FUSE); off, the listed types are trusted.
  bool lookUpEveryEntry = false;
  // Folders every file also goes below, at the path it takes below its
  // archive root (or map folder) and under the same name: backups written
  // from the same read of the card. Empty: none.
  std::vector<std::string> backupTo;
  // Unmount the card's drive when every file arrived (and after a format),
  // and power it off or eject it where the drive can.
  bool eject = false;
  // The history a studio's workstations share: a postgresql:// URL or a
  // connection string (service=NAME). Empty: the user's own history file.
  std::string history;
  // The forms of the sidecar files that travel with their pictures (see
  // import/sidecar_forms.h); none: every file goes alone, as its wildcard
  // takes it. Not stored: the program reads its table once.
  std::shared_ptr<const SidecarForms> sidecars;

  friend bool operator==(const ImportSettings&, const ImportSettings&) = default;
};

}  // namespace ff

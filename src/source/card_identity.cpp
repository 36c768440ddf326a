/*
 * Names the card a source folder lies on, for the history, and keeps the stage folders that hold a
 * camera's files while they are imported. IdentifyCard tries a camera stage first (through
 * FindStagedCamera), then the mounted volume's UUID or label (through the /dev/disk links), and
 * falls back to the folder itself. A stage is a folder named by the hex of the camera's id. It
 * holds a note of who the camera is, written by NoteStagedCamera, and a root folder that the
 * camera's files stand in.
 */
#include "source/card_identity.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace ff {
namespace {

// The note's file name and the root folder's name, both inside a stage folder.
constexpr std::string_view kStageNote = "camera";
constexpr std::string_view kStageRoot = "files";

// A /dev/disk link's name as udev writes it, "\x20" for a blank, decoded.
std::string UnescapeLinkName(std::string_view name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Four characters (a backslash, 'x' and two hex digits) become one byte, and i steps past the
    // last of them. Any other backslash is kept as it is. The bound check makes sure both digits
    // exist.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      text += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      text += name[i];
    }
  }
  return text;
}

// The link below folder (a /dev/disk/by-… folder) naming device, decoded.
std::string LinkNaming(const std::string& folder, dev_t device) {
  // An unreadable or missing folder gives an empty name, which the caller treats as no link.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return {};
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    // stat follows the link to the device node, so the link's target is compared, not the link
    // itself. The first matching entry wins.
    struct stat st {};
    if (stat(JoinPath(folder, entry->d_name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        st.st_rdev == device)
      return UnescapeLinkName(entry->d_name);
  }
  return {};
}

}  // namespace

CardIdentity IdentifyCard(const std::string& sourceFolder, const MountSource& mounts,
                          const std::string& devRoot) {
  // A staged camera's id takes precedence over the volume its stage folder happens to be on.
  if (StagedCamera camera; FindStagedCamera(sourceFolder, camera)) return {camera.id, camera.root};
  const MountTable table = MountTable::Read(mounts);
  if (const MountEntry* volume = table.VolumeOf(sourceFolder)) {
    // The device the volume lives on: its block device where it names one
    // (a FUSE volume's own numbers are made up), its numbers otherwise.
    dev_t device = makedev(volume->major, volume->minor);
    struct stat st {};
    if (volume->source.starts_with("/dev/") && stat(volume->source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode))
      device = st.st_rdev;
    // The root filesystem and devices with major 0 are never named by UUID or label. The UUID is
    // tried before the label.
    if (volume->mountPoint != "/" && major(device) != 0) {
      if (std::string uuid = LinkNaming(devRoot + "/disk/by-uuid", device); !uuid.empty())
        return {"uuid:" + uuid, volume->mountPoint};
      if (std::string label = LinkNaming(devRoot + "/disk/by-label", device); !label.empty())
        return {"label:" + label, volume->mountPoint};
    }
  }
  // Anything unidentified is named by its own path, and paths are taken relative to that folder.
  return {"folder:" + sourceFolder, sourceFolder};
}

std::string CameraStagesFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative or unset XDG_CACHE_HOME is ignored, as the XDG base directory rules require.
  const std::string base =
      cache && IsFullPath(cache) ? std::string(cache) : JoinPath(HomeFolder(), ".cache");
  return JoinPath(base, "fotoferry/cameras");
}

std::string CameraStageFolder(const std::string& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  // Each byte becomes two lowercase hex digits, so a byte 0x3a gives "3a". Any id, slashes
  // included, then makes a single safe folder name.
  for (const unsigned char c : id) {
    name += kHex[c >> 4];
    name += kHex[c & 15];
  }
  // A name is at most 255 bytes; an id that long is cut (ids are short).
  if (name.size() > 240) name.resize(240);
  return JoinPath(CameraStagesFolder(), name);
}

bool FindStagedCamera(const std::string& folder, StagedCamera& camera) {
  const std::string stages = CameraStagesFolder() + "/";
  if (!folder.starts_with(stages)) return false;
  // The stage is the first name below the stages folder. When folder has no further '/', stage is
  // folder itself and the root test below fails.
  const std::size_t end = folder.find('/', stages.size());
  const std::string stage = folder.substr(0, end);
  const std::string root = JoinPath(stage, kStageRoot);
  if (folder != root && !folder.starts_with(root + "/")) return false;
  std::string note;
  if (!ReadWholeFile(JoinPath(stage, kStageNote), note).ok()) return false;
  const std::size_t line = note.find('\n');
  // The note's first line is the id and must begin with "camera:". The rest, less its trailing
  // newlines, is the display.
  if (line == std::string::npos || !note.starts_with("camera:")) return false;
  camera.id = note.substr(0, line);
  camera.display = note.substr(line + 1);
  while (!camera.display.empty() && camera.display.back() == '\n') camera.display.pop_back();
  camera.root = root;
  return true;
}

bool NoteStagedCamera(const std::string& stageFolder, const std::string& id,
                      const std::string& display) {
  // Writes the two-line form that FindStagedCamera reads back.
  return ReplaceFile(JoinPath(stageFolder, kStageNote), id + "\n" + display + "\n").ok();
}

std::string StageRootOf(const std::string& stageFolder) {
  return JoinPath(stageFolder, kStageRoot);
}

}  // namespace ff

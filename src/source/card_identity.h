// Which card a source folder is on, as the history names it.
#pragma once

#include <string>

#include "platform/mounts.h"

namespace ff {

// The volume's UUID ("uuid:…") or label ("label:…") where it has one; for a
// camera's files held in the camera's stage folder (see camera_stage.h),
// the camera's id ("camera:…"); the source folder itself ("folder:…")
// otherwise. Paths on the card are relative to root.
struct CardIdentity {
  std::string id;
  std::string root;
};

// devRoot is where the /dev/disk/by-uuid and by-label links are looked for.
CardIdentity IdentifyCard(const std::string& sourceFolder, const MountSource& mounts = {},
                          const std::string& devRoot = "/dev");

// Where the cameras' stage folders are: $XDG_CACHE_HOME/fotoferry/cameras
// (default ~/.cache/fotoferry/cameras).
std::string CameraStagesFolder();

// A camera's stage: the folder its files are held in while they are
// imported (root, below CameraStagesFolder()), and who the camera is.
struct StagedCamera {
  std::string id;       // "camera:…"
  std::string display;  // "Camera: Canon EOS R6"
  std::string root;     // the folder the camera's files stand in
};

// The stage folder of the camera id: CameraStagesFolder()/<id in hex>.
std::string CameraStageFolder(const std::string& id);
// The folder a stage folder holds the camera's files in.
std::string StageRootOf(const std::string& stageFolder);
// The camera whose stage holds folder (its root or a folder below it);
// false for any other folder.
bool FindStagedCamera(const std::string& folder, StagedCamera& camera);
// Writes the stage's note of who the camera is (in the stage folder, beside
// its root), replacing it atomically.
bool NoteStagedCamera(const std::string& stageFolder, const std::string& id,
                      const std::string& display);

}  // namespace ff

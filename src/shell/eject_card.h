// Taking a card out after an import: every file system of its drive
// unmounted through the desktop's disk service, then the drive powered off
// or its medium ejected where the drive can do so.
#pragma once

#include <string>
#include <vector>

#include "platform/mounts.h"
#include "platform/status.h"
#include "shell/disk_service.h"

namespace ff {

inline constexpr char kEjectNotAvailable[] =
    "Ejecting is not available: the desktop's disk service (UDisks2) is not running.";

// What became of a card: whether it may be removed, and the sentence that
// tells the user so, or why not.
struct CardEjection {
  // Every file system of the card's drive is unmounted: it may be removed.
  bool ok = false;
  CardRelease release = CardRelease::Kept;
  // Why the card stays (release Kept), or why a drive that was unmounted
  // was not powered off or ejected; success where neither happened. EBUSY
  // for a card in use, with the busy mount point as its path.
  Status status;
  // What happened, for the user, whichever way it went: "The card
  // EOS_DIGITAL is unmounted and powered off: you can remove it."
  std::string message;
};

// Ejects the card holding cardPath (its mount point or any path on it):
// unmounts every file system of its drive and powers the drive off, or
// ejects the medium, where the drive can (see DiskService::ReleaseDrive).
// A card in use stays mounted, and the message names the programs holding
// it open where they can be found. Refused before anything is unmounted:
// a path that is not on a removable volume of its own, a system disk, a
// disk service that is missing or does not know the card, and a card whose
// drive holds one of targets (the folders the import wrote to: the archive,
// its backups, the folders of the target map), on any of its partitions.
// Blocks until the service is done; never throws for an expected failure.
CardEjection EjectCard(const std::string& cardPath, const std::vector<std::string>& targets,
                       DiskService& service, const MountSource& mounts = {});

// EjectCard through UDisks2 and the system's mount table.
CardEjection EjectCard(const std::string& cardPath, const std::vector<std::string>& targets);

}  // namespace ff

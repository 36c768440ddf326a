// FAT volumes keep local file times without a zone; the kernel's vfat driver
// turns them into UTC with one fixed offset (the mount's tz=UTC or
// time_offset= option, or else the kernel's time zone, sys_tz). Undoing that
// offset gives back the wall-clock time the camera wrote.
#pragma once

#include <optional>

#include "platform/datetime.h"
#include "platform/mounts.h"

namespace ff {

// The fixed offset, in minutes east of UTC, by which the kernel turned the
// file times of the volume entry from the card's wall clock into UTC:
// 0 for tz=UTC, N for time_offset=N, else the kernel's zone
// (kernelMinutesWest, as sys_tz gives it, west positive). Nothing for a
// volume whose times are not converted so (anything but vfat and msdos;
// exFAT keeps an offset per file and its FUSE driver converts by rules of
// its own).
std::optional<int> FatClockOffset(const MountEntry& entry, int kernelMinutesWest);

// The kernel's time zone (sys_tz) in minutes west of UTC; 0 when it cannot
// be read.
int KernelMinutesWest();

// The card's wall clock for a file time the kernel gave with offsetMinutes.
CalendarTime FatWallClock(Instant kernelTime, int offsetMinutes);

// The offset of the volume holding path (see FatClockOffset), from the
// mount table; nothing when path is not on a FAT volume.
std::optional<int> FatClockOffsetOf(const std::string& path, const MountSource& source = {});

}  // namespace ff

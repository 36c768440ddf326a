/*
 * Tests the FAT clock helpers. FatClockOffset gives the minutes east of UTC that the kernel
 * assumed for a FAT volume's stored times: time_offset wins, tz=UTC means 0, and otherwise it is
 * the negated kernel minutesWest. Volumes that are not vfat or msdos give no offset. FatWallClock
 * takes that offset back off a kernel instant to recover the camera's wall time. FatClockOffsetOf
 * picks the mount of a path from mountinfo text.
 */
#include "platform/fat_clock.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ff {
namespace {

using test::UtcInstant;

// Only the type and super options are set, since only they decide the offset here.
MountEntry Volume(const std::string& type, const std::string& options) {
  MountEntry entry;
  entry.fsType = type;
  entry.superOptions = options;
  return entry;
}

TEST(FatClock, TheOffsetTheKernelUsedComesFromTheMountOrTheKernelZone) {
  struct Case {
    const char* type;
    const char* options;
    int minutesWest;  // the kernel's zone
    // Minutes east of UTC. For example, minutesWest -60 with no option gives 60, and 300 gives
    // -300.
    std::optional<int> offset;
  } cases[] = {
      {"vfat", "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed", -60, 60},
      {"vfat", "rw,fmask=0022,tz=UTC,errors=remount-ro", -60, 0},
      {"vfat", "rw,time_offset=120,utf8", 0, 120},
      {"vfat", "rw,time_offset=-300", -60, -300},
      {"msdos", "rw", 300, -300},
      {"vfat", "rw,time_offset=abc", -60, std::nullopt},
      {"exfat", "rw,iocharset=utf8", -60, std::nullopt},
      {"fuseblk", "rw,user_id=0,group_id=0", -60, std::nullopt},
      {"ext4", "rw,relatime", -60, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FatClockOffset(Volume(c.type, c.options), c.minutesWest), c.offset)
        << c.type << " " << c.options;
}

TEST(FatClock, TheCameraWallClockComesBackInAndOutOfDaylightSavingTime) {
  // A card mounted in Berlin in winter (UTC+1): the kernel took every
  // stored time for UTC+1, also a summer shot written as 14:00 (UTC+2).
  struct Case {
    Instant kernel;
    int offset;
    CalendarTime wall;
  } cases[] = {
      {UtcInstant(2021, 7, 14, 13, 0, 0), 60, {2021, 7, 14, 14, 0, 0, 0}},
      {UtcInstant(2021, 1, 14, 13, 0, 0), 60, {2021, 1, 14, 14, 0, 0, 0}},
      {UtcInstant(2021, 7, 14, 14, 0, 0, 990'000'000), 0, {2021, 7, 14, 14, 0, 0, 990}},
      {UtcInstant(2021, 1, 1, 3, 30, 0), -300, {2020, 12, 31, 22, 30, 0, 0}},
  };
  for (const Case& c : cases) {
    const CalendarTime w = FatWallClock(c.kernel, c.offset);
    EXPECT_EQ(std::tie(w.year, w.month, w.day, w.hour, w.minute, w.second, w.millisecond),
              std::tie(c.wall.year, c.wall.month, c.wall.day, c.wall.hour, c.wall.minute,
                       c.wall.second, c.wall.millisecond));
  }
}

TEST(FatClock, TheVolumeOfAPathFromTheMountTable) {
  // In each mountinfo line, the fields after " - " are the filesystem type, the source and the
  // super options.
  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 8:17 / /media/card rw,nosuid shared:5 - vfat /dev/sdb1 rw,fmask=0022,tz=UTC\n";
  // /media/card/DCIM lies under both "/" and /media/card. The deeper vfat mount with tz=UTC wins
  // and gives 0.
  EXPECT_EQ(FatClockOffsetOf("/media/card/DCIM", MountSource::FromText(table)), 0);
  EXPECT_EQ(FatClockOffsetOf("/home", MountSource::FromText(table)), std::nullopt);
}

}  // namespace
}  // namespace ff

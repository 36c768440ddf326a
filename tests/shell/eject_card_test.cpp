// Ejecting a card through a UDisks2 of python-dbusmock: which file systems
// are unmounted, in which order, and what follows for each kind of drive.
#include "shell/eject_card.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_mounts.h"
#include "udisks2_mock.h"

namespace ff {
namespace {

// A block device of the mock, as JSON: extra holds further fields.
std::string Block(const std::string& name, const std::string& drive, int major, int minor,
                  const std::string& extra = "") {
  // Builds one block as JSON. The drive field is left out when drive is empty, which is how the
  // loop test gives its blocks no drive.
  std::string json = R"({"name": ")" + name + R"(", "major": )" + std::to_string(major) +
                     R"(, "minor": )" + std::to_string(minor);
  if (!drive.empty()) json += R"(, "drive": ")" + drive + '"';
  return json + (extra.empty() ? "" : ", " + extra) + "}";
}

// An empty mount point, as sdb3 has, marks a file system that is not mounted.
std::string Mounted(const std::string& mountPoint) { return R"("mounted": ")" + mountPoint + '"'; }

class EjectCardTest : public ::testing::Test {
 protected:
  // Each mount pairs a device number with a mount point that matches the major and minor
  // Parameters gives the block, e.g. 8:17 is sdb1 at card.
  void SetUp() override {
    mounts.AddDisk("8:0", "sda", false);
    mounts.AddPartition("8:1", "8:0", "sda1");
    mounts.AddDisk("8:16", "sdb", true);
    mounts.AddPartition("8:17", "8:16", "sdb1");
    mounts.AddPartition("8:18", "8:16", "sdb2");
    mounts.Mount(1, "8:1", mounts.At("disk"), "ext4", "/dev/sda1");
    mounts.Mount(2, "8:17", card, "vfat", "/dev/sdb1");
    mounts.Mount(3, "8:18", other, "vfat", "/dev/sdb2");
  }

  // The machine's disk sda, and the card's drive sdb described by drive:
  // sdb1 (the card, cardExtra added) and sdb2 mounted, sdb3 a file system
  // not mounted.
  std::string Parameters(const std::string& drive, const std::string& cardExtra = "",
                         const std::string& otherExtra = "") {
    // This label on sdb1 is the EOS_DIGITAL that the messages name.
    const std::string label = R"("label": "EOS_DIGITAL", "table": "sdb")";
    // drive is spliced into the card drive's object, e.g. "CanPowerOff": true gives {"name":
    // "card", "CanPowerOff": true}; with an empty drive the card drive has only its name.
    return R"({"drives": [{"name": "system"}, {"name": "card")" +
           (drive.empty() ? "" : ", " + drive) + R"(}], "blocks": [)" +
           Block("sda", "system", 8, 0) + ", " +
           Block("sda1", "system", 8, 1, R"("table": "sda", )" + Mounted(mounts.At("disk"))) +
           ", " + Block("sdb", "card", 8, 16) + ", " +
           Block("sdb1", "card", 8, 17,
                 label + ", " + Mounted(card) + (cardExtra.empty() ? "" : ", " + cardExtra)) +
           ", " +
           Block("sdb2", "card", 8, 18,
                 R"("table": "sdb", )" + Mounted(other) +
                     (otherExtra.empty() ? "" : ", " + otherExtra)) +
           ", " + Block("sdb3", "card", 8, 19, R"("table": "sdb", "mounted": "")") + "]}";
  }

  // By default the path is the DCIM folder below the card's mount point. targets are import
  // destinations, checked against the card's drive.
  CardEjection Eject(const std::vector<std::string>& targets, const std::string& path = "") {
    return EjectCard(path.empty() ? card + "/DCIM" : path, targets, *MakeUDisks2Service(),
                     mounts.Source());
  }

  // mounts must be declared before card, other and archive, whose initialisers call mounts.At.
  test::FakeMounts mounts;
  const std::string card = mounts.At("media/EOS_DIGITAL");
  const std::string other = mounts.At("media/OTHER");
  const std::string archive = mounts.At("disk/Pictures");
};

// Declares the mock in the caller's scope so it lives to the end of the test. If the mock reports
// something missing, the test is skipped with that text; inside a loop the skip ends the whole
// test.
#define START_MOCK(mock, parameters)  \
  test::MockUDisks2 mock(parameters); \
  if (!mock.Missing().empty()) GTEST_SKIP() << mock.Missing()

TEST_F(EjectCardTest, EveryFileSystemOfTheDriveIsUnmountedBeforeItIsPoweredOff) {
  START_MOCK(udisks, Parameters(R"("CanPowerOff": true, "Ejectable": true)"));
  // archive lies on sda, so nothing is refused, and sdb3, which is not mounted, gets no call.
  const CardEjection ejection = Eject({archive});
  EXPECT_TRUE(ejection.ok);
  EXPECT_EQ(ejection.release, CardRelease::PoweredOff);
  EXPECT_TRUE(ejection.status.ok()) << ejection.status.Text();
  EXPECT_EQ(ejection.message,
            "The card EOS_DIGITAL is unmounted and powered off: you can remove it.");
  // Both partitions of sdb are unmounted, the card first, before the drive is powered off; when
  // the drive can do both, power off is chosen over eject.
  EXPECT_EQ(udisks.Calls(),
            (std::vector<std::string>{"sdb1 Unmount", "sdb2 Unmount", "card PowerOff"}));
}

TEST_F(EjectCardTest, WhatTheDriveCanDoDecidesTheLastStep) {
  struct Case {
    const char* name;
    std::string drive;
    std::string cardExtra;
    CardRelease release;
    bool statusOk;
    std::string lastCall;
    std::string message;
  };
  // With Ejectable alone the last step is Eject. With neither, the last call stays sdb2's unmount.
  // A failing PowerOff still leaves ok true, with release Unmounted, a failed status and the error
  // appended. With no label the device path is named.
  const Case cases[] = {
      {"ejectable only", R"("CanPowerOff": false, "Ejectable": true)", "", CardRelease::Ejected,
       true, "card Eject", "The card EOS_DIGITAL is unmounted and ejected: you can remove it."},
      {"neither", "", "", CardRelease::Unmounted, true, "sdb2 Unmount",
       "The card EOS_DIGITAL is unmounted: you can remove it."},
      {"power off fails", R"("CanPowerOff": true, "PowerOffFails": true)", "",
       CardRelease::Unmounted, false, "card PowerOff",
       "The card EOS_DIGITAL is unmounted: you can remove it. The drive was not powered off: "
       "Error PowerOff: the device did not answer."},
      {"no label", R"("CanPowerOff": true)", R"("label": "")", CardRelease::PoweredOff, true,
       "card PowerOff", "The card /dev/sdb1 is unmounted and powered off: you can remove it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    START_MOCK(udisks, Parameters(c.drive, c.cardExtra));
    const CardEjection ejection = Eject({archive});
    EXPECT_TRUE(ejection.ok);
    EXPECT_EQ(ejection.release, c.release);
    EXPECT_EQ(ejection.status.ok(), c.statusOk);
    EXPECT_EQ(ejection.message, c.message);
    const std::vector<std::string> calls = udisks.Calls();
    // Every case unmounts sdb1, then sdb2, before any last step.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "sdb1 Unmount");
    EXPECT_EQ(calls[1], "sdb2 Unmount");
    EXPECT_EQ(calls.back(), c.lastCall);
  }
}

// A loop device has no drive: the partitions of its disk are unmounted, no
// other device's, and nothing is powered off.
TEST_F(EjectCardTest, ADriveLessDiskIsUnmountedWholeAndNothingMore) {
  // loop0 is a disk with two mounted partitions and loop1 a separate disk mounted whole; no block
  // in the mock has a drive.
  mounts.AddDisk("7:0", "loop0", true);
  mounts.AddPartition("259:0", "7:0", "loop0p1");
  mounts.AddPartition("259:1", "7:0", "loop0p2");
  mounts.AddDisk("7:1", "loop1", true);
  const std::string loopCard = mounts.At("media/LOOP");
  mounts.Mount(4, "259:0", loopCard, "vfat", "/dev/loop0p1");
  mounts.Mount(5, "259:1", mounts.At("media/LOOP2"), "vfat", "/dev/loop0p2");
  mounts.Mount(6, "7:1", mounts.At("media/LOOP1"), "vfat", "/dev/loop1");
  // loop1 comes first in the mock's list but, being another disk, gets no call.
  START_MOCK(udisks, R"({"blocks": [)" +
                         Block("loop1", "", 7, 1, Mounted(mounts.At("media/LOOP1"))) + ", " +
                         Block("loop0", "", 7, 0) + ", " +
                         Block("loop0p1", "", 259, 0,
                               R"("label": "CARD", "table": "loop0", )" + Mounted(loopCard)) +
                         ", " +
                         Block("loop0p2", "", 259, 1,
                               R"("table": "loop0", )" + Mounted(mounts.At("media/LOOP2"))) +
                         "]}");
  // The path here is the mount point itself, not a folder below it.
  const CardEjection ejection = Eject({archive}, loopCard);
  EXPECT_TRUE(ejection.ok);
  EXPECT_EQ(ejection.release, CardRelease::Unmounted);
  EXPECT_EQ(ejection.message, "The card CARD is unmounted: you can remove it.");
  // Only loop0's partitions are unmounted, and no power off or eject follows.
  EXPECT_EQ(udisks.Calls(), (std::vector<std::string>{"loop0p1 Unmount", "loop0p2 Unmount"}));
}

TEST_F(EjectCardTest, NothingIsPoweredOffAfterAFailedUnmount) {
  struct Case {
    const char* name;
    bool cardBusy;
    bool heldHere;  // this test holds a file below the busy mount point open
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"the card busy", true, true, {"sdb1 Unmount"}},
      {"another partition busy", false, true, {"sdb1 Unmount", "sdb2 Unmount"}},
      {"busy, no holder found", false, false, {"sdb1 Unmount", "sdb2 Unmount"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The busy mount point is either the card itself or sdb2 at other.
    const std::string busy = c.cardBusy ? card : other;
    // The busy flag goes on sdb1 or on sdb2, matching busy.
    START_MOCK(udisks, Parameters(R"("CanPowerOff": true, "Ejectable": true)",
                                  c.cardBusy ? R"("busy": true)" : "",
                                  c.cardBusy ? "" : R"("busy": true)"));
    // Opened after the mock started, which would inherit it otherwise.
    std::optional<std::ifstream> held;
    if (c.heldHere) {
      test::WriteFile(busy + "/DCIM/IMG_0001.JPG", "picture");
      held.emplace(busy + "/DCIM/IMG_0001.JPG");
    }
    const CardEjection ejection = Eject({archive});
    EXPECT_FALSE(ejection.ok);
    EXPECT_EQ(ejection.release, CardRelease::Kept);
    // The status carries EBUSY and the busy mount point, even when that is sdb2 and the message
    // still names the card.
    EXPECT_EQ(ejection.status.error(), EBUSY);
    EXPECT_EQ(ejection.status.path(), busy);
    // When the card is busy the run stops after its unmount; when sdb2 is busy both unmounts are
    // tried. Either way nothing is powered off.
    EXPECT_EQ(udisks.Calls(), c.calls);
    const std::string busyDevice = c.cardBusy ? "/dev/sdb1" : "/dev/sdb2";
    // With a file held open, the message names this process and its pid as the holder; without
    // one, it carries the unmount error for the busy device.
    EXPECT_EQ(ejection.message,
              c.heldHere ? "The card EOS_DIGITAL stays mounted: it is busy, held open by "
                           "shell_tests (pid " +
                               std::to_string(::getpid()) +
                               "). Close what uses it and eject the card again."
                         : "The card EOS_DIGITAL stays mounted: it is busy (Error unmounting " +
                               busyDevice + ": target is busy).");
  }
}

// Nothing is unmounted where the card's drive holds a target, on the card
// or on another of its partitions, nor for what is not a card of its own.
TEST_F(EjectCardTest, RefusalsComeBeforeAnythingIsUnmounted) {
  // sdc gets a block marked system below, while sdd is mounted but left out of the mock's blocks.
  mounts.AddDisk("8:32", "sdc", true);
  mounts.AddDisk("8:48", "sdd", true);
  const std::string systemCard = mounts.At("media/SYSTEM");
  const std::string unknown = mounts.At("media/UNKNOWN");
  mounts.Mount(4, "8:32", systemCard, "vfat", "/dev/sdc");
  mounts.Mount(5, "8:48", unknown, "vfat", "/dev/sdd");
  std::string parameters = Parameters(R"("CanPowerOff": true)");
  // The text ends in ]}, so rfind finds the ] that closes the blocks array, and the sdc block
  // becomes its last element.
  parameters.insert(parameters.rfind(']'),
                    ", " + Block("sdc", "", 8, 32, R"("system": true, )" + Mounted(systemCard)));
  START_MOCK(udisks, parameters);
  struct Case {
    std::string path;
    std::vector<std::string> targets;
    int error;
    std::string message;
  };
  // The refusals are: a target on the card, a target on sdb2 of the same drive, a path on sda,
  // which is no removable card, the system disk sdc, and sdd, which the mock does not know.
  const Case cases[] = {
      {card,
       {archive, card + "/Archive"},
       EBUSY,
       "The card EOS_DIGITAL is not ejected: " + card + "/Archive lies on its drive."},
      {card,
       {archive, other + "/Backup"},
       EBUSY,
       "The card EOS_DIGITAL is not ejected: " + other + "/Backup lies on its drive."},
      {mounts.At("disk/Pictures"),
       {},
       ENODEV,
       mounts.At("disk/Pictures") + " is not on a removable card: nothing is ejected."},
      {systemCard,
       {archive},
       EPERM,
       systemCard + " is one of the system's own disks: it is not ejected."},
      {unknown,
       {archive},
       ENODEV,
       "The disk service knows no disk mounted at " + unknown + ": nothing is ejected."},
  };
  for (const Case& c : cases) {
    const CardEjection ejection = Eject(c.targets, c.path);
    EXPECT_FALSE(ejection.ok) << c.message;
    EXPECT_EQ(ejection.status.error(), c.error) << c.message;
    EXPECT_EQ(ejection.message, c.message);
  }
  // No refusal made any call, so every check came before any unmount.
  EXPECT_TRUE(udisks.Calls().empty());
}

TEST_F(EjectCardTest, WithoutUDisks2OnTheBusTheUserIsToldEjectingIsNotAvailable) {
  const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // The old value is copied because setenv may overwrite the text that getenv pointed to. The
  // address set next points at a path where no bus listens.
  const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + mounts.At("no-bus")).c_str(), 1);
  const CardEjection ejection = Eject({archive});
  // Restored right after Eject and before any check, so later tests see the original address.
  kept ? ::setenv("DBUS_SYSTEM_BUS_ADDRESS", kept->c_str(), 1)
       : ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  EXPECT_FALSE(ejection.ok);
  EXPECT_EQ(ejection.release, CardRelease::Kept);
  // With no service reachable, the card is kept and the message is the shared constant
  // kEjectNotAvailable.
  EXPECT_EQ(ejection.message, kEjectNotAvailable);
}

}  // namespace
}  // namespace ff

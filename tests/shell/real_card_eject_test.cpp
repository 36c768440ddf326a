// Ejecting a card that the real disk service (UDisks2) mounted from a loop
// device, which has no drive to power off. Runs under
// tests/support/real_card.sh, which names the card in FOTOFERRY_TEST_CARD
// and FOTOFERRY_TEST_CARD_DEVICE; skipped without them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/mounts.h"
#include "shell/eject_card.h"
#include "support/temp_dir.h"
#include "support/volumes.h"

extern char** environ;

namespace ff {
namespace {

using test::MountPointOf;

class RealCardEject : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* device = std::getenv("FOTOFERRY_TEST_CARD_DEVICE");
    if (!std::getenv("FOTOFERRY_TEST_CARD") || !device)
      GTEST_SKIP() << "needs a card mounted by UDisks2 (tests/support/real_card.sh)";
    device_ = device;
    // An earlier test may have unmounted it.
    if (MountPointOf(device_).empty()) {
      const std::string mount = "udisksctl mount --no-user-interaction -b " + device_;
      ASSERT_EQ(std::system((mount + " >/dev/null").c_str()), 0) << mount;
    }
    card_ = MountPointOf(device_);
    ASSERT_FALSE(card_.empty()) << device_ << " is not mounted";
    test::WriteFile(card_ + "/DCIM/100CANON/IMG_0001.JPG", "picture");
  }

  std::string device_;
  std::string card_;
  test::TempDir archive_;
};

TEST_F(RealCardEject, ACardWithoutADriveIsUnmountedAndNothingIsPoweredOff) {
  const CardEjection ejection = EjectCard(card_ + "/DCIM", {archive_.path()});
  EXPECT_TRUE(ejection.ok) << ejection.message;
  EXPECT_EQ(ejection.release, CardRelease::Unmounted);
  EXPECT_TRUE(ejection.status.ok()) << ejection.status.Text();
  EXPECT_EQ(ejection.message, "The card EOS_DIGITAL is unmounted: you can remove it.");
  EXPECT_EQ(MountPointOf(device_), "");
}

TEST_F(RealCardEject, ACardHeldOpenStaysMountedAndTheProgramIsNamed) {
  // A program with a picture of the card open: sleep, given it on fd 3.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 3, (card_ + "/DCIM/100CANON/IMG_0001.JPG").c_str(),
                                   O_RDONLY, 0);
  char sleep[] = "sleep";
  char forever[] = "600";
  char* argv[] = {sleep, forever, nullptr};
  pid_t holder = 0;
  ASSERT_EQ(posix_spawnp(&holder, "sleep", &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  const CardEjection ejection = EjectCard(card_, {archive_.path()});
  ::kill(holder, SIGTERM);
  ::waitpid(holder, nullptr, 0);

  EXPECT_FALSE(ejection.ok);
  EXPECT_EQ(ejection.release, CardRelease::Kept);
  EXPECT_EQ(ejection.status.error(), EBUSY) << ejection.status.Text();
  EXPECT_EQ(ejection.message,
            "The card EOS_DIGITAL stays mounted: it is busy, held open by sleep "
            "(pid " +
                std::to_string(holder) + "). Close what uses it and eject the card again.");
  EXPECT_EQ(MountPointOf(device_), card_);
}

}  // namespace
}  // namespace ff

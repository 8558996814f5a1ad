// Tests of the shared SDL start-up: subsystems counted by user, SDL down when the last goes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sdl/sdl_init.h"

namespace {

class SdlInitTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
};

TEST_F(SdlInitTest, VideoStaysUpUntilTheLastUserReleases) {
  ASSERT_EQ(SdlAcquire(kSdlVideo), 1) << SdlLastError();
  ASSERT_EQ(SdlAcquire(kSdlVideo), 1);
  EXPECT_EQ(SdlUsers(kSdlVideo), 2);
  SdlRelease(kSdlVideo);
  EXPECT_EQ(SdlIsUp(kSdlVideo), 1);
  SdlRelease(kSdlVideo);
  EXPECT_EQ(SdlIsUp(kSdlVideo), 0);
}

TEST_F(SdlInitTest, SubsystemsAreCountedApart) {
  ASSERT_EQ(SdlAcquire(kSdlVideo), 1);
  ASSERT_EQ(SdlAcquire(kSdlAudio), 1) << SdlLastError();
  SdlRelease(kSdlVideo);
  EXPECT_EQ(SdlIsUp(kSdlVideo), 0);
  EXPECT_EQ(SdlIsUp(kSdlAudio), 1);
  SdlRelease(kSdlAudio);
  EXPECT_EQ(SdlIsUp(kSdlAudio), 0);
}

TEST_F(SdlInitTest, AReleaseWithoutAnAcquireIsIgnored) {
  SdlRelease(kSdlJoystick);
  EXPECT_EQ(SdlUsers(kSdlJoystick), 0);
  ASSERT_EQ(SdlAcquire(kSdlJoystick), 1) << SdlLastError();
  EXPECT_EQ(SdlUsers(kSdlJoystick), 1);
  SdlRelease(kSdlJoystick);
  EXPECT_EQ(SdlUsers(kSdlJoystick), 0);
}

TEST_F(SdlInitTest, AnUnavailableDriverIsARefusalWithAReason) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  EXPECT_EQ(SdlAcquire(kSdlVideo), 0);
  EXPECT_STRNE(SdlLastError(), "");
  EXPECT_EQ(SdlUsers(kSdlVideo), 0);
}

}  // namespace

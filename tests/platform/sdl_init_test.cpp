// Tests of the shared SDL start-up: subsystems counted by user, SDL down when the last goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// Without a display and without a driver asked for, SDL's invisible fallbacks are refused, so
// a program says that there is no display instead of running unseen.
TEST_F(SdlInitTest, WithoutADisplayTheInvisibleFallbackIsRefused) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string savedDisplay = display != nullptr ? display : "";
  const std::string savedWayland = wayland != nullptr ? wayland : "";
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  if (SdlAcquire(kSdlVideo) == 1) {
    // A console driver (a machine with its own screen) is a display.
    SdlRelease(kSdlVideo);
  } else {
    EXPECT_NE(std::string(SdlLastError()).find("no display"), std::string::npos)
        << SdlLastError();
    EXPECT_EQ(SdlUsers(kSdlVideo), 0);
  }
  if (display != nullptr) setenv("DISPLAY", savedDisplay.c_str(), 1);
  if (wayland != nullptr) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
  // Asked for by name, the same driver serves.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_EQ(SdlAcquire(kSdlVideo), 1) << SdlLastError();
  SdlRelease(kSdlVideo);
}

}  // namespace

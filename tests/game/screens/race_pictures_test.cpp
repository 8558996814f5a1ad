// Race pictures: the software renderer's frames of a Single Track race at 640 x 480 on an
// 8-bit and a 5-6-5 display, at the start, mid-race and at the finish, written as TGA files in
// the test folder and checked with Pillow: many colours, none of the rows flat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "game/rider/crf_exec.h"
#include "game/race/gate_exec.h"
#include "tests/support/python.h"
#include "tests/support/race_rig.h"

using race_rig::KeyDriver;
using race_rig::RaceRig;

namespace {

constexpr float kFrame = 1.0f / 30.0f;

// Where the pictures go: the folder the tests run in (the build folder), taken before a rig
// moves into the data folder.
const std::string kStartFolder = [] {
  char path[4096];
  return std::string(getcwd(path, sizeof path) != nullptr ? path : "/tmp");
}();

CRFExec* FramesUntilPlayer(RaceRig& rig) {
  for (int i = 0; i < 10; ++i) {
    if (rig.Frame(kFrame) != InteractionMode::kFrameKeep) return nullptr;
    if (CRFExec* p = rig.race->PlayerRider()) return p;
  }
  return nullptr;
}

// Saves the last frame of the race at 640 x 480 and has Pillow check it is a picture: many
// colours, spread over the frame.
void SavePicture(RaceRig& rig, const std::string& path) {
  ASSERT_EQ(rig.Picture().Save(path.c_str()), 1) << path;
  const std::string result = CheckedPython(
      "from PIL import Image\n"
      "im = Image.open('" + path + "').convert('RGB')\n"
      "w, h = im.size\n"
      "assert (w, h) == (640, 480), im.size\n"
      "colours = len(set(im.getdata()))\n"
      "rows = [len(set(im.crop((0, y, w, y + 1)).getdata())) for y in range(0, h, 40)]\n"
      "assert colours >= 40, colours\n"
      "assert min(rows) >= 3, rows\n"
      "print('ok', colours)\n");
  EXPECT_EQ(result.substr(0, 2), "ok") << path << ": " << result;
}

// The sanitizer build draws the 8-bit pictures only.
#if defined(__SANITIZE_ADDRESS__)
constexpr int32_t kDisplayTypes[] = {IPF_8_I};
#else
constexpr int32_t kDisplayTypes[] = {IPF_8_I, IPF_565_RGB};
#endif

TEST(RacePictures, StartMidRaceAndFinish) {
  for (int32_t type : kDisplayTypes) {
    SCOPED_TRACE(type);
    RaceRig rig(640, 480, type);
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.Start(kEventSingleTrack, 1, 1, 4));
    CRFExec* player = FramesUntilPlayer(rig);
    ASSERT_NE(player, nullptr);
    const std::string prefix =
        kStartFolder + (type == IPF_8_I ? "/race_8bit_" : "/race_565_");
    // The start: the riders on the line, the countdown in the middle. A tenth of a second per
    // frame keeps the picture run short.
    for (int i = 0; i < 15; ++i) rig.Frame(0.1f);
    SavePicture(rig, prefix + "start.tga");
    KeyDriver drive{rig.race, rig.world};
    for (int i = 0; i < 8 * 30; ++i) {
      drive.Step(*player);
      ASSERT_EQ(rig.Frame(kFrame), InteractionMode::kFrameKeep);
    }
    SavePicture(rig, prefix + "mid.tga");
    // The finish: the finished screen's text over the race.
    if ((player->flags & CRFExec::kFinished) == 0) player->FinishRace(nextPlace++);
    for (int i = 0; i < 10; ++i) rig.Frame(kFrame);
    SavePicture(rig, prefix + "finish.tga");
  }
}

}  // namespace

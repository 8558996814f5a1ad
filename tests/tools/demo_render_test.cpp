// Tests of the demo set's first pictures: each event's first track drawn from its camera 0 by
// the software renderer, as `crf-data render` draws it, checked with Pillow: many colours, the
// sky above and the ground below.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "tests/support/demo_data.h"
#include "tests/support/python.h"
#include "tools/lib/demo_course.h"
#include "tools/lib/demo_worlds.h"
#include "tools/lib/world_render.h"

namespace {

using DemoRender = demo_data::InDataFolder;

TEST_P(DemoRender, FirstTrackIsNotFlat) {
  const int32_t event = GetParam();
  const std::string out = std::string(cwd_) + "/demo_render_" + std::to_string(event) + ".tga";
  std::string error;
  ASSERT_EQ(RenderWorldPicture(DemoWorldPath(event, 1).c_str(), out.c_str(), 320, 240,
                               IPF_565_RGB, error),
            1)
      << error;
  // Pillow reads the picture: at least 60 colours; a row a fifth of the way down (under the start
  // arch's beam) mostly one colour, the sky; the bottom row mostly other colours, the ground.
  const std::string result = CheckedPython(
      "from PIL import Image\n"
      "im = Image.open(" + std::string("'") + out + "').convert('RGB')\n"
      "w, h = im.size\n"
      "colours = len(set(im.getdata()))\n"
      "top = [im.getpixel((x, h // 5)) for x in range(0, w, 4)]\n"
      "sky = max(set(top), key=top.count)\n"
      "skyShare = top.count(sky) / len(top)\n"
      "bottom = [im.getpixel((x, h - 3)) for x in range(0, w, 4)]\n"
      "groundShare = sum(1 for p in bottom if sum(abs(a - b) for a, b in zip(p, sky)) > 60) / len(bottom)\n"
      "print(colours, int(skyShare * 100), int(groundShare * 100))\n");
  int colours = 0, skyShare = 0, groundShare = 0;
  ASSERT_EQ(std::sscanf(result.c_str(), "%d %d %d", &colours, &skyShare, &groundShare), 3) << result;
  EXPECT_GE(colours, 60);
  EXPECT_GE(skyShare, 50);
  EXPECT_GE(groundShare, 80);
  std::remove(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(Events, DemoRender,
                         ::testing::Values(kEventTrials, kEventSingleTrack, kEventDownhill,
                                           kEventGateRace),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           std::string name = DemoEventName(info.param);
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

}  // namespace

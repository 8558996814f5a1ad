// Tests of the world span mappers on the demo set: every track drawn from its camera 0 with the
// reference mappers and with the renderer's own gives the same pictures, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/engine_models.h"
#include "scene/model3d.h"
#include "tests/render/soft/reference_world_mappers.h"
#include "tests/support/demo_data.h"
#include "tools/lib/demo_course.h"
#include "tools/lib/demo_worlds.h"
#include "tools/lib/race_world.h"
#include "tools/lib/world_render.h"

namespace {

// Copies the pixels out, so the result outlasts a later draw into the same image. It takes stride
// times height bytes from firstRow, which includes any padding at the row ends. Both factors are
// widened to size_t first, so the product can't overflow int32_t.
std::vector<uint8_t> Bytes(const Image& image) {
  const size_t n = static_cast<size_t>(image.stride) * static_cast<size_t>(image.height);
  return std::vector<uint8_t>(image.firstRow, image.firstRow + n);
}

using DemoMappers = demo_data::InDataFolder;

TEST_P(DemoMappers, EveryTrackMatchesTheReferenceMappers) {
  const int32_t event = GetParam();
  Library library;
  ASSERT_EQ(library.Load("engine.gbl"), 1);
  Image* palette = static_cast<Image*>(library.Get(nullptr, "GamePalette.tga", 1));
  ASSERT_TRUE(palette != nullptr && palette->palette != nullptr);
  SetDefaultPalette(palette->palette);
  library.Release(palette);
  // Tracks count from 1: track 1 has its low bit set and draws as IPF_565_RGB, track 2 as IPF_8_I.
  for (int32_t track = 1; track <= kDemoTracksPerEvent; ++track) {
    const std::string path = DemoWorldPath(event, track);
    // Each track once, the pixel types by turns (preparation converts a model's textures to
    // one type).
    const int32_t type = (track & 1) != 0 ? IPF_565_RGB : IPF_8_I;
    {
      // Declared before the renderer built on it, so it is destroyed after it at the end of each
      // pass.
      Model3D world;
      ASSERT_EQ(LoadRaceWorld(path.c_str(), world, library, true, nullptr), 1) << path;
      WorldRenderer renderer(world, 320, 240, type);
      renderer.Renderer().worldMappers = &reference::mappers;
      renderer.DrawFromCamera0();
      // Both buffers must be copied before the second draw, which reuses this renderer.
      const std::vector<uint8_t> colour = Bytes(renderer.Frame());
      const std::vector<uint8_t> depth = Bytes(renderer.Renderer().depthBuffer);
      // Only the mapper table changes between the draws; world, camera and pixel type stay the
      // same, so a difference points to the mappers.
      renderer.Renderer().worldMappers = &worldSpanMappers;
      renderer.DrawFromCamera0();
      // Two empty pictures would also match, so something must have been drawn.
      EXPECT_GT(renderer.PolygonCount(), 0) << path;
      EXPECT_TRUE(colour == Bytes(renderer.Frame())) << path << " type " << type;
      // Catches a mapper that paints the right colours but leaves different depths.
      EXPECT_TRUE(depth == Bytes(renderer.Renderer().depthBuffer)) << path << " type " << type;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Events, DemoMappers,
                         ::testing::Values(kEventTrials, kEventSingleTrack, kEventDownhill,
                                           kEventGateRace),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           std::string name = DemoEventName(info.param);
                           // Test names may not hold spaces: remove() closes the gaps and erase()
                           // cuts the leftover tail, so "a b" becomes "ab".
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

}  // namespace

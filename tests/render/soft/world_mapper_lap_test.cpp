// Tests of the world pass along the benchmark town's lap: the span mappers against a reference
// copy of the plain per-pixel mappers (picture for picture), and no allocation in steady frames.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_worlds.h"
#include "core/image.h"
#include "core/palette.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "render/soft/texture_mappers.h"
#include "render/soft/world_surfaces.h"
#include "scene/fac.h"
#include "scene/light_map.h"
#include "scene/model3d.h"
#include "tests/render/soft/reference_world_mappers.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/software_view.h"

namespace {


// ---- The town and a renderer drawing it --------------------------------------------------

// A palette of distinct colours (a 6 x 7 x 6 cube, repeated), so that the town's textures, its
// 5-6-5 conversions and the 8-bit shade table all keep their variety.
void UseColourfulPalette() {
  uint8_t colours[256 * 3];
  for (int i = 0; i < 256; ++i) {
    colours[3 * i] = static_cast<uint8_t>((i % 6) * 51);
    colours[3 * i + 1] = static_cast<uint8_t>(((i / 6) % 7) * 42);
    colours[3 * i + 2] = static_cast<uint8_t>(((i / 42) % 6) * 51);
  }
  defaultPalette->SetColours(colours, 0, 256);
}

Model3D& TownFor(int32_t pixelType) {
  static Model3D* town8 = nullptr;
  static Model3D* town16 = nullptr;
  Model3D*& town = pixelType == IPF_8_I ? town8 : town16;
  if (town == nullptr) {
    UseColourfulPalette();
    town = new Model3D();
    BuildTownModel(*town, pixelType);
    // The town's one light leaves every light map at the darkest level, which would hide most
    // of the texture in the pictures: each light map gets a varied pattern instead, so the
    // lit surfaces show gradients and texture edges at every rounding step.
    FacList& faces = town->GetFaces();
    for (int32_t i = 0; i < faces.Count(); ++i) {
      LightMap* map = faces.ItemAt(i)->lightMap;
      if (map == nullptr) continue;
      for (int32_t k = 0; k < map->texels.count; ++k) {
        map->texels.data[k] = static_cast<uint8_t>(LightMap::kMinTexel + (i * 131 + k * 71) % (LightMap::kMaxTexel - LightMap::kMinTexel + 1));
      }
    }
  }
  return *town;
}

class TownView : public SoftwareView {
public:
  TownView(int32_t width, int32_t height, int32_t pixelType)
      : SoftwareView(width, height, pixelType, &TownFor(pixelType)) {}
  void Draw(int step) {
    Vec position, angles;
    TownLapCamera(step, position, angles);
    renderer.SetCameraPosition(&position);
    renderer.SetCameraAngles(&angles);
    renderer.RenderView(1, view.options.backgroundColour);
  }
  // The memory display keeps a record of each blit (test scaffolding that allocates).
  void Present() {
    renderer.Present();
    display.calls.clear();
  }
  static std::vector<uint8_t> Bytes(const Image& image) {
    const size_t n = static_cast<size_t>(image.stride) * static_cast<size_t>(image.height);
    return std::vector<uint8_t>(image.firstRow, image.firstRow + n);
  }
};

struct LapCase {
  int32_t width, height, pixelType;
};

class WorldMapperLap : public ::testing::TestWithParam<LapCase> {};

// Along the lap each frame is drawn with the reference mappers and with the renderer's own,
// and both pictures (colour and depth) must agree byte for byte.
TEST_P(WorldMapperLap, PicturesMatchTheReferenceMappers) {
  const LapCase c = GetParam();
  TownView town(c.width, c.height, c.pixelType);
  constexpr int kStride = 4;  // every 4th position of the lap keeps the test short
  int differing = 0;
  for (int step = 0; step < kTownLapSteps; step += kStride) {
    town.renderer.worldMappers = &reference::mappers;
    town.Draw(step);
    town.Present();
    const std::vector<uint8_t> colour = TownView::Bytes(town.renderer.colourBuffer);
    const std::vector<uint8_t> depth = TownView::Bytes(town.renderer.depthBuffer);
    town.renderer.worldMappers = &worldSpanMappers;
    town.Draw(step);
    town.Present();
    const bool same = colour == TownView::Bytes(town.renderer.colourBuffer) &&
                      depth == TownView::Bytes(town.renderer.depthBuffer);
    EXPECT_TRUE(same) << "lap step " << step;
    differing += same ? 0 : 1;
    if (differing > 3) break;
  }
  // The lap must draw a textured world, not just background.
  EXPECT_GT(town.renderer.performance.polygonCount, 100);
  const std::vector<uint8_t> last = TownView::Bytes(town.renderer.colourBuffer);
  std::vector<bool> seen(65536);
  int distinct = 0;
  for (size_t i = 0; i + 1 < last.size(); i += c.pixelType == IPF_8_I ? 1 : 2) {
    const int value = c.pixelType == IPF_8_I ? last[i] : last[i] | (last[i + 1] << 8);
    if (!seen[static_cast<size_t>(value)]) ++distinct;
    seen[static_cast<size_t>(value)] = true;
  }
  EXPECT_GT(distinct, 20);
}

INSTANTIATE_TEST_SUITE_P(TownLap, WorldMapperLap,
                         ::testing::Values(LapCase{640, 480, IPF_8_I},
                                           LapCase{640, 480, IPF_565_RGB},
                                           LapCase{320, 200, IPF_8_I},
                                           LapCase{320, 200, IPF_565_RGB}),
                         [](const ::testing::TestParamInfo<LapCase>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height) +
                                  (info.param.pixelType == IPF_8_I ? "_8" : "_565");
                         });

// Once a place has been drawn, drawing it again needs no memory: edges, spans and surfaces
// come from fixed tables, points and marks keep their capacity, and the lit surfaces are
// already built at their levels.
TEST(WorldFrameMemory, ARepeatedFrameAllocatesNothing) {
  for (const int32_t type : {IPF_8_I, IPF_565_RGB}) {
    TownView town(640, 480, type);
    for (const int step : {0, 37, 130}) {
      town.Draw(step);
      town.Present();
      for (int again = 0; again < 2; ++again) {
        const size_t before = allocationCount;
        town.Draw(step);
        EXPECT_EQ(allocationCount - before, 0u) << "type " << type << " step " << step;
        town.Present();
      }
    }
  }
}

// Going back and forth between two places of the lap: once both have been drawn, drawing them
// again allocates nothing, lit surfaces at other levels included. (The cache budget is raised so
// that no surface is given back between them.)
TEST(WorldFrameMemory, GoingBackAndForthAllocatesNothing) {
  for (const int32_t type : {IPF_8_I, IPF_565_RGB}) {
    TownView town(640, 480, type);
    town.renderer.surfaceCacheBudget = INT32_MAX;
    for (const int step : {0, 37, 130, 200}) {
      const int other = step + 24;
      town.Draw(step);
      town.Present();
      town.Draw(other);
      town.Present();
      size_t allocations = 0;
      for (int again = 0; again < 2; ++again) {
        for (const int at : {step, other}) {
          const size_t before = allocationCount;
          town.Draw(at);
          allocations += allocationCount - before;
          town.Present();
        }
      }
      EXPECT_EQ(allocations, 0u) << "type " << type << " steps " << step << ", " << other;
    }
  }
}

}  // namespace

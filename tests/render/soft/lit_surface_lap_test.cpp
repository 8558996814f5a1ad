// Tests of the lit-surface cache while the camera drives the benchmark town's lap: surfaces
// given back over the budget are rebuilt in memory the renderer keeps.
#include <gtest/gtest.h>

#include <string>

#include "bench/bench_worlds.h"
#include "core/image.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/model3d.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/software_view.h"

namespace {

// The town and a renderer drawing it at 640 x 480, as the benchmark does.
// The town is built before the view binds it.
struct TownModel {
  explicit TownModel(int32_t pixelType) { BuildTownModel(town, pixelType); }
  Model3D town;
};

class TownDrive : private TownModel, public SoftwareView {
public:
  explicit TownDrive(int32_t pixelType)
      : TownModel(pixelType), SoftwareView(kWidth, kHeight, pixelType, &town) {}
  // Allocations made while drawing one whole lap.
  size_t DriveLap() {
    size_t allocations = 0;
    for (int step = 0; step < kTownLapSteps; ++step) {
      Vec position, angles;
      TownLapCamera(step, position, angles);
      renderer.SetCameraPosition(&position);
      renderer.SetCameraAngles(&angles);
      const size_t before = allocationCount;
      renderer.RenderView(1, view.options.backgroundColour);
      allocations += allocationCount - before;
    }
    return allocations;
  }

  static constexpr int32_t kWidth = 640, kHeight = 480;
};

// Along the lap the town needs far more lit surfaces than the cache budget at some places, so
// surfaces of faces out of view are given back and rebuilt when they come into view again. The
// second lap keeps other surfaces than the first started with and so still meets a few sizes
// more at once than the first ever had; from then on every lap is rebuilt from held memory.
class LitSurfaceLap : public ::testing::TestWithParam<int32_t> {};

TEST_P(LitSurfaceLap, LapsAllocateNothingOnceDrivenTwice) {
  const int32_t type = GetParam();
  TownDrive drive(type);
  const size_t first = drive.DriveLap();
  const size_t second = drive.DriveLap();
  const size_t third = drive.DriveLap();
  EXPECT_GT(drive.renderer.litSurfacePool.HeldCount(), 0);
  EXPECT_EQ(third, 0u) << "laps allocated " << first << ", " << second << ", " << third;
}

INSTANTIATE_TEST_SUITE_P(PixelTypes, LitSurfaceLap, ::testing::Values(IPF_8_I, IPF_565_RGB),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return std::string(info.param == IPF_8_I ? "Indexed8" : "RGB565");
                         });

}  // namespace

// Benchmark of one race frame at 640 x 480 drawn by CRF-D3D's renderer on the OpenGL device
// (llvmpipe through EGL without a window) and by crf-soft's software renderer in 5-6-5, side by
// side: the single-track demo track from its camera 0, frames per second of each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/image.h"
#include "d3d/render_direct3d.h"
#include "game/settings/game_settings.h"
#include "platform/device3d.h"
#include "scene/engine_models.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tests/d3d/d3d_target.h"
#include "tools/lib/demo_palette.h"
#include "tools/lib/demo_worlds.h"
#include "tools/lib/race_world.h"
#include "tools/lib/world_render.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr float kNear = 2.0f;
constexpr float kFar = 4096.0f;

// The track built in memory (one copy per renderer: each prepares its own streams and maps).
std::unique_ptr<Model3D> BuildTrack() {
  InstallWorldBehaviours();
  SetDefaultPalette(&DemoPalette());
  auto world = std::make_unique<Model3D>();
  std::string error;
  if (BuildDemoWorld(kEventSingleTrack, 1, *world, nullptr, error) == 0) return nullptr;
  return world;
}

void Camera0(Model3D& world, Vec& position, Vec& angles) {
  ViewTransform* camera = world.GetCamera(0);
  if (camera != nullptr) {
    position = camera->position;
    angles = camera->angles;
  }
}

void BM_SoftRaceFrame(benchmark::State& state) {
  auto world = BuildTrack();
  if (world == nullptr) {
    state.SkipWithError("the demo track did not build");
    return;
  }
  WorldRenderer renderer(*world, kWidth, kHeight, IPF_565_RGB);
  Vec position, angles;
  Camera0(*world, position, angles);
  for (auto _ : state) {
    renderer.Draw(position, angles);
    benchmark::DoNotOptimize(renderer.Frame().pixels);
  }
  state.SetLabel("crf-soft 5-6-5");
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftRaceFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Direct3DRaceFrame(benchmark::State& state) {
  auto world = BuildTrack();
  if (world == nullptr) {
    state.SkipWithError("the demo track did not build");
    return;
  }
  D3DTarget target;
  std::string error;
  if (!target.Open(kWidth, kHeight, 16, error)) {
    state.SkipWithError(("no OpenGL device: " + error).c_str());
    return;
  }
  RenderDirect3D renderer;
  renderer.AttachDevice(target.draw, target.device, target.viewport);
  renderer.SetScreenSize(kWidth, kHeight);
  renderer.SetProjectionKind(ViewTransform::kPerspective);
  renderer.SetNearFar(kNear, kFar);
  renderer.SetModel(world.get());
  Vec position, angles;
  Camera0(*world, position, angles);
  renderer.SetCameraPosition(&position);
  renderer.SetCameraAngles(&angles);
  // A one-pixel read makes each frame finish before the next starts.
  const Device3DRect corner{0, 0, 1, 1};
  for (auto _ : state) {
    renderer.RenderView(1, 0xFF8090A0u);
    renderer.Present();
    Device3DSurfaceDesc locked{};
    locked.size = DEVICE3D_SURFACE_DESC_SIZE;
    if (Device3DSurfaceLock(target.target, &corner, &locked,
                            DEVICE3D_LOCK_WAIT | DEVICE3D_LOCK_READ_ONLY) == DEVICE3D_OK) {
      benchmark::DoNotOptimize(locked.memory);
      Device3DSurfaceUnlock(target.target, &corner);
    }
  }
  state.SetLabel("CRF-D3D");
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  renderer.SetModel(nullptr);
  renderer.AttachDevice(nullptr, nullptr, nullptr);
}
BENCHMARK(BM_Direct3DRaceFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

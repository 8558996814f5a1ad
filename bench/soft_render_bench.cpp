// Benchmarks of the software renderer: frame time (draw and present) of a compiled town along a
// fixed camera lap, at 320 x 200 and 640 x 480, in 8-bit and 16-bit colour.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "bench/bench_worlds.h"
#include "core/image.h"
#include "core/palette.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tools/lib/bsp_compiler.h"

namespace {

// Times whole frames of the software renderer while a camera walks a fixed lap through a compiled
// town. Both towns are built once and shared by later runs, which keeps the building out of the
// timings. A run connects model, display and renderer through a view, then sets the camera,
// renders and presents once per iteration. The camera follows from the step number, so runs of the
// same length draw the same frames.
struct Town {
  explicit Town(int32_t pixelType) { BuildTownModel(model, pixelType); }
  Model3D model;
};

// The first call builds both towns, whichever type it asks for, so it has to come before a timed
// loop. A type other than IPF_8_I gets the 16-bit town.
Town& TownFor(int32_t pixelType) {
  static Town town8(IPF_8_I);
  static Town town16(IPF_565_RGB);
  return pixelType == IPF_8_I ? town8 : town16;
}

// Arguments: width, height, pixel type.
void BM_SoftFrameTownLap(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = static_cast<int32_t>(state.range(1));
  const int32_t pixelType = static_cast<int32_t>(state.range(2));
  Town& town = TownFor(pixelType);

  MemoryDisplay display;
  display.OfferMode(width, height, pixelType);
  // Just one mode was offered, so SetMode below can take index 0.
  display.EnumerateModes(1, 1, 1, 4096, 4096, 32);
  display.SetMode(0);
  auto renderer = std::make_unique<RenderSwiftmesh>();
  renderer->SetPixelType(pixelType);
  renderer->SetScreenSize(width, height);
  renderer->SetProjectionKind(ViewTransform::kPerspective);
  ModelView view;
  view.options.modeFlags = ModelOptions::kModeSolid;
  view.SetModel(&town.model);
  view.SetDisplay(&display);
  view.SetRenderer(renderer.get());

  int step = 0;
  int64_t polygons = 0;
  for (auto _ : state) {
    Vec position;
    Vec angles;
    TownLapCamera(step++, position, angles);
    renderer->SetCameraPosition(&position);
    renderer->SetCameraAngles(&angles);
    renderer->RenderView(1, view.options.backgroundColour);
    renderer->Present();
    polygons += renderer->performance.polygonCount;
    // Emptied every frame so that entries do not pile up over the laps.
    display.calls.clear();
    benchmark::DoNotOptimize(renderer->colourBuffer.pixels);
  }
  // Detached while renderer and display still exist; the locals are then destroyed in reverse
  // order, the view first.
  view.SetRenderer(nullptr);
  view.SetDisplay(nullptr);
  state.SetItemsProcessed(state.iterations());
  state.counters["faces"] = static_cast<double>(town.model.GetFaceCount());
  state.counters["pixels"] = static_cast<double>(width) * height;
  state.counters["polygons/frame"] =
      static_cast<double>(polygons) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SoftFrameTownLap)
    ->ArgNames({"w", "h", "type"})
    ->Args({320, 200, IPF_8_I})
    ->Args({320, 200, IPF_565_RGB})
    ->Args({640, 480, IPF_8_I})
    ->Args({640, 480, IPF_565_RGB})
    // Whole laps, so that every build times the same frames however fast it is.
    ->Iterations(2 * kTownLapSteps)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

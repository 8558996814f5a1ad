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

// The town as a world model of light-mapped polygon faces (each face lit by the model's default
// light) with eight 64 x 64 checker textures,
// prepared for one pixel type (preparation converts the textures, so each type has its own).
struct Town {
  explicit Town(int32_t pixelType) {
    BrushWorld brushes;
    BuildTown(brushes);
    BSPTree* tree = new BSPTree();
    CompileBSP(brushes, model.vertices, model.faces, *tree);
    model.bspTree = tree;
    tree->SetModel(&model);
    model.shadingKind = RenderSwiftmesh::kShadingLightMap;
    for (int i = 0; i < 8; ++i) {
      Material* m = new Material();
      Image* texture = new Image(64, 64, IPF_8_I, defaultPalette);
      for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
          texture->PutPixel(x, y, static_cast<uint32_t>(16 + 24 * i + (((x >> 3) ^ (y >> 3)) & 1) * 8));
      m->images.Append(texture);
      model.GetMaterials()->Append(m);
    }
    // Every face gets its light map from the model's default light, as a compiled level has.
    FacList& faces = model.GetFaces();
    for (int32_t i = 0; i < faces.Count(); ++i) {
      Fac* face = faces.ItemAt(i);
      if (face->lightMap == nullptr) face->lightMap = new LightMap();
      face->lightMap->Setup(&model, face);
    }
    model.RebuildCaches();
    model.DiscardStreams(0);
    RenderSwiftmesh preparer;
    preparer.SetPixelType(pixelType);
    preparer.PrepareModel(&model);
  }
  Model3D model;
};

Town& TownFor(int32_t pixelType) {
  static Town town8(IPF_8_I);
  static Town town16(IPF_565_RGB);
  return pixelType == IPF_8_I ? town8 : town16;
}

// One lap of 256 positions: around the town's ring road at eye height, turning to look along
// the road and a little into the blocks.
constexpr int kPathSteps = 256;
void PathCamera(int step, Vec& position, Vec& angles) {
  const float t = 6.2831853f * static_cast<float>(step % kPathSteps) / kPathSteps;
  position = Vec(100.0f * std::cos(t), 100.0f * std::sin(t), 1.7f + 0.5f * std::sin(3 * t));
  angles = Vec(-5.0f, 0.0f, t * 57.29578f + 20.0f * std::sin(5 * t));
}

// Arguments: width, height, pixel type.
void BM_SoftFrameTownLap(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = static_cast<int32_t>(state.range(1));
  const int32_t pixelType = static_cast<int32_t>(state.range(2));
  Town& town = TownFor(pixelType);

  MemoryDisplay display;
  display.OfferMode(width, height, pixelType);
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
    PathCamera(step++, position, angles);
    renderer->SetCameraPosition(&position);
    renderer->SetCameraAngles(&angles);
    renderer->RenderView(1, view.options.backgroundColour);
    renderer->Present();
    polygons += renderer->performance.polygonCount;
    display.calls.clear();
    benchmark::DoNotOptimize(renderer->colourBuffer.pixels);
  }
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
    ->Unit(benchmark::kMicrosecond);

}  // namespace

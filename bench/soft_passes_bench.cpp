// Benchmarks of the software renderer's per-pixel passes and terrain: the 8-bit and 5-6-5 fog
// and the 8-bit tint over a 640 x 480 viewport, and a 128 x 128 height field seen from above.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/image.h"
#include "core/matrix.h"
#include "core/vec.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/material.h"
#include "scene/model3d.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

// A renderer of the given type with random pixels and depths across the whole screen.
void PrepareScreen(RenderSwiftmesh& r, int type) {
  r.SetPixelType(type);
  r.SetScreenSize(kWidth, kHeight);
  uint32_t s = 99;
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* c = r.colourBuffer.PixelAddress(0, y);
    uint16_t* d = reinterpret_cast<uint16_t*>(r.depthBuffer.PixelAddress(0, y));
    for (int32_t x = 0; x < kWidth; ++x) {
      s = s * 1664525u + 1013904223u;
      d[x] = static_cast<uint16_t>(s >> 20);  // mostly within the fog's range
      if (type == IPF_8_I) {
        c[x] = static_cast<uint8_t>(s >> 8);
      } else {
        reinterpret_cast<uint16_t*>(c)[x] = static_cast<uint16_t>(s >> 8);
      }
    }
  }
}

void BM_Fog8_640x480(benchmark::State& state) {
  RenderSwiftmesh r;
  PrepareScreen(r, IPF_8_I);
  r.SetFog(1, 100.0f, 500.0f, 0xFF808080);
  for (auto _ : state) {
    ApplyFog(&r);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Fog8_640x480);

void BM_Fog565_640x480(benchmark::State& state) {
  RenderSwiftmesh r;
  PrepareScreen(r, IPF_565_RGB);
  r.SetFog(1, 100.0f, 500.0f, 0xFF808080);
  for (auto _ : state) {
    ApplyFog(&r);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Fog565_640x480);

void BM_Tint8_640x480(benchmark::State& state) {
  RenderSwiftmesh r;
  PrepareScreen(r, IPF_8_I);
  r.SetTint(0.5f, 0.75f, 0.5f);
  for (auto _ : state) {
    ApplyTint(&r);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Tint8_640x480);

// A rolling 128 x 128 terrain of 256 x 256 feet, 30 feet high, the camera 60 feet above its
// middle looking down at 30 degrees, in 5-6-5 with the affine rasteriser.
void BM_HeightField128_565(benchmark::State& state) {
  RenderSwiftmesh r;
  r.SetPixelType(IPF_565_RGB);
  r.SetScreenSize(kWidth, kHeight);
  r.SetProjectionKind(ViewTransform::kPerspective);
  r.SetNearFar(1.0f, 2000.0f);
  const Vec position(0.0f, -40.0f, 60.0f), angles(-30.0f, 0.0f, 0.0f);
  r.SetCameraPosition(&position);
  r.SetCameraAngles(&angles);
  r.camera.RebuildView();

  Model3D model;
  auto* material = new Material();
  auto* texture = new Image(64, 64, IPF_565_RGB, nullptr);
  texture->Clear(0x7BEF);
  material->images.Append(texture);
  model.InsertMaterial(material, 0);
  r.model = &model;

  Image heights(128, 128, IPF_8888_ARGB, nullptr);
  for (int32_t y = 0; y < 128; ++y) {
    for (int32_t x = 0; x < 128; ++x) {
      const uint32_t h = static_cast<uint32_t>((x * 7 + y * 13) % 64 + (x ^ y) % 32) & 0xFF;
      *reinterpret_cast<uint32_t*>(heights.PixelAddress(x, y)) = h | 0xFFFFu << 16;
    }
  }
  Matrix placement;
  const float rows[4][3] = {{0, 256, 0}, {256, 0, 0}, {0, 0, 30}, {-128, -128, 0}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) placement.m[i][j] = rows[i][j];
  }
  for (auto _ : state) {
    r.depthBuffer.Clear(0);
    benchmark::DoNotOptimize(r.DrawHeightField(4, &heights, &placement));
  }
  state.counters["triangles"] = static_cast<double>(r.performance.polygonCount) /
                                static_cast<double>(state.iterations());
  r.model = nullptr;
}
BENCHMARK(BM_HeightField128_565);

}  // namespace

// World pass benchmarks: the sorted-edge scan, the span mappers and the scan with span drawing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/image.h"
#include "core/palette.h"
#include "render/point.h"
#include "render/soft/render_swiftmesh.h"
#include "render/soft/texture_mappers.h"
#include "render/soft/world_surfaces.h"
#include "scene/material.h"
#include "scene/model3d.h"

namespace {

// Times the world pass in parts: the edge scan alone, single span mappers, and the scan together
// with drawing. QuadField makes the same random quads for a given count, and its Enter loads them
// as edges and surfaces. The frame benchmarks call Enter again before each scan, so its cost is
// part of their timings. The span benchmark needs no field and feeds its mapper hand-set
// gradients.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

// A deterministic field of overlapping quads in perspective: count surfaces, each textured with
// coordinates of a receding plane.
struct QuadField {
  std::vector<Point> points;
  // Four indices into points for each quad, in corner order.
  std::vector<std::vector<int32_t>> lists;

  explicit QuadField(int count) {
    uint32_t state = 12345;
    auto next = [&state]() {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < count; ++i) {
      // Centres lie anywhere on the screen and radii run from 10 to 80, so quads can reach past
      // its edges.
      const float cx = next() * kWidth, cy = next() * kHeight, r = 10.0f + next() * 70.0f;
      const float w = 0.05f + 0.9f * next();
      std::vector<int32_t> list;
      for (int k = 0; k < 4; ++k) {
        // Corners are a quarter turn apart; the 0.3 start tilts the square, so its edges are
        // neither level nor upright.
        const float a = 0.3f + 1.5708f * k;
        Point p;
        p.screenX = cx + r * std::cos(a);
        p.screenY = cy + r * std::sin(a);
        // Linear in screenY, since sin(a) is (screenY - cy) / r, so the four corners lie in one
        // plane. With w = 0.5 the values stay within 0.4..0.6.
        p.invDepth = w * (1.0f + 0.2f * std::sin(a));
        p.u = p.screenX * 8.0f;
        p.v = p.screenY * 8.0f;
        // The index is taken before the push, while size() is still the new point's position.
        list.push_back(static_cast<int32_t>(points.size()));
        points.push_back(p);
      }
      lists.push_back(list);
    }
  }

  // Enters every quad as surface 1 + i with BSP order i.
  void Enter(Surface* surfaces, Material* material) {
    // Must come before the first AddPolygonEdges of a frame.
    BeginEdgeFrame(kHeight);
    for (size_t i = 0; i < lists.size(); ++i) {
      // Slot 0 is left out, so count quads need count + 1 slots. Each slot is reset before use,
      // leaving nothing from the previous frame.
      Surface* s = surfaces + 1 + i;
      *s = Surface{};
      AddPolygonEdges(4, lists[i].data(), points.data(), s);
      s->flags = Surface::kPlainTexture;
      s->key = static_cast<int32_t>(i);
      s->material = material;
      SetupSurfacePlane(s, points.data(), lists[i].data(), 0, 0);
    }
  }
};

void BM_ScanEdges(benchmark::State& state) {
  QuadField field(static_cast<int>(state.range(0)));
  SurfaceArray surfaces;
  surfaces.SetCapacity(4096);
  // Enter writes slots directly and does not update count, so it is set by hand; 2,000 quads reach
  // slot 2000.
  surfaces.count = 4096;
  surfaces.data[0].flags = 0;
  for (auto _ : state) {
    // No material is needed here, as nothing is drawn.
    field.Enter(surfaces.data, nullptr);
    benchmark::DoNotOptimize(ScanEdges(kWidth, kHeight, surfaces));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetLabel("320x200 pixels, quads: " + std::to_string(state.range(0)));
}
BENCHMARK(BM_ScanEdges)->Arg(16)->Arg(256)->Arg(2000);

// Arguments: 8 (the 256 x 256 plain 8-bit mapper), 16 (the wrapping 16-bit mapper) or 1 (the
// 8-bit lit mapper), over one 320-pixel span.
void BM_MapSpan(benchmark::State& state) {
  const bool sixteen = state.range(0) == 16;
  const bool lit = state.range(0) == 1;
  std::vector<uint8_t> texels(256 * 256 * 2, 7);
  std::vector<uint8_t> row(kWidth * 2);
  std::vector<float> g(Surface::kGradientCount, 0.0f);
  g[Surface::kS0] = 3.0f;
  g[Surface::kT0] = 5.0f;
  // Falls by 0.001 per pixel, from 0.8 to about 0.48 after 320 pixels, and so stays positive over
  // the span.
  g[Surface::kZ0] = 0.8f;
  g[Surface::kDsDx] = 0.4f;
  g[Surface::kDtDx] = 0.1f;
  g[Surface::kDzDx] = -0.001f;
  // The three steps ending in 16 are 16 times the single-pixel ones, as in 16 * 0.4 = 6.4; change
  // them together.
  g[Surface::kDsDx16] = 6.4f;
  g[Surface::kDtDx16] = 1.6f;
  g[Surface::kDzDx16] = -0.016f;
  SetSpanTextureSize(256, 256);
  for (auto _ : state) {
    if (sixteen) {
      // 512 is 256 texels of two bytes; the 8-bit mappers pass 256.
      MapSpan16(0, kWidth, row.data(), texels.data(), g.data(), 512);
    } else if (lit) {
      MapSpan8Lit(0, kWidth, row.data(), texels.data(), g.data(), 256);
    } else {
      MapSpan8Tex256(0, kWidth, row.data(), texels.data(), g.data(), 256);
    }
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
  state.SetLabel(sixteen ? "MapSpan16, 320 pixels"
                 : lit   ? "MapSpan8Lit, 320 pixels"
                         : "MapSpan8Tex256, 320 pixels");
}
BENCHMARK(BM_MapSpan)->Arg(8)->Arg(16)->Arg(1);

void BM_DrawWorldSpans(benchmark::State& state) {
  const int32_t type = state.range(0) == 8 ? IPF_8_I : IPF_565_RGB;
  RenderSwiftmesh renderer;
  renderer.SetPixelType(type);
  renderer.SetScreenSize(kWidth, kHeight);
  Model3D model;
  renderer.SetModel(&model);
  Material material;
  // The texture has the target's pixel type, and a palette is given just for the 8-bit one.
  material.images.Append(new Image(64, 64, type, type == IPF_8_I ? defaultPalette : nullptr));
  QuadField field(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // Enter does not check the capacity, so the renderer's surface array must already have room
    // for the quads and slot 0.
    field.Enter(renderer.surfaces.data, &material);
    DrawWorldSpans(&renderer);
    benchmark::DoNotOptimize(renderer.colourBuffer.pixels);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetLabel(std::string(type == IPF_8_I ? "8-bit" : "5-6-5") +
                 " 320x200, 64x64 texture, quads: " + std::to_string(state.range(1)));
}
// The first two cases differ in pixel type alone, the last two in quad count alone.
BENCHMARK(BM_DrawWorldSpans)->Args({8, 256})->Args({16, 256})->Args({16, 2000});

}  // namespace

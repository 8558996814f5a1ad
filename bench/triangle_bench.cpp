// Benchmarks of the software renderer's triangles: triangles per second, small (about 8 pixels
// across) and large (about 200), for each rasteriser and blend mode into a 640 x 480 target.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/image.h"
#include "render/point.h"
#include "render/soft/render_swiftmesh.h"
#include "render/soft/span_functions.h"
#include "scene/light_map.h"

namespace {

// Measures single triangles through the renderer's raster methods, called directly without a model
// or view. Register runs during static initialisation and adds one benchmark for each rasteriser,
// blend mode and size. Each run builds a Scene, which points the global raster target and shade
// table at its own memory, then draws a fixed set of 256 triangles over and over. Because that
// state is global, one Scene must be finished before the next is built.
constexpr int kWidth = 640, kHeight = 480;

struct Scene {
  // Two bytes per pixel suit either format; an 8-bit target uses the first half.
  std::vector<uint8_t> colour = std::vector<uint8_t>(size_t(kWidth) * kHeight * 2);
  std::vector<uint16_t> depth = std::vector<uint16_t>(size_t(kWidth) * kHeight);
  std::vector<uint8_t> shade = std::vector<uint8_t>(kShadeLevels * kPaletteSize);
  std::vector<uint8_t> blend = std::vector<uint8_t>(kPaletteSize * kPaletteSize);
  Image texture8, texture565, textureArgb;
  RenderSwiftmesh renderer;
  // Initialised before the constructor body replaces the global, so the destructor can put the old
  // table back before shade is freed.
  uint8_t* savedShade = shadeTable;

  explicit Scene(int32_t pixelType) {
    for (size_t i = 0; i < shade.size(); ++i) shade[i] = uint8_t(i * 7);
    for (size_t i = 0; i < blend.size(); ++i) blend[i] = uint8_t(i * 13 >> 8);
    shadeTable = shade.data();
    texture8.SetFormat(64, 64, IPF_8_I, 1);
    texture565.SetFormat(64, 64, IPF_565_RGB, 1);
    textureArgb.SetFormat(64, 64, IPF_8888_ARGB, 1);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        texture8.PutPixel(x, y, uint32_t((x ^ y) & 0xFF));
        // At most 63 * 1000 + 63 = 63,063, which fits 16 bits.
        texture565.PutPixel(x, y, uint32_t(x * 1000 + y));
        // The colour part peaks at 0xBD7E7E, so it never carries into the alpha byte, which stays
        // 0x80.
        textureArgb.PutPixel(x, y, 0x80000000u | uint32_t(x * 0x30201 + y));
      }
    // Both pitches are in bytes: a depth row is 640 * 2 = 1,280.
    SetRasterTarget(kWidth, kHeight, colour.data(), reinterpret_cast<uint8_t*>(depth.data()),
                    kWidth * (pixelType == IPF_8_I ? 1 : 2), kWidth * 2, pixelType);
  }
  ~Scene() { shadeTable = savedShade; }
};

Point Corner(float x, float y, float iz, float u, float v, uint32_t colour) {
  Point p;
  p.screenX = x;
  p.screenY = y;
  p.invDepth = iz;
  p.u = u;
  p.v = v;
  p.colour = colour;
  return p;
}

enum Kind { kAffine8, kAffine16, kPersp8, kPersp16 };

void RunTriangles(benchmark::State& state, Kind kind, int32_t mode, float size) {
  const int32_t type = (kind == kAffine8 || kind == kPersp8) ? IPF_8_I : IPF_565_RGB;
  Scene scene(type);
  Image* texture = type == IPF_8_I ? &scene.texture8
                   : (mode == kBlendAlpha ? &scene.textureArgb : &scene.texture565);
  const bool perspective = kind == kPersp8 || kind == kPersp16;
  // Texture coordinates run to 255 for the perspective rasteriser and to 65535 for the affine
  // ones.
  const float range = perspective ? 255.0f : 65535.0f;
  // Chosen once, outside the timed loop. Both perspective kinds share one method and differ in
  // target and texture.
  void (RenderSwiftmesh::*raster)(Point*, Point*, Point*, Image*) =
      kind == kAffine8   ? &RenderSwiftmesh::RasterTriangleAffine8
      : kind == kAffine16 ? &RenderSwiftmesh::RasterTriangleAffine16
                          : &RenderSwiftmesh::RasterTrianglePerspective;
  uint32_t seed = 17;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits of the seed divided by 2^24 give a value from 0 up to but not including 1,
    // exact in a float.
    return float(seed >> 8) / 16777216.0f;
  };
  // A fixed set of triangles spread over the target, depths rising so most pixels pass.
  std::vector<Point> corners;
  for (int i = 0; i < 256; ++i) {
    // Leaves room for the whole triangle: at size 200, x stays below 439 and the right corner
    // below 639.
    const float x = next() * (kWidth - size - 1), y = next() * (kHeight - size - 1);
    const float iz = 0.1f + 0.8f * next();
    corners.push_back(Corner(x, y, iz, 0, 0, 0x00FFFFFF));
    corners.push_back(Corner(x + size, y + size * 0.2f, iz * 0.9f, range, range * 0.3f, 0x00808080));
    corners.push_back(Corner(x + size * 0.3f, y + size, iz * 0.8f, range * 0.2f, range, 0x00202020));
  }
  SetRasterBlend(mode, scene.blend.data(), 1);
  size_t n = 0;
  for (auto _ : state) {
    Point* p = &corners[(n % 256) * 3];
    (scene.renderer.*raster)(p, p + 1, p + 2, texture);
    // Clears depth after each full set, so that a new pass does not meet the depths of the last
    // one.
    if (++n % 256 == 0) std::fill(scene.depth.begin(), scene.depth.end(), 0);
  }
  benchmark::DoNotOptimize(scene.colour.data());
  state.SetItemsProcessed(int64_t(n));
  state.counters["pixels_per_triangle"] = size * size * 0.44f;
}

void Register() {
  struct Entry {
    const char* name;
    Kind kind;
    int32_t modes;
  } entries[] = {{"Affine8", kAffine8, 4},
                 {"Affine16", kAffine16, 1},
                 {"Perspective8", kPersp8, 4},
                 {"Perspective16", kPersp16, 5}};
  // Indexed by the same number that is passed as the blend mode, so the order must follow the mode
  // constants.
  static const char* const modeNames[] = {"Opaque", "Translucent", "ColourKey", "TranslucentKeyed",
                                          "Alpha"};
  for (const Entry& e : entries)
    for (int32_t mode = 0; mode < e.modes; ++mode)
      for (float size : {8.0f, 200.0f}) {
        const std::string name = std::string("Triangles/") + e.name + "/" + modeNames[mode] +
                                 (size < 100 ? "/Small" : "/Large");
        // Captures by value, since entries and the loop variables are gone when the benchmark
        // runs.
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
          RunTriangles(s, e.kind, mode, size);
        });
      }
}

const int registered = (Register(), 0);

}  // namespace

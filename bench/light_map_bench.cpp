// Benchmarks of light maps: the full light-map computation of a compiled courtyard world of a few
// thousand faces (grey and colour, with shadows through the tree), bilinear sampling, and the
// software renderer's lit surfaces built from a map and a texture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/image.h"
#include "core/palette.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/light.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/vec_array.h"
#include "tools/lib/bsp_compiler.h"

namespace {

// A walled 200 x 200 courtyard of pillars, low walls and raised platforms, some bridged at mid
// height. Deterministic.
void BuildCourtyard(BrushWorld& w) {
  uint32_t state = 2024;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  const float half = 100.0f;
  w.AddBox(Vec(-half, -half, -2), Vec(half, half, 0));
  w.AddBox(Vec(-half - 2, -half, -2), Vec(-half, half, 24), 1);
  w.AddBox(Vec(half, -half, -2), Vec(half + 2, half, 24), 1);
  w.AddBox(Vec(-half, -half - 2, -2), Vec(half, -half, 24), 1);
  w.AddBox(Vec(-half, half, -2), Vec(half, half + 2, 24), 1);
  for (int gx = 0; gx < 11; ++gx) {
    for (int gy = 0; gy < 11; ++gy) {
      if ((gx * 3 + gy) % 7 == 0) continue;  // open squares
      const float x0 = -92.0f + 17.0f * static_cast<float>(gx) + 2.0f * next();
      const float y0 = -92.0f + 17.0f * static_cast<float>(gy) + 2.0f * next();
      const int32_t material = (gx + gy) % 8;
      const float kind = next();
      if (kind < 0.4f) {
        // A pillar.
        const float s = 2.0f + 2.0f * next();
        w.AddBox(Vec(x0, y0, 0), Vec(x0 + s, y0 + s, 6.0f + 12.0f * next()), material);
      } else if (kind < 0.7f) {
        // A low wall along x or y.
        const bool alongX = next() < 0.5f;
        const float l = 6.0f + 6.0f * next();
        w.AddBox(Vec(x0, y0, 0), Vec(x0 + (alongX ? l : 1.0f), y0 + (alongX ? 1.0f : l), 3.0f),
                 material);
      } else {
        // A platform, sometimes bridged to its neighbour.
        const float s = 6.0f + 5.0f * next();
        const float h = 2.0f + 4.0f * next();
        w.AddBox(Vec(x0, y0, 0), Vec(x0 + s, y0 + s, h), material);
        if (next() < 0.4f) w.AddBox(Vec(x0 + s, y0 + 2, h - 1), Vec(x0 + 17.0f, y0 + 4, h), material);
      }
    }
  }
}

struct Courtyard {
  BrushWorld brushes;
  VecArray vertices;
  FacList faces{&vertices};
  BSPTree tree;
  MaterialList materials;
  LightList lights;
  BSPCompileStats stats;
  LightModelData data;
  std::vector<LightMap*> maps;
  int64_t texels = 0;

  Courtyard() {
    BuildCourtyard(brushes);
    CompileBSP(brushes, vertices, faces, tree, &stats);
    for (int i = 0; i < 8; ++i) {
      Material* m = new Material();
      m->lightMapShift = i % 2;  // texels of 16 and 32 texture pixels
      m->images.Append(new Image(64, 64, IPF_8_I, nullptr));
      materials.Append(m);
    }
    data.faces = &faces;
    data.bspTree = &tree;
    data.materials = &materials;
    data.staticLights = &lights;
    data.modelFlags = LightModelData::kModelHasTree | LightModelData::kModelShadows;
    // Six shadow-casting lamps over the courtyard and a dim sun.
    const Vec lamps[] = {Vec(-60, -60, 30), Vec(0, -50, 28), Vec(60, -60, 30),
                         Vec(-60, 60, 30),  Vec(0, 50, 28),  Vec(60, 60, 30)};
    for (const Vec& p : lamps) {
      Light* lamp = new Light(p, Vec(1, 1, 1), 1.2f, Light::kNoCone, 40.0f, 0.02f,
                              Light::kOn | Light::kPoint | Light::kCastsShadows, nullptr);
      lamp->colour = static_cast<int32_t>(0xFFFFE0C0u);
      lights.Append(lamp);
    }
    Light* sun = new Light(Vec(0, 0, 0), Vec(0.3f, 0.2f, -1.0f), 0.4f, Light::kNoCone, 1.0f, 0.0f,
                           Light::kOn | Light::kCastsShadows, nullptr);
    lights.Append(sun);
    for (int32_t i = 0; i < lights.Count(); ++i) lights.LightAt(i)->CollectFaces(data);
    maps.resize(static_cast<size_t>(faces.Count()));
    for (LightMap*& map : maps) map = new LightMap();
  }
  ~Courtyard() {
    for (LightMap* map : maps) delete map;
  }

  // Sizes and lights every face's map; returns the texel count.
  int64_t ComputeAll(int32_t extraFlags) {
    LightModelData d = data;
    d.modelFlags |= extraFlags;
    int64_t n = 0;
    for (int32_t i = 0; i < faces.Count(); ++i) {
      maps[static_cast<size_t>(i)]->Setup(d, faces.ItemAt(i));
      n += int64_t{maps[static_cast<size_t>(i)]->width} * maps[static_cast<size_t>(i)]->height;
    }
    return n;
  }
};

Courtyard& TheCourtyard() {
  static Courtyard courtyard;
  return courtyard;
}

void ComputeWorld(benchmark::State& state, int32_t extraFlags) {
  Courtyard& c = TheCourtyard();
  int64_t texels = 0;
  for (auto _ : state) {
    texels = c.ComputeAll(extraFlags);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * texels);
  state.counters["faces"] = static_cast<double>(c.faces.Count());
  state.counters["texels"] = static_cast<double>(texels);
  state.counters["lights"] = static_cast<double>(c.lights.Count());
  // Share of texels above the floor: a check that the lamps reach the world through the tree.
  int64_t lit = 0;
  for (const LightMap* map : c.maps) {
    for (int32_t v = 0; v < map->height; ++v) {
      for (int32_t u = 0; u < map->width; ++u) lit += (map->TexelColour(u, v) & 0xFF) > 0x1E;
    }
  }
  state.counters["litShare"] = texels > 0 ? static_cast<double>(lit) / static_cast<double>(texels) : 0.0;
}

// Every face of the courtyard: 8-bit maps, shadows through the tree, edge fill.
void BM_LightMapComputeCourtyardGrey(benchmark::State& state) { ComputeWorld(state, 0); }
BENCHMARK(BM_LightMapComputeCourtyardGrey)->Unit(benchmark::kMillisecond);

// The same in RGB565 colour.
void BM_LightMapComputeCourtyardColour(benchmark::State& state) {
  ComputeWorld(state, LightModelData::kModelColour);
}
BENCHMARK(BM_LightMapComputeCourtyardColour)->Unit(benchmark::kMillisecond);

// Bilinear samples over every face's map, at points spread over each face's texels.
void BM_LightMapSampleCourtyard(benchmark::State& state) {
  Courtyard& c = TheCourtyard();
  c.ComputeAll(0);
  std::vector<std::pair<const LightMap*, Vec>> points;
  for (const LightMap* map : c.maps) {
    if (map->width < 2 || map->height < 2) continue;
    for (float t : {0.1f, 0.37f, 0.5f, 0.83f}) {
      const float u = t * static_cast<float>(map->width - 1);
      const float v = (1.0f - t) * static_cast<float>(map->height - 1);
      Vec p = map->origin;
      p.Add(Vec(map->uStep.x * u + map->vStep.x * v, map->uStep.y * u + map->vStep.y * v,
                map->uStep.z * u + map->vStep.z * v));
      points.emplace_back(map, p);
    }
  }
  uint32_t sum = 0;
  for (auto _ : state) {
    for (const auto& [map, p] : points) sum += map->SampleAt(p);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_LightMapSampleCourtyard);

// A lit surface of a 17 x 17 map over a 64 x 64 texture at level 0: 256 x 256 pixels, rebuilt
// in its own image each time. Arguments: pixel type, map format.
void BM_LitSurfaceBuild(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  const int32_t format = static_cast<int32_t>(state.range(1));
  if (type == IPF_8_I && BuildShadeTable(0) == 0) {
    state.SkipWithError("no shade table");
    return;
  }
  uint32_t seed = 7;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  Material material;
  Image* texture = new Image(64, 64, type, type == IPF_8_I ? defaultPalette : nullptr);
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 64; ++x) texture->PutPixel(x, y, next() & (type == IPF_8_I ? 0xFFu : 0xFFFFu));
  }
  material.images.Append(texture);
  LightMap map;
  map.format = format;
  map.width = map.height = 17;
  const int32_t bytes = 17 * 17 * map.BytesPerTexel();
  map.texels.SetCapacity(bytes);
  map.texels.count = bytes;
  for (int32_t i = 0; i < bytes; ++i) map.texels.data[i] = static_cast<uint8_t>(30 + next() % 226);
  for (auto _ : state) {
    map.flags |= LightMap::kStale;
    map.BuildSurface(&material, 0, nullptr);
    benchmark::DoNotOptimize(map.surface->firstRow);
  }
  state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_LitSurfaceBuild)
    ->ArgNames({"type", "format"})
    ->Args({IPF_8_I, LightMap::kFormatGrey})
    ->Args({IPF_565_RGB, LightMap::kFormatGrey})
    ->Args({IPF_565_RGB, LightMap::kFormatRGB565});

}  // namespace

// Test worlds shared by the benchmarks (and the renderer tests that draw what they measure):
// the walled town of blocks that several benchmarks compile and draw, and its camera lap.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/image.h"
#include "core/palette.h"
#include "core/vec.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tools/lib/bsp_compiler.h"

// A walled town on a 240 x 240 ground: a grid of blocks of varied heights, some with a second
// storey set back and, unless bare, bridges between neighbours. The blocks take materials 0 to
// 7 by turns; a bare town is all material 0. Deterministic.
inline void BuildTown(BrushWorld& w, bool bare = false) {
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  const float half = 120.0f;
  w.AddBox(Vec(-half, -half, -2), Vec(half, half, 0));
  w.AddBox(Vec(-half - 2, -half, -2), Vec(-half, half, 30));
  w.AddBox(Vec(half, -half, -2), Vec(half + 2, half, 30));
  w.AddBox(Vec(-half, -half - 2, -2), Vec(half, -half, 30));
  w.AddBox(Vec(-half, half, -2), Vec(half, half + 2, 30));
  int32_t material = 0;
  for (int gx = 0; gx < 12; ++gx) {
    for (int gy = 0; gy < 12; ++gy) {
      if ((gx + gy) % 5 == 0) continue;  // squares and the camera's streets
      const float x0 = -110.0f + 19.0f * static_cast<float>(gx) + 2.0f * next();
      const float y0 = -110.0f + 19.0f * static_cast<float>(gy) + 2.0f * next();
      const float sx = 7.0f + 6.0f * next();
      const float sy = 7.0f + 6.0f * next();
      const float h = 4.0f + 20.0f * next();
      const int32_t blockMaterial = bare ? 0 : ++material % 8;
      w.AddBox(Vec(x0, y0, 0), Vec(x0 + sx, y0 + sy, h), blockMaterial);
      if (next() < 0.5f)
        w.AddBox(Vec(x0 + 1.5f, y0 + 1.5f, h), Vec(x0 + sx - 1.5f, y0 + sy - 1.5f, h + 5),
                 blockMaterial);
      if (!bare && next() < 0.3f)
        w.AddBox(Vec(x0 + sx, y0 + 2, h * 0.5f), Vec(x0 + 19.0f, y0 + 4, h * 0.5f + 1),
                 blockMaterial);
    }
  }
}

// The town as a world model of light-mapped polygon faces (each face lit by the model's default
// light) with eight 64 x 64 checker textures, prepared for one pixel type (preparation converts
// the textures, so each type needs its own model).
inline void BuildTownModel(Model3D& model, int32_t pixelType) {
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

// One lap of kTownLapSteps positions: around the town's ring road at eye height, turning to
// look along the road and a little into the blocks.
constexpr int kTownLapSteps = 256;
inline void TownLapCamera(int step, Vec& position, Vec& angles) {
  const float t = 6.2831853f * static_cast<float>(step % kTownLapSteps) / kTownLapSteps;
  position = Vec(100.0f * std::cos(t), 100.0f * std::sin(t), 1.7f + 0.5f * std::sin(3 * t));
  angles = Vec(-5.0f, 0.0f, t * 57.29578f + 20.0f * std::sin(5 * t));
}

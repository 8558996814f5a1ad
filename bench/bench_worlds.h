// Test worlds shared by the benchmarks: the walled town of blocks that several benchmarks
// compile and draw.
#pragma once

#include <cstdint>

#include "core/vec.h"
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

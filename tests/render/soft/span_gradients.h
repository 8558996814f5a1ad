// Prepared gradient blocks for span mapper tests.
#pragma once

#include <vector>

#include "render/soft/world_surfaces.h"

// A prepared gradient block for one line: s, t, z linear in x.
inline std::vector<float> Block(float s0, float dsdx, float t0, float dtdx, float z0,
                                float dzdx) {
  std::vector<float> g(Surface::kGradientCount, 0.0f);
  g[Surface::kS0] = s0;
  g[Surface::kT0] = t0;
  g[Surface::kZ0] = z0;
  g[Surface::kDsDx] = dsdx;
  g[Surface::kDtDx] = dtdx;
  g[Surface::kDzDx] = dzdx;
  g[Surface::kDsDx16] = 16.0f * dsdx;
  g[Surface::kDtDx16] = 16.0f * dtdx;
  g[Surface::kDzDx16] = 16.0f * dzdx;
  return g;
}

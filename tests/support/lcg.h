// Test helper: a small deterministic generator of points, apart from the engine's random state.
#pragma once

#include <cstdint>

class Lcg {
public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  // In [0, 1).
  float Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / 16777216.0f;
  }
  float In(float lo, float hi) { return lo + (hi - lo) * Next(); }
  // In [0, n).
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() * static_cast<float>(n)) % n; }

private:
  uint32_t state_;
};

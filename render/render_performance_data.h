// RenderPerformanceData: the per-frame statistics a renderer keeps.
#pragma once

#include <cstdint>

#include "core/type.h"
#include "core/type_io.h"

// A polygon count and eight timing values, all zero at construction; the renderers zero them
// at the start of each frame and add to polygonCount as they draw.
class RenderPerformanceData : public Type {
public:
  static constexpr int kValueCount = 8;

  RenderPerformanceData();

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  // int32 polygonCount, then the eight float32; 1 only when everything succeeded.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Every field to 0.
  void Reset();

  int32_t polygonCount;
  float values[kValueCount];
};

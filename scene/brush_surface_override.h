// BrushSurfaceOverride and its list: a placed object's per-surface material overrides.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/type.h"

// One per-surface override of a placed object. Of its values the engine interprets only
// materialIndex (kept in step with the material library by the object); the rest are stored,
// persisted and copied.
class BrushSurfaceOverride : public Type {
public:
  static constexpr int32_t kNoSurface = -1;
  static constexpr int32_t kNoMaterial = -1;

  BrushSurfaceOverride() = default;
  BrushSurfaceOverride(const BrushSurfaceOverride&) = default;
  BrushSurfaceOverride& operator=(const BrushSurfaceOverride&) = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // surfaceIndex, materialIndex, intA, three floats and, from version "V7.5.97" on, intB
  // (older records leave it as it is). 1, or 0 at the first failure.
  int Read(TypeIO& stream) override;
  // All five items. 1, or 0 at the first failure.
  int Write(TypeIO& stream) override;

  int32_t surfaceIndex = kNoSurface;
  int32_t materialIndex = kNoMaterial;
  int32_t intA = 0;
  int32_t intB = 0;
  float floats[3] = {0.0f, 0.0f, 0.0f};
};

// A placed object's overrides: accepts exactly BrushSurfaceOverride, reads a default one per
// item.
class BrushSurfaceOverrideList : public ListOf<BrushSurfaceOverride> {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;
};

// What both renderers hand a geometry processor for a mesh: its attribute arrays, each only when
// it holds an entry per point (the processors read one per point), and a key-frame position's
// blend fraction.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/arrays.h"
#include "core/vec.h"
#include "scene/model3d.h"
#include "scene/vec_array.h"

namespace mesh_attributes {

inline const int32_t* PackedCoords(Model3D* mesh, int32_t count) {
  IntArray& coords = mesh->GetVertexTexCoords();
  return coords.Count() >= count ? coords.data : nullptr;
}

inline const Vec* VertexNormals(Model3D* mesh, int32_t count) {
  VecArray& normals = mesh->GetVertexNormals();
  return normals.Count() >= count ? normals.data : nullptr;
}

inline const int32_t* Colours(const IntArray& colours, int32_t count) {
  return colours.Count() >= count ? colours.data : nullptr;
}

// The blend fraction of a key-frame position: its distance above its floor (0 when not finite).
inline float KeyFrameFraction(float position) {
  if (!std::isfinite(position)) return 0.0f;
  return position - std::floor(position);
}

}  // namespace mesh_attributes

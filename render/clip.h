// Clipping support: the clip index lists, the per-pass clip state and the projection helpers.
#pragma once

#include <cstdint>

#include "core/vec.h"

// Vertex attributes the clippers interpolate (or ClipFace unpacks), ORed into their flags.
constexpr int32_t kClipAttrColour = 0x20000;   // the three low bytes of colour
constexpr int32_t kClipAttrTexture = 0x40000;  // u, v
constexpr int32_t kClipAttrLight = 0x80000;    // lightU, lightV
constexpr int32_t kClipAttrPolygon = kClipAttrColour | kClipAttrTexture;

// Where a clipped polygon's index list ended up, ORed into its vertex count.
constexpr int32_t kClipInFirstList = 0x100;
constexpr int32_t kClipInSecondList = 0x200;
constexpr int32_t kClipCountMask = 0xFF;

// The largest face the model format allows, and the most planes a polygon can be clipped by
// (near, far and 14 window planes; the frustum has six).
constexpr int32_t kClipMaxFaceVertices = 64;
constexpr int32_t kClipMaxPlanes = 16;
// One index list holds a largest face plus one vertex for every plane crossed; the caller's
// clip buffer holds two such lists, the second starting at kClipListEntries.
constexpr int32_t kClipListEntries = kClipMaxFaceVertices + kClipMaxPlanes;
constexpr int32_t kClipBufferEntries = 2 * kClipListEntries;

// Carried through the passes of one polygon: the next free slot of the point array (where
// intersections go) and the OR of the codes of the points made so far.
struct ClipState {
  int32_t nextFree;
  int32_t orCodes;
};

// (axis . v) / |axis|; 0 when the axis has no length.
float ScalarProjection(const Vec& axis, const Vec& v);

// The smallest and largest ScalarProjection onto axis of (vertex - origin) over the vertices
// that indices picks from vertices. Indices outside 0 .. vertexCount - 1 are skipped. Returns
// the number of vertices taken; with none, both outputs are 0.
int ProjectedExtent(const Vec& origin, const Vec& axis, const int32_t* indices, int32_t indexCount,
                    const Vec* vertices, int32_t vertexCount, float* outMin, float* outMax);

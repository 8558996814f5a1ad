// Helpers of the Direct3D renderer's models, objects and nodes that stand on their own:
// key-frame positions and the level-of-detail range test.
#pragma once

#include <cstdint>

#include "core/vec.h"

class LODNode;
class Model3D;
class ViewTransform;

// Blended positions are written here; no mesh with more vertices blends.
constexpr int32_t kKeyFrameBlendScratch = 2048;
// Models drawn directly blend up to this many vertices; objects and nodes up to the scratch.
constexpr int32_t kDrawModelBlendLimit = 512;

// The positions to draw mesh with: key frame k's when the mesh has it (0 <= k < count, with a
// position per vertex), blended by t towards the frame k names as following when that frame
// holds enough positions, t is finite and the mesh has at most limit vertices; else the
// mesh's own vertices.
const Vec* KeyFramePositions(Model3D* mesh, int32_t k, float t, int32_t limit);

// Whether a LOD node's centre, at normalised depth y through the camera (0 when behind), lies
// within its range: near x depth scale <= y <= far x depth scale (both ends drawn).
bool LODInRange(const LODNode* node, const ViewTransform& camera);

// The least and greatest signed distance of count corners from origin along axis (the
// projection of corner - origin onto the unit axis); both 0 for no corners.
void AxisRangeOfCorners(const Vec& origin, const Vec& axis, const Vec* corners, int count,
                        float* outMin, float* outMax);

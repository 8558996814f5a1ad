// PolygonNode and PolygonNodeList: free-standing textured polygons drawn after a model's meshes.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/type.h"
#include "core/type_io.h"
#include "render/point.h"

// A polygon in model space with up to two material passes. Side 0 is drawn first and side 1
// over it; a side without material ends the node's drawing.
class PolygonNode : public Type {
public:
  // Revision of the record this build writes.
  static constexpr int32_t kRevision = 0;
  static constexpr int32_t kSides = 2;
  static constexpr int32_t kNoMaterial = -1;

  // Empty point array; both sides without material, flags 0, opacity 1.
  PolygonNode();
  ~PolygonNode() override;
  PolygonNode(const PolygonNode&) = delete;
  PolygonNode& operator=(const PolygonNode&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: the revision (current version only; its value is ignored), the point positions,
  // the two material indices and the two flags as blocks of two int32, the two opacities.
  // Only positions are stored: read points carry zero colour and texture coordinates.
  // 1, or 0 at the first failed step.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // The side's material index and flags into pair, its opacity into *opacity; 1. A side
  // outside 0..1 gives 0 and leaves the outputs alone.
  int GetSide(int32_t side, int32_t pair[2], float* opacity) const;

  PointArray points;
  int32_t sideMaterial[kSides];  // index into the model's material library, or kNoMaterial
  int32_t sideFlags[kSides];     // blend flags handed to the renderer
  float sideOpacity[kSides];
};

// A model's polygon nodes. Every class is accepted; reading creates polygon nodes.
class PolygonNodeList : public List {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Creates a node, reads and appends it; a node whose read fails or leaves a stream error,
  // or that cannot be appended, is destroyed and the result is 0.
  int ReadItem(TypeIO& stream) override;
};

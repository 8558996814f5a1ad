// LODNode: a scene node drawn only while its centre lies within a range of view depths.
#pragma once

#include <cstdint>

#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "scene/group_node.h"

// The renderer compares the view depth of centre (node space) with nearDistance and
// farDistance, both scaled by the camera's depth scale.
class LODNode : public GroupNode {
public:
  // Revision of the record this build writes.
  static constexpr int32_t kRevision = 0;

  // Group defaults, centre 0, both distances 0.
  LODNode();
  // The group part as GroupNode's copy, then centre and distances.
  LODNode(const LODNode& other);
  LODNode& operator=(const LODNode&) = delete;
  ~LODNode() override = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: int32 revision (ignored), group part, centre, nearDistance, farDistance.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  const Vec& GetCentre() const { return centre; }
  float GetNearDistance() const { return nearDistance; }
  float GetFarDistance() const { return farDistance; }

  Vec centre;
  float nearDistance;
  float farDistance;
};

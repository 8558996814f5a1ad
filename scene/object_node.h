// ObjectNode: a scene node that instances a sub-model, with its material override and lit colours.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "scene/group_node.h"

class GeometryProcessor;
class Model3D;

// The sub-model is named by its index in the top-level model's library and bound to the model
// object itself; a node read before its model exists keeps the index and waits (kUnbound).
class ObjectNode : public GroupNode {
public:
  // Revision of the record this build writes.
  static constexpr int32_t kRevision = 4;
  // First revision with the group part (older records have the old layout), with the lit
  // colours, with the key-frame position.
  static constexpr int32_t kGroupPartRevision = 2;
  static constexpr int32_t kColoursRevision = 3;
  static constexpr int32_t kKeyFrameRevision = 4;

  // nodeFlags.
  static constexpr uint32_t kDefaultNodeFlags = 0x400;
  static constexpr uint32_t kOldExtraVector = 0x1;     // old layout: one more vector, dropped
  static constexpr uint32_t kOldChildren = 0x4000;     // old layout: a children list follows
  static constexpr uint32_t kStaticLighting = 0x100000;
  static constexpr uint32_t kFullBright = 0x200000;
  static constexpr uint32_t kLightingStale = 0x400000;
  static constexpr uint32_t kUnbound = 0x40000000;     // index set, model not yet bound

  static constexpr int32_t kNoMaterial = -1;
  static constexpr int32_t kNoSubModel = -1;
  // Lit colour of every vertex of a full-bright node.
  static constexpr int32_t kFullBrightColour = static_cast<int32_t>(0xFFFFFFFFu);

  // Group defaults, nodeFlags kDefaultNodeFlags, sub-model 0 unbound, no override, empty
  // boxes and colours, no processor, key-frame position 0.
  ObjectNode();
  // The group part as GroupNode's copy, then the node fields and the lit colours; the copy is
  // bound to the same sub-model and has no processor.
  ObjectNode(const ObjectNode& other);
  ObjectNode& operator=(const ObjectNode&) = delete;
  ~ObjectNode() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record of revision 4: revision, group part, nodeFlags, modelIndex, materialOverride, the
  // sub-model box, keyFramePosition, the lit colours. Revisions 2 and 3 lack the later items;
  // revisions 0 and 1 have the old layout (translation, scale and angles instead of a matrix).
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Sub-model and material indices follow their libraries' changes; lights mark statically lit
  // nodes stale.
  void OnListChanged(int32_t index, int32_t kind, int32_t op, Model3D* model) override;
  void Bind(Model3D* model, int rebind) override;
  // 1 for the material override or the sub-model index, else the children's answer.
  int Uses(int32_t index, int32_t kind) override;
  void LightingChanged() override;
  // The sub-model's box (when it is not degenerate) plus the children, else the group rule.
  void RecomputeBounds(int reset) override;
  // The sub-model (when its box is reached) and then the children.
  int32_t RayQuery(RayIntersectsData& query) override;
  GroupNode* SweepQuery(const Vec& start, const Vec& end, float radius, Vec& outPoint,
                        Vec& outNormal, Type* ignore, uint32_t flags, AnimationSetNode* animation,
                        float time) override;

  // Binds the node to the sub-model at index (model is that sub-model, or null): the box
  // follows the sub-model's, and a changed binding makes the lit colours stale.
  void BindModel(int32_t index, Model3D* model);
  // The lit colour of every sub-model vertex (three per face in per-corner mode) under
  // matrix x objectMatrix from the static lights of the sub-model's parent; all white when
  // full bright. Clears the stale mark; nothing without a bound sub-model.
  void ComputeVertexLighting(const Matrix& objectMatrix);

  void SetFullBright(int on);
  bool IsFullBright() const { return (nodeFlags & kFullBright) != 0; }
  bool IsLightingStale() const { return (nodeFlags & kLightingStale) != 0; }
  bool HasStaticLighting() const { return (nodeFlags & kStaticLighting) != 0; }
  IntArray& GetVertexColours() { return vertexColours; }
  void SetKeyFramePosition(float value) { keyFramePosition = value; }
  Model3D* GetModel() const { return model; }

  // The key frame to draw for a model with frameCount key frames: trunc(keyFramePosition)
  // when that lies in 0 .. frameCount - 1, else -1 (the position comes from files and
  // callers; a NaN, an infinity or a frame at or past the count means none).
  int32_t KeyFrameIndex(int32_t frameCount) const;
  // The blend towards the following frame: keyFramePosition - floor(keyFramePosition), 0 for a
  // position that is not finite.
  float KeyFrameBlend() const;

  // --- Fields (after the group part) --------------------------------------------------

  uint32_t nodeFlags;
  int32_t modelIndex;           // index in the top-level model's sub-model library
  Model3D* model;               // bound sub-model, not owned
  int32_t materialOverride;     // material drawn instead of the faces' own, kNoMaterial none
  Vec modelMin, modelMax;       // the sub-model's box as last bound
  IntArray vertexColours;       // 0x00RRGGBB per vertex
  GeometryProcessor* processor; // optional drawing override
  float keyFramePosition;       // frame index + blend fraction

private:
  int ReadOldLayout(TypeIO& stream, int32_t revision);
  // Object3D::MarkLightingStale for every object of the bound sub-model.
  void MarkSubModelObjectsStale();
};

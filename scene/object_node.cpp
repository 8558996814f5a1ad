// ObjectNode: records of every revision, index fix-ups, lighting marks and sweeps of the model node.
#include "scene/object_node.h"

#include <cstdint>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "scene/collision.h"
#include "scene/fac.h"
#include "scene/model3d.h"
#include "scene/model_change.h"
#include "scene/node_list.h"
#include "scene/object3d.h"
#include "scene/object3d_model_seams.h"

// Stores, binds, lights and hit-tests a tree node that places one sub-model. Records hold the
// sub-model as an index; Bind and BindModel turn it into a pointer and copy its box, and
// OnListChanged keeps the index right as the library changes. The node's bounds start from that
// box and grow over the children, and ray queries use both boxes to skip work. Lighting is lazy:
// changes only set a stale mark, which ComputeVertexLighting clears when it refills the colours.
CRF_REGISTER_TYPE(ObjectNode, "ObjectNode", DefaultFactory<ObjectNode>, GroupNode::ClassRecord());

namespace {

// Only a box that is a single point counts, compared exactly; a flat one such as (0,0,0) to
// (4,0,4) is still a box.
bool IsDegenerate(const Vec& lo, const Vec& hi) {
  return lo.x == hi.x && lo.y == hi.y && lo.z == hi.z;
}

bool IsZero(const Vec& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

bool IsUnitScale(const Vec& v) { return v.x == 1.0f && v.y == 1.0f && v.z == 1.0f; }

void Normalise(Vec& v) {
  const float length = v.Length();
  // A zero vector has no direction and stays as it is, which also avoids dividing by zero.
  if (length > 0.0f) v.Scale(1.0f / length);
}

// A light sum as one colour byte: truncated toward zero, limited to 0..255 (NaN gives 0).
int32_t LitChannel(float value) {
  // Written as a negation because NaN fails every ordered comparison, so it leaves here and never
  // reaches the cast, which would be undefined for it.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<int32_t>(value);
}

// Packs x, y and z from the high byte down with the top byte 0: (255, 128.9, 0) gives 0xFF8000.
int32_t LitColour(const Vec& sum) {
  return LitChannel(sum.x) << 16 | LitChannel(sum.y) << 8 | LitChannel(sum.z);
}

// Set while the outermost MarkSubModelObjectsStale marks objects: the queue that nested calls
// add to. Lighting marks run on the main thread only.
std::vector<Object3D*>* pendingStaleObjects = nullptr;

}  // namespace

ObjectNode::ObjectNode()
    : GroupNode(),
      nodeFlags(kDefaultNodeFlags),
      modelIndex(0),
      model(nullptr),
      materialOverride(kNoMaterial),
      processor(nullptr),
      keyFramePosition(0.0f) {}

// The copy starts without a processor, because each node's destructor releases the one it holds
// and a shared one could be released twice.
ObjectNode::ObjectNode(const ObjectNode& other)
    : GroupNode(other),
      nodeFlags(other.nodeFlags),
      modelIndex(other.modelIndex),
      model(other.model),
      materialOverride(other.materialOverride),
      modelMin(other.modelMin),
      modelMax(other.modelMax),
      processor(nullptr),
      keyFramePosition(other.keyFramePosition) {
  const int32_t n = other.vertexColours.count;
  // If the allocation fails the colours are not copied; a later BindModel finds that their count
  // differs from the vertex count and asks for new lighting.
  if (n > 0 && vertexColours.SetCapacity(n)) {
    std::memcpy(vertexColours.data, other.vertexColours.data, static_cast<size_t>(n) * sizeof(int32_t));
    vertexColours.count = n;
  }
}

ObjectNode::~ObjectNode() { ReleaseGeometryProcessor(processor); }

// ---- Records ---------------------------------------------------------------------------

int ObjectNode::Read(TypeIO& stream) {
  int32_t revision = 0;
  stream.ReadInt(revision);
  if (!stream.Good()) return 0;
  // The old pointer does not belong to the index about to be read, so the node stays without a
  // model until it is bound.
  model = nullptr;
  if (revision < kGroupPartRevision) return ReadOldLayout(stream, revision);
  if (!GroupNode::Read(stream)) return 0;
  int32_t storedFlags = 0;
  stream.ReadInt(storedFlags).ReadInt(modelIndex).ReadInt(materialOverride);
  if (!stream.Good()) return 0;
  nodeFlags = static_cast<uint32_t>(storedFlags);
  if (!modelMin.Read(stream) || !modelMax.Read(stream)) return 0;
  if (revision >= kKeyFrameRevision) {
    stream.ReadFloat(keyFramePosition);
    if (!stream.Good()) return 0;
  }
  if (revision >= kColoursRevision && !vertexColours.Read(stream)) return 0;
  return 1;
}

int ObjectNode::ReadOldLayout(TypeIO& stream, int32_t revision) {
  // This layout has no group part, so what GroupNode::Read would have filled is reset here first;
  // the later steps only add to these flags.
  ClearGroupContent();
  flags = kDefaultFlags;
  matrix.MakeIdentity();
  boundsMin = Vec();
  boundsMax = Vec();
  materialOverride = kNoMaterial;
  if (revision < GroupNode::kRevision) flags |= kCollidable;
  int32_t storedFlags = 0;
  stream.ReadInt(storedFlags).ReadInt(modelIndex);
  if (!stream.Good()) return 0;
  nodeFlags = static_cast<uint32_t>(storedFlags);
  Vec translation, scale, angles;
  if (!modelMin.Read(stream) || !modelMax.Read(stream) || !translation.Read(stream) ||
      !scale.Read(stream) || !angles.Read(stream)) {
    return 0;
  }
  matrix.SetTransform(angles, translation, scale);
  // The matrix is flagged as the node's own only when it differs from the identity, by exact
  // comparison: a scale of (1, 1, 2) alone is enough.
  if (!IsZero(translation) || !IsZero(angles) || !IsUnitScale(scale)) flags |= kOwnMatrix;
  if (revision >= 1 && (!boundsMin.Read(stream) || !boundsMax.Read(stream))) return 0;
  if (nodeFlags & kOldExtraVector) {
    Vec dropped;
    // The value is not used, but its bytes must be consumed or the child list would be read from
    // the wrong place.
    if (!dropped.Read(stream)) return 0;
  }
  if (nodeFlags & kOldChildren) {
    children = new (std::nothrow) NodeList();
    if (children == nullptr) return 0;
    flags |= kHasChildren;
    // The outcome is tested only after linking, so that children read before a failure are linked
    // too.
    const int ok = children->Read(stream);
    // Linked as in the current layout, so that sweeps and bounds reach this node.
    LinkChildren();
    if (!ok) return 0;
  }
  return 1;
}

int ObjectNode::Write(TypeIO& stream) {
  // The revision goes ahead of the group part because Read needs it to choose the layout before
  // reading anything else.
  stream.WriteInt(kRevision);
  if (!stream.Good()) return 0;
  if (!GroupNode::Write(stream)) return 0;
  stream.WriteInt(static_cast<int32_t>(nodeFlags)).WriteInt(modelIndex).WriteInt(materialOverride);
  if (!stream.Good()) return 0;
  if (!modelMin.Write(stream) || !modelMax.Write(stream)) return 0;
  stream.WriteFloat(keyFramePosition);
  if (!stream.Good()) return 0;
  return vertexColours.Write(stream);
}

// ---- Notifications ---------------------------------------------------------------------

void ObjectNode::OnListChanged(int32_t index, int32_t kind, int32_t op, Model3D* changedModel) {
  if (kind == ModelChange::kLights) {
    if (nodeFlags & kStaticLighting) LightingChanged();
  } else if (kind == ModelChange::kSubModels) {
    // Keeps the index on the same sub-model. Index 5 becomes 4 when entry 2 goes, turns into
    // kNoSubModel when entry 5 itself goes, and becomes 6 when one is inserted at 5 or below.
    if (op == ModelChange::kRemoved) {
      if (modelIndex > index) {
        --modelIndex;
      } else if (modelIndex == index) {
        modelIndex = kNoSubModel;
      }
    } else if (op == ModelChange::kAdded) {
      // A stored index may be anything a file held; the largest has nowhere to move.
      if (modelIndex >= index && modelIndex < INT32_MAX) ++modelIndex;
    }
    // The marker does not outlast this call: the node is left with no model, index 0 and its box
    // flagged empty.
    if (modelIndex == kNoSubModel) {
      model = nullptr;
      modelIndex = 0;
      flags |= kBoundsEmpty;
    } else if (changedModel != nullptr) {
      // Bound again under the shifted index: the box follows a modified sub-model.
      BindModel(modelIndex, changedModel->GetSubModel(modelIndex));
    }
  } else if (kind == ModelChange::kMaterials) {
    if (op == ModelChange::kRemoved) {
      if (materialOverride > index) {
        --materialOverride;
      } else if (materialOverride == index) {
        materialOverride = kNoMaterial;
      }
    } else if (op == ModelChange::kAdded) {
      // kNoMaterial is a marker and not a position, so it must not shift; INT32_MAX is left out
      // because adding 1 would overflow.
      if (materialOverride >= index && materialOverride != kNoMaterial &&
          materialOverride < INT32_MAX) {
        ++materialOverride;
      }
    }
  }
  ChildrenOnListChanged(index, kind, op, changedModel);
}

// Takes the library model, not the sub-model. Null drops the pointer but keeps the index, so a
// later call with rebind set can find the sub-model again. Without rebind this node keeps its
// pointer, and the children are told in either case.
void ObjectNode::Bind(Model3D* newModel, int rebind) {
  if (newModel == nullptr) {
    model = nullptr;
  } else if (rebind) {
    BindModel(modelIndex, newModel->GetSubModel(modelIndex));
  }
  ChildrenBind(newModel, rebind);
}

int ObjectNode::Uses(int32_t index, int32_t kind) {
  // Matching goes by stored index, bound or not: a node without a model but with index 2 still
  // reports using sub-model 2.
  if (kind == ModelChange::kMaterials && index == materialOverride) return 1;
  if (kind == ModelChange::kSubModels && index == modelIndex) return 1;
  return ChildrenUses(index, kind);
}

// Computes no colours. The mark goes to this node, to the objects placed inside its sub-model and
// to the children.
void ObjectNode::LightingChanged() {
  nodeFlags |= kLightingStale;
  MarkSubModelObjectsStale();
  ChildrenLightingChanged();
}

void ObjectNode::MarkSubModelObjectsStale() {
  if (model == nullptr || model->GetObjectCount() == 0) return;
  // An object tells its node before it is itself marked, and the sub-model's objects may have
  // nodes of further sub-models (or of this one), as deep as a file nests them. So only the
  // outermost call marks objects; calls made while it runs queue the objects they reach.
  const bool outermost = pendingStaleObjects == nullptr;
  std::vector<Object3D*> pending;
  if (outermost) pendingStaleObjects = &pending;
  try {
    TypeRef walk;
    // Objects are gathered before this call marks any, so this walk is over when marking starts.
    // If A and B are queued, B is taken first; a C that B's marking adds is taken next, then A.
    for (Type* item = walk.First(model->GetObjects()); item != nullptr; item = walk.Next()) {
      pendingStaleObjects->push_back(static_cast<Object3D*>(item));
    }
    if (outermost) {
      while (!pending.empty()) {
        Object3D* object = pending.back();
        pending.pop_back();
        object->MarkLightingStale();
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the objects not yet reached keep their lighting until the next change.
  }
  // Must also run after an exception, since the pointer refers to a local vector that dies with
  // this call.
  if (outermost) pendingStaleObjects = nullptr;
}

void ObjectNode::RecomputeBounds(int reset) {
  (void)reset;  // the sub-model's box, or else a fresh start, replaces the box either way
  if (!IsDegenerate(modelMin, modelMax)) {
    boundsMin = modelMin;
    boundsMax = modelMax;
    flags &= ~kBoundsEmpty;
    // Passing 0 keeps the box just set, so the children extend it; passing 1 below starts from
    // nothing.
    GroupNode::RecomputeBounds(0);
  } else {
    GroupNode::RecomputeBounds(1);
  }
}

// ---- Sweeps ----------------------------------------------------------------------------

GroupNode* ObjectNode::SweepQuery(const Vec& start, const Vec& end, float radius, Vec& outPoint,
                                  Vec& outNormal, Type* ignore, uint32_t queryFlags,
                                  AnimationSetNode* set, float time) {
  // This ends the sweep for the whole branch: the children are not tried either.
  if (model != nullptr && (model->GetFlags() & RayIntersectsData::kModelNotCollided)) {
    return nullptr;
  }
  Vec localStart, localEnd;
  float localRadius = radius;
  if (!SweepLocalSegment(start, end, radius, set, time, localStart, localEnd, localRadius)) {
    return nullptr;
  }
  Vec bestPoint, bestNormal;
  float bestDistance = kFloatMax;
  GroupNode* result = SweepChildren(localStart, localEnd, localRadius, outPoint, outNormal, ignore,
                                    queryFlags, set, time, bestPoint, bestNormal, bestDistance);
  // The sub-model over the whole local segment; it wins over a child hit that is not nearer.
  if (IsVisible() && model != nullptr) {
    const int32_t modelFlags = model->GetFlags();
    Vec modelPoint, modelNormal;
    bool modelHit;
    if (modelFlags & RayIntersectsData::kModelSubScene) {
      modelHit = model->SweepQuery(localStart, localEnd, localRadius, modelPoint, modelNormal,
                                   ignore, queryFlags) != nullptr;
    } else if (modelFlags & RayIntersectsData::kModelBox) {
      modelHit = SegmentBox(localStart, localEnd, modelPoint, modelNormal, modelMin, modelMax) !=
                 RayIntersectsData::kNoHit;
    } else {
      modelHit = model->SegmentQuery(localStart, localEnd, localRadius, modelPoint, modelNormal,
                                     -1) != RayIntersectsData::kNoHit;
    }
    // Distances are squared: a child hit 3 units away has 9, and a model hit also at 9 replaces
    // it.
    if (modelHit && (result == nullptr || modelPoint.DistanceSquared(localStart) <= bestDistance)) {
      bestPoint = modelPoint;
      bestNormal = modelNormal;
      result = this;
    }
  }
  if (result == nullptr) return nullptr;
  // A node with a parent hands its hit up in the parent's space. The normal is scaled back to unit
  // length because the matrix may stretch it; a root passes its hit on unchanged.
  if (parent != nullptr) {
    matrix.TransformPoint(bestPoint, outPoint);
    matrix.TransformVector(bestNormal, outNormal);
    Normalise(outNormal);
  } else {
    outPoint = bestPoint;
    outNormal = bestNormal;
  }
  return result;
}

// ---- Ray queries -----------------------------------------------------------------------

int32_t ObjectNode::RayQuery(RayIntersectsData& query) {
  RayQuerySpace space;
  int32_t result = RayIntersectsData::kNoHit;
  if (!RayQueryEnter(query, space, result)) return result;
  if (!query.BoundsOverlap(boundsMin, boundsMax)) {
    // After a successful enter each way out must leave again, or the caller would go on in this
    // node's space.
    RayQueryLeave(query, space, result);
    return result;
  }
  if (model != nullptr && query.BoundsOverlap(modelMin, modelMax)) {
    const float before = query.nearest;
    const int32_t modelFlags = model->GetFlags();
    int32_t answer;
    if (modelFlags & RayIntersectsData::kModelSubScene) {
      model->QueryObjects(query);
      answer = 0;  // a sub-scene is hit as a whole
    } else if (modelFlags & RayIntersectsData::kModelBox) {
      answer = query.SegmentsVsBox(modelMin, modelMax);
    } else {
      answer = model->SegmentsVsModel(query);
    }
    // The answer alone is not enough, since a sub-scene always gives 0. If an earlier hit stands
    // at 0.5 and this model's lies at 0.7, nearest stays 0.5 and the node claims nothing.
    if (answer != RayIntersectsData::kNoHit && query.nearest < before) {
      query.hitNode = this;
      result = answer;
    }
  }
  // Children run after the node's own model, so they compete with the nearest value it may have
  // lowered.
  result = RayQueryChildren(query, result);
  RayQueryLeave(query, space, result);
  return result;
}

// ---- Binding and lighting --------------------------------------------------------------

void ObjectNode::BindModel(int32_t index, Model3D* subModel) {
  // Worked out before the members are overwritten. The same index on a bound node is no change,
  // even if the sub-model pointer differs.
  const bool changed = subModel != nullptr && !(model != nullptr && index == modelIndex);
  if (subModel != nullptr && index != kNoSubModel) {
    modelIndex = index;
    model = subModel;
    nodeFlags &= ~kUnbound;
    // A frozen box keeps its values; only the binding changes.
    if ((flags & kBoundsFrozen) == 0) {
      modelMin = subModel->GetBoundsMin();
      modelMax = subModel->GetBoundsMax();
      boundsMin = modelMin;
      boundsMax = modelMax;
      const bool visible = IsVisible();
      if (visible) {
        flags &= ~kBoundsEmpty;
      } else {
        flags |= kBoundsEmpty;
      }
      RecomputeBounds(visible ? 0 : 1);
      if (parent != nullptr) PropagateBounds(parent, this, kChildChanged);
    }
  } else {
    modelIndex = index;
    model = subModel;
    nodeFlags |= kUnbound;
  }
  // Binding the same index again costs no lighting while the counts agree: 8 colours for 8
  // vertices return here, but 10 vertices ask for new colours.
  if (!changed && (model == nullptr || vertexColours.count == model->GetVertexCount())) return;
  LightingChanged();
}

// Fills vertexColours with the static light at each vertex, or at each face corner when normals
// are per corner. For 12 triangles on 8 vertices that is 36 entries instead of 8.
void ObjectNode::ComputeVertexLighting(const Matrix& objectMatrix) {
  if (model == nullptr) return;
  // Cleared before the work, so a failed allocation is not tried again until something marks the
  // node stale.
  nodeFlags &= ~kLightingStale;
  Model3D* sub = model;
  const bool perCorner = sub->normalMode == Model3D::kNormalsPerCorner;
  // Counted in 64 bits so that three times the face count cannot overflow before it is checked.
  const int64_t wanted =
      perCorner ? int64_t{3} * sub->GetFaceCount() : int64_t{sub->GetVertexCount()};
  if (wanted > INT32_MAX || !vertexColours.SetCapacity(static_cast<int32_t>(wanted))) {
    vertexColours.Clear();
    return;
  }
  const int32_t n = static_cast<int32_t>(wanted);
  vertexColours.count = n;
  if (nodeFlags & kFullBright) {
    for (int32_t k = 0; k < n; ++k) vertexColours.data[k] = kFullBrightColour;
    return;
  }

  Matrix placement(matrix);
  // Points go through the node's matrix first and the object's second.
  placement.Multiply(objectMatrix);
  const int32_t vertexCount = sub->GetVertexCount();
  // Per-vertex normals when the sub-model can have them; per-corner sub-models without them
  // are lit flat, with each face's own normal.
  if (!perCorner && sub->vertexNormals.Count() != vertexCount) sub->ComputeVertexNormals(nullptr);
  // Checked again because the computation may not have produced the normals; shared vertices
  // without them become black.
  const bool haveNormals = sub->vertexNormals.Count() == vertexCount;
  // The lights come from the parent model where there is one, otherwise from the sub-model itself.
  Model3D* lights = sub->GetParent() != nullptr ? sub->GetParent() : sub;
  auto light = [&](const Vec& vertex, const Vec& vertexNormal) {
    Vec point, normal;
    placement.TransformPoint(vertex, point);
    placement.TransformVector(vertexNormal, normal);
    Normalise(normal);
    Vec sum;
    lights->LightColourAt(point, normal, sum, Model3D::kSumStaticLights);
    return LitColour(sum);
  };

  if (!perCorner) {
    for (int32_t i = 0; i < n; ++i) {
      vertexColours.data[i] =
          haveNormals ? light(sub->vertices.data[i], sub->vertexNormals.data[i]) : 0;
    }
    return;
  }
  // One entry per face corner in face order; a corner naming no vertex is black.
  int32_t next = 0;
  // The limit on next protects the buffer when faces have more than three corners; entries left
  // over by smaller faces are set to 0 after the loop.
  for (TypeRef* item = sub->faces.Head(); item != nullptr && next < n; item = item->next) {
    const Fac* face = static_cast<const Fac*>(item->item);
    for (int32_t k = 0; k < face->vertexIndices.count && next < n; ++k) {
      const int32_t v = face->vertexIndices.data[k];
      if (v < 0 || v >= vertexCount) {
        vertexColours.data[next++] = 0;
        continue;
      }
      vertexColours.data[next++] =
          light(sub->vertices.data[v], haveNormals ? sub->vertexNormals.data[v] : face->normal);
    }
  }
  while (next < n) vertexColours.data[next++] = 0;
}

// ---- Lighting and key frames -----------------------------------------------------------

void ObjectNode::SetFullBright(int on) {
  // Only the bit changes here; the colours keep their values until ComputeVertexLighting runs.
  if (on) {
    nodeFlags |= kFullBright;
  } else {
    nodeFlags &= ~kFullBright;
  }
}

// With 10 frames, 9.99 gives 9, 10.0 gives -1 and -0.5 gives 0. Double is needed because a float
// cannot hold every large frame count.
int32_t ObjectNode::KeyFrameIndex(int32_t frameCount) const {
  const float position = keyFramePosition;
  if (frameCount <= 0 || !std::isfinite(position)) return -1;
  // trunc(position) must lie in 0 .. frameCount - 1; compared in double, exactly.
  if (!(position > -1.0f) || static_cast<double>(position) >= static_cast<double>(frameCount)) {
    return -1;
  }
  return static_cast<int32_t>(position);
}

float ObjectNode::KeyFrameBlend() const {
  const float position = keyFramePosition;
  if (!std::isfinite(position)) return 0.0f;
  // The fraction is measured from the floor: 2.25 gives 0.25 and -0.25 gives 0.75.
  return position - std::floor(position);
}


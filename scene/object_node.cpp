// ObjectNode: records of every revision, index fix-ups, lighting marks and sweeps of the model node.
#include "scene/object_node.h"

#include <cmath>
#include <cstring>
#include <new>

#include "scene/model_change.h"
#include "scene/node_list.h"

CRF_REGISTER_TYPE(ObjectNode, "ObjectNode", DefaultFactory<ObjectNode>, GroupNode::ClassRecord());

namespace {

bool IsDegenerate(const Vec& lo, const Vec& hi) {
  return lo.x == hi.x && lo.y == hi.y && lo.z == hi.z;
}

bool IsZero(const Vec& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

bool IsUnitScale(const Vec& v) { return v.x == 1.0f && v.y == 1.0f && v.z == 1.0f; }

void Normalise(Vec& v) {
  const float length = v.Length();
  if (length > 0.0f) v.Scale(1.0f / length);
}

}  // namespace

ObjectNode::ObjectNode()
    : GroupNode(),
      nodeFlags(kDefaultNodeFlags),
      modelIndex(0),
      model(nullptr),
      materialOverride(kNoMaterial),
      processor(nullptr),
      keyFramePosition(0.0f) {}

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
  if (n > 0 && vertexColours.SetCapacity(n)) {
    std::memcpy(vertexColours.data, other.vertexColours.data, static_cast<size_t>(n) * sizeof(int32_t));
    vertexColours.count = n;
  }
}

ObjectNode::~ObjectNode() = default;

// ---- Records ---------------------------------------------------------------------------

int ObjectNode::Read(TypeIO& stream) {
  int32_t revision = 0;
  stream.ReadInt(revision);
  if (!stream.Good()) return 0;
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
  if (!IsZero(translation) || !IsZero(angles) || !IsUnitScale(scale)) flags |= kOwnMatrix;
  if (revision >= 1 && (!boundsMin.Read(stream) || !boundsMax.Read(stream))) return 0;
  if (nodeFlags & kOldExtraVector) {
    Vec dropped;
    if (!dropped.Read(stream)) return 0;
  }
  if (nodeFlags & kOldChildren) {
    children = new (std::nothrow) NodeList();
    if (children == nullptr) return 0;
    flags |= kHasChildren;
    const int ok = children->Read(stream);
    // Linked as in the current layout, so that sweeps and bounds reach this node.
    LinkChildren();
    if (!ok) return 0;
  }
  return 1;
}

int ObjectNode::Write(TypeIO& stream) {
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
    if (op == ModelChange::kRemoved) {
      if (modelIndex > index) {
        --modelIndex;
      } else if (modelIndex == index) {
        modelIndex = kNoSubModel;
      }
    } else if (op == ModelChange::kAdded) {
      if (modelIndex >= index) ++modelIndex;
    }
    if (modelIndex == kNoSubModel) {
      model = nullptr;
      modelIndex = 0;
      flags |= kBoundsEmpty;
    }
    // A surviving sub-model keeps its bound object under the shifted index.
  } else if (kind == ModelChange::kMaterials) {
    if (op == ModelChange::kRemoved) {
      if (materialOverride > index) {
        --materialOverride;
      } else if (materialOverride == index) {
        materialOverride = kNoMaterial;
      }
    } else if (op == ModelChange::kAdded) {
      if (materialOverride >= index && materialOverride != kNoMaterial) ++materialOverride;
    }
  }
  ChildrenOnListChanged(index, kind, op, changedModel);
}

void ObjectNode::Bind(Model3D* newModel, int rebind) {
  if (newModel == nullptr) model = nullptr;
  ChildrenBind(newModel, rebind);
}

int ObjectNode::Uses(int32_t index, int32_t kind) {
  if (kind == ModelChange::kMaterials && index == materialOverride) return 1;
  if (kind == ModelChange::kSubModels && index == modelIndex) return 1;
  return ChildrenUses(index, kind);
}

void ObjectNode::LightingChanged() {
  nodeFlags |= kLightingStale;
  ChildrenLightingChanged();
}

void ObjectNode::RecomputeBounds(int reset) {
  (void)reset;  // the sub-model's box, or else a fresh start, replaces the box either way
  if (!IsDegenerate(modelMin, modelMax)) {
    boundsMin = modelMin;
    boundsMax = modelMax;
    flags &= ~kBoundsEmpty;
    GroupNode::RecomputeBounds(0);
  } else {
    GroupNode::RecomputeBounds(1);
  }
}

// ---- Sweeps ----------------------------------------------------------------------------

GroupNode* ObjectNode::SweepQuery(const Vec& start, const Vec& end, float radius, Vec& outPoint,
                                  Vec& outNormal, Type* ignore, uint32_t queryFlags,
                                  AnimationSetNode* set, float time) {
  Vec localStart, localEnd;
  float localRadius = radius;
  if (!SweepLocalSegment(start, end, radius, set, time, localStart, localEnd, localRadius)) {
    return nullptr;
  }
  Vec bestPoint, bestNormal;
  float bestDistance = kFloatMax;
  // Without a bound sub-model only the children can be hit.
  GroupNode* result = SweepChildren(localStart, localEnd, localRadius, outPoint, outNormal, ignore,
                                    queryFlags, set, time, bestPoint, bestNormal, bestDistance);
  if (result == nullptr) return nullptr;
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

// ---- Lighting and key frames -----------------------------------------------------------

void ObjectNode::SetFullBright(int on) {
  if (on) {
    nodeFlags |= kFullBright;
  } else {
    nodeFlags &= ~kFullBright;
  }
}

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
  return position - std::floor(position);
}

void ObjectNode::BindModel(int32_t index, Model3D* newModel) {
  modelIndex = index;
  model = newModel;
}

void ObjectNode::ComputeVertexLighting(const Matrix& objectMatrix) { (void)objectMatrix; }

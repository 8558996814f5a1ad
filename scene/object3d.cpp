// Object3D and Object3DList: construction, copies, transform and bounds, sub-model and behaviour
// changes, the node tree, list-change fix-ups, uses, lighting marks and the point test.
#include "scene/object3d.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/image.h"
#include "scene/key_frame.h"
#include "scene/material.h"
#include "scene/model_change.h"
#include "scene/object3d_model_seams.h"
#include "scene/object_node.h"
#include "scene/smart_solid.h"

// Holds a placed object's state and keeps its derived data in step: the transform setters store a
// value, pass it to the node tree if there is one and bring the matrix up to date, while the
// bounds follow only through UpdateBounds. UpdateBounds places the centre with the matrix, so the
// matrix has to be current first. Changes to the model's lists arrive in OnListChanged, which
// renumbers stored indices and spreads lighting marks into the sub-model's objects. Object3DList
// creates its objects bound to the owner's model when it is read.
CRF_REGISTER_TYPE(Object3D, "Object3D", DefaultFactory<Object3D>, Type::ClassRecord());
CRF_REGISTER_TYPE(Object3DList, "Object3DList", DefaultFactory<Object3DList>,
                  List::ClassRecord());

namespace {

// dst := a copy of src's elements; empty when the storage cannot be had.
void CopyInts(IntArray& dst, const IntArray& src) {
  dst.Clear();
  const int32_t n = src.count;
  if (n <= 0 || !dst.SetCapacity(n)) return;
  std::memcpy(dst.data, src.data, static_cast<size_t>(n) * sizeof(int32_t));
  dst.count = n;
}

// Moves an index that lies at or above index by delta (+1 or -1); the largest index cannot go
// further up.
void ShiftIndex(int32_t& value, int32_t index, int32_t delta) {
  if (value < index) return;
  if (delta > 0 && value == INT32_MAX) return;
  value += delta;
}

}  // namespace

// ---- Construction and copies ---------------------------------------------------------------

uint32_t Object3D::networkIdChanges = 0;

namespace {
// One hook shared by all objects, null for none. It is called when an object is destroyed and when
// SetModel takes it out of a model.
ObjectLeavingHook objectLeavingHook = nullptr;
}  // namespace

void SetObjectLeavingHook(ObjectLeavingHook hook) { objectLeavingHook = hook; }

uint32_t Object3D::NewNetworkId() {
  // Only compared for equality; 0 stays free so that no object ever answers to "none".
  static uint32_t last = 0;
  // After 0xFFFFFFFF the increment wraps to 0 and the second one moves on to 1, so numbers repeat
  // only after a full round.
  if (++last == 0) ++last;
  return last;
}

Object3D::Object3D(Model3D* model) : model(model) { SetSubModel(0, 0); }

Object3D::Object3D(Model3D* model, int32_t flags, const char* typeName, int32_t subModelIndex,
                   const Vec& position, const Vec& angles, const Vec& scale)
    : flags(flags | kConstructed),
      angles(angles),
      scale(scale),
      position(position),
      model(model) {
  // The matrix comes first because SetSubModel refreshes the bounds, which need it. The behaviour
  // comes last, so it is created for an object that is already placed.
  RebuildMatrix();
  SetSubModel(subModelIndex, 1);
  SetBehaviourType(typeName);
}

Object3D::Object3D(const Object3D& other, Model3D* model)
    : model(model != nullptr ? model : other.model) {
  CopyContent(other);
}

Object3D::~Object3D() {
  ReleaseGeometryProcessor(geometryProcessor);
  geometryProcessor = nullptr;
  // The member is cleared before the delete, so code that runs during the behaviour's destruction
  // and looks at this object finds null and not a dying behaviour.
  SmartSolid* old = behaviour;
  behaviour = nullptr;
  delete old;
  delete node;
  node = nullptr;
  // An object without a behaviour is listed too; it must not stay there once gone.
  if (model != nullptr) ModelRemoveBehaviourObject(model, this);
  // Runs last: the hook gets an object whose behaviour and node are already gone, but whose other
  // members still exist.
  if (objectLeavingHook != nullptr) objectLeavingHook(this);
}

TypeRecord* Object3D::GetType() { return ClassRecord(); }

void Object3D::CopyFrom(const Object3D& other) {
  // Copying onto itself would clear the lists below before they could be read.
  if (&other == this) return;
  // The behaviour must go even if both objects have the same type, since SetBehaviourType keeps an
  // existing behaviour when the name is equal.
  SmartSolid* old = behaviour;
  behaviour = nullptr;
  delete old;
  DropNode();
  // CopyContent appends to the override and parameter lists, so they have to be empty. With no
  // legacy vertices left, its SetSubModel call has no reason to reset the scale.
  surfaceOverrides.Clear();
  parameterLines.Clear();
  legacyVertices.Clear();
  userInts.Clear();
  vertexColours.Clear();
  model = other.model;
  CopyContent(other);
}

// Expects the model to be set and the lists to be empty. It duplicates list entries and the node
// tree, so the two objects share none of them; an entry that cannot be allocated is left out.
void Object3D::CopyContent(const Object3D& other) {
  // The sub-model first: its fix-ups (emptied overrides, reset scale) must not touch what is
  // copied after it.
  SetSubModel(other.subModelIndex, 0);
  flags = other.flags;
  angles = other.angles;
  scale = other.scale;
  position = other.position;
  matrix = other.matrix;
  CopyInts(userInts, other.userInts);
  centreOffset = other.centreOffset;
  localCentreZ = other.localCentreZ;
  boundsMin = other.boundsMin;
  boundsMax = other.boundsMax;
  CopyInts(vertexColours, other.vertexColours);
  keyFramePosition = other.keyFramePosition;
  name = other.name;
  materialIndex = other.materialIndex;
  legacyVertices = other.legacyVertices;

  TypeRef walk;
  for (Type* item = walk.First(other.surfaceOverrides); item != nullptr; item = walk.Next()) {
    BrushSurfaceOverride* copy =
        new (std::nothrow) BrushSurfaceOverride(*static_cast<BrushSurfaceOverride*>(item));
    if (copy != nullptr) surfaceOverrides.Append(copy);
  }
  for (Type* item = walk.First(other.parameterLines); item != nullptr; item = walk.Next()) {
    Str* copy = new (std::nothrow) Str(*static_cast<Str*>(item));
    if (copy != nullptr) parameterLines.Append(copy);
  }

  if (other.node != nullptr) node = new (std::nothrow) ObjectNode(*other.node);
  // kHasNode came over with the other object's flags, so it is dropped when the source has no node
  // or the copy could not be made.
  if (node == nullptr) flags &= ~kHasNode;

  // Last, so that the new behaviour finds its parameter lines and flags.
  SetBehaviourType(other.behaviourType.Text());
}

// ---- Transform and bounds ------------------------------------------------------------------

void Object3D::RebuildMatrix() { matrix.SetTransform(angles, position, scale); }

// Needs no bounds refresh: the box is in the sub-model's space, and centreOffset is relative to
// position, so a move shifts the placed centre and the position alike.
void Object3D::SetPosition(const Vec& value) {
  position = value;
  if (node != nullptr) node->SetTranslation(value);
  RebuildMatrix();
}

// Turning the object moves its placed centre, so with refresh 0 centreOffset keeps its old value
// until UpdateBounds runs.
void Object3D::SetAngles(const Vec& value, int refresh) {
  angles = value;
  if (node != nullptr) node->SetRotation(value);
  RebuildMatrix();
  if (refresh) UpdateBounds();
}

void Object3D::SetScale(const Vec& value, int refresh) {
  scale = value;
  if (node != nullptr) node->SetScale(value);
  RebuildMatrix();
  if (refresh) UpdateBounds();
}

// Stores the matrix exactly as given and derives position, scale and angles from it. A later
// RebuildMatrix composes it anew from those three parts, so anything they cannot express lasts
// only until then.
void Object3D::SetMatrix(const Matrix& value) {
  matrix = value;
  position = value.GetTranslation();
  scale = value.GetScale();
  // The rows carry the scale; the angles come from the pure rotation.
  Matrix rotation(value);
  const float lengths[3] = {scale.x, scale.y, scale.z};
  for (int r = 0; r < 3; ++r) {
    // A row of length 0 is left as it is to avoid a division by zero. With a y scale of 2, the row
    // (0, 2, 0) becomes (0, 1, 0).
    if (lengths[r] > 0.0f) {
      for (int c = 0; c < 3; ++c) rotation.m[r][c] /= lengths[r];
    }
  }
  rotation.ToEuler(angles);
  if (node != nullptr) node->SetMatrix(value);
}

void Object3D::ResetScale() {
  scale = kUnitScale;
  if (node != nullptr) node->SetScale(scale);
  RebuildMatrix();
  UpdateBounds();
}

int32_t Object3D::KeyFrameIndex(int32_t frameCount) const {
  const float value = keyFramePosition;
  if (frameCount <= 0 || !std::isfinite(value)) return -1;
  // The range is checked before the cast, as converting a float outside the int32 range is
  // undefined. The cast truncates toward zero: with 10 frames, 2.9 gives 2, -0.5 gives 0, and both
  // -1 and 10 give -1.
  if (!(value > -1.0f) || static_cast<double>(value) >= static_cast<double>(frameCount)) return -1;
  return static_cast<int32_t>(value);
}

// Recomputes the box in the sub-model's space and the offset of its centre, and returns the local
// centre height. Without a sub-model only localCentreZ is reset; the box and centreOffset keep
// their values.
float Object3D::UpdateBounds() {
  Model3D* sub = GetSubModel();
  if (sub == nullptr) {
    localCentreZ = 0.0f;
    return localCentreZ;
  }
  Vec lo, hi;
  bool found = false;
  // The current key frame's box when it names a frame with vertices; otherwise the
  // sub-model's own box.
  const int32_t frames = ModelKeyFrameCount(sub);
  if (frames > 0) {
    const int32_t k = KeyFrameIndex(frames);
    KeyFrame* frame = k >= 0 ? ModelKeyFrameAt(sub, k) : nullptr;
    if (frame != nullptr && frame->positions.GetBounds(lo, hi)) found = true;
  }
  if (!found) ModelGetBounds(sub, lo, hi);
  boundsMin = lo;
  boundsMax = hi;
  const Vec centre((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
  localCentreZ = centre.z;
  Vec placed;
  matrix.TransformPoint(centre, placed);
  // For an unrotated object at z 10 with z scale 3 and a box from 0 to 2, the centre 1 is placed
  // at 13, so centreOffset.z is 3 while localCentreZ stays 1.
  centreOffset = Vec(placed.x - position.x, placed.y - position.y, placed.z - position.z);
  return localCentreZ;
}

const Vec& Object3D::GetBoundsMin() {
  // A node's box takes precedence over the stored one. Both corners are copied together, so the
  // two fields belong to the same box whichever getter is called.
  if (node != nullptr) {
    boundsMin = node->boundsMin;
    boundsMax = node->boundsMax;
  }
  return boundsMin;
}

const Vec& Object3D::GetBoundsMax() {
  if (node != nullptr) {
    boundsMin = node->boundsMin;
    boundsMax = node->boundsMax;
  }
  return boundsMax;
}

// ---- Sub-model, material and key frame ----------------------------------------------------

Model3D* Object3D::GetSubModel() const {
  return model != nullptr ? ModelSubModelAt(model, subModelIndex) : nullptr;
}

// Switches to another sub-model, or, when the index is unchanged, makes the vertex colours fit it.
// The index is stored even if the model has no sub-model there.
void Object3D::SetSubModel(int32_t index, int refresh) {
  Model3D* sub = model != nullptr ? ModelSubModelAt(model, index) : nullptr;
  if (node != nullptr) ModelBindNode(node, index, sub);
  const int32_t old = subModelIndex;
  // Nothing is discarded without a model or on the first assignment. Model3D::RemapIndices depends
  // on this when it renumbers detached objects.
  if (model != nullptr && old != kNoSubModel && old != index) {
    // Overrides and stored vertices describe the old sub-model's surfaces and size.
    surfaceOverrides.Clear();
    if (legacyVertices.count > 0) {
      legacyVertices.Clear();
      ResetScale();
    }
  }
  subModelIndex = index;
  // Has to follow the assignment above, because UpdateBounds finds the sub-model through
  // subModelIndex.
  if (refresh) UpdateBounds();
  if (old != index) {
    if (IsActive()) {
      if (node != nullptr) node->LightingChanged();
      flags |= kLightingStale;
      // Also relies on the new index: the objects marked are those inside the sub-model just
      // chosen.
      MarkSubModelObjectsStale();
    }
    return;
  }
  // Reached only when the index did not change. Colours whose count matches the vertex count are
  // kept; otherwise the whole array is refilled with white.
  if (sub == nullptr) return;
  const int32_t n = ModelVertexCount(sub);
  if (vertexColours.count == n) return;
  if (n <= 0 || !vertexColours.SetCapacity(n)) {
    vertexColours.Clear();
    return;
  }
  vertexColours.count = n;
  for (int32_t i = 0; i < n; ++i) vertexColours.data[i] = kWhite;
}

void Object3D::SetMaterial(int32_t index) {
  materialIndex = index;
  if (node != nullptr) node->materialOverride = index;
}

void Object3D::SetKeyFramePosition(float value, int refresh) {
  keyFramePosition = value;
  if (node != nullptr) node->SetKeyFramePosition(value);
  if (refresh) UpdateBounds();
}

// ---- Behaviour and model -------------------------------------------------------------------

void Object3D::SetBehaviourType(const char* typeName) {
  // An equal name keeps the running behaviour and its state. If the behaviour is null, creation is
  // tried again even for the same name.
  if (behaviour != nullptr && behaviourType.Equals(typeName)) return;
  SmartSolid* old = behaviour;
  behaviour = nullptr;
  delete old;
  behaviourType.Assign(typeName);
  behaviour = CreateSmartSolid(this, behaviourType.Text());
}

// True when the type name asks for a behaviour but none exists. Object3DList::ReadItem uses this
// to tell a missing behaviour from a damaged record.
bool Object3D::LacksBehaviour() const {
  return behaviour == nullptr && !NamesNoBehaviour(behaviourType.Text());
}

bool Object3D::UpdateBehaviour(float seconds) {
  return behaviour != nullptr && behaviour->Update(seconds) != 0;
}

void Object3D::SetModel(Model3D* newModel) {
  // Taken off the old model's list while model still points to it. Setting the same model again
  // removes and re-adds the object but does not call the leaving hook.
  if (model != nullptr) ModelRemoveBehaviourObject(model, this);
  if (model != nullptr && model != newModel && objectLeavingHook != nullptr) {
    objectLeavingHook(this);
  }
  model = newModel;
  if (node != nullptr) node->Bind(newModel, 1);
  // Comes after the model and the node have been switched, so the behaviour resets against the new
  // model.
  if (behaviour != nullptr) behaviour->Reset();
  if (newModel != nullptr) ModelAddBehaviourObject(newModel, this);
}

// ---- Node tree -----------------------------------------------------------------------------

bool Object3D::EnsureNode() {
  // An existing node is left untouched; the object's fields are written only into a newly made
  // one. False means that memory ran out.
  if (node != nullptr) return true;
  ObjectNode* made = new (std::nothrow) ObjectNode();
  if (made == nullptr) return false;
  node = made;
  made->materialOverride = materialIndex;
  ModelBindNode(made, subModelIndex, GetSubModel());
  // The scale sets the node's scale flag; the matrix then gives the exact placement.
  made->SetScale(scale);
  made->SetMatrix(matrix);
  flags |= kHasNode;
  return true;
}

void Object3D::DropNode() {
  ObjectNode* old = node;
  node = nullptr;
  delete old;
  flags &= ~kHasNode;
}

// ---- Changes and queries -------------------------------------------------------------------

void Object3D::MarkSubModelObjectsStale() {
  // Marks the objects inside the sub-model, not this object itself; each of them carries the mark
  // further down through MarkLightingStale.
  Object3DList* objects = ModelObjects(GetSubModel());
  if (objects == nullptr) return;
  TypeRef walk;
  for (Type* item = walk.First(*objects); item != nullptr; item = walk.Next()) {
    static_cast<Object3D*>(item)->MarkLightingStale();
  }
}

void Object3D::MarkLightingStale() {
  if (!IsActive() || (flags & kLightingStale) != 0) return;
  // A worklist instead of recursion: sub-models of sub-models may nest as deep as a file
  // makes them. Each object is marked before its sub-model's objects are visited, so every
  // object is visited once and a sub-model that contains itself ends.
  std::vector<Object3D*> pending;
  try {
    pending.push_back(this);
    while (!pending.empty()) {
      Object3D* object = pending.back();
      pending.pop_back();
      // Checked again after popping, because a sub-model that contains itself can put an object on
      // the list twice before it is marked.
      if (!object->IsActive() || (object->flags & kLightingStale) != 0) continue;
      if (object->node != nullptr) object->node->LightingChanged();
      object->flags |= kLightingStale;
      Object3DList* objects = ModelObjects(object->GetSubModel());
      if (objects == nullptr) continue;
      TypeRef walk;
      for (Type* item = walk.First(*objects); item != nullptr; item = walk.Next()) {
        Object3D* inner = static_cast<Object3D*>(item);
        if (inner->IsActive() && (inner->flags & kLightingStale) == 0) pending.push_back(inner);
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the objects not yet reached keep their lighting until the next change.
  }
}

bool Object3D::HoldsTerrainCells(const Image* image) {
  if (image == nullptr || image->pixelType != kTerrainPixelType || image->firstRow == nullptr) {
    return false;
  }
  if (image->width <= 0 || image->height <= 0) return false;
  // Rows may be padded, so the stride only has to cover the cells. The product is formed in 64
  // bits so that a large width cannot overflow.
  return static_cast<int64_t>(image->stride) >=
         static_cast<int64_t>(image->width) * kTerrainPixelBytes;
}

Image* Object3D::TerrainImage() const {
  Material* material = ModelMaterialAt(model, materialIndex);
  if (material == nullptr) return nullptr;
  Image* image = material->images.ItemAt(0);
  return HoldsTerrainCells(image) ? image : nullptr;
}

void Object3D::ShiftTerrainMaterials(Image& image, int32_t index, int32_t delta) {
  if (!HoldsTerrainCells(&image)) return;
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.firstRow + static_cast<size_t>(y) * static_cast<size_t>(image.stride);
    for (int32_t x = 0; x < image.width; ++x) {
      uint8_t& cell = row[static_cast<size_t>(x) * kTerrainPixelBytes + kCellMaterialByte];
      // With index 3 and delta 1, a cell of 5 becomes 6 and a cell of 2 stays. Cells marked as
      // having no material are never renumbered.
      if (cell == kNoCellMaterial || cell < index) continue;
      cell = static_cast<uint8_t>(cell + delta);
    }
  }
}

bool Object3D::TerrainUsesMaterial(const Image& image, int32_t index) {
  // Refusing kNoCellMaterial and above keeps cells without a material from being reported as users
  // of one.
  if (index < 0 || index >= kNoCellMaterial || !HoldsTerrainCells(&image)) return false;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row =
        image.firstRow + static_cast<size_t>(y) * static_cast<size_t>(image.stride);
    for (int32_t x = 0; x < image.width; ++x) {
      if (row[static_cast<size_t>(x) * kTerrainPixelBytes + kCellMaterialByte] == index) {
        return true;
      }
    }
  }
  return false;
}

void Object3D::OnListChanged(int32_t index, int32_t kind, int32_t operation) {
  if (node != nullptr && (kind == ModelChange::kLights || kind == ModelChange::kMaterials ||
                          kind == ModelChange::kSubModels)) {
    node->OnListChanged(index, kind, operation, model);
  }
  if (kind == ModelChange::kLights) {
    if (IsActive()) {
      if (node != nullptr) node->LightingChanged();
      MarkSubModelObjectsStale();
    }
    return;
  }
  if (kind == ModelChange::kMaterials) {
    // Only an insertion or removal at a definite place changes the numbering. A modified material
    // and the index for "everything" leave the stored numbers alone.
    if (index < 0 || (operation != ModelChange::kAdded && operation != ModelChange::kRemoved)) {
      return;
    }
    // Adding at 2 turns material 2 into 3 and leaves 1; removing 2 turns 5 into 4 and 2 into 1.
    const int32_t delta = operation == ModelChange::kAdded ? 1 : -1;
    // A removed material's users move to the one before it; -1 (none) lies below any index.
    ShiftIndex(materialIndex, index, delta);
    TypeRef walk;
    for (Type* item = walk.First(surfaceOverrides); item != nullptr; item = walk.Next()) {
      ShiftIndex(static_cast<BrushSurfaceOverride*>(item)->materialIndex, index, delta);
    }
    if ((flags & kHeightField) != 0) {
      // Comes after materialIndex has been shifted, since TerrainImage looks the material up by
      // that index.
      if (Image* image = TerrainImage()) ShiftTerrainMaterials(*image, index, delta);
    }
    return;
  }
  if (kind == ModelChange::kSubModels) {
    if (operation == ModelChange::kAdded) {
      // The field is shifted directly and not through SetSubModel, which would take the new number
      // for another sub-model and clear the overrides.
      if (index >= 0) ShiftIndex(subModelIndex, index, 1);
    } else if (operation == ModelChange::kRemoved) {
      if (index >= 0) ShiftIndex(subModelIndex, index, -1);
    } else if (operation == ModelChange::kModified && index == subModelIndex) {
      legacyVertices.Clear();
      surfaceOverrides.Clear();
      ResetScale();
      if (IsActive()) {
        if (node != nullptr) node->LightingChanged();
        MarkSubModelObjectsStale();
      }
    }
  }
}

bool Object3D::Uses(int32_t index, int32_t kind) {
  if (kind == ModelChange::kMaterials) {
    if (materialIndex == index) return true;
    TypeRef walk;
    for (Type* item = walk.First(surfaceOverrides); item != nullptr; item = walk.Next()) {
      if (static_cast<BrushSurfaceOverride*>(item)->materialIndex == index) return true;
    }
    if ((flags & kHeightField) != 0) {
      if (Image* image = TerrainImage()) {
        if (TerrainUsesMaterial(*image, index)) return true;
      }
    }
  } else if (kind == ModelChange::kSubModels) {
    if (subModelIndex == index) return true;
  }
  // The node tree is asked for every kind, including those the branches above do not handle.
  return node != nullptr && node->Uses(index, kind) != 0;
}

int Object3D::TestPoint(const Vec& point, Object3D* querying, int32_t queryFlags) {
  // The point goes into the object's space, where the box is defined. For an unrotated object at x
  // 10 with scale 2, a point at x 14 becomes 2.
  Matrix inverse(matrix);
  inverse.Invert();
  Vec local;
  inverse.TransformPoint(point, local);
  const Vec lo = GetBoundsMin();
  const Vec hi = GetBoundsMax();
  // Written as "inside" tests so that a NaN coordinate is outside.
  if (!(local.x >= lo.x && local.x <= hi.x && local.y >= lo.y && local.y <= hi.y &&
        local.z >= lo.z && local.z <= hi.z)) {
    return -1;
  }
  Model3D* sub = GetSubModel();
  // The box alone decides unless the sub-model is flagged for an exact test; then a point inside
  // the box but outside the solid is also a miss.
  if (sub != nullptr && (ModelFlags(sub) & kSubModelPointSolid) != 0 &&
      ModelIsPointInside(sub, local) == 0) {
    return -1;
  }
  if ((queryFlags & kQueryProbe) != 0 && behaviour != nullptr) {
    ProbeBehaviourAtPoint(behaviour, point, querying, queryFlags | kQueryPointProbe);
  }
  return 0;
}

// ---- Object3DList --------------------------------------------------------------------------

TypeRecord* Object3DList::GetType() { return ClassRecord(); }

// Compares the record itself, so a class derived from Object3D is refused.
bool Object3DList::Accepts(TypeRecord* record) { return record == Object3D::ClassRecord(); }

int Object3DList::ReadItem(TypeIO& stream) {
  Object3D* object = new (std::nothrow)
      Object3D(ownerModel, Object3D::kActive, nullptr, 0, Vec(), Vec(), Vec());
  if (object == nullptr) return 0;
  // Set before Read, so the flag is already there while the object reads itself.
  if (greyOption) object->flags |= Object3D::kReadGrey;
  const int ok = object->Read(stream);
  // Kept only when it read cleanly, or when only its behaviour could not be made: such an
  // object stays in the list and its failure ends the list's read.
  const bool keep = stream.Good() && (ok || object->LacksBehaviour());
  // The object is not in the list yet, so it has to be deleted here.
  if (!keep || !Accepts(object->GetType())) {
    delete object;
    return 0;
  }
  if (!List::Append(object)) return 0;  // the list has destroyed it
  // An object kept without its behaviour still returns 0, although it is now in the list.
  return ok;
}

// Returns the first match in list order, so with duplicate names the later objects are not found.
Object3D* Object3DList::FindByName(const char* text) {
  if (text == nullptr) return nullptr;
  TypeRef walk;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next()) {
    Object3D* object = static_cast<Object3D*>(item);
    if (object->name.Equals(text)) return object;
  }
  return nullptr;
}

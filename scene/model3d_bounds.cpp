// Model3D bounds, element use, face marks, face normals and the renderer caches.
#include <cfloat>

#include "scene/model3d.h"
#include "scene/object_node.h"

namespace {

// Maps all eight corners, not just lo and hi, because a rotation can turn any corner into an
// extreme of the result. It only ever widens outMin and outMax, so the caller must have seeded
// them.
void GrowByTransformedBox(const Matrix& matrix, const Vec& lo, const Vec& hi, Vec& outMin,
                          Vec& outMax) {
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of corner choose hi over lo for x, y and z: corner 5 (binary 101) gives
    // (hi.x, lo.y, hi.z).
    const Vec p((corner & 1) != 0 ? hi.x : lo.x, (corner & 2) != 0 ? hi.y : lo.y,
                (corner & 4) != 0 ? hi.z : lo.z);
    Vec q;
    matrix.TransformPoint(p, q);
    outMin.Min(q);
    outMax.Max(q);
  }
}

}  // namespace

// An object with a node contributes its node's box; otherwise the box stored in its sub-model is
// carried through the object's matrix. That stored box is read as it stands, not computed here.
void Model3D::GrowBoundsByObjects() {
  TypeRef walk;
  for (Type* item = walk.First(objects); item != nullptr; item = walk.Next()) {
    Object3D* object = static_cast<Object3D*>(item);
    if (object->node != nullptr) {
      Vec lo;
      Vec hi;
      GroupNode::ChildBoxInParent(*object->node, lo, hi);
      boundsMin.Min(lo);
      boundsMax.Max(hi);
      continue;
    }
    Model3D* subModel = GetSubModel(object->subModelIndex);
    if (subModel == nullptr) continue;
    GrowByTransformedBox(object->matrix, subModel->boundsMin, subModel->boundsMax, boundsMin,
                         boundsMax);
  }
}

void Model3D::ComputeBounds(int includeSubModels) {
  if (vertices.Count() > 0) {
    vertices.GetBounds(boundsMin, boundsMax);
  } else if (objects.Count() > 0) {
    // With no vertices to seed the box, it starts inverted so that the first Min and Max replace
    // every component; starting from zeros would pull the origin into the box.
    boundsMin = Vec(FLT_MAX, FLT_MAX, FLT_MAX);
    boundsMax = Vec(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  } else {
    boundsMin = Vec();
    boundsMax = Vec();
  }
  GrowBoundsByObjects();
  if (includeSubModels != 0 && IsTopLevel() && subModels != nullptr) {
    TypeRef walk;
    for (Type* item = walk.First(*subModels); item != nullptr; item = walk.Next()) {
      // The argument 0 below keeps each sub-model from walking the library again.
      if (item != this && IsKindOf(item->GetType(), Model3D::ClassRecord())) {
        static_cast<Model3D*>(item)->ComputeBounds(0);
      }
    }
  }
}

// Without marks the walk ends at the first user; with marks it visits everything and the answer is
// in the bytes. Both filter and marks are indexed by position within whichever list is being
// walked, so one byte serves several lists: if face 3 and object 3 both match, marks[3] gains 0x2
// | 0x8 = 0xA. Bits are only added, so old ones stay until the caller clears them.
bool Model3D::IsUsed(int32_t index, int32_t kind, const uint8_t* filter, uint8_t* marks) {
  using MC = ModelChange;
  // An element takes part when there is no filter or its filter byte has the user's bit.
  auto examined = [filter](int32_t position, uint8_t bit) {
    return filter == nullptr || (filter[position] & bit) != 0;
  };
  // Records a user: true means "stop, the answer is yes".
  auto found = [marks](int32_t position, uint8_t bit) {
    if (marks == nullptr) return true;
    marks[position] |= bit;
    return false;
  };

  if (kind == MC::kVertices || kind == MC::kMaterials) {
    int32_t position = 0;
    for (TypeRef* node = faces.Head(); node != nullptr; node = node->next, ++position) {
      if (!examined(position, kUsedByFace)) continue;
      Fac* face = static_cast<Fac*>(node->item);
      const bool uses =
          kind == MC::kVertices ? face->UsesVertex(index) : face->material == index;
      if (uses && found(position, kUsedByFace)) return true;
    }
  }
  if (kind == MC::kMaterials || kind == MC::kSubModels) {
    int32_t position = 0;
    for (TypeRef* node = objects.Head(); node != nullptr; node = node->next, ++position) {
      if (!examined(position, kUsedByObject)) continue;
      if (static_cast<Object3D*>(node->item)->Uses(index, kind) &&
          found(position, kUsedByObject)) {
        return true;
      }
    }
  }
  // A sub-model answers for its own faces and objects only; the shared libraries are walked once,
  // by the top-level model.
  if (!IsTopLevel()) return false;
  if (kind == MC::kMaterials && materials != nullptr) {
    int32_t position = 0;
    for (TypeRef* node = materials->Head(); node != nullptr; node = node->next, ++position) {
      if (!examined(position, kUsedByMaterial)) continue;
      if (static_cast<Material*>(node->item)->Uses(index, kind) &&
          found(position, kUsedByMaterial)) {
        return true;
      }
    }
  }
  if ((kind == MC::kMaterials || kind == MC::kSubModels) && subModels != nullptr) {
    int32_t position = 0;
    for (TypeRef* node = subModels->Head(); node != nullptr; node = node->next, ++position) {
      Type* item = node->item;
      if (item == this || !IsKindOf(item->GetType(), Model3D::ClassRecord())) continue;
      Model3D* subModel = static_cast<Model3D*>(item);
      if (subModel->IsTopLevel() || !examined(position, kUsedBySubModel)) continue;
      // No filter or marks are passed down, since their positions refer to this model's lists; a
      // plain yes sets the one bit for the whole sub-model.
      if (subModel->IsUsed(index, kind, nullptr, nullptr) && found(position, kUsedBySubModel)) {
        return true;
      }
    }
  }
  return false;
}

int Model3D::SizeFaceMarks() {
  const int32_t n = faces.Count();
  const int32_t old = faceMarks.Count();
  if (!faceMarks.SetCapacity(n)) return 0;
  // Starts at the old count so existing marks survive: growing from 4 to 6 faces zeroes bytes 4
  // and 5 only.
  for (int32_t i = old; i < n; ++i) faceMarks.data[i] = 0;
  faceMarks.count = n;
  return 1;
}

// The top bit falls off: 0x81 becomes 0x02.
void Model3D::ShiftFaceMarks() {
  for (int32_t i = 0; i < faceMarks.Count(); ++i) {
    faceMarks.data[i] = static_cast<uint8_t>(faceMarks.data[i] << 1);
  }
}

// Copies the normal each face already holds; nothing is derived from the vertices.
int Model3D::ComputeFaceNormals() {
  const int32_t n = faces.Count();
  if (!faceNormals.SetCapacity(n)) return 0;
  faceNormals.count = n;
  int32_t i = 0;
  for (TypeRef* node = faces.Head(); node != nullptr && i < n; node = node->next, ++i) {
    faceNormals.data[i] = static_cast<Fac*>(node->item)->normal;
  }
  return 1;
}

// All three caches are emptied first, so a failed Reserve leaves the later ones empty rather than
// stale.
int Model3D::RebuildCaches() {
  materialCache.Clear();
  subModelCache.Clear();
  faceLightMapCache.Clear();
  if (materials != nullptr) {
    if (!materialCache.Reserve(materials->Count())) return 0;
    for (TypeRef* node = materials->Head(); node != nullptr; node = node->next) {
      materialCache.Append(static_cast<Material*>(node->item));
    }
  }
  if (subModels != nullptr) {
    if (!subModelCache.Reserve(subModels->Count())) return 0;
    for (TypeRef* node = subModels->Head(); node != nullptr; node = node->next) {
      Type* item = node->item;
      // A library item that is not a Model3D still takes a null entry, which keeps cache positions
      // equal to library indices.
      subModelCache.Append(IsKindOf(item->GetType(), Model3D::ClassRecord())
                               ? static_cast<Model3D*>(item)
                               : nullptr);
    }
  }
  if (!faceLightMapCache.Reserve(faces.Count())) return 0;
  for (TypeRef* node = faces.Head(); node != nullptr; node = node->next) {
    faceLightMapCache.Append(static_cast<Fac*>(node->item)->lightMap);
  }
  return 1;
}

int Model3D::UpdateFaceLightMapCache(Fac* face) {
  const int32_t index = faces.IndexOf(face);
  if (index < 0) return 0;
  // Equal counts mean the cache is filled and lines up with the face indices; otherwise the entry
  // is skipped and the result is still 1.
  if (faceLightMapCache.Count() == faces.Count()) faceLightMapCache.Set(index, face->lightMap);
  return 1;
}

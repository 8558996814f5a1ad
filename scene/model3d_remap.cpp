// Model3D index remapping: faces, face streams, objects and node trees follow merged libraries.
#include "scene/model3d.h"
#include "scene/object3d_model_seams.h"
#include "scene/object_node.h"

namespace {

// The new index of old under map; indices the map does not cover (and -1) stay as they are.
int32_t Mapped(const IntArray* map, int32_t old) {
  // The bounds test comes before the lookup. With a map of {0, 0, 1}, old 2 becomes 1 and old 5
  // stays 5.
  if (map == nullptr || old < 0 || old >= map->Count()) return old;
  return map->data[old];
}

}  // namespace

void Model3D::RemapIndices(const IntArray* materialMap, const IntArray* subModelMap) {
  // A model with faces has only its faces and their streams remapped and returns; the objects are
  // walked only when there are no faces.
  if (faces.Count() > 0) {
    for (TypeRef* node = faces.Head(); node != nullptr; node = node->next) {
      Fac* face = static_cast<Fac*>(node->item);
      const int32_t next = Mapped(materialMap, face->material);
      face->material = Fac::kNoMaterial;
      face->SetMaterial(next, 0, this);
      face->SetLightMap(0, this);
    }
    if (shadingKind == kShadingLightMapped) {
      DiscardStreams(0);
      CompressModels(3, nullptr);
    } else if (shadingKind == kShadingVertex && materialMap != nullptr) {
      MapStreamMaterials(*materialMap);
    }
    return;
  }
  TypeRef walk;
  for (Type* item = walk.First(objects); item != nullptr; item = walk.Next()) {
    Object3D* object = static_cast<Object3D*>(item);
    // Detached while its numbers change: without a model, SetSubModel sees a mere renumbering and
    // does not clear the surface overrides and legacy vertices or reset the scale. SetModel(this)
    // below binds the node and lists the object again.
    object->SetModel(nullptr);
    if (object->materialIndex != Object3D::kNoMaterial) {
      object->SetMaterial(Mapped(materialMap, object->materialIndex));
    }
    object->SetSubModel(Mapped(subModelMap, object->subModelIndex), 0);
    // The 0 keeps the root's modelIndex from being mapped here, because SetSubModel has just bound
    // the root with the mapped index. A second pass through {0, 0, 1} would take 2 to 1 and then
    // to 0. Child nodes are passed 1.
    if (object->node != nullptr) RemapNodeIndices(object->node, materialMap, subModelMap, 0);
    object->SetModel(this);
  }
}

void Model3D::RemapNodeIndices(GroupNode* node, const IntArray* materialMap,
                               const IntArray* subModelMap, int mapModelIndex) {
  if (node == nullptr) return;
  if (IsKindOf(node->GetType(), ObjectNode::ClassRecord())) {
    ObjectNode* objectNode = static_cast<ObjectNode*>(node);
    if (objectNode->materialOverride != ObjectNode::kNoMaterial) {
      objectNode->materialOverride = Mapped(materialMap, objectNode->materialOverride);
    }
    if (mapModelIndex != 0) objectNode->modelIndex = Mapped(subModelMap, objectNode->modelIndex);
    // Bound again even when the index stayed the same, since the sub-model found under that number
    // may be another one now.
    ModelBindNode(objectNode, objectNode->modelIndex, GetSubModel(objectNode->modelIndex));
  }
  const int32_t n = node->ChildCount();
  for (int32_t i = 0; i < n; ++i) {
    GroupNode* child = node->ChildAt(i);
    if (child != nullptr) RemapNodeIndices(child, materialMap, subModelMap, 1);
  }
}

// Model3D change notification: Changed with its fan-out to every part, Reset, and the
// face-stream material numbers that follow library changes.
#include "scene/model3d.h"

namespace {

// Calls visit(material word) for every record of a face stream: per-face records
// [material, k, k x (pairs + 1) ints] for a light-mapped model, else runs
// [material, n, n x triangleInts]. Stops at the first record that does not fit (a count that is
// negative or runs past the end); returns false then.
template <class Visit>
bool ForEachStreamRecord(IntArray& stream, bool perFace, int32_t coordPairs,
                         int32_t triangleInts, Visit&& visit) {
  const int64_t length = stream.Count();
  const int64_t perItem = perFace ? int64_t{coordPairs} + 1 : int64_t{triangleInts};
  if (perItem < 0) return false;
  int64_t position = 0;
  while (position < length) {
    if (position + 2 > length) return false;
    const int64_t n = stream.data[position + 1];
    if (n < 0) return false;
    const int64_t next = position + 2 + n * perItem;
    if (next > length) return false;
    visit(stream.data[position]);
    position = next;
  }
  return true;
}

}  // namespace

void Model3D::ShiftStreamMaterials(int32_t index, int32_t operation) {
  const bool perFace = shadingKind == kShadingLightMapped;
  const int32_t triangleInts = (texCoordMode & kTexCoordCorners) != 0 ? 6 : 3;
  ForEachStreamRecord(faceStream, perFace, streamCoordPairs, triangleInts, [&](int32_t& m) {
    if (operation == ModelChange::kAdded) {
      if (m >= index) ++m;
    } else if (m == index) {
      m = Material::kNoLink;
    } else if (m > index) {
      --m;
    }
  });
}

void Model3D::MapStreamMaterials(const IntArray& map) {
  const bool perFace = shadingKind == kShadingLightMapped;
  const int32_t triangleInts = (texCoordMode & kTexCoordCorners) != 0 ? 6 : 3;
  ForEachStreamRecord(faceStream, perFace, streamCoordPairs, triangleInts, [&](int32_t& m) {
    if (m >= 0 && m < map.Count()) m = map.data[m];
  });
}

int Model3D::Changed(int32_t index, int32_t kind, int32_t operation) {
  using MC = ModelChange;
  const bool added = operation == MC::kAdded;
  const bool removed = operation == MC::kRemoved;

  // 1. Faces, objects and sub-models clear the unchanged mark; objects coming or going also
  // drop the object integers.
  if (kind == MC::kFaces || kind == MC::kObjects || kind == MC::kSubModels) {
    flags &= ~kUnchanged;
    if (kind == MC::kObjects && (added || removed)) objectInts.Clear();
  }

  // 2. Batching: only the counter moves.
  if ((flags & kBatching) != 0) {
    ++changeCount;
    return 1;
  }

  // 3. The BSP tree: moved vertices make it useless; anything else is a face index fix-up.
  if (bspTree != nullptr) {
    if (kind == MC::kVertices && operation == MC::kModified) {
      DropBSPTree();
    } else {
      bspTree->OnFaceListChanged(index, kind, operation);
    }
  }

  // 4. Faces hear of faces, vertices, lights and materials; the light-map cache follows faces.
  if (kind == MC::kFaces || kind == MC::kVertices || kind == MC::kLights ||
      kind == MC::kMaterials) {
    if (kind == MC::kFaces) {
      if (index == -1 || added || removed) {
        faceLightMapCache.Clear();
      } else if (faceLightMapCache.Count() == faces.Count()) {
        Fac* face = faces.ItemAt(index);
        if (face != nullptr) faceLightMapCache.Set(index, face->lightMap);
      }
    }
    for (TypeRef* node = faces.Head(); node != nullptr; node = node->next) {
      static_cast<Fac*>(node->item)->OnListChanged(index, kind, operation, this);
    }
    for (TypeRef* node = extraFaces.Head(); node != nullptr; node = node->next) {
      static_cast<Fac*>(node->item)->OnListChanged(index, kind, operation, this);
    }
  }

  // 5. A built stream keeps its material numbers in step, except for an append at the end.
  if (kind == MC::kMaterials && (added || removed) && HasStreams() && index != -1) {
    const bool appended = added && index == GetMaterialCount() - 1;
    if (!appended) ShiftStreamMaterials(index, operation);
  }

  // 6. Lights follow faces, lights and the tree.
  if (kind == MC::kFaces || kind == MC::kLights || kind == MC::kBSPTree) {
    TypeRef walk;
    for (Type* item = walk.First(staticLights); item != nullptr; item = walk.Next()) {
      if (IsKindOf(item->GetType(), Light::ClassRecord())) {
        static_cast<Light*>(item)->OnListChanged(index, kind, operation, this);
      }
    }
  }

  // 7. Objects follow objects, materials and sub-models; lights make their colours stale.
  if (kind == MC::kObjects || kind == MC::kMaterials || kind == MC::kSubModels) {
    TypeRef walk;
    for (Type* item = walk.First(objects); item != nullptr; item = walk.Next()) {
      static_cast<Object3D*>(item)->OnListChanged(index, kind, operation);
    }
  } else if (kind == MC::kLights) {
    TypeRef walk;
    for (Type* item = walk.First(objects); item != nullptr; item = walk.Next()) {
      static_cast<Object3D*>(item)->MarkLightingStale();
    }
  }

  // 8. Paths.
  if (kind == MC::kPaths) {
    TypeRef walk;
    for (Type* item = walk.First(paths); item != nullptr; item = walk.Next()) {
      if (IsKindOf(item->GetType(), Path::ClassRecord())) {
        static_cast<Path*>(item)->OnListChanged(index, MC::kPaths, operation, this);
      }
    }
  }

  // 9. Groups follow groups and objects.
  if (kind == MC::kGroups || kind == MC::kObjects) groups.OnListChanged(index, kind, operation);

  // 10. Library changes at top level: caches, the sub-models that share the library, and the
  // links between materials.
  if (IsTopLevel()) {
    if (kind == MC::kMaterials) materialCache.Clear();
    if (kind == MC::kSubModels) subModelCache.Clear();
    const bool materialsMoved = kind == MC::kMaterials && (added || removed);
    const bool subModelsChanged =
        kind == MC::kSubModels && (added || removed || operation == MC::kModified);
    if ((materialsMoved || subModelsChanged) && subModels != nullptr) {
      TypeRef walk;
      for (Type* item = walk.First(*subModels); item != nullptr; item = walk.Next()) {
        if (!IsKindOf(item->GetType(), Model3D::ClassRecord())) continue;
        Model3D* subModel = static_cast<Model3D*>(item);
        if (subModel != this && !subModel->IsTopLevel()) subModel->Changed(index, kind, operation);
      }
    }
    if (materialsMoved && materials != nullptr) {
      TypeRef walk;
      for (Type* item = walk.First(*materials); item != nullptr; item = walk.Next()) {
        static_cast<Material*>(item)->OnListChanged(index, MC::kMaterials, operation, materials);
      }
    }
  }

  // 11. Vertex normals follow the vertices of a vertex-shaded mesh; other meshes drop their
  // per-vertex data.
  if (kind == MC::kVertices) {
    if (shadingKind == kShadingVertex) {
      if (added) {
        if (vertexNormals.InsertAt(Vec(), index)) VertexNormal(index, vertexNormals.data[index]);
      } else if (removed) {
        vertexNormals.RemoveAt(index);
      } else if (operation == MC::kModified) {
        ComputeVertexNormals(nullptr);
      }
    } else {
      vertexTexCoords.Clear();
      vertexNormals.Clear();
    }
  }

  // 12. Lights change the static shading of a vertex-shaded mesh.
  if (kind == MC::kLights && shadingKind == kShadingVertex) {
    if (vertexNormals.Count() != vertices.Count()) ComputeVertexNormals(nullptr);
    ComputeShading(nullptr);
  }

  // 13.
  ++changeCount;
  return 0;
}

int Model3D::VertexModified(int32_t index) {
  Changed(index, ModelChange::kVertices, ModelChange::kModified);
  flags &= ~(kHasBSPTree | kBSPTreeExtra | kResetClearB);
  return 1;
}

int Model3D::PathModified(int32_t index) {
  Changed(index, ModelChange::kPaths, ModelChange::kModified);
  return 1;
}

int Model3D::LightModified(int32_t index) {
  Changed(index, ModelChange::kLights, ModelChange::kModified);
  return 1;
}

void Model3D::Reset() {
  vertices.Clear();
  faces.Clear();
  staticLights.Clear();
  // The behaviour list goes first: every object leaving it on destruction would search it.
  behaviourObjects.Clear();
  objects.Clear();
  paths.Clear();
  cameras.Clear();
  groups.Clear();
  keyFrames.Clear();
  currentKeyFrame = kNoKeyFrame;
  faceStream.Clear();
  vertexTexCoords.Clear();
  streamOffsets.Clear();
  objectInts.Clear();
  streamExtra = 0;
  flags &= ~(kHasBSPTree | kBSPTreeExtra | kResetClearA | kResetClearB);
  flags |= kJustReset;
  if (bspTree != nullptr) {
    delete bspTree;
    bspTree = nullptr;
    flags &= ~kHasBSPTree;
    Changed(ModelChange::kAllIndices, ModelChange::kBSPTree, ModelChange::kRemoved);
  }
  extraFaces.Clear();
  AddCamera("Start");
  AddDefaultLight();
  AddDefaultGroup();
  materialCache.Clear();
  subModelCache.Clear();
  faceLightMapCache.Clear();
  dynamicLights.Clear();
  Changed(ModelChange::kAllIndices, ModelChange::kEverything, ModelChange::kRemoved);
}

// The engine interface on the model side: handed-out models, loading and merging model files,
// library lookups, collision entry points and the default palette.
#include "scene/engine_models.h"

#include <new>

#include "core/arrays.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "scene/collision.h"
#include "scene/iserver.h"
#include "scene/key_frame.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/model_change.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

List apiModelsAndViews;

namespace {

constexpr int32_t kNoLink = -1;
constexpr int32_t kPaletteColours = 256;

// The stand-alone model a merge reads the file into: from the library, or the file itself.
// Null when it cannot be made or the file does not load.
Model3D* LoadTemporary(const char* name, Library* library) {
  if (name == nullptr) return nullptr;
  Model3D* temporary = new (std::nothrow) Model3D(Model3D::kConstructed, nullptr);
  if (temporary == nullptr) return nullptr;
  int ok = 0;
  if (library != nullptr) {
    ok = library->Get(temporary, name, 1) != nullptr ? 1 : 0;
  } else {
    temporary->fileName.Assign(name);
    ok = temporary->Load();
  }
  if (ok == 0) {
    delete temporary;
    return nullptr;
  }
  // Taking it apart announces nothing.
  temporary->SetBatch(0);
  return temporary;
}

// The map's entry for a link; a link the map does not cover stays as it is.
int32_t MappedLink(const IntArray& map, int32_t link) {
  if (link == kNoLink || link < 0 || link >= map.count) return link;
  return map.data[link];
}

// No cache of the world or its sub-models may keep a replaced material.
void ForgetMaterials(Model3D* world) {
  world->GetMaterialCache().Clear();
  const int32_t n = world->GetSubModelCount();
  for (int32_t i = 0; i < n; ++i) {
    Model3D* subModel = FindSubModel(world, i, nullptr);
    if (subModel != nullptr) subModel->GetMaterialCache().Clear();
  }
}

// The material at index was replaced in place: the faces of the world and of its sub-models
// that use it take the new one, and no cache keeps the destroyed one.
void AnnounceReplacedMaterial(Model3D* world, int32_t index) {
  world->Changed(index, ModelChange::kMaterials, ModelChange::kModified);
  const int32_t n = world->GetSubModelCount();
  for (int32_t i = 0; i < n; ++i) {
    Model3D* subModel = FindSubModel(world, i, nullptr);
    if (subModel != nullptr && subModel != world) {
      subModel->Changed(index, ModelChange::kMaterials, ModelChange::kModified);
    }
  }
  ForgetMaterials(world);
}

// The sub-model at index was replaced in place: the objects and nodes of the world and of its
// sub-models that are bound to it are bound to the new one, and no cache keeps the old one.
void AnnounceReplacedSubModel(Model3D* world, int32_t index) {
  world->Changed(index, ModelChange::kSubModels, ModelChange::kModified);
  world->GetSubModelCache().Clear();
  const int32_t n = world->GetSubModelCount();
  for (int32_t i = 0; i < n; ++i) {
    Model3D* subModel = FindSubModel(world, i, nullptr);
    if (subModel != nullptr && subModel != world) subModel->GetSubModelCache().Clear();
  }
}

// Empties the node bindings of the model's objects. The parts of a file still waiting in the
// temporary model may be bound to a sub-model that a namesake later in the file replaces; they
// are bound again when they join the world and their indices are remapped.
void UnbindObjectNodes(Model3D* model) {
  if (model == nullptr) return;
  const int32_t n = model->GetObjectCount();
  for (int32_t i = 0; i < n; ++i) {
    Object3D* object = model->GetObject(i);
    if (object != nullptr && object->GetNode() != nullptr) object->GetNode()->Bind(nullptr, 0);
  }
}

}  // namespace

// ---- Models and views ---------------------------------------------------------------------------

int CreateModel(Model3D** out) {
  if (out == nullptr) return kApiNullArgument;
  Model3D* model = new (std::nothrow) Model3D(Model3D::kConstructed, nullptr);
  if (model == nullptr) return kApiNoMemory;
  // A failed append has destroyed the model already.
  if (apiModelsAndViews.Append(model) == 0) return kApiNoMemory;
  *out = model;
  return kApiOk;
}

int DestroyModelOrView(Type* modelOrView) {
  if (modelOrView == nullptr) return kApiNullArgument;
  const int32_t index = apiModelsAndViews.IndexOf(modelOrView);
  if (index < 0) return kApiNotOurs;
  if (apiModelsAndViews.RemoveAt(index) == 0) return kApiNotOurs;
  return kApiOk;
}

int SetDefaultPalette(Palette* palette) {
  if (palette == nullptr || defaultPalette == nullptr) return kApiNullArgument;
  defaultPalette->SetColours(palette->colours, 0, kPaletteColours);
  if (BuildShadeTable(1) == 0) return kApiShadeTableFailed;
  return kApiOk;
}

// ---- Model properties and loading ---------------------------------------------------------------

const char* GetModelName(Model3D* model) { return model->name.Text(); }

void SetModelName(Model3D* model, const char* text) { model->name.Assign(text); }

void SetModelColourLoading(Model3D* model, int keepColours) {
  if (keepColours != 0) {
    model->ModifyFlags(0, Model3D::kLoadOptions);
  } else {
    model->ModifyFlags(Model3D::kLoadOptions, 0);
  }
}

int LoadModelFile(Model3D* model, const char* fileName) {
  model->fileName.Assign(fileName);
  return model->Load();
}

int AddModelFile(Model3D* model, const char* name, Library* library) {
  if (model == nullptr) return 0;
  Model3D* temporary = LoadTemporary(name, library);
  if (temporary == nullptr) return 0;
  IntArray materialMap;
  IntArray subModelMap;
  List added;  // the parts newly taken into the world, not owned
  int result = 1;

  // Materials: namesakes are dropped, new ones appended.
  while (result != 0 && temporary->GetMaterialCount() > 0) {
    Material* material = temporary->DetachMaterialAt(0);
    if (material == nullptr) break;
    const int32_t found = model->GetMaterials()->IndexOfName(material->name.Text());
    if (found >= 0) {
      delete material;
      if (materialMap.Append(found) == 0) result = 0;
      continue;
    }
    const int32_t n = model->GetMaterialCount();
    if (model->InsertMaterial(material, -1) < 0) {
      delete material;  // not taken: nothing else would free it
      result = 0;
      break;
    }
    if (added.AppendRef(material) == 0 || materialMap.Append(n) == 0) result = 0;
  }
  // The new materials' links follow the map.
  for (int32_t i = 0; i < added.Count(); ++i) {
    Material* material = static_cast<Material*>(added.At(i));
    material->SetLinkedMaterialA(MappedLink(materialMap, material->GetLinkedMaterialA()));
    material->SetLinkedMaterialB(MappedLink(materialMap, material->GetLinkedMaterialB()));
  }
  added.Clear();

  // Sub-models: namesakes are dropped, new ones share the world's libraries.
  while (result != 0 && temporary->GetSubModelCount() > 0) {
    Model3D* subModel = temporary->DetachSubModelAt(0);
    if (subModel == nullptr) break;
    const int32_t found = model->GetSubModels()->IndexOfName(subModel->name.Text());
    if (found >= 0) {
      delete subModel;
      if (subModelMap.Append(found) == 0) result = 0;
      continue;
    }
    const int32_t n = model->GetSubModelCount();
    subModel->SetParent(model);
    if (model->InsertSubModel(subModel, -1) < 0) {
      delete subModel;
      result = 0;
      break;
    }
    if (added.AppendRef(subModel) == 0 || subModelMap.Append(n) == 0) result = 0;
  }
  if (result != 0) {
    for (int32_t i = 0; i < added.Count(); ++i) {
      static_cast<Model3D*>(added.At(i))->RemapIndices(&materialMap, &subModelMap);
    }
  }
  added.Clear();

  // Sounds: only names the world does not have yet.
  while (result != 0 && temporary->GetSoundCount() > 0) {
    Sound* sound = temporary->DetachSoundAt(0);
    if (sound == nullptr) {
      // Not a sound: it goes with the temporary model.
      break;
    }
    if (model->FindSoundByName(sound->name.Text()) != nullptr) {
      delete sound;
      continue;
    }
    sound->SetOwner(model);
    if (model->InsertSound(sound, -1) < 0) {
      delete sound;
      result = 0;
    }
  }

  delete temporary;
  return result;
}

int OverlayModelFile(Model3D* model, const char* name, Library* library) {
  if (model == nullptr) return 0;
  Model3D* temporary = LoadTemporary(name, library);
  if (temporary == nullptr) return 0;
  IntArray materialMap;
  IntArray subModelMap;
  List kept;  // every sub-model taken in, new or replacing; not owned
  int result = 1;

  if (materialMap.SetCapacity(temporary->GetMaterialCount()) == 0) result = 0;
  while (result != 0 && temporary->GetMaterialCount() > 0) {
    Material* material = temporary->DetachMaterialAt(0);
    if (material == nullptr) break;
    MaterialList* library = model->GetMaterials();
    const int32_t found = library->IndexOfName(material->name.Text());
    if (found < 0) {
      const int32_t n = model->GetMaterialCount();
      if (model->InsertMaterial(material, n) < 0) {
        delete material;
        result = 0;
        break;
      }
      if (materialMap.Append(n) == 0) result = 0;
      continue;
    }
    delete library->DetachAt(found);
    if (library->InsertAt(material, found) == 0) {
      // No node to be had: the list destroyed the material and the slot is gone.
      model->Changed(found, ModelChange::kMaterials, ModelChange::kRemoved);
      result = 0;
      break;
    }
    AnnounceReplacedMaterial(model, found);
    if (materialMap.Append(found) == 0) result = 0;
  }

  if (result != 0 && subModelMap.SetCapacity(temporary->GetSubModelCount()) == 0) result = 0;
  UnbindObjectNodes(temporary);
  for (int32_t i = 0; i < temporary->GetSubModelCount(); ++i) {
    UnbindObjectNodes(FindSubModel(temporary, i, nullptr));
  }
  while (result != 0 && temporary->GetSubModelCount() > 0) {
    Model3D* subModel = temporary->DetachSubModelAt(0);
    if (subModel == nullptr) break;
    Model3DList* library = model->GetSubModels();
    const int32_t found = library->IndexOfName(subModel->name.Text());
    subModel->SetParent(model);
    if (found < 0) {
      const int32_t n = model->GetSubModelCount();
      if (model->InsertSubModel(subModel, n) < 0) {
        delete subModel;
        result = 0;
        break;
      }
      if (kept.AppendRef(subModel) == 0 || subModelMap.Append(n) == 0) result = 0;
      continue;
    }
    Type* replaced = library->DetachAt(found);
    // A namesake taken in earlier from this same file is replaced too: it must not be
    // remapped once it is gone.
    for (int32_t at = kept.IndexOf(replaced); at >= 0; at = kept.IndexOf(replaced)) {
      kept.RemoveAt(at);
    }
    delete replaced;
    if (library->InsertAt(subModel, found) == 0) {
      // No node to be had: the list destroyed the sub-model and the slot is gone.
      model->Changed(found, ModelChange::kSubModels, ModelChange::kRemoved);
      result = 0;
      break;
    }
    AnnounceReplacedSubModel(model, found);
    if (kept.AppendRef(subModel) == 0 || subModelMap.Append(found) == 0) result = 0;
  }
  if (result != 0) {
    for (int32_t i = 0; i < kept.Count(); ++i) {
      static_cast<Model3D*>(kept.At(i))->RemapIndices(&materialMap, &subModelMap);
    }
  }
  kept.Clear();

  // The file's sounds are not taken; they go with the temporary model.
  delete temporary;
  return result;
}

void AttachModelServer(Model3D* model, IServer* server) {
  model->SetServer(server);
  if (server != nullptr) server->AttachModel(model);
}

IServer* GetModelServer(Model3D* model) { return model->GetServer(); }

const Vec* GetModelBoundsMin(Model3D* model) { return &model->GetBoundsMin(); }
const Vec* GetModelBoundsMax(Model3D* model) { return &model->GetBoundsMax(); }

// ---- Lookups ------------------------------------------------------------------------------------

Material* FindMaterial(Model3D* model, int32_t index, const char* name) {
  MaterialList* library = model != nullptr ? model->GetMaterials() : nullptr;
  if (library == nullptr) return nullptr;
  const int32_t at = name != nullptr ? library->IndexOfName(name) : index;
  if (at < 0 || at >= library->Count()) return nullptr;
  return static_cast<Material*>(library->At(at));
}

Model3D* FindSubModel(Model3D* model, int32_t index, const char* name) {
  Model3DList* library = model != nullptr ? model->GetSubModels() : nullptr;
  if (library == nullptr) return nullptr;
  const int32_t at = name != nullptr ? library->IndexOfName(name) : index;
  if (at < 0 || at >= library->Count()) return nullptr;
  Type* item = library->At(at);
  if (item == nullptr || !IsKindOf(item->GetType(), Model3D::ClassRecord())) return nullptr;
  return static_cast<Model3D*>(item);
}

KeyFrame* FindKeyFrame(Model3D* model, int32_t index, const char* name) {
  if (model == nullptr) return nullptr;
  if (name != nullptr) return model->FindKeyFrameByName(name);
  return model->GetKeyFrame(index);
}

int32_t GetModelKeyFrameCount(Model3D* model) { return model->GetKeyFrameCount(); }

Image* GetMaterialImage(Material* material, int32_t index) {
  if (material == nullptr || index < 0 || index >= material->images.Count()) return nullptr;
  return material->images.ItemAt(index);
}

float GetMaterialOpacity(Material* material) { return material->opacity; }

// ---- Collision entry points ---------------------------------------------------------------------

bool SweepModel(Model3D* model, Object3D** outThing, const Vec& start, const Vec& end, float radius,
                Vec& hitPoint, Vec& hitNormal, Type* ignore, uint32_t queryFlags) {
  Type* hit = model->SweepQuery(start, end, radius, hitPoint, hitNormal, ignore, queryFlags);
  if (outThing != nullptr) {
    *outThing = hit != nullptr && hit->GetType() == Object3D::ClassRecord()
                    ? static_cast<Object3D*>(hit)
                    : nullptr;
  }
  return hit != nullptr;
}

int IsPointInModel(Model3D* model, const Vec& point) { return model->IsPointInside(point); }

int32_t QueryModelObjects(Model3D* model, RayIntersectsData* query) {
  return model->QueryObjects(*query);
}

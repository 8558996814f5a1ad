// Model3D: construction, libraries and ownership, element inserts and detaches, locking and the
// behaviour passes; Model3DList, the sub-model library.
#include "scene/model3d.h"

#include <cstring>
#include <new>

CRF_REGISTER_TYPE(Model3D, "Model3D", DefaultFactory<Model3D>, Type::ClassRecord());
CRF_REGISTER_TYPE(Model3DList, "Model3DList", DefaultFactory<Model3DList>, List::ClassRecord());

namespace {

// Inserts item into list as an owned element at index (-1 appends). The insert goes in as a
// reference first, so that a failure always leaves the item to the caller (an owned insert
// that finds no node destroys it). Returns the index, or -1.
int32_t InsertOwned(List& list, Type* item, int32_t index) {
  // With three elements, -1 and 3 both append, 0 to 2 insert before an existing element, and 4 or
  // -2 is refused before the list is touched.
  if (item == nullptr) return -1;
  const int32_t at = index == -1 ? list.Count() : index;
  if (at < 0 || at > list.Count()) return -1;
  if (!list.InsertRefAt(item, at)) return -1;
  // The new node has to be found again to be marked. Count() now includes it, so at equal to
  // Count() - 1 means it is the tail: appending to three elements gives at 3 and a count of 4.
  // Other positions are reached by walking from the head.
  TypeRef* node = list.Tail();
  if (at != list.Count() - 1) {
    node = list.Head();
    for (int32_t i = 0; i < at && node != nullptr; ++i) node = node->next;
  }
  // Ownership passes to the list only here. Until this mark is set, the caller still has to delete
  // the item.
  if (node != nullptr) node->owned = 1;
  return at;
}

// Inserts item as an owned element of model's list (see InsertOwned) and announces it there as
// kind added. Returns the index, or -1.
int32_t InsertAnnounced(Model3D& model, List& list, Type* item, int32_t index, int32_t kind) {
  // Changed runs after the insert, so whoever it reaches finds the element in place, and it
  // receives the resolved index, never the -1 of an append.
  const int32_t at = InsertOwned(list, item, index);
  if (at >= 0) model.Changed(at, kind, ModelChange::kAdded);
  return at;
}

// Detaches the element at index of model's list and announces it as kind removed. Returns the
// element, or null when there is none.
template <class Item>
Item* DetachAnnounced(Model3D& model, List& list, int32_t index, int32_t kind) {
  // The element has left the list when Changed runs, so the index is the place it used to have,
  // now taken by its successor. The cast at the end is unchecked: Item must be the type that the
  // list holds.
  Type* item = list.DetachAt(index);
  if (item == nullptr) return nullptr;
  model.Changed(index, kind, ModelChange::kRemoved);
  return static_cast<Item*>(item);
}

}  // namespace

// ---- Model3DList ---------------------------------------------------------------------------

bool Model3DList::Accepts(TypeRecord*) { return true; }

int Model3DList::ReadItem(TypeIO& stream) {
  // With ownerModel as its parent the sub-model borrows the owner's libraries. The owner must
  // therefore be set before reading, since a null parent would make each sub-model top-level with
  // libraries of its own.
  Model3D* subModel = new (std::nothrow) Model3D(Model3D::kConstructed, ownerModel);
  if (subModel == nullptr) return 0;
  // The load options are set before the record is read, so that they are in force during the read.
  subModel->flags |= loadOptions & Model3D::kLoadOptions;
  return ReadAndAppend(subModel, stream);
}

int32_t Model3DList::IndexOfName(const char* text) {
  if (text == nullptr) return -1;
  int32_t index = 0;
  // The index advances over null items and other types too, so the result is a true list position
  // that ModelAt can use. The type must be exactly Model3D here, while ModelAt also accepts
  // derived types. Of equal names the first wins.
  for (TypeRef* node = Head(); node != nullptr; node = node->next, ++index) {
    Type* item = node->item;
    if (item != nullptr && item->GetType() == Model3D::ClassRecord() &&
        static_cast<Model3D*>(item)->name.Equals(text)) {
      return index;
    }
  }
  return -1;
}

Model3D* Model3DList::ModelAt(int32_t index) {
  Type* item = At(index);
  if (item == nullptr || !IsKindOf(item->GetType(), Model3D::ClassRecord())) return nullptr;
  return static_cast<Model3D*>(item);
}

// ---- Construction and ownership --------------------------------------------------------------

Model3D::Model3D() : Model3D(kConstructed, nullptr) {}

Model3D::Model3D(int32_t newFlags, Model3D* newParent)
    : changeCount(0),
      lockCount(0),
      server(nullptr),
      parent(nullptr),
      materials(nullptr),
      subModels(nullptr),
      sounds(nullptr),
      texCoordMode(kDefaultTexCoordMode),
      streamCoordPairs(0),
      currentKeyFrame(kNoKeyFrame),
      faces(&vertices),
      extraFaces(&vertices),
      userInt(0),
      staticLights(this),
      dynamicLights(this),
      shadingKind(kShadingLightMapped),
      normalMode(kNormalsPerVertex),
      bspTree(nullptr),
      streamExtra(0),
      flags(0),
      userValueA(kDefaultUserValueA),
      userValueB(kDefaultUserValueB) {
  // The library pointers must already be null at this point, because CreateLibraries fills only
  // null ones.
  Construct(newFlags, newParent);
}

void Model3D::Construct(int32_t newFlags, Model3D* newParent) {
  objects.ownerModel = this;
  behaviourObjects.ownerModel = this;
  // Whether a model is top-level follows from its parent alone, so the caller's bit is dropped. A
  // child carrying kTopLevel would delete its parent's libraries in its destructor.
  flags = newFlags & ~kTopLevel;
  parent = newParent;
  if (newParent != nullptr) {
    // These are borrowed copies of the pointers. If the parent later replaces its libraries, this
    // model does not follow until SetParent is called again.
    materials = newParent->materials;
    subModels = newParent->subModels;
    sounds = newParent->sounds;
  } else {
    CreateLibraries();
    flags |= kTopLevel;
  }
  // The defaults come after the libraries and the flags because the light and the group are handed
  // this model. The three helpers announce nothing themselves; the single Changed below covers
  // them all.
  AddCamera("default camera");
  AddDefaultLight();
  AddDefaultGroup();
  Changed(ModelChange::kAllIndices, ModelChange::kEverything, ModelChange::kModified);
}

Model3D::~Model3D() {
  // The model's own contents go while the libraries still exist. Only a top-level model deletes
  // the libraries, so it must outlive the models that borrow them.
  Reset();
  staticLights.Clear();
  cameras.Clear();
  groups.Clear();
  if (IsTopLevel()) DeleteLibraries();
}

bool Model3D::CreateLibraries() {
  // An existing library is kept, so a repeated call fills only the gaps. When an allocation fails
  // the others stay, and the missing pointer stays null, which is why the library methods below
  // test for null.
  if (materials == nullptr) materials = new (std::nothrow) MaterialList();
  if (subModels == nullptr) subModels = new (std::nothrow) Model3DList();
  if (sounds == nullptr) sounds = new (std::nothrow) SoundList();
  return materials != nullptr && subModels != nullptr && sounds != nullptr;
}

void Model3D::DeleteLibraries() {
  // Sub-models go first: they refer to the materials and sounds only by index.
  delete subModels;
  // Each pointer is nulled after its delete, as otherwise a later CreateLibraries would take it
  // for a live library and keep it.
  subModels = nullptr;
  delete materials;
  materials = nullptr;
  delete sounds;
  sounds = nullptr;
  materialCache.Clear();
  subModelCache.Clear();
}

void Model3D::SetParent(Model3D* model) {
  // Without this return a top-level model would delete its libraries and then copy its own null
  // pointers back.
  if (model == this) return;
  // A top-level model's libraries are destroyed with their contents, not merged into the new
  // parent's. Even SetParent(nullptr) on such a model leaves it with new, empty libraries.
  if (IsTopLevel()) {
    flags &= ~kTopLevel;
    DeleteLibraries();
  }
  parent = model;
  if (model != nullptr) {
    materials = model->materials;
    subModels = model->subModels;
    sounds = model->sounds;
  } else {
    // For a former child these pointers belong to the old parent, so they are dropped without a
    // delete. Left in place, they would be kept by CreateLibraries and later deleted here as if
    // owned.
    materials = nullptr;
    subModels = nullptr;
    sounds = nullptr;
    CreateLibraries();
    flags |= kTopLevel;
  }
}

void Model3D::AddDefaultLight() {
  Light* light = new (std::nothrow)
      Light(Vec(0.0f, 0.0f, kDefaultLightHeight), Vec(1.0f, 1.0f, 1.0f), kDefaultLightIntensity,
            kDefaultLightCone, kDefaultLightRange, kDefaultLightAttenuation, kDefaultLightFlags,
            this);
  if (light == nullptr) return;
  // Unlike InsertLight, which leaves a refused light to the caller, this direct Append consumes
  // it, so the light must not be touched after a failure.
  if (!staticLights.Append(light)) return;  // Append destroyed it
  light->name.Assign("Default");
  light->CollectFaces();
}

void Model3D::AddCamera(const char* cameraName) {
  ViewTransform* camera = new (std::nothrow) ViewTransform();
  if (camera == nullptr) return;
  // The name is set before the append, because the camera may no longer exist after an append that
  // fails.
  if (cameraName != nullptr) camera->name.Assign(cameraName);
  cameras.Append(camera);
}

void Model3D::AddDefaultGroup() {
  Group* group = new (std::nothrow) Group(this);
  if (group == nullptr) return;
  group->name.Assign("Default");
  groups.Append(group);
}

int32_t Model3D::ModifyFlags(int32_t set, int32_t clear) {
  // Clearing comes first, so a bit in both masks ends up set: flags 0x5 with set 0x2 and clear 0x6
  // gives 0x3. Do not pass kTopLevel, since the destructor decides by it whether to delete the
  // libraries. No change is announced.
  flags = set | (flags & ~clear);
  return flags;
}

void Model3D::SetBatch(int propagate) {
  // The argument has the opposite sense of the flag: nonzero turns batching off.
  if (propagate != 0) {
    flags &= ~kBatching;
  } else {
    flags |= kBatching;
  }
}

// ---- Behaviours and locking ------------------------------------------------------------------

int Model3D::AddBehaviourObject(Object3D* object) {
  // The list holds references without owning them, and each object once. An object added during a
  // pass lands at the end and is still reached by that pass, which reads Count() afresh at each
  // step.
  if (object != nullptr && behaviourObjects.IndexOf(object) < 0) behaviourObjects.AppendRef(object);
  return 1;
}

// Suppose a pass is updating object 2, so the walk index is 3. Removing object 1 or 2 shifts the
// next object down to 2, and the index follows. Removing object 3 leaves the index alone, as its
// successor moves into place 3.
int Model3D::RemoveBehaviourObject(Object3D* object) {
  const int32_t index = behaviourObjects.IndexOf(object);
  if (index < 0) return 1;
  behaviourObjects.RemoveAt(index);  // a reference: the object stays
  // A pass in progress keeps its place on the same next object.
  if (behaviourWalkIndex > index) --behaviourWalkIndex;
  return 1;
}

namespace {
// Numbers the behaviour passes of every model, so an object knows whether the pass in progress
// has updated it already; 0 is never a pass.
uint32_t lastBehaviourPass = 0;
}  // namespace

int Model3D::UpdateBehaviours(float seconds, int32_t mask) {
  // A behaviour may delete other objects or replace their behaviours while the pass runs, so
  // the walk goes by index, which RemoveBehaviourObject keeps in step, and never holds a list
  // node. An object whose replaced behaviour moved it to the end is not updated twice.
  if (++lastBehaviourPass == 0) lastBehaviourPass = 1;
  const uint32_t pass = lastBehaviourPass;
  // A behaviour may start another pass on this model. The outer position is kept here and put back
  // at the end, so that the outer walk can go on.
  const int32_t outerWalk = behaviourWalkIndex;
  bool any = false;
  behaviourWalkIndex = 0;
  while (behaviourWalkIndex >= 0 && behaviourWalkIndex < behaviourObjects.Count()) {
    Object3D* object = static_cast<Object3D*>(behaviourObjects.At(behaviourWalkIndex));
    // The index moves on before the update, so that during the update it names the next object,
    // which is what RemoveBehaviourObject adjusts.
    ++behaviourWalkIndex;
    if (object == nullptr || object->behaviourPass == pass) continue;
    if ((object->flags & mask) == 0) continue;
    // The mark is set before the call, so an object that gets removed and appended again during
    // its own update is already recognised as done.
    object->behaviourPass = pass;
    if (object->UpdateBehaviour(seconds)) any = true;
  }
  behaviourWalkIndex = outerWalk;
  return any ? 1 : 0;
}

// Returns the count before this lock, so the outermost Lock gives 0 and a nested one gives 1 or
// more.
int Model3D::Lock() { return lockCount++; }

int Model3D::Unlock() {
  // Returns 1 when the model is unlocked afterwards. After two Locks the first Unlock gives 0 and
  // the second gives 1. OnUnlocked runs only on the step from one to zero, so an Unlock without a
  // lock gives 1 but does not call it.
  if (lockCount == 0) return 1;
  --lockCount;
  if (lockCount == 0) OnUnlocked();
  return lockCount == 0 ? 1 : 0;
}

int Model3D::OnUnlocked() { return 0; }

int Model3D::Reserved57(int) { return 0; }

// ---- Vertices ----------------------------------------------------------------------------

int32_t Model3D::InsertVertex(const Vec& vertex, int32_t index) {
  int32_t at = index;
  // Only an append looks for an existing match, and it then returns that vertex's index without
  // announcing a change. A given index inserts without searching, so duplicates can arise that
  // way.
  if (index == -1) {
    const int32_t found = vertices.Find(&vertex, 0);
    if (found >= 0) return found;
    if (!vertices.Append(vertex)) return -1;
    at = vertices.Count() - 1;
  } else if (!vertices.InsertAt(vertex, index)) {
    return -1;
  }
  Changed(at, ModelChange::kVertices, ModelChange::kAdded);
  return at;
}

Vec& Model3D::RemoveVertexAt(Vec& out, int32_t index) {
  // A bad index leaves out as the caller filled it, with no announcement, so the return value
  // alone does not show a failure.
  if (index < 0 || index >= vertices.Count()) return out;
  // The copy must come before RemoveAt, which gives the slot to another vertex or drops it.
  out = vertices.data[index];
  vertices.RemoveAt(index);
  Changed(index, ModelChange::kVertices, ModelChange::kRemoved);
  return out;
}

Vec* Model3D::GetVertex(int32_t index) { return vertices.At(index); }

bool Model3D::IsVertexUsed(int32_t index) {
  return IsUsed(index, ModelChange::kVertices, nullptr, nullptr);
}

// ---- Faces, lights, paths, groups, cameras -------------------------------------------------

int32_t Model3D::InsertFace(Fac* face, int32_t index) {
  return InsertAnnounced(*this, faces, face, index, ModelChange::kFaces);
}

Fac* Model3D::DetachFace(Fac* face) {
  // Detaching by pointer looks up the index and leaves the work and the announcement to the At
  // form; an element not in the list gives null. Lights, paths, groups, cameras and objects follow
  // the same pattern.
  const int32_t index = faces.IndexOf(face);
  return index >= 0 ? DetachFaceAt(index) : nullptr;
}

Fac* Model3D::DetachFaceAt(int32_t index) {
  return DetachAnnounced<Fac>(*this, faces, index, ModelChange::kFaces);
}

Fac* Model3D::GetFace(int32_t index) { return faces.ItemAt(index); }

int32_t Model3D::InsertLight(Light* light, int32_t index) {
  return InsertAnnounced(*this, staticLights, light, index, ModelChange::kLights);
}

Light* Model3D::DetachLight(Light* light) {
  const int32_t index = staticLights.IndexOf(light);
  return index >= 0 ? DetachLightAt(index) : nullptr;
}

Light* Model3D::DetachLightAt(int32_t index) {
  return DetachAnnounced<Light>(*this, staticLights, index, ModelChange::kLights);
}

Light* Model3D::GetLight(int32_t index) { return staticLights.LightAt(index); }

int32_t Model3D::InsertPath(Path* path, int32_t index) {
  return InsertAnnounced(*this, paths, path, index, ModelChange::kPaths);
}

Path* Model3D::DetachPath(Path* path) {
  const int32_t index = paths.IndexOf(path);
  return index >= 0 ? DetachPathAt(index) : nullptr;
}

Path* Model3D::DetachPathAt(int32_t index) {
  return DetachAnnounced<Path>(*this, paths, index, ModelChange::kPaths);
}

Path* Model3D::GetPath(int32_t index) {
  Type* item = paths.At(index);
  // At returns a plain Type, so the kind is tested before the cast; an element of another type is
  // reported as null.
  if (item == nullptr || !IsKindOf(item->GetType(), Path::ClassRecord())) return nullptr;
  return static_cast<Path*>(item);
}

int32_t Model3D::InsertGroup(Group* group, int32_t index) {
  return InsertAnnounced(*this, groups, group, index, ModelChange::kGroups);
}

Group* Model3D::DetachGroup(Group* group) {
  const int32_t index = groups.IndexOf(group);
  return index >= 0 ? DetachGroupAt(index) : nullptr;
}

Group* Model3D::DetachGroupAt(int32_t index) {
  return DetachAnnounced<Group>(*this, groups, index, ModelChange::kGroups);
}

Group* Model3D::GetGroup(int32_t index) {
  Type* item = groups.At(index);
  if (item == nullptr || !IsKindOf(item->GetType(), Group::ClassRecord())) return nullptr;
  return static_cast<Group*>(item);
}

int32_t Model3D::InsertCamera(ViewTransform* camera, int32_t index) {
  return InsertAnnounced(*this, cameras, camera, index, ModelChange::kCameras);
}

ViewTransform* Model3D::DetachCamera(ViewTransform* camera) {
  const int32_t index = cameras.IndexOf(camera);
  return index >= 0 ? DetachCameraAt(index) : nullptr;
}

ViewTransform* Model3D::DetachCameraAt(int32_t index) {
  return DetachAnnounced<ViewTransform>(*this, cameras, index, ModelChange::kCameras);
}

ViewTransform* Model3D::GetCamera(int32_t index) { return cameras.ItemAt(index); }

// ---- Objects -------------------------------------------------------------------------------

int32_t Model3D::InsertObject(Object3D* object, int32_t index) {
  if (object == nullptr) return -1;
  const int32_t at = index == -1 ? objects.Count() : index;
  if (at < 0 || at > objects.Count()) return -1;
  // The object is given its new model before the insert, so it already knows it when the addition
  // is announced, and a failed insert puts the old one back. The caller must first detach the
  // object from a list that owns it, because nothing here does so.
  Model3D* previous = object->GetModel();
  object->SetModel(this);
  if (InsertOwned(objects, object, at) < 0) {
    object->SetModel(previous);
    return -1;
  }
  Changed(at, ModelChange::kObjects, ModelChange::kAdded);
  return at;
}

Object3D* Model3D::DetachObject(Object3D* object) {
  const int32_t index = objects.IndexOf(object);
  return index >= 0 ? DetachObjectAt(index) : nullptr;
}

Object3D* Model3D::DetachObjectAt(int32_t index) {
  Type* item = objects.DetachAt(index);
  if (item == nullptr) return nullptr;
  Object3D* object = static_cast<Object3D*>(item);
  // The object is no longer in the list, so it is told of its removal directly, while it still has
  // its model. Only then is the link cut and the change announced.
  object->OnListChanged(index, ModelChange::kObjects, ModelChange::kRemoved);
  object->SetModel(nullptr);
  Changed(index, ModelChange::kObjects, ModelChange::kRemoved);
  return object;
}

Object3D* Model3D::GetObject(int32_t index) { return objects.ItemAt(index); }

// ---- BSP tree ------------------------------------------------------------------------------

BSPTree* Model3D::GetBSPTree() { return bspTree; }

BSPTree* Model3D::DetachBSPTree() {
  BSPTree* tree = bspTree;
  if (tree == nullptr) return nullptr;
  // The pointer and flag are cleared before the announcement, so that whoever reacts to it finds
  // the model without a tree. The tree itself now belongs to the caller.
  bspTree = nullptr;
  flags &= ~kHasBSPTree;
  tree->SetModel(nullptr);
  Changed(ModelChange::kAllIndices, ModelChange::kBSPTree, ModelChange::kRemoved);
  return tree;
}

void Model3D::DropBSPTree() {
  BSPTree* tree = bspTree;
  if (tree == nullptr) return;
  // The model lets go of the tree before deleting it, so nothing can reach the dying tree through
  // GetBSPTree. Unlike DetachBSPTree, this also clears kBSPTreeExtra.
  bspTree = nullptr;
  flags &= ~(kHasBSPTree | kBSPTreeExtra);
  delete tree;
  Changed(ModelChange::kAllIndices, ModelChange::kBSPTree, ModelChange::kRemoved);
}

// ---- Libraries -----------------------------------------------------------------------------

int32_t Model3D::InsertMaterial(Material* material, int32_t index) {
  if (materials == nullptr) return -1;
  // The library may be the parent's, in which case the new material appears in all models that
  // share the pointer. Changed is called on this model, whichever one owns the library.
  return InsertAnnounced(*this, *materials, material, index, ModelChange::kMaterials);
}

Material* Model3D::DetachMaterialAt(int32_t index) {
  if (materials == nullptr) return nullptr;
  return DetachAnnounced<Material>(*this, *materials, index, ModelChange::kMaterials);
}

Material* Model3D::GetMaterial(int32_t index) {
  return materials != nullptr ? materials->ItemAt(index) : nullptr;
}

Material* Model3D::FindMaterialByName(const char* text) {
  if (materials == nullptr) return nullptr;
  // An unknown name gives -1, which is passed straight on, so ItemAt must answer null for it.
  return materials->ItemAt(materials->IndexOfName(text));
}

bool Model3D::IsMaterialUsed(int32_t index) {
  return IsUsed(index, ModelChange::kMaterials, nullptr, nullptr);
}

int32_t Model3D::InsertSubModel(Model3D* subModel, int32_t index) {
  if (subModels == nullptr || subModel == nullptr) return -1;
  // The bounds are brought up to date before the sub-model can be seen in the library. This call
  // is why null is refused above instead of being left to InsertOwned.
  subModel->ComputeBounds(0);
  return InsertAnnounced(*this, *subModels, subModel, index, ModelChange::kSubModels);
}

Model3D* Model3D::DetachSubModelAt(int32_t index) {
  if (subModels == nullptr) return nullptr;
  return DetachAnnounced<Model3D>(*this, *subModels, index, ModelChange::kSubModels);
}

Model3D* Model3D::GetSubModel(int32_t index) {
  return subModels != nullptr ? subModels->ModelAt(index) : nullptr;
}

Model3D* Model3D::FindSubModelByName(const char* text) {
  if (subModels == nullptr) return nullptr;
  return subModels->ModelAt(subModels->IndexOfName(text));
}

bool Model3D::IsSubModelUsed(int32_t index) {
  return IsUsed(index, ModelChange::kSubModels, nullptr, nullptr);
}

int32_t Model3D::InsertSound(Sound* sound, int32_t index) {
  if (sounds == nullptr) return -1;
  const int32_t at = InsertOwned(*sounds, sound, index);
  if (at < 0) return -1;
  // The owner is set only once the insert has succeeded, so a refused sound goes back unchanged,
  // and before the announcement, so it is in place by then.
  sound->SetOwner(this);
  Changed(at, ModelChange::kSounds, ModelChange::kAdded);
  return at;
}

Sound* Model3D::DetachSoundAt(int32_t index) {
  if (sounds == nullptr) return nullptr;
  Type* item = sounds->DetachAt(index);
  if (item == nullptr) return nullptr;
  Sound* sound = IsKindOf(item->GetType(), Sound::ClassRecord()) ? static_cast<Sound*>(item)
                                                                  : nullptr;
  if (sound != nullptr) sound->SetOwner(nullptr);
  Changed(index, ModelChange::kSounds, ModelChange::kRemoved);
  return sound;
}

Sound* Model3D::GetSound(int32_t index) {
  return sounds != nullptr ? sounds->SoundAt(index) : nullptr;
}

Sound* Model3D::FindSoundByName(const char* text) {
  if (sounds == nullptr || text == nullptr) return nullptr;
  for (TypeRef* node = sounds->Head(); node != nullptr; node = node->next) {
    Type* item = node->item;
    if (item != nullptr && IsKindOf(item->GetType(), Sound::ClassRecord()) &&
        static_cast<Sound*>(item)->name.Equals(text)) {
      return static_cast<Sound*>(item);
    }
  }
  return nullptr;
}

// The largest count over all element kinds, so that one mark array of this size can serve
// whichever kind is being marked.
int32_t Model3D::MaxElementCount() {
  int32_t counts[] = {vertices.Count(),  faces.Count(),     staticLights.Count(),
                      objects.Count(),   paths.Count(),     cameras.Count(),
                      groups.Count(),    GetMaterialCount(), GetSubModelCount(),
                      GetSoundCount(),   0};
  if (bspTree != nullptr) {
    // Mark arrays are indexed by node number: they need one byte per number in use.
    const int32_t numbered = bspTree->number >= 0 ? bspTree->number + 1 : 0;
    const int32_t nodes = bspTree->CountNodes();
    // Node numbers may have gaps, so the larger value is taken: number 9 with 7 nodes needs 10
    // entries, for 0 to 9. With a negative number the node count decides. Without a tree this slot
    // stays 0.
    counts[10] = numbered > nodes ? numbered : nodes;
  }
  int32_t largest = 0;
  for (int32_t c : counts) {
    if (c > largest) largest = c;
  }
  return largest;
}

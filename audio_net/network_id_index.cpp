// NetworkIdIndex: open addressing over the model's objects, rebuilt lazily.
#include "audio_net/network_id_index.h"

#include <new>

#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

// Spreads consecutive ids over the table (Fibonacci hashing).
uint32_t Hash(uint32_t id) { return id * 2654435769u; }

}  // namespace

// The table owns its slots, not the objects they point to.
NetworkIdIndex::~NetworkIdIndex() { delete[] slots; }

// Compares the four values that Rebuild recorded last. An id changed on an object of another model
// also moves the process-wide counter and so costs a rebuild here.
bool NetworkIdIndex::IsCurrent(Model3D* forModel) const {
  return model == forModel && changeCount == forModel->GetChangeCount() &&
         objectCount == forModel->GetObjectCount() && idChanges == Object3D::networkIdChanges;
}

bool NetworkIdIndex::Rebuild(Model3D* forModel) {
  // Cleared first, so that a rebuild that fails for lack of memory leaves no table marked as
  // current; the next lookup then tries again.
  model = nullptr;
  const int32_t count = forModel->GetObjectCount();
  // Twice the object count keeps at least half of the slots empty, which is what ends the probe
  // loops; 100 objects give 256 slots (16, 32, 64, 128, 256).
  uint32_t wanted = 16;
  while (wanted < 2u * static_cast<uint32_t>(count) && wanted < (1u << 30)) wanted *= 2;
  if (wanted != capacity) {
    delete[] slots;
    slots = new (std::nothrow) Slot[wanted];
    capacity = slots != nullptr ? wanted : 0;
    if (slots == nullptr) return false;
  }
  for (uint32_t i = 0; i < capacity; ++i) slots[i] = Slot{0, nullptr};
  const uint32_t mask = capacity - 1;
  TypeRef walk;
  for (Type* item = walk.First(forModel->GetObjects()); item != nullptr; item = walk.Next()) {
    Object3D* object = static_cast<Object3D*>(item);
    const uint32_t id = object->GetNetworkId();
    // Id 0 marks an empty slot, so such objects stay out of the table and Find scans for them.
    if (id == 0) continue;
    uint32_t at = Hash(id) & mask;
    while (slots[at].id != 0 && slots[at].id != id) at = (at + 1) & mask;
    if (slots[at].id == 0) slots[at] = Slot{id, object};  // the first holder of an id wins
  }
  model = forModel;
  changeCount = forModel->GetChangeCount();
  objectCount = count;
  idChanges = Object3D::networkIdChanges;
  return true;
}

Object3D* NetworkIdIndex::Scan(Model3D* model, uint32_t id, bool sharedOnly) {
  TypeRef walk;
  for (Type* item = walk.First(model->GetObjects()); item != nullptr; item = walk.Next()) {
    Object3D* object = static_cast<Object3D*>(item);
    if (object->GetNetworkId() == id && (!sharedOnly || (object->flags & Object3D::kShared) != 0))
      return object;
  }
  return nullptr;
}

Object3D* NetworkIdIndex::Find(Model3D* forModel, uint32_t id, bool sharedOnly) {
  if (forModel == nullptr) return nullptr;
  if (id == 0 || (!IsCurrent(forModel) && !Rebuild(forModel))) {
    return Scan(forModel, id, sharedOnly);
  }
  const uint32_t mask = capacity - 1;
  for (uint32_t at = Hash(id) & mask; slots[at].id != 0; at = (at + 1) & mask) {
    if (slots[at].id != id) continue;
    // The flag is read from the object at lookup, because the table records ids and not flags.
    Object3D* object = slots[at].object;
    if (!sharedOnly || (object->flags & Object3D::kShared) != 0) return object;
    // The first holder is not shared: a later one may be (ids copied from peers can repeat).
    return Scan(forModel, id, sharedOnly);
  }
  return nullptr;
}

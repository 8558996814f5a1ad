// NetworkIdIndex: the objects of a model by network id, so that a server finds the object of
// each message without scanning the model.
#pragma once

#include <cstdint>

class Model3D;
class Object3D;

// A hash table from network id to the first object of the model holding it, rebuilt when the
// model's objects or any object's id may have changed (the model's change counter, its object
// count and the process-wide id change counter tell). Without memory for the table every
// lookup scans the model, as a server did before.
class NetworkIdIndex {
public:
  NetworkIdIndex() = default;
  ~NetworkIdIndex();
  NetworkIdIndex(const NetworkIdIndex&) = delete;
  NetworkIdIndex& operator=(const NetworkIdIndex&) = delete;

  // The first object of the model in list order whose id is the given one and, with
  // sharedOnly, which is shared (Object3D::kShared); null when none or without a model.
  Object3D* Find(Model3D* model, uint32_t id, bool sharedOnly);
  // Forgets the table; the next lookup rebuilds it.
  void Invalidate() { model = nullptr; }

private:
  struct Slot {
    uint32_t id;  // 0: empty (no object has id 0)
    Object3D* object;
  };
  bool IsCurrent(Model3D* forModel) const;
  bool Rebuild(Model3D* forModel);
  static Object3D* Scan(Model3D* model, uint32_t id, bool sharedOnly);

  Slot* slots = nullptr;
  uint32_t capacity = 0;  // a power of two, at least twice the object count
  Model3D* model = nullptr;  // the model the table was built for; null: none
  int32_t changeCount = 0;
  int32_t objectCount = 0;
  uint32_t idChanges = 0;
};

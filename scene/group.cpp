// Group and GroupList: named sets of a model's objects, held as indices into its object list.
#include "scene/group.h"

#include <algorithm>

#include "scene/file_version.h"
#include "scene/model_change.h"

CRF_REGISTER_TYPE(Group, "Group", DefaultFactory<Group>, Type::ClassRecord());
CRF_REGISTER_TYPE(GroupList, "GroupList", DefaultFactory<GroupList>, List::ClassRecord());

Group::Group() : Group(nullptr) {}

Group::Group(Model3D* model) : groupValue(kNewGroupValue), model(model) {}

Group::~Group() {}

TypeRecord* Group::GetType() { return ClassRecord(); }

int Group::Read(TypeIO& stream) {
  int32_t revision = 0;
  if (!ReadRevision(stream, revision)) return 0;
  // A damaged name or index array fails the read even where it left the stream's bits clear:
  // the stream is then no longer at a record boundary.
  if (!name.Read(stream)) return 0;
  stream.ReadInt(groupValue);
  if (!stream.Good()) return 0;
  if (!objectIndices.Read(stream) || !stream.Good()) return 0;
  // The removal fix-up finds members by binary search.
  if (objectIndices.count > 1) {
    std::sort(objectIndices.data, objectIndices.data + objectIndices.count);
  }
  if (revision >= kFirstRevisionWithoutExtraArrays) return 1;
  // Older records carry three more index arrays that nothing uses any more.
  IntArray skipped;
  for (int i = 0; i < kOldExtraArrayCount; ++i) {
    if (!skipped.Read(stream) || !stream.Good()) return 0;
  }
  return 1;
}

int Group::Write(TypeIO& stream) {
  // The array's block transfer reports a failure only through its result.
  if (!WriteRevision(stream, kCurrentRevision) || !name.Write(stream)) return 0;
  stream.WriteInt(groupValue);
  if (!objectIndices.Write(stream)) return 0;
  return stream.Good() ? 1 : 0;
}

void Group::OnListChanged(int32_t index, int32_t kind, int32_t operation) {
  if (kind != ModelChange::kObjects) return;
  if (operation == ModelChange::kAdded) {
    objectIndices.IncrementFrom(index);
  } else if (operation == ModelChange::kRemoved) {
    // Searched before the shift, so that the removed object's own entry is the one found.
    const int32_t p = objectIndices.BinarySearch(index, 0, objectIndices.count - 1);
    objectIndices.DecrementAbove(index);
    if (p != -1) objectIndices.RemoveAt(p);
  }
}

TypeRecord* GroupList::GetType() { return ClassRecord(); }

int GroupList::ReadItem(TypeIO& stream) {
  return ReadAndAppend(new (std::nothrow) Group(nullptr), stream);
}

void GroupList::OnListChanged(int32_t index, int32_t kind, int32_t operation) {
  TypeRef walk;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next()) {
    if (IsKindOf(item->GetType(), Group::ClassRecord())) {
      static_cast<Group*>(item)->OnListChanged(index, kind, operation);
    }
  }
}

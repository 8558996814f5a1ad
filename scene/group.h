// Group and GroupList: named sets of a model's objects, held as indices into its object list.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/list.h"
#include "core/str.h"
#include "core/type.h"

class Model3D;

// A named set of objects of one model. objectIndices ascend, so that the fix-up after an
// object is removed finds the member by binary search.
class Group : public Type {
public:
  // Revision this build writes; records of revision 0 or 1 carry three more index arrays.
  static constexpr int32_t kCurrentRevision = 2;
  static constexpr int32_t kFirstRevisionWithoutExtraArrays = 2;
  static constexpr int kOldExtraArrayCount = 3;
  static constexpr int32_t kNewGroupValue = 1;

  Group();  // no model
  // No name (null text), groupValue 1, no members; model is not owned.
  explicit Group(Model3D* model);
  ~Group() override;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // The record: revision (current version only), name, groupValue, objectIndices and, for
  // revisions 0 and 1, three index arrays that are skipped. Member indices read out of order
  // are sorted. 1, or 0 on a stream error or a damaged array or name.
  int Read(TypeIO& stream) override;
  // Revision 2, name, groupValue, objectIndices. 1 when the stream is good afterwards.
  int Write(TypeIO& stream) override;

  // Keeps the member indices in step with the model's object list: kind objects only; an
  // object added at index shifts the members at or above it up, a removed one leaves the set
  // and shifts the members above it down.
  void OnListChanged(int32_t index, int32_t kind, int32_t operation);

  Str name;
  int32_t groupValue;
  IntArray objectIndices;
  Model3D* model;  // not owned; null for groups read from a file
};

// The model's groups. Accepts every class (a plain list's rule); reads Group records.
class GroupList : public List {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // A new Group (no model) read from the stream and appended; 0, with the group deleted, when
  // the read fails or the list refuses it.
  int ReadItem(TypeIO& stream) override;

  // Group::OnListChanged on every Group of the list (items of other classes are passed over).
  void OnListChanged(int32_t index, int32_t kind, int32_t operation);
};

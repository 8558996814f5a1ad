// List and TypeRef: the singly linked list of engine objects, its node and its walking cursor.
#pragma once

#include <cstdint>

#include "core/type.h"

class List;

// A list node, and also the cursor with which code walks a list:
//   TypeRef walk;
//   for (Type* item = walk.First(list); item != nullptr; item = walk.Next()) ...
// The cursor already holds the following node, so the current item may be removed while walking.
class TypeRef : public Type {
public:
  TypeRef() : item(nullptr), next(nullptr), owned(0) {}
  TypeRef(Type* item, int owned) : item(item), next(nullptr), owned(owned) {}
  ~TypeRef() override;  // destroys the item when owned
  TypeRef(const TypeRef&) = delete;
  TypeRef& operator=(const TypeRef&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Cursor use: item becomes the first item (null for an empty list), next the second node.
  Type* First(const List& list);
  // Item becomes the next item, or null at the end.
  Type* Next();

  Type* item;
  TypeRef* next;
  int owned;
};

// Spare nodes shared by every list, linked through next; freed when the last list goes.
extern TypeRef* listNodePool;
// Number of lists in existence.
extern int32_t liveListCount;
// Test seam: while set, no new node can be created (the pool is still used).
extern bool listNodeAllocFails;

// Singly linked list of Type objects, each held owned (destroyed by the list) or as a
// reference. An indexed access leaves a cursor behind, so walking upwards by index costs one
// step per call. Typed lists derive from ListOf<Element> below.
class List : public Type {
public:
  List();
  ~List() override;  // clears; the last list to go frees the node pool
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // A 32-bit count followed by the items in their own formats, without type information.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  virtual int WriteItem(Type* item, TypeIO& stream);  // the item's own Write
  virtual int ReadItem(TypeIO& stream);               // the plain list cannot create items: 0
  virtual bool Accepts(TypeRecord* record);           // the plain list takes every class

  // Owned inserts: 1, or 0 for a null item, a refused class (the caller keeps the item), a bad
  // index, or no node to be had (then the item has been destroyed).
  virtual int Append(Type* item);
  virtual int InsertAt(Type* item, int32_t index);
  // 1, or 0 when the index is out of range; destroys the item when owned.
  virtual int RemoveAt(int32_t index);
  // Unlinks and returns the item without destroying it; null when out of range.
  virtual Type* DetachAt(int32_t index);
  virtual void Clear();
  // Reference inserts: as the owned ones, but a failure always leaves the item to the caller.
  virtual int AppendRef(Type* item);
  virtual int InsertRefAt(Type* item, int32_t index);
  // Unlinks and returns the node (next cleared), or null when out of range.
  virtual TypeRef* UnlinkAt(int32_t index);
  // The item at an index, or null when the index is outside 0..count-1.
  virtual Type* At(int32_t index);
  // Index of the first node holding that pointer, or -1.
  virtual int32_t IndexOf(const Type* item);
  // Clears this list, then takes over every node of the other, which is left empty.
  virtual void TakeFrom(List& other);

  int32_t Count() const { return count; }
  TypeRef* Head() const { return head; }
  TypeRef* Tail() const { return tail; }

protected:
  // For typed ReadItem: reads a freshly created element and appends it. A null element (its
  // creation failed), a failed read or a refused class destroy it and give 0; when no node can
  // be had Append has destroyed it already. 1 when the element joined the list.
  int ReadAndAppend(Type* element, TypeIO& stream);

private:
  int Insert(Type* item, int32_t index, int owned);
  TypeRef* NodeAt(int32_t index) const;

  TypeRef* head;
  int32_t count;
  TypeRef* tail;
  TypeRef* cursorNode;
  int32_t cursorIndex;
};

// The two operations every typed list shares: it accepts only Element itself (no subclass),
// and it reads each item by creating a new Element. A typed list then only adds its record:
//   class StrList : public ListOf<Str> {
//   public:
//     static TypeRecord* ClassRecord();
//     TypeRecord* GetType() override { return ClassRecord(); }
//   };
//   CRF_REGISTER_TYPE(StrList, "StrList", DefaultFactory<StrList>, List::ClassRecord());
template <class Element>
class ListOf : public List {
public:
  bool Accepts(TypeRecord* record) override { return record == Element::ClassRecord(); }
  int ReadItem(TypeIO& stream) override {
    return ReadAndAppend(new (std::nothrow) Element(), stream);
  }
  // Every item of a typed list is exactly an Element.
  Element* ItemAt(int32_t index) { return static_cast<Element*>(At(index)); }
};

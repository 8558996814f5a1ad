// NodeList: a scene node's children, persisted with a kind code per node.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/type.h"
#include "core/type_io.h"

class GroupNode;

// Items are scene nodes held owned. The record is an int32 count, then per node an int32 0, the
// node's kind code and its record. Only the four node classes below have a kind code (the exact
// class counts, not a derived one).
class NodeList : public List {
public:
  static constexpr int32_t kObjectNodeKind = 0;
  static constexpr int32_t kGroupNodeKind = 1;
  static constexpr int32_t kLODNodeKind = 2;
  static constexpr int32_t kAnimationSetNodeKind = 3;
  static constexpr int32_t kNoKind = -1;

  // Deepest nesting of child lists a read accepts. Every level of a tree read from a file
  // recurses once; a deeper tree is taken as damaged and fails the read.
  static constexpr int32_t kMaxReadDepth = 64;

  NodeList() = default;
  // Deep copy: each node of one of the four classes is copied with its class's copy
  // constructor; nodes of other classes, and copies that cannot be made, are skipped. The
  // copies have no parent (the owner links them).
  NodeList(const NodeList& other);
  NodeList& operator=(const NodeList&) = delete;
  ~NodeList() override = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // The count and the nodes. Fails (0, with kErrRead on the stream) beyond kMaxReadDepth.
  int Read(TypeIO& stream) override;
  // int32 0, the kind code and the node's record; 0 for a node without kind code.
  int WriteItem(Type* item, TypeIO& stream) override;
  // int32 0 (ignored), the kind code, then a new node of that kind reads itself and is
  // appended. 0 (with kErrRead) for an unknown kind code, or when the node cannot be made,
  // read or appended (it is then destroyed).
  int ReadItem(TypeIO& stream) override;

  // Kind code of an object's exact class, or kNoKind.
  static int32_t KindOf(Type* item);
  // A new default node of the kind, or null for an unknown kind or when memory runs out.
  static GroupNode* CreateNode(int32_t kind);
  // A copy of a node of one of the four classes (its class's copy constructor), else null.
  static GroupNode* CopyNode(Type* item);
};

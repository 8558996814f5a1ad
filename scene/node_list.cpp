// NodeList: kind codes, deep copies and the depth-limited record of a node's children.
#include "scene/node_list.h"

#include <new>

#include "scene/animation_set_node.h"
#include "scene/group_node.h"
#include "scene/lod_node.h"
#include "scene/object_node.h"

// Gives scene nodes a persistent form and deep copies, both driven by a kind code that KindOf
// takes from a node's exact class. Writing puts that code before each node's record; reading takes
// it back, has CreateNode make a default node and lets the node read itself. Nested child lists
// come back through Read, which counts the open levels in one shared counter and refuses to go
// beyond kMaxReadDepth.
CRF_REGISTER_TYPE(NodeList, "NodeList", DefaultFactory<NodeList>, List::ClassRecord());

namespace {

// Child lists being read at this moment, outermost first. Reads run on one thread.
int32_t nodeListReadDepth = 0;

// Ties the count to a scope, so it drops again however the read ends. Copying is disabled because
// a copy would decrement without having incremented.
class ReadDepthScope {
public:
  ReadDepthScope() { ++nodeListReadDepth; }
  ~ReadDepthScope() { --nodeListReadDepth; }
  ReadDepthScope(const ReadDepthScope&) = delete;
  ReadDepthScope& operator=(const ReadDepthScope&) = delete;
};

}  // namespace

NodeList::NodeList(const NodeList& other) : List() {
  TypeRef walk;
  for (Type* item = walk.First(other); item != nullptr; item = walk.Next()) {
    GroupNode* copy = CopyNode(item);
    // Append destroys the copy when no list node can be had.
    if (copy != nullptr) Append(copy);
  }
}

int32_t NodeList::KindOf(Type* item) {
  if (item == nullptr) return kNoKind;
  // Records are compared for identity, because CopyNode casts and copy-constructs by this answer:
  // a derived node taken for its base would lose its own part.
  TypeRecord* record = item->GetType();
  if (record == ObjectNode::ClassRecord()) return kObjectNodeKind;
  if (record == GroupNode::ClassRecord()) return kGroupNodeKind;
  if (record == LODNode::ClassRecord()) return kLODNodeKind;
  if (record == AnimationSetNode::ClassRecord()) return kAnimationSetNodeKind;
  return kNoKind;
}

GroupNode* NodeList::CreateNode(int32_t kind) {
  switch (kind) {
    case kObjectNodeKind: return new (std::nothrow) ObjectNode();
    case kGroupNodeKind: return new (std::nothrow) GroupNode();
    case kLODNodeKind: return new (std::nothrow) LODNode();
    case kAnimationSetNodeKind: return new (std::nothrow) AnimationSetNode();
    default: return nullptr;
  }
}

GroupNode* NodeList::CopyNode(Type* item) {
  switch (KindOf(item)) {
    case kObjectNodeKind:
      return new (std::nothrow) ObjectNode(*static_cast<ObjectNode*>(item));
    case kGroupNodeKind:
      return new (std::nothrow) GroupNode(*static_cast<GroupNode*>(item));
    case kLODNodeKind:
      return new (std::nothrow) LODNode(*static_cast<LODNode*>(item));
    case kAnimationSetNodeKind:
      return new (std::nothrow) AnimationSetNode(*static_cast<AnimationSetNode*>(item));
    default:
      return nullptr;
  }
}

int NodeList::Read(TypeIO& stream) {
  // The outermost list finds 0 here, so 64 nested lists are accepted and the 65th fails. A refused
  // list is not counted.
  if (nodeListReadDepth >= kMaxReadDepth) {
    // Too deep to be a real tree: the stream is taken as damaged.
    Clear();
    stream.flags |= TypeIO::kErrRead;
    return 0;
  }
  ReadDepthScope scope;
  return List::Read(stream);
}

int NodeList::WriteItem(Type* item, TypeIO& stream) {
  const int32_t kind = KindOf(item);
  if (kind == kNoKind) return 0;
  stream.WriteInt(0).WriteInt(kind);
  if (!stream.Good()) return 0;
  return item->Write(stream);
}

int NodeList::ReadItem(TypeIO& stream) {
  int32_t reserved = 0;
  int32_t kind = kNoKind;
  stream.ReadInt(reserved).ReadInt(kind);
  if (!stream.Good()) return 0;
  if (kind < kObjectNodeKind || kind > kAnimationSetNodeKind) {
    stream.flags |= TypeIO::kErrRead;
    return 0;
  }
  GroupNode* node = CreateNode(kind);
  if (node == nullptr) return 0;
  // The list does not own the node until Append, so a failed read has to delete it here.
  if (!node->Read(stream)) {
    delete node;
    return 0;
  }
  return Append(node);
}

// List and TypeRef: the singly linked list of engine objects, its node and its walking cursor.
#include "core/list.h"

#include "core/type_io.h"

TypeRef* listNodePool = nullptr;
int32_t liveListCount = 0;
bool listNodeAllocFails = false;

CRF_REGISTER_TYPE(TypeRef, "TypeRef", DefaultFactory<TypeRef>, Type::ClassRecord());
CRF_REGISTER_TYPE(List, "List", DefaultFactory<List>, Type::ClassRecord());

// ---- TypeRef ----

TypeRef::~TypeRef() {
  if (owned && item != nullptr) delete item;
}

Type* TypeRef::First(const List& list) {
  TypeRef* first = list.Head();
  item = first != nullptr ? first->item : nullptr;
  next = first != nullptr ? first->next : nullptr;
  return item;
}

Type* TypeRef::Next() {
  if (next != nullptr) {
    item = next->item;
    next = next->next;
  } else {
    item = nullptr;
  }
  return item;
}

// ---- node pool ----

// A node from the pool, else a new one; null when neither can be had.
static TypeRef* TakeNode(Type* item, int owned) {
  TypeRef* node = listNodePool;
  if (node != nullptr) {
    listNodePool = node->next;
    node->item = item;
    node->owned = owned;
    node->next = nullptr;
    return node;
  }
  if (listNodeAllocFails) return nullptr;
  return new (std::nothrow) TypeRef(item, owned);
}

static void ReturnNode(TypeRef* node) {
  node->item = nullptr;
  node->owned = 0;
  node->next = listNodePool;
  listNodePool = node;
}

// ---- List ----

List::List() : head(nullptr), count(0), tail(nullptr), cursorNode(nullptr), cursorIndex(-1) {
  ++liveListCount;
}

List::~List() {
  List::Clear();
  if (--liveListCount == 0) {
    while (listNodePool != nullptr) {
      TypeRef* node = listNodePool;
      listNodePool = node->next;
      node->next = nullptr;
      delete node;  // pooled nodes hold no item
    }
  }
}

int List::Read(TypeIO& stream) {
  Clear();
  int32_t n = 0;
  stream.ReadInt(n);
  if (!stream.Good()) return 0;
  // Each item comes from the stream, so a huge count just ends at the first failed item.
  while (count < n) {
    if (!ReadItem(stream)) return 0;
  }
  return 1;
}

int List::Write(TypeIO& stream) {
  stream.WriteInt(count);
  if (!stream.Good()) return 0;
  for (TypeRef* node = head; node != nullptr; node = node->next) {
    if (!WriteItem(node->item, stream)) return 0;
  }
  return 1;
}

int List::WriteItem(Type* item, TypeIO& stream) { return item->Write(stream); }

int List::ReadItem(TypeIO&) { return 0; }

bool List::Accepts(TypeRecord*) { return true; }

int List::ReadAndAppend(Type* element, TypeIO& stream) {
  if (element == nullptr) return 0;
  // The class is tested here so that a 0 from Append can only mean it destroyed the element.
  if (!element->Read(stream) || !Accepts(element->GetType())) {
    delete element;
    return 0;
  }
  return List::Append(element);
}

TypeRef* List::NodeAt(int32_t index) const {
  TypeRef* node = head;
  for (int32_t i = 0; i < index && node != nullptr; ++i) node = node->next;
  return node;
}

int List::Insert(Type* item, int32_t index, int owned) {
  if (item == nullptr || index < 0 || index > count) return 0;
  if (!Accepts(item->GetType())) return 0;
  TypeRef* node = TakeNode(item, owned);
  if (node == nullptr) {
    if (owned) delete item;
    return 0;
  }
  // The cursor stays on its item.
  if (cursorIndex >= index) ++cursorIndex;
  if (index == 0) {
    node->next = head;
    head = node;
    if (tail == nullptr) tail = node;
  } else if (index == count) {
    tail->next = node;
    tail = node;
  } else {
    TypeRef* before = NodeAt(index - 1);
    node->next = before->next;
    before->next = node;
  }
  ++count;
  return 1;
}

int List::Append(Type* item) { return Insert(item, count, 1); }

int List::InsertAt(Type* item, int32_t index) { return Insert(item, index, 1); }

int List::AppendRef(Type* item) { return Insert(item, count, 0); }

int List::InsertRefAt(Type* item, int32_t index) { return Insert(item, index, 0); }

TypeRef* List::UnlinkAt(int32_t index) {
  if (index < 0 || index >= count) return nullptr;
  if (cursorIndex >= 0) {
    if (index < cursorIndex) {
      --cursorIndex;
    } else if (index == cursorIndex) {
      // The cursor moves on to the following node, which takes over this index.
      cursorNode = cursorNode != nullptr ? cursorNode->next : nullptr;
      if (cursorNode == nullptr) cursorIndex = -1;
    }
  }
  TypeRef* before = index > 0 ? NodeAt(index - 1) : nullptr;
  TypeRef* node = before != nullptr ? before->next : head;
  if (before != nullptr) {
    before->next = node->next;
  } else {
    head = node->next;
  }
  if (tail == node) tail = before;
  --count;
  node->next = nullptr;
  return node;
}

int List::RemoveAt(int32_t index) {
  TypeRef* node = UnlinkAt(index);
  if (node == nullptr) return 0;
  Type* item = node->item;
  const int owned = node->owned;
  // The node is back in the pool before the item goes, in case the item is itself a list.
  ReturnNode(node);
  if (owned) delete item;
  return 1;
}

Type* List::DetachAt(int32_t index) {
  TypeRef* node = UnlinkAt(index);
  if (node == nullptr) return nullptr;
  Type* item = node->item;
  ReturnNode(node);
  return item;
}

void List::Clear() {
  while (count > 0) List::RemoveAt(0);
  cursorNode = nullptr;
  cursorIndex = -1;
}

Type* List::At(int32_t index) {
  // Checked first: walking from the cursor by the difference would run past the tail.
  if (index < 0 || index >= count) return nullptr;
  if (cursorIndex < 0 || cursorNode == nullptr || index < cursorIndex) {
    cursorNode = head;
    cursorIndex = 0;
  }
  while (cursorIndex < index && cursorNode != nullptr) {
    cursorNode = cursorNode->next;
    ++cursorIndex;
  }
  return cursorNode != nullptr ? cursorNode->item : nullptr;
}

int32_t List::IndexOf(const Type* item) {
  int32_t index = 0;
  for (TypeRef* node = head; node != nullptr; node = node->next, ++index) {
    if (node->item == item) return index;
  }
  return -1;
}

void List::TakeFrom(List& other) {
  Clear();
  head = other.head;
  count = other.count;
  tail = other.tail;
  cursorNode = other.cursorNode;
  cursorIndex = other.cursorIndex;
  other.head = nullptr;
  other.count = 0;
  other.tail = nullptr;
  other.cursorNode = nullptr;
  other.cursorIndex = -1;
}

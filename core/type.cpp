// Type and TypeRecord: the class registry and the root of every engine class.
#include "core/type.h"

#include <cstdint>
#include <cstring>

#include "core/type_io.h"

// Keeps the class records in one linked list, through which a name read from a stream finds its
// record, whose factory can then make the object. WriteName and FindTypeByName share one format: a
// length, then the name without terminator. IsKindOf follows the separate parent links. The null
// head is constant-initialised, so any static initialiser can register.
TypeRecord* typeRegistry = nullptr;

// Names in a stream are 1..255 bytes; the reader's buffer holds the longest plus its end.
static constexpr int32_t kMaxTypeNameLength = 255;

CRF_REGISTER_TYPE(Type, "Type", DefaultFactory<Type>, nullptr);

Type::~Type() {}

TypeRecord* Type::GetType() { return ClassRecord(); }

int Type::Read(TypeIO&) { return 0; }

int Type::Write(TypeIO&) { return 0; }

TypeRecord* RegisterType(TypeRecord* record, const char* name, TypeFactory factory,
                         TypeRecord* parent) {
  record->parent = parent;
  record->name = name;
  record->factory = factory;
  record->next = typeRegistry;
  typeRegistry = record;
  return record;
}

void UnregisterType(TypeRecord* record) {
  // Walks the links rather than the records, so removing the head needs no special case; an
  // unlisted record changes nothing.
  for (TypeRecord** link = &typeRegistry; *link != nullptr; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      record->next = nullptr;
      return;
    }
  }
}

bool IsKindOf(const TypeRecord* record, const TypeRecord* base) {
  // Also makes two null records match, which the loop alone would not.
  if (record == base) return true;
  for (const TypeRecord* r = record; r != nullptr; r = r->parent) {
    if (r == base) return true;
  }
  return false;
}

Type* TypeRecord::Create() const { return factory != nullptr ? factory() : nullptr; }

int TypeRecord::WriteName(TypeIO& stream) const {
  const size_t length = name != nullptr ? std::strlen(name) : 0;
  if (length < 1 || length > static_cast<size_t>(kMaxTypeNameLength)) return 0;
  const int32_t n = static_cast<int32_t>(length);
  stream.WriteInt(n);
  if (!stream.Good()) return 0;
  return stream.PutBytes(name, n) ? 1 : 0;
}

TypeRecord* FindTypeByName(TypeIO& stream) {
  int32_t n = 0;
  stream.ReadInt(n);
  if (!stream.Good()) return nullptr;
  // Must precede the read: 255 bytes fill buffer[0..254], leaving buffer[255] for the terminator.
  if (n < 1 || n > kMaxTypeNameLength) return nullptr;
  char buffer[kMaxTypeNameLength + 1];
  if (!stream.GetBytes(buffer, n)) return nullptr;
  buffer[n] = '\0';
  // The newest registration comes first, so of two records with equal names the later one wins.
  for (TypeRecord* r = typeRegistry; r != nullptr; r = r->next) {
    if (r->name != nullptr && std::strcmp(r->name, buffer) == 0) return r;
  }
  return nullptr;
}

// Type and TypeRecord: the class registry and the root of every engine class.
#pragma once

#include <new>

class Type;
class TypeIO;

// Creates one object of a class in its default state; null when memory runs out.
using TypeFactory = Type* (*)();

// One static record per class, chained into typeRegistry while the program runs.
// A plain aggregate so that every record is zero-filled before any initialiser runs:
// a class may name its parent's record before the parent has registered.
struct TypeRecord {
  TypeRecord* next;     // older registration; null at the end
  TypeFactory factory;  // null when the class cannot be created by record
  const char* name;     // the class name as streams spell it
  TypeRecord* parent;   // registry parent; null for a root

  // A new default object from the factory; null without a factory or when it fails.
  Type* Create() const;

  // The name as a 32-bit length (1..255) and its bytes. 1, or 0 when the name's length is
  // out of range (nothing written) or the stream fails.
  int WriteName(TypeIO& stream) const;
};

// Newest registered record; following next visits every registered class.
extern TypeRecord* typeRegistry;

// Fills the record and links it in front of the registry; returns the record.
TypeRecord* RegisterType(TypeRecord* record, const char* name, TypeFactory factory,
                         TypeRecord* parent);

// Unlinks the record; a record that is not in the registry leaves it unchanged.
void UnregisterType(TypeRecord* record);

// True when record is base or base is on record's chain of parents.
bool IsKindOf(const TypeRecord* record, const TypeRecord* base);

// Reads a name written by TypeRecord::WriteName and returns the registered record of that
// exact (case-sensitive) name, newest first; null on a bad length, a stream error or no match.
TypeRecord* FindTypeByName(TypeIO& stream);

// The usual factory: a default-constructed T, or null when memory runs out.
template <class T>
Type* DefaultFactory() {
  return new (std::nothrow) T();
}

// Keeps one record registered from static initialisation until exit.
class TypeRegistration {
public:
  TypeRegistration(TypeRecord* record, const char* name, TypeFactory factory,
                   TypeRecord* parent)
      : record_(record) {
    RegisterType(record, name, factory, parent);
  }
  ~TypeRegistration() { UnregisterType(record_); }
  TypeRegistration(const TypeRegistration&) = delete;
  TypeRegistration& operator=(const TypeRegistration&) = delete;

private:
  TypeRecord* record_;
};

// Defines Class::ClassRecord() and registers the class for the life of the program.
// Use once in the class's .cpp file, e.g.
//   CRF_REGISTER_TYPE(List, "List", DefaultFactory<List>, Type::ClassRecord());
// The class declares:
//   static TypeRecord* ClassRecord();
//   TypeRecord* GetType() override { return ClassRecord(); }
#define CRF_REGISTER_TYPE(Class, name, factory, parent)                  \
  static TypeRecord Class##_record;                                      \
  TypeRecord* Class::ClassRecord() { return &Class##_record; }           \
  static TypeRegistration Class##_registration(&Class##_record, (name), \
                                               (factory), (parent))

// Root of the engine classes. Its four virtual operations come first in every class,
// in this order: destroy, GetType, Read, Write.
class Type {
public:
  virtual ~Type();
  virtual TypeRecord* GetType();
  // 1 on success, 0 on failure; the root is not persistent and returns 0.
  virtual int Read(TypeIO& stream);
  virtual int Write(TypeIO& stream);

  static TypeRecord* ClassRecord();
};

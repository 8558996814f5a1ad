// Shared by the object-reference fuzzer and its seed writer: a class that refers to two others
// (so references nest and may point back at an object still being read), and the core classes
// linked in so that streams can name them.
#pragma once

#include <cstdint>
#include <string>

#include "core/arrays.h"
#include "core/file_io.h"
#include "core/str.h"
#include "core/type_io.h"
#include "fuzz/fuzz_support.h"

// Refers to two objects without owning them: every object read is owned by the stream's table
// until the fuzzer frees them all.
class FuzzPair : public Type {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Read(TypeIO& s) override {
    s.ReadInt(tag);
    if (!s.Good()) return 0;
    s.ReadObject(first);
    s.ReadObject(second);
    return s.Good();
  }
  int Write(TypeIO& s) override {
    s.WriteInt(tag).WriteObject(first).WriteObject(second);
    return s.Good();
  }
  int32_t tag = 0;
  Type* first = nullptr;
  Type* second = nullptr;
};

// Each program includes this header from its one source file.
CRF_REGISTER_TYPE(FuzzPair, "FuzzPair", DefaultFactory<FuzzPair>, Type::ClassRecord());

// The first byte of a fuzz input selects the encoding (kFuzzBinary); the rest is the stream.

// Factories of the core classes a stream may name; referring to them links their records in.
inline void LinkCoreClasses() {
  static TypeRecord* const records[] = {Str::ClassRecord(),       StrList::ClassRecord(),
                                        ByteArray::ClassRecord(), WordArray::ClassRecord(),
                                        IntArray::ClassRecord(),  FileIO::ClassRecord()};
  (void)records;
}

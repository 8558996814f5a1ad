// Shared by the placed-object record fuzzer and its seed writer: the input layout and a
// behaviour with data of its own, so that records may carry behaviour data.
#pragma once

#include <cstdint>

#include "core/type_io.h"
#include "fuzz/fuzz_support.h"
#include "scene/smart_solid.h"

// Byte 0 of an input: bit 0 set reads binary, else text; bit 1 turns on the list's grey option;
// bit 2 reads the objects into a small model (two sub-models, two materials, one of them with
// terrain cells).
// Byte 1 picks fileVersion: 0-9 the versions oldest first, anything else a string outside the
// list. The rest is an Object3DList record.
constexpr uint8_t kObjectFuzzBinary = kFuzzBinary;
constexpr uint8_t kObjectFuzzGrey = 0x02;
constexpr uint8_t kObjectFuzzInModel = 0x04;

constexpr const char* kFuzzBehaviourType = "Fuzz Behaviour";

// Reads and writes one int32 after its owner's record.
class FuzzBehaviour : public SmartSolid {
public:
  explicit FuzzBehaviour(Object3D* owner) : SmartSolid(owner) {}
  int Read(TypeIO& s) override {
    s.ReadInt(data);
    return s.Good();
  }
  int Write(TypeIO& s) override {
    s.WriteInt(data);
    return s.Good();
  }
  int32_t data = 0;
};

class FuzzBehaviourCreator : public SmartSolidCreator {
public:
  FuzzBehaviourCreator() : SmartSolidCreator(kFuzzBehaviourType, "Fuzz", 1) {}
  SmartSolid* Create(Object3D* owner) override { return new (std::nothrow) FuzzBehaviour(owner); }
};

inline void RegisterFuzzBehaviour() {
  static FuzzBehaviourCreator creator;
  static bool registered = (RegisterSmartSolidCreator(&creator), true);
  (void)registered;
}

// ObjectRecord: the little-endian description of one placed object in add messages and in the
// servers' saved state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vec.h"

class ByteArray;
class Object3D;

// Layout (offsets in bytes): 0 network id, 4 flags, 8 position, 20 scale, 32 angles (three
// float32 each), 44 sub-model index, 48 material index, 52 L1, 56 the behaviour type's L1
// bytes filled to 4, then L2 and the name's L2 bytes filled to 4. Length 60 + pad4(L1) +
// pad4(L2).
struct ObjectRecord {
  static constexpr size_t kFixedBytes = 52;    // up to the first text's length
  static constexpr size_t kMinimumBytes = 60;  // both texts empty

  uint32_t networkId = 0;
  uint32_t flags = 0;
  Vec position{0.0f, 0.0f, 0.0f};
  Vec scale{1.0f, 1.0f, 1.0f};
  Vec angles{0.0f, 0.0f, 0.0f};
  int32_t subModelIndex = 0;
  int32_t materialIndex = -1;
  // The texts as read: pointers into the parsed bytes (not terminated) and their lengths.
  const char* behaviourType = nullptr;
  uint32_t behaviourTypeLength = 0;
  const char* name = nullptr;
  uint32_t nameLength = 0;

  // Bytes of a record with texts of these lengths; 0 when it would not fit in size_t.
  static size_t LengthFor(size_t typeLength, size_t nameLength);

  // Reads a record from length bytes. Every field and both texts must lie inside the bytes;
  // 1, or 0 (the record is then unspecified) when they do not. Bytes after the record are
  // allowed.
  int Parse(const uint8_t* bytes, size_t length);

  // Fills the array with the object's record (exactly LengthFor bytes, fill bytes zero); 1, or
  // 0 when the array cannot grow or the texts are too long for the array.
  static int Build(const Object3D& object, ByteArray& out);
};

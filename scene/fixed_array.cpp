// FixedArray: registration and block persistence of the float array.
#include "scene/fixed_array.h"

// Stores floats as a count and one block: Read gives ReadBlock a callback that fills the storage,
// while Write puts out both parts itself.
CRF_REGISTER_TYPE(FixedArray, "FixedArray", DefaultFactory<FixedArray>, Type::ClassRecord());

int FixedArray::Read(TypeIO& stream) {
  return ReadBlock(stream, [&stream](float* values, int32_t n) {
    return stream.GetFloats(values, n) != 0;
  });
}

int FixedArray::Write(TypeIO& stream) {
  stream.WriteInt(count);
  // After a failed count the block is not attempted.
  if (!stream.Good()) return 0;
  return stream.PutFloats(data, count) ? 1 : 0;
}

int FixedArray::ReadItem(TypeIO& stream) {
  float value = 0.0f;
  if (!stream.GetFloat(&value)) return 0;
  return Append(value);
}

int FixedArray::WriteItem(const float&, TypeIO&) { return 0; }

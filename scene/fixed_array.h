// FixedArray: the persistent float array (a count and one block) of animation keys and camera stacks.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/type.h"
#include "core/type_io.h"

// Floats in granules of four. The record is an int32 count followed by the values as one
// block (TypeIO::PutFloats / GetFloats), 4 + 4n bytes in binary form and one line of numbers
// in text form.
class FixedArray : public FloatArray {
public:
  static constexpr int32_t kShift = 2;

  FixedArray() : FloatArray(kShift) {}

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Empties the array, then reads the count and the block. 0 on a stream error, a negative
  // or oversized count, or storage that cannot be had.
  int Read(TypeIO& stream) override;
  // The count, then (when the stream is still good) the block; 1 when both succeeded.
  int Write(TypeIO& stream) override;
  // Reads one float with the stream's raw transfer and appends it; 1 when both succeed.
  int ReadItem(TypeIO& stream) override;
  // Single elements are not written: 0.
  int WriteItem(const float& element, TypeIO& stream) override;
};

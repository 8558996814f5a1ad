// The registered arrays: block persistence of ByteArray, WordArray and IntArray, and the
// IntArray index fix-ups and binary search.
#include "core/arrays.h"

CRF_REGISTER_TYPE(ByteArray, "ByteArray", DefaultFactory<ByteArray>, Type::ClassRecord());
CRF_REGISTER_TYPE(WordArray, "WordArray", DefaultFactory<WordArray>, Type::ClassRecord());
CRF_REGISTER_TYPE(IntArray, "IntArray", DefaultFactory<IntArray>, Type::ClassRecord());

// ---- ByteArray --------------------------------------------------------------------------------

int ByteArray::Read(TypeIO& stream) {
  return ReadBlock(stream, [&stream](uint8_t* values, int32_t n) {
    return stream.GetBytes(values, n);
  });
}

int ByteArray::Write(TypeIO& stream) {
  stream.WriteInt(count);
  if (!stream.Good()) return 0;
  return stream.PutBytes(data, count) ? 1 : 0;
}

int ByteArray::ReadItem(TypeIO& stream) {
  uint8_t value = 0;
  stream.ReadChar(value);
  if (!stream.Good()) return 0;
  return Append(value);
}

int ByteArray::WriteItem(const uint8_t&, TypeIO&) { return 0; }

// ---- WordArray --------------------------------------------------------------------------------

// The stream moves 16-bit values as int16; the elements are their unsigned view (same bits).
int WordArray::Read(TypeIO& stream) {
  return ReadBlock(stream, [&stream](uint16_t* values, int32_t n) {
    return stream.GetShorts(reinterpret_cast<int16_t*>(values), n);
  });
}

int WordArray::Write(TypeIO& stream) {
  stream.WriteInt(count);
  if (!stream.Good()) return 0;
  return stream.PutShorts(reinterpret_cast<const int16_t*>(data), count) ? 1 : 0;
}

int WordArray::ReadItem(TypeIO& stream) {
  int16_t value = 0;
  stream.ReadShort(value);
  if (!stream.Good()) return 0;
  return Append(static_cast<uint16_t>(value));
}

int WordArray::WriteItem(const uint16_t&, TypeIO&) { return 0; }

// ---- IntArray ---------------------------------------------------------------------------------

int IntArray::Read(TypeIO& stream) {
  return ReadBlock(stream, [&stream](int32_t* values, int32_t n) {
    return stream.GetInts(values, n);
  });
}

int IntArray::Write(TypeIO& stream) {
  stream.WriteInt(count);
  if (!stream.Good()) return 0;
  if (count > 0 && !stream.PutInts(data, count)) return 0;
  return 1;
}

int IntArray::ReadItem(TypeIO& stream) {
  int32_t value = 0;
  stream.ReadInt(value);
  if (!stream.Good()) return 0;
  return Append(value);
}

int IntArray::WriteItem(const int32_t&, TypeIO&) { return 0; }

void IntArray::DecrementAbove(int32_t v) {
  for (int32_t i = 0; i < count; ++i) {
    if (data[i] > v) --data[i];
  }
}

void IntArray::IncrementFrom(int32_t v) {
  for (int32_t i = 0; i < count; ++i) {
    // Wrapping add: an element at INT32_MAX must not be undefined behaviour.
    if (data[i] >= v) data[i] = static_cast<int32_t>(static_cast<uint32_t>(data[i]) + 1u);
  }
}

int32_t IntArray::BinarySearch(int32_t value, int32_t lo, int32_t hi) const {
  if (count == 0) return -1;
  // Outside the array there is nothing to probe. Inside, lo <= hi holds on every pass: the
  // bounds test at the top keeps mid from leaving lo..hi.
  if (lo < 0 || hi >= count || lo > hi) return -1;
  while (hi != lo) {
    if (value < data[lo] || value > data[hi]) return -1;
    const int32_t mid = lo + (hi - lo) / 2;
    if (data[mid] == value) return mid;
    if (value < data[mid]) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return data[lo] == value ? lo : -1;
}

// The growable array family: Array<T> and the byte, word, int and float arrays of the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/type.h"
#include "core/type_io.h"

// Largest block a single array Read accepts, in bytes. A stored count beyond it is taken as a
// damaged stream rather than an allocation request.
constexpr size_t kArrayMaxReadBytes = size_t{1} << 28;

// The storage rules every growable array shares (Array<T> here, the plane array of the scene).
// n (> 0) raised to a whole number of granules of 2^shift elements, or -1 when that no longer
// fits an int32. Worked in 64 bits: near 2^31 the rounded capacity overflows an int32.
inline int32_t GranuleCapacity(int32_t n, int32_t shift) {
  const int64_t granule = int64_t{1} << shift;
  const int64_t rounded = ((int64_t{n} - 1) & ~(granule - 1)) + granule;
  return rounded > INT32_MAX ? -1 : static_cast<int32_t>(rounded);
}

// Index of the element at address within data[0 .. count), or -1 outside it.
template <class T>
int32_t IndexOfElement(const T* data, int32_t count, const T* address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  const uintptr_t base = reinterpret_cast<uintptr_t>(data);
  if (data == nullptr || a < base) return -1;
  const uintptr_t index = (a - base) / sizeof(T);
  if (index >= static_cast<uintptr_t>(count)) return -1;
  return static_cast<int32_t>(index);
}

// How one element moves through the stream's chaining operators, for the element-by-element
// persistence form. Element types of other subsystems specialise it; the primary template
// makes such an array non-persistent (every transfer fails).
template <class T>
struct ArrayElementIO {
  static void Read(TypeIO& stream, T&) { stream.flags |= TypeIO::kErrRead; }
  static void Write(TypeIO& stream, const T&) { stream.flags |= TypeIO::kErrWrite; }
};
template <>
struct ArrayElementIO<uint8_t> {
  static void Read(TypeIO& stream, uint8_t& v) { stream.ReadChar(v); }
  static void Write(TypeIO& stream, const uint8_t& v) { stream.WriteChar(v); }
};
template <>
struct ArrayElementIO<uint16_t> {
  static void Read(TypeIO& stream, uint16_t& v) {
    int16_t s = static_cast<int16_t>(v);
    stream.ReadShort(s);
    v = static_cast<uint16_t>(s);
  }
  static void Write(TypeIO& stream, const uint16_t& v) {
    stream.WriteShort(static_cast<int16_t>(v));
  }
};
template <>
struct ArrayElementIO<int32_t> {
  static void Read(TypeIO& stream, int32_t& v) { stream.ReadInt(v); }
  static void Write(TypeIO& stream, const int32_t& v) { stream.WriteInt(v); }
};
template <>
struct ArrayElementIO<float> {
  static void Read(TypeIO& stream, float& v) { stream.ReadFloat(v); }
  static void Write(TypeIO& stream, const float& v) { stream.WriteFloat(v); }
};

// Contiguous storage of plain values whose capacity is 0 or a multiple of the granule
// 2^shift elements. The storage is owned; count <= capacity is the caller's to keep (a
// SetCapacity below count is allowed and leaves count as it was).
//
// Persistence here is element by element (count as int32, then each element through its
// chaining operator); the registered arrays override it with one block transfer.
template <class T>
class Array : public Type {
  static_assert(std::is_trivially_copyable_v<T>, "array elements are plain values");

public:
  explicit Array(int32_t shift) : data(nullptr), count(0), capacity(0), shift(shift) {}
  ~Array() override { delete[] data; }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Frees the storage; count and capacity 0.
  virtual void Clear();
  // n = 0 frees the storage (count unchanged). Otherwise resizes the storage to n raised to
  // the granule, keeping the leading elements (the rest are unset). 1, or 0 with no change
  // when n is negative, the size overflows or the storage cannot be obtained.
  virtual int SetCapacity(int32_t n);
  // Grows by a granule only when full. 1, or 0 when growth fails.
  virtual int Append(const T& element);
  // 0 <= index <= count; resets the capacity to count + 1 raised to the granule. 1 or 0.
  virtual int InsertAt(const T& element, int32_t index);
  // 0 <= index < count; capacity unchanged. 1 or 0.
  virtual int RemoveAt(int32_t index);
  // A copy of the element at index, removed as RemoveAt does; a zero element when out of range.
  virtual T TakeAt(int32_t index);
  // Frees this storage and takes over the other's storage, count, capacity and shift; the other
  // is left empty (no storage) and usable.
  virtual void TakeFrom(Array& other);
  // Index of the element at that address, or -1 outside data .. data + count.
  virtual int32_t IndexOfAddress(const T* address) const;
  // First index i, start <= i < count, whose element equals *value; -1 when none or when
  // start is negative.
  virtual int32_t Find(const T* value, int32_t start) const;
  // Address of an element; no range check (callers pass 0 <= index < count).
  virtual T* At(int32_t index) { return data + index; }
  // Reads one element and appends it; 1 when the stream is good afterwards.
  virtual int ReadItem(TypeIO& stream);
  // Writes one element; 1 when the stream is good afterwards.
  virtual int WriteItem(const T& element, TypeIO& stream);

  int32_t Count() const { return count; }
  // Elements in a granule.
  int32_t Granule() const { return int32_t{1} << shift; }

  T* data;
  int32_t count;
  int32_t capacity;
  int32_t shift;

protected:
  // The count a Read may accept: within the block limit and within what the stream still
  // holds, each element taking at least storedBytes there.
  static bool CountFitsRead(TypeIO& stream, int32_t n, int storedBytes) {
    return n >= 0 && static_cast<size_t>(n) <= kArrayMaxReadBytes / sizeof(T) &&
           stream.CanHold(n, storedBytes);
  }
  // Block Read shared by the registered arrays: Clear, count, one block of n elements.
  template <class Transfer>
  int ReadBlock(TypeIO& stream, Transfer&& get);
};

// Bytes, granule 16, element-by-element persistence.
class ByteArrayBase : public Array<uint8_t> {
public:
  static constexpr int32_t kShift = 4;
  ByteArrayBase() : Array(kShift) {}
};

// Registered "ByteArray": persists as one block of bytes.
class ByteArray : public ByteArrayBase {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;
  int ReadItem(TypeIO& stream) override;
  int WriteItem(const uint8_t& element, TypeIO& stream) override;  // 0: no single elements
};

// 16-bit values, granule 16, element-by-element persistence. TakeAt gives the value in the
// low 16 bits (elements are unsigned).
class WordArrayBase : public Array<uint16_t> {
public:
  static constexpr int32_t kShift = 4;
  WordArrayBase() : Array(kShift) {}
};

// Registered "WordArray": persists as one block of 16-bit values.
class WordArray : public WordArrayBase {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;
  int ReadItem(TypeIO& stream) override;
  int WriteItem(const uint16_t& element, TypeIO& stream) override;  // 0: no single elements
};

// 32-bit integers, granule 4, element-by-element persistence.
class IntArrayBase : public Array<int32_t> {
public:
  static constexpr int32_t kShift = 2;
  IntArrayBase() : Array(kShift) {}
};

// Registered "IntArray": persists as one block of ints (skipped when empty), and keeps the
// stored indices of other collections up to date.
class IntArray : public IntArrayBase {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;
  int ReadItem(TypeIO& stream) override;
  int WriteItem(const int32_t& element, TypeIO& stream) override;  // 0: no single elements

  // Every element greater than v decreases by 1 (object v was removed from the indexed
  // collection).
  void DecrementAbove(int32_t v);
  // Every element greater than or equal to v increases by 1 (an object was inserted at v).
  void IncrementFrom(int32_t v);
  // Index of value among the ascending elements lo..hi (inclusive), or -1; also -1 when the
  // range is not within the array.
  int32_t BinarySearch(int32_t value, int32_t lo, int32_t hi) const;
};

// Floats with the granule of the derived class; element-by-element persistence; Find compares
// as floats.
class FloatArray : public Array<float> {
public:
  explicit FloatArray(int32_t shift) : Array(shift) {}
};

// ---- Array<T> bodies -------------------------------------------------------------------------

template <class T>
void Array<T>::Clear() {
  delete[] data;
  data = nullptr;
  count = 0;
  capacity = 0;
}

template <class T>
int Array<T>::SetCapacity(int32_t n) {
  if (n < 0) return 0;
  if (n == 0) {
    delete[] data;
    data = nullptr;
    capacity = 0;
    return 1;
  }
  const int32_t newCapacity = GranuleCapacity(n, shift);
  if (newCapacity < 0) return 0;
  if (newCapacity == capacity) return 1;
  if (static_cast<size_t>(newCapacity) > SIZE_MAX / sizeof(T)) return 0;
  T* storage = new (std::nothrow) T[static_cast<size_t>(newCapacity)];
  if (storage == nullptr) return 0;
  const int32_t keep = capacity < newCapacity ? capacity : newCapacity;
  if (keep > 0) std::memcpy(storage, data, static_cast<size_t>(keep) * sizeof(T));
  delete[] data;
  data = storage;
  capacity = newCapacity;
  return 1;
}

template <class T>
int Array<T>::Append(const T& element) {
  if (count == INT32_MAX) return 0;
  if (capacity < count + 1) {
    // The element may live in this array's storage, which growth frees.
    const T copy = element;
    if (!SetCapacity(count + 1)) return 0;
    data[count++] = copy;
    return 1;
  }
  data[count++] = element;
  return 1;
}

template <class T>
int Array<T>::InsertAt(const T& element, int32_t index) {
  if (index < 0 || index > count || count == INT32_MAX) return 0;
  const T copy = element;
  if (!SetCapacity(count + 1)) return 0;
  if (index < count) {
    std::memmove(data + index + 1, data + index, static_cast<size_t>(count - index) * sizeof(T));
  }
  data[index] = copy;
  ++count;
  return 1;
}

template <class T>
int Array<T>::RemoveAt(int32_t index) {
  if (index < 0 || index >= count) return 0;
  if (index < count - 1) {
    std::memmove(data + index, data + index + 1,
                 static_cast<size_t>(count - index - 1) * sizeof(T));
  }
  --count;
  return 1;
}

template <class T>
T Array<T>::TakeAt(int32_t index) {
  if (index < 0 || index >= count) return T{};
  const T element = data[index];
  RemoveAt(index);
  return element;
}

template <class T>
void Array<T>::TakeFrom(Array& other) {
  if (&other == this) return;
  delete[] data;
  data = other.data;
  count = other.count;
  capacity = other.capacity;
  shift = other.shift;
  other.data = nullptr;
  other.count = 0;
  other.capacity = 0;
}

template <class T>
int32_t Array<T>::IndexOfAddress(const T* address) const {
  return IndexOfElement(data, count, address);
}

template <class T>
int32_t Array<T>::Find(const T* value, int32_t start) const {
  if (value == nullptr || start < 0) return -1;
  for (int32_t i = start; i < count; ++i) {
    if (data[i] == *value) return i;
  }
  return -1;
}

template <class T>
int Array<T>::ReadItem(TypeIO& stream) {
  T element{};
  ArrayElementIO<T>::Read(stream, element);
  if (!stream.Good()) return 0;
  return Append(element);
}

template <class T>
int Array<T>::WriteItem(const T& element, TypeIO& stream) {
  ArrayElementIO<T>::Write(stream, element);
  return stream.Good() ? 1 : 0;
}

template <class T>
int Array<T>::Write(TypeIO& stream) {
  stream.WriteInt(count);
  if (!stream.Good()) return 0;
  for (int32_t i = 0; i < count; ++i) {
    ArrayElementIO<T>::Write(stream, data[i]);
    if (!stream.Good()) return 0;
  }
  return 1;
}

template <class T>
int Array<T>::Read(TypeIO& stream) {
  int32_t n = 0;
  stream.ReadInt(n);
  if (!stream.Good() || n < 0) return 0;
  count = n;
  if (!CountFitsRead(stream, n, 1) || !SetCapacity(n)) {
    count = 0;
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    ArrayElementIO<T>::Read(stream, data[i]);
    if (!stream.Good()) return 0;
  }
  return 1;
}

template <class T>
template <class Transfer>
int Array<T>::ReadBlock(TypeIO& stream, Transfer&& get) {
  Clear();
  int32_t n = 0;
  stream.ReadInt(n);
  if (!stream.Good() || n < 0) return 0;
  if (n > 0) {
    if (!CountFitsRead(stream, n, static_cast<int>(sizeof(T))) || !SetCapacity(n)) return 0;
    if (!get(data, n)) return 0;
  }
  count = n;
  return 1;
}

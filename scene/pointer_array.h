// PointerArray: a growable array of object pointers, as the model keeps for its renderer caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// Holds pointers it does not own. Growth goes through new (std::nothrow), so a failure is an
// answer (0) rather than an exception; the contents are then unchanged.
template <class T>
class PointerArray {
public:
  PointerArray() = default;
  ~PointerArray() { delete[] data_; }
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;

  // Frees the storage; count 0.
  void Clear() {
    delete[] data_;
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }
  // Makes room for n pointers; 1, or 0 (unchanged) for a negative n or no memory.
  int Reserve(int32_t n) {
    if (n < 0) return 0;
    if (n <= capacity_) return 1;
    T** storage = new (std::nothrow) T*[static_cast<size_t>(n)];
    if (storage == nullptr) return 0;
    if (count_ > 0) std::memcpy(storage, data_, static_cast<size_t>(count_) * sizeof(T*));
    delete[] data_;
    data_ = storage;
    capacity_ = n;
    return 1;
  }
  // 1, or 0 when the array cannot grow.
  int Append(T* item) {
    if (count_ == capacity_) {
      if (count_ == INT32_MAX) return 0;
      const int64_t grown = capacity_ < 8 ? 8 : int64_t{capacity_} * 2;
      if (!Reserve(static_cast<int32_t>(grown > INT32_MAX ? INT32_MAX : grown))) return 0;
    }
    data_[count_++] = item;
    return 1;
  }
  // The pointer at index, or null outside 0..count-1.
  T* At(int32_t index) const {
    return index >= 0 && index < count_ ? data_[index] : nullptr;
  }
  // Replaces the pointer at index; 0 outside 0..count-1.
  int Set(int32_t index, T* item) {
    if (index < 0 || index >= count_) return 0;
    data_[index] = item;
    return 1;
  }
  int32_t Count() const { return count_; }
  T* const* Data() const { return data_; }

private:
  T** data_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// PlaneArrayBase and PlaneArray: storage, the array operations and the count-plus-records form.
#include "scene/plane_array.h"

#include <cstdint>
#include <new>

#include "core/arrays.h"

// Keeps planes in one owned heap block that grows in granules, edits them in place and stores them
// as a count followed by the planes. Slots below count are in use; those up to capacity are
// constructed but spare. SetCapacity never changes count, so callers must keep the two consistent.
// ReadPlanes and WritePlanes do the stream work for both classes.
CRF_REGISTER_TYPE(PlaneArray, "PlaneArray", DefaultFactory<PlaneArray>, Type::ClassRecord());

namespace {

// While reading, the storage grows to at most this many planes beyond those already read.
constexpr int32_t kReadGrowthMin = 64;

}  // namespace

PlaneArrayBase::PlaneArrayBase() : data(nullptr), count(0), capacity(0), shift(kShift) {}

PlaneArrayBase::~PlaneArrayBase() { delete[] data; }

void PlaneArrayBase::Clear() {
  delete[] data;
  data = nullptr;
  count = 0;
  capacity = 0;
}

int PlaneArrayBase::SetCapacity(int32_t n) {
  if (n < 0) return 0;
  if (n == 0) {
    delete[] data;
    data = nullptr;
    capacity = 0;
    return 1;
  }
  const int32_t newCapacity = GranuleCapacity(n, shift);
  if (newCapacity < 0) return 0;
  // Requests that fall in the current granule end here, without reallocating.
  if (newCapacity == capacity) return 1;
  if (static_cast<uint64_t>(newCapacity) > SIZE_MAX / sizeof(Plane)) return 0;
  // The new block is filled before the old one is freed, so a failed allocation leaves the array
  // as it was.
  Plane* storage = new (std::nothrow) Plane[static_cast<size_t>(newCapacity)];
  if (storage == nullptr) return 0;
  const int32_t keep = capacity < newCapacity ? capacity : newCapacity;
  for (int32_t i = 0; i < keep; ++i) storage[i].Assign(data[i]);
  delete[] data;
  data = storage;
  capacity = newCapacity;
  return 1;
}

int PlaneArrayBase::Append(const Plane& plane) {
  if (count == INT32_MAX) return 0;
  if (capacity < count + 1) {
    // The plane may live in this array's storage, which growth frees.
    const Plane copy(plane);
    if (!SetCapacity(count + 1)) return 0;
    data[count++].Assign(copy);
    return 1;
  }
  data[count++].Assign(plane);
  return 1;
}

int PlaneArrayBase::InsertAt(const Plane& plane, int32_t index) {
  if (index < 0 || index > count || count == INT32_MAX) return 0;
  // The copy is needed even without growth, since the plane may be an element that the shift below
  // overwrites.
  const Plane copy(plane);
  if (!SetCapacity(count + 1)) return 0;
  // Moving from the end down reads each slot before it is overwritten: with count 3 and index 1,
  // slot 2 goes to 3 and then 1 to 2.
  for (int32_t i = count; i > index; --i) data[i].Assign(data[i - 1]);
  data[index].Assign(copy);
  ++count;
  return 1;
}

int PlaneArrayBase::RemoveAt(int32_t index) {
  if (index < 0 || index >= count) return 0;
  // Closes the gap in order; the vacated last slot keeps its old values as spare, and no storage
  // is released.
  for (int32_t i = index; i + 1 < count; ++i) data[i].Assign(data[i + 1]);
  --count;
  return 1;
}

Plane PlaneArrayBase::TakeAt(int32_t index) {
  if (index < 0 || index >= count) return Plane();
  // The copy must come first, because removal overwrites this slot.
  const Plane plane(data[index]);
  RemoveAt(index);
  return plane;
}

void PlaneArrayBase::TakeFrom(PlaneArrayBase& other) {
  // Taking from itself would free the very block being taken.
  if (&other == this) return;
  delete[] data;
  data = other.data;
  count = other.count;
  capacity = other.capacity;
  shift = other.shift;
  // Ownership has moved, so the source lets go of the block; otherwise both destructors would
  // delete it.
  other.data = nullptr;
  other.count = 0;
  other.capacity = 0;
}

int32_t PlaneArrayBase::IndexOfAddress(const Plane* address) const {
  return IndexOfElement(data, count, address);
}

int32_t PlaneArrayBase::Find(const Plane* value, int32_t start) const {
  if (value == nullptr || start < 0) return -1;
  for (int32_t i = start; i < count; ++i) {
    // Equals ignores the origin and axes, so a match may differ in those.
    if (data[i].Equals(*value)) return i;
  }
  return -1;
}

int PlaneArrayBase::ReadItem(TypeIO& stream) {
  if (count == INT32_MAX) return 0;
  if (capacity < count + 1 && !SetCapacity(count + 1)) return 0;
  Plane& slot = data[count];
  // A spare slot may hold an old plane, and Plane::Read sets only the fields its record carries.
  // The slot is counted only after a successful read.
  slot.Assign(Plane());
  if (!slot.Read(stream) || !stream.Good()) return 0;
  ++count;
  return 1;
}

int PlaneArrayBase::WriteItem(const Plane& plane, TypeIO& stream) {
  Plane copy(plane);  // Write is not const
  return copy.Write(stream) && stream.Good() ? 1 : 0;
}

int PlaneArrayBase::ReadPlanes(TypeIO& stream) {
  Clear();
  int32_t n = 0;
  stream.ReadInt(n);
  if (!stream.Good() || n < 0) return 0;
  while (count < n) {
    if (count == capacity) {
      // Grow ahead of the items, but never further than the planes already read: a damaged
      // count ends at the first failed plane instead of asking for its whole storage.
      const int64_t ahead = count < kReadGrowthMin ? kReadGrowthMin : count;
      // For n = 1000 the requests are 64, 128, 256, 512 and then 1000, before granule rounding.
      // The 64-bit sum cannot overflow near the int32_t limit.
      const int64_t want = int64_t{count} + ahead < n ? int64_t{count} + ahead : n;
      if (!SetCapacity(static_cast<int32_t>(want))) {
        Clear();
        return 0;
      }
    }
    // Unlike a failed growth, which clears the array, a failed plane leaves those already read in
    // place.
    if (!ReadItem(stream)) return 0;
  }
  // Give back the growth beyond the granule; a refused shrink keeps the larger storage.
  if (count > 0) SetCapacity(count);
  return 1;
}

int PlaneArrayBase::WritePlanes(TypeIO& stream) {
  stream.WriteInt(count);
  if (!stream.Good()) return 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!WriteItem(data[i], stream)) return 0;
  }
  return 1;
}

int PlaneArrayBase::Read(TypeIO& stream) { return ReadPlanes(stream); }

int PlaneArrayBase::Write(TypeIO& stream) { return WritePlanes(stream); }

int PlaneArray::Read(TypeIO& stream) { return ReadPlanes(stream); }

int PlaneArray::Write(TypeIO& stream) { return WritePlanes(stream); }

int PlaneArray::ReadItem(TypeIO& stream) {
  // Reading into a local leaves the array untouched on failure; Append then handles growth and the
  // count limit.
  Plane plane;
  if (!plane.Read(stream) || !stream.Good()) return 0;
  return Append(plane);
}

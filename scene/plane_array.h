// PlaneArrayBase and PlaneArray: the growable array of planes stored by value.
#pragma once

#include <cstdint>

#include "core/type.h"
#include "core/type_io.h"
#include "scene/plane.h"

// Planes in granules of two, persisted as an int32 count followed by that many Plane records.
// The operations follow the engine's array contract; new storage holds zero planes.
class PlaneArrayBase : public Type {
public:
  static constexpr int32_t kShift = 1;

  PlaneArrayBase();
  ~PlaneArrayBase() override;  // frees the storage
  PlaneArrayBase(const PlaneArrayBase&) = delete;
  PlaneArrayBase& operator=(const PlaneArrayBase&) = delete;

  // Empties the array, then reads the count and each plane. The storage grows with the planes
  // actually read, so a stored count is never an allocation request. 1, or 0 on a negative
  // count, a stream error (the planes read so far stay) or storage that cannot be had (empty).
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Frees the storage; count and capacity 0.
  virtual void Clear();
  // n = 0 frees the storage (count unchanged). Otherwise resizes the storage to n raised to
  // the granule, copying min(old, new capacity) planes. 1, or 0 with no change when n is
  // negative or the storage cannot be obtained.
  virtual int SetCapacity(int32_t n);
  // Grows by a granule only when full. 1, or 0 when growth fails.
  virtual int Append(const Plane& plane);
  // 0 <= index <= count; resets the capacity to count + 1 raised to the granule. 1 or 0.
  virtual int InsertAt(const Plane& plane, int32_t index);
  // 0 <= index < count; capacity unchanged. 1 or 0.
  virtual int RemoveAt(int32_t index);
  // A copy of the plane at index, removed as RemoveAt does; a zero plane when out of range.
  virtual Plane TakeAt(int32_t index);
  // Frees this storage and takes over the other's; the other is left empty and usable.
  virtual void TakeFrom(PlaneArrayBase& other);
  // Index of the element at that address, or -1 outside data .. data + count.
  virtual int32_t IndexOfAddress(const Plane* address) const;
  // First index i, start <= i < count, whose plane Equals *value; -1 when none or start < 0.
  virtual int32_t Find(const Plane* value, int32_t start) const;
  // Address of an element; no range check (callers pass 0 <= index < count).
  virtual Plane* At(int32_t index) { return data + index; }
  // Reads one plane into a new last element; 1 when it was read and appended.
  virtual int ReadItem(TypeIO& stream);
  // Writes one plane record; 1 when the stream is good afterwards.
  virtual int WriteItem(const Plane& plane, TypeIO& stream);

  int32_t Count() const { return count; }
  int32_t Granule() const { return int32_t{1} << shift; }

  Plane* data;
  int32_t count;
  int32_t capacity;
  int32_t shift;

protected:
  int ReadPlanes(TypeIO& stream);
  int WritePlanes(TypeIO& stream);
};

// Registered "PlaneArray"; only the registry creates one.
class PlaneArray : public PlaneArrayBase {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;
  // Reads one plane into a local plane and appends it.
  int ReadItem(TypeIO& stream) override;
};

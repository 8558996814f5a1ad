// VecArrayBase and VecArray: the growable array of vectors, with Bezier fill and bounds.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"

// Vectors are equal when all three components are exactly equal.
inline bool operator==(const Vec& a, const Vec& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A vector travels as three float32: x, y, z.
template <>
struct ArrayElementIO<Vec> {
  static void Read(TypeIO& stream, Vec& v) { stream.ReadFloat(v.x).ReadFloat(v.y).ReadFloat(v.z); }
  static void Write(TypeIO& stream, const Vec& v) {
    stream.WriteFloat(v.x).WriteFloat(v.y).WriteFloat(v.z);
  }
};

// Vectors in granules of 16, persisted element by element (an int32 count, then three floats
// per vector). New storage is zero vectors.
class VecArrayBase : public Array<Vec> {
public:
  static constexpr int32_t kShift = 4;

  VecArrayBase() : Array(kShift) {}
  VecArrayBase(const VecArrayBase&) = delete;
  // Copies the count and the contents; count 0 when the storage cannot grow.
  VecArrayBase& operator=(const VecArrayBase& other);

  // Appends n points of the cubic Bezier p0, c1, c2, p3, t advancing by 1 / (n - 1) in single
  // precision. With includeEnds: p0 exactly, the curve at k / (n - 1) for k = 1 .. n - 2, then
  // p3 exactly (n = 1 gives p0 alone). Without: the curve at k / (n - 1) for k = 1 .. n.
  // 1; n = 0 appends nothing and gives 1, a negative n appends nothing and gives 0. When the
  // array cannot grow its count becomes 0 and the result is 0.
  int AppendBezier(int32_t n, bool includeEnds, const Vec& p0, const Vec& c1, const Vec& c2,
                   const Vec& p3);

  // Component-wise minimum and maximum of all points; 0 with the outputs untouched when empty.
  int GetBounds(Vec& min, Vec& max) const;
};

// Registered "VecArray". Read empties the array first and appends each vector read, so a
// stored count is never an allocation request.
class VecArray : public VecArrayBase {
public:
  VecArray() = default;
  VecArray& operator=(const VecArray& other) {
    VecArrayBase::operator=(other);
    return *this;
  }

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // 1, or 0 on a stream error or a negative count (the vectors read so far stay).
  int Read(TypeIO& stream) override;
};

// The cubic Bezier B(t) = (1-t)^3 p0 + 3t(1-t)^2 c1 + 3t^2(1-t) c2 + t^3 p3, in single precision.
Vec BezierPoint(const Vec& p0, const Vec& c1, const Vec& c2, const Vec& p3, float t);

// Sum of n chord lengths along the cubic Bezier from p0, sampled at t = s, 2s, ... with t
// accumulated by adding s = 1 / n in single precision; 0 when n < 1.
float BezierLength(const Vec& p0, const Vec& c1, const Vec& c2, const Vec& p3, int32_t n);

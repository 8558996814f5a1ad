// VecArrayBase and VecArray: assignment, Bezier fill, bounds and the appending Read.
#include "scene/vec_array.h"

#include <cstring>

// Evaluates cubic Bezier curves and copies, fills, measures and loads arrays of Vec. BezierPoint
// is the shared evaluator: BezierLength sums chords between its samples and AppendBezier stores
// them. Copying and appending size the storage through SetCapacity before writing and set count
// last; if the resize fails, count becomes 0. Read instead grows the array item by item.
CRF_REGISTER_TYPE(VecArray, "VecArray", DefaultFactory<VecArray>, Type::ClassRecord());

// The four weights sum to 1; at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
Vec BezierPoint(const Vec& p0, const Vec& c1, const Vec& c2, const Vec& p3, float t) {
  const float u = 1.0f - t;
  const float b0 = u * u * u;
  const float b1 = 3.0f * t * u * u;
  const float b2 = 3.0f * t * t * u;
  const float b3 = t * t * t;
  return Vec(b0 * p0.x + b1 * c1.x + b2 * c2.x + b3 * p3.x,
             b0 * p0.y + b1 * c1.y + b2 * c2.y + b3 * p3.y,
             b0 * p0.z + b1 * c1.z + b2 * c2.z + b3 * p3.z);
}

// Adds n straight chords, starting from p0; n = 4 samples t = 0.25, 0.5, 0.75 and 1. A larger n
// follows the curve more closely.
float BezierLength(const Vec& p0, const Vec& c1, const Vec& c2, const Vec& p3, int32_t n) {
  if (n < 1) return 0.0f;
  const float step = 1.0f / static_cast<float>(n);
  float t = 0.0f;
  float sum = 0.0f;
  Vec previous = p0;
  for (int32_t k = 0; k < n; ++k) {
    t += step;
    const Vec point = BezierPoint(p0, c1, c2, p3, t);
    sum += point.Distance(previous);
    previous = point;
  }
  return sum;
}

// ---- VecArrayBase ---------------------------------------------------------------------------

VecArrayBase& VecArrayBase::operator=(const VecArrayBase& other) {
  if (&other == this) return *this;
  if (!SetCapacity(other.count)) {
    count = 0;
    return *this;
  }
  if (other.count > 0) {
    std::memcpy(static_cast<void*>(data), other.data,
                static_cast<size_t>(other.count) * sizeof(Vec));
  }
  count = other.count;
  return *this;
}

int VecArrayBase::AppendBezier(int32_t n, bool includeEnds, const Vec& p0, const Vec& c1,
                               const Vec& c2, const Vec& p3) {
  if (n < 0) return 0;
  if (n == 0) return 1;
  // The points may be elements of this array, which growth moves: copy them first.
  const Vec a = p0, b = c1, c = c2, d = p3;
  // The 64-bit sum lets an overflowing total be rejected before it is narrowed.
  const int64_t total = int64_t{count} + n;
  if (total > INT32_MAX || !SetCapacity(static_cast<int32_t>(total))) {
    count = 0;
    return 0;
  }
  Vec* out = data + count;
  if (includeEnds) {
    *out++ = a;
    if (n >= 2) {
      // Both ends are copied exactly, so only interior points are evaluated: n = 5 gives t = 0.25,
      // 0.5 and 0.75.
      const float step = 1.0f / static_cast<float>(n - 1);
      float t = 0.0f;
      for (int32_t k = 1; k <= n - 2; ++k) {
        t += step;
        *out++ = BezierPoint(a, b, c, d, t);
      }
      *out++ = d;
    }
  } else {
    const float step = 1.0f / static_cast<float>(n - 1);
    float t = 0.0f;
    for (int32_t k = 1; k <= n; ++k) {
      t += step;
      *out++ = BezierPoint(a, b, c, d, t);
    }
  }
  count = static_cast<int32_t>(total);
  return 1;
}

int VecArrayBase::GetBounds(Vec& min, Vec& max) const {
  // An empty array leaves min and max untouched.
  if (count == 0) return 0;
  Vec lo = data[0];
  Vec hi = data[0];
  for (int32_t i = 1; i < count; ++i) {
    lo.Min(data[i]);
    hi.Max(data[i]);
  }
  min = lo;
  max = hi;
  return 1;
}

// ---- VecArray -------------------------------------------------------------------------------

int VecArray::Read(TypeIO& stream) {
  Clear();
  int32_t n = 0;
  stream.ReadInt(n);
  if (!stream.Good() || n < 0) return 0;
  for (int32_t i = 0; i < n; ++i) {
    // A failed item ends the read without removing those already appended.
    if (!ReadItem(stream)) return 0;
  }
  return 1;
}

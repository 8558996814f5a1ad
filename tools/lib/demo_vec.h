// Small vector helpers for the demo-set builders: sums, differences, scaling and products by
// value.
#pragma once

#include <cmath>

#include "core/vec.h"

inline Vec Add(const Vec& a, const Vec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vec Sub(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vec Mul(const Vec& a, float s) { return Vec(a.x * s, a.y * s, a.z * s); }
inline float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(const Vec& a) { return std::sqrt(Dot(a, a)); }
inline Vec CrossOf(const Vec& a, const Vec& b) {
  return Vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline Vec Normalised(const Vec& a) {
  const float l = Length(a);
  return l > 1e-12f ? Mul(a, 1.0f / l) : Vec(0, 0, 0);
}
inline Vec Lerp(const Vec& a, const Vec& b, float t) { return Add(a, Mul(Sub(b, a), t)); }
// a rotated about the z axis by degrees (counter-clockwise seen from above).
inline Vec RotateZ(const Vec& a, float degrees) {
  const float r = degrees * 3.14159265f / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  return Vec(a.x * c - a.y * s, a.x * s + a.y * c, a.z);
}
// a rotated about the x axis by degrees (y towards z).
inline Vec RotateX(const Vec& a, float degrees) {
  const float r = degrees * 3.14159265f / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  return Vec(a.x, a.y * c - a.z * s, a.y * s + a.z * c);
}
// a rotated about the y axis by degrees (z towards x).
inline Vec RotateY(const Vec& a, float degrees) {
  const float r = degrees * 3.14159265f / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  return Vec(a.x * c + a.z * s, a.y, -a.x * s + a.z * c);
}

// Vec: the three-float vector used for points, directions, Euler angles and scales.
#pragma once

#include <cmath>

struct TypeRecord;
class TypeIO;

// A plain record without virtual operations. It is registered (name "Vec", no registry
// parent, a factory making a zero vector) but cannot answer GetType.
struct Vec {
  float x, y, z;

  Vec() : x(0.0f), y(0.0f), z(0.0f) {}
  Vec(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  // The registry record. Its factory slot is empty because the registry's factories make
  // Type objects and a Vec is not one (a stream naming "Vec" as an object must fail
  // cleanly); Create is the Vec factory.
  static TypeRecord* ClassRecord();
  static Vec* Create();  // a new zero vector, or null when memory runs out

  // In place multiplication by s; returns this vector.
  Vec& Scale(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  void Negated(Vec& out) const {
    out.x = -x;
    out.y = -y;
    out.z = -z;
  }
  void Negate() {
    x = -x;
    y = -y;
    z = -z;
  }
  // In place sum; returns this vector.
  Vec& Add(const Vec& other) {
    x += other.x;
    y += other.y;
    z += other.z;
    return *this;
  }
  void Sum(Vec& out, const Vec& other) const {
    out.x = x + other.x;
    out.y = y + other.y;
    out.z = z + other.z;
  }
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  // this = this x other (cross product, in place).
  void Cross(const Vec& other) {
    const float cx = y * other.z - z * other.y;
    const float cy = z * other.x - x * other.z;
    const float cz = x * other.y - y * other.x;
    x = cx;
    y = cy;
    z = cz;
  }
  float DistanceSquared(const Vec& other) const {
    const float dx = x - other.x;
    const float dy = y - other.y;
    const float dz = z - other.z;
    return dx * dx + dy * dy + dz * dz;
  }
  float Distance(const Vec& other) const { return std::sqrt(DistanceSquared(other)); }
  // (this . other) / (other . other): where this projects onto the line through other; 0 for
  // a zero other, which spans no line.
  float ProjectionFactor(const Vec& other) const {
    const float length2 = other.x * other.x + other.y * other.y + other.z * other.z;
    if (length2 == 0.0f) return 0.0f;
    return (x * other.x + y * other.y + z * other.z) / length2;
  }
  // this = (1 - t) * this + t * other.
  void LerpTo(const Vec& other, float t) {
    const float s = 1.0f - t;
    x = s * x + t * other.x;
    y = s * y + t * other.y;
    z = s * z + t * other.z;
  }
  // this = t * a + (1 - t) * b.
  void Lerp(const Vec& a, const Vec& b, float t) {
    const float s = 1.0f - t;
    x = t * a.x + s * b.x;
    y = t * a.y + s * b.y;
    z = t * a.z + s * b.z;
  }
  // Component-wise minimum / maximum in place; return how many components changed.
  int Min(const Vec& other) {
    int changed = 0;
    if (other.x < x) { x = other.x; ++changed; }
    if (other.y < y) { y = other.y; ++changed; }
    if (other.z < z) { z = other.z; ++changed; }
    return changed;
  }
  int Max(const Vec& other) {
    int changed = 0;
    if (other.x > x) { x = other.x; ++changed; }
    if (other.y > y) { y = other.y; ++changed; }
    if (other.z > z) { z = other.z; ++changed; }
    return changed;
  }
  // 0 or 1 when x or y is strictly the largest in magnitude; 2 otherwise (every tie gives 2).
  int DominantAxis() const {
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float az = std::fabs(z);
    if (ax > ay && ax > az) return 0;
    if (ay > ax && ay > az) return 1;
    return 2;
  }

  // x, y, z as three floats; 1, or 0 at the first failure (the vector is then unchanged).
  int Read(TypeIO& stream);
  int Write(TypeIO& stream) const;
};

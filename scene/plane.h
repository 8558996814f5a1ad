// Plane: a unit normal and distance with the three points or vectors it was built from.
#pragma once

#include <cstdint>

#include "core/type.h"
#include "core/vec.h"

// A point p lies on the plane when normal . p == distance; it is in front at a signed distance
// of at least kTolerance and behind at -kTolerance or less.
class Plane : public Type {
public:
  static constexpr float kTolerance = 0.001f;

  Plane();  // every field zero
  Plane(const Vec& p0, const Vec& p1, const Vec& p2);  // SetFromPoints
  Plane(const Plane& other);
  Plane& operator=(const Plane& other) { Assign(other); return *this; }
  ~Plane() override = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Copies all five fields.
  void Assign(const Plane& other);
  // Compares distance and the normal exactly; the other fields are ignored.
  bool Equals(const Plane& other) const;

  // origin = p0, uAxis = p1 - p0, vAxis = p2 - p0, normal = normalise(vAxis x uAxis),
  // distance = normal . p0.
  void SetFromPoints(const Vec& p0, const Vec& p1, const Vec& p2);
  // normal = normalise(vAxis x uAxis); a degenerate pair gives a non-finite normal.
  void RecomputeNormal();
  // distance = normal . origin.
  void RecomputeDistance();

  // normal . p - distance.
  float SignedDistance(const Vec& p) const {
    return normal.x * p.x + normal.y * p.y + normal.z * p.z - distance;
  }
  // 1 in front, -1 behind, 0 on the plane (within kTolerance).
  int Classify(const Vec& p) const;

  Vec normal;
  float distance;
  Vec origin;
  Vec uAxis;
  Vec vAxis;
};

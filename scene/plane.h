// Plane: a unit normal and distance with the three points or vectors it was built from.
#pragma once

#include <cstdint>

#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"

class Fac;

// A point p lies on the plane when normal . p == distance; it is in front at a signed distance
// of at least kTolerance and behind at -kTolerance or less.
class Plane : public Type {
public:
  static constexpr float kTolerance = 0.001f;
  // Revision of the record this build writes; older revisions store three points instead.
  static constexpr int32_t kRevision = 2;
  static constexpr int32_t kRevisionNormal = 2;

  // Classification results.
  static constexpr int kInFront = 1;
  static constexpr int kOnPlane = 0;
  static constexpr int kBehind = -1;
  static constexpr int kSpanning = 2;  // points on both sides

  Plane();  // every field zero
  Plane(const Vec& p0, const Vec& p1, const Vec& p2);  // SetFromPoints
  Plane(const Plane& other);
  Plane& operator=(const Plane& other) { Assign(other); return *this; }
  ~Plane() override = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: [revision], then normal and distance (revision >= 2), or origin, uAxis and vAxis
  // (older revisions: the normal comes from the axes when both are non-zero, the distance from
  // the origin). 1, or 0 at a stream error with the plane unchanged. Write gives revision 2.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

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
  // kSpanning as soon as points were seen in front and behind; otherwise kInFront when any
  // was in front, kBehind when any was behind, kOnPlane when all lie on the plane (or n <= 0).
  int ClassifyPoints(const Vec* points, int32_t n) const;
  // The same over a face's vertices with the given tolerance. Indices outside the face's
  // vertex array are passed over.
  int ClassifyFace(const Fac& face, float tolerance) const;

  Vec normal;
  float distance;
  Vec origin;
  Vec uAxis;
  Vec vAxis;
};

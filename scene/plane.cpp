// Plane: construction from points and classification.
#include "scene/plane.h"

#include <cmath>

CRF_REGISTER_TYPE(Plane, "Plane", DefaultFactory<Plane>, Type::ClassRecord());

Plane::Plane() : normal(), distance(0.0f), origin(), uAxis(), vAxis() {}

Plane::Plane(const Vec& p0, const Vec& p1, const Vec& p2) : Plane() { SetFromPoints(p0, p1, p2); }

Plane::Plane(const Plane& other)
    : Type(),
      normal(other.normal),
      distance(other.distance),
      origin(other.origin),
      uAxis(other.uAxis),
      vAxis(other.vAxis) {}

void Plane::Assign(const Plane& other) {
  normal = other.normal;
  distance = other.distance;
  origin = other.origin;
  uAxis = other.uAxis;
  vAxis = other.vAxis;
}

bool Plane::Equals(const Plane& other) const {
  return distance == other.distance && normal.x == other.normal.x &&
         normal.y == other.normal.y && normal.z == other.normal.z;
}

void Plane::SetFromPoints(const Vec& p0, const Vec& p1, const Vec& p2) {
  origin = p0;
  uAxis = Vec(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
  vAxis = Vec(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
  RecomputeNormal();
  RecomputeDistance();
}

void Plane::RecomputeNormal() {
  Vec n = vAxis;
  n.Cross(uAxis);
  const float length = n.Length();
  normal = Vec(n.x / length, n.y / length, n.z / length);
}

void Plane::RecomputeDistance() {
  distance = normal.x * origin.x + normal.y * origin.y + normal.z * origin.z;
}

int Plane::Classify(const Vec& p) const {
  const float s = SignedDistance(p);
  if (s >= kTolerance) return 1;
  if (s > -kTolerance) return 0;
  return -1;
}

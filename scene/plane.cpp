// Plane: construction from points, classification and the plane record.
#include "scene/plane.h"

#include <cmath>

#include "scene/fac.h"
#include "scene/file_version.h"

// Builds planes from three points, sorts points and faces by side, and moves planes through a
// stream. SetFromPoints stores the origin and axes, then derives the normal and from it the
// distance, so that order matters. Classification uses only the normal and distance; the origin
// and axes serve to rebuild them. Current records hold just the normal and distance.
CRF_REGISTER_TYPE(Plane, "Plane", DefaultFactory<Plane>, Type::ClassRecord());

namespace {

bool IsZero(const Vec& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// The running tally of ClassifyPoints and ClassifyFace.
struct SideTally {
  bool front = false;
  bool behind = false;

  // Adds one signed distance; true once both sides have been seen.
  bool Add(float s, float tolerance) {
    // Distances inside the tolerance count for neither side. With tolerance 0.001, the distances
    // 0.5, 0.0005 and -0.2 set front, nothing and behind, and the true result lets the caller stop
    // early.
    if (s >= tolerance) front = true;
    else if (s <= -tolerance) behind = true;
    return front && behind;
  }
  int Result() const {
    if (front && behind) return Plane::kSpanning;
    if (front) return Plane::kInFront;
    if (behind) return Plane::kBehind;
    return Plane::kOnPlane;
  }
};

}  // namespace

Plane::Plane() : normal(), distance(0.0f), origin(), uAxis(), vAxis() {}

Plane::Plane(const Vec& p0, const Vec& p1, const Vec& p2) : Plane() { SetFromPoints(p0, p1, p2); }

// The base is default-constructed, not copied, so only the five plane fields carry over.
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
  // The comparison has no tolerance, and the same surface with its normal and distance negated is
  // not equal.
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
  // Operand order sets the facing: points (0,0,0), (1,0,0) and (0,1,0) give the normal (0,0,-1),
  // and swapping the last two flips it.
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
  // The limits belong to the sides: exactly 0.001 is in front and exactly -0.001 is behind, as in
  // SideTally.
  if (s >= kTolerance) return kInFront;
  if (s > -kTolerance) return kOnPlane;
  return kBehind;
}

int Plane::ClassifyPoints(const Vec* points, int32_t n) const {
  SideTally tally;
  if (points == nullptr) return kOnPlane;
  for (int32_t i = 0; i < n; ++i) {
    if (tally.Add(SignedDistance(points[i]), kTolerance)) return kSpanning;
  }
  return tally.Result();
}

int Plane::ClassifyFace(const Fac& face, float tolerance) const {
  SideTally tally;
  for (int32_t k = 0; k < face.GetVertexCount(); ++k) {
    const Vec* p = face.VertexAt(k);
    // Skipped vertices leave the tally alone, so a face with none usable counts as on the plane.
    if (p == nullptr) continue;
    if (tally.Add(SignedDistance(*p), tolerance)) return kSpanning;
  }
  return tally.Result();
}

int Plane::Read(TypeIO& stream) {
  int32_t revision = 0;
  if (!ReadRevision(stream, revision)) return 0;
  if (revision >= kRevisionNormal) {
    // Reading into locals keeps the plane unchanged on a stream error. The origin and axes keep
    // their previous values, so recomputing from them afterwards would replace the normal just
    // read.
    Vec n;
    float d = 0.0f;
    stream.ReadFloat(n.x).ReadFloat(n.y).ReadFloat(n.z).ReadFloat(d);
    if (!stream.Good()) return 0;
    normal = n;
    distance = d;
    return 1;
  }
  // Older planes store the three vectors they were built from.
  Vec o, u, v;
  stream.ReadFloat(o.x).ReadFloat(o.y).ReadFloat(o.z);
  stream.ReadFloat(u.x).ReadFloat(u.y).ReadFloat(u.z);
  stream.ReadFloat(v.x).ReadFloat(v.y).ReadFloat(v.z);
  if (!stream.Good()) return 0;
  origin = o;
  uAxis = u;
  vAxis = v;
  // A zero axis has no cross product to normalise; the plane then keeps its previous normal, and
  // the distance is taken along that.
  if (!IsZero(uAxis) && !IsZero(vAxis)) RecomputeNormal();
  RecomputeDistance();
  return 1;
}

int Plane::Write(TypeIO& stream) {
  if (!WriteRevision(stream, kRevision)) return 0;
  stream.WriteFloat(normal.x).WriteFloat(normal.y).WriteFloat(normal.z).WriteFloat(distance);
  return stream.Good() ? 1 : 0;
}

// RayIntersectsData, TouchList and the box and height-field tests of the collision queries.
#include "scene/collision.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/image.h"
#include "scene/object3d.h"
#include "scene/smart_solid.h"

// Finds where the segments of a query first meet axis-aligned boxes and height-field terrain, and
// keeps the running nearest hit in the query record. SetSegments stores the points and seeds their
// mapped half; inside a level the order is EnterSpace, TransformSegments, RecomputeBounds, the
// tests on the mapped half, then LeaveSpace. SegmentsVsBox and HeightFieldWalk take a hit only
// when its fraction is below nearest, so a later test can't replace a closer hit with a farther
// one. Touches of triggers wait in TouchList until Notify. That list and the inverse cache are
// program-wide and take no lock.
CRF_REGISTER_TYPE(RayIntersectsData, "RayIntersectsData", DefaultFactory<RayIntersectsData>,
                  Type::ClassRecord());

namespace {

constexpr float kTol = RayIntersectsData::kTolerance;

// Lets the box tests loop over x, y and z as 0, 1 and 2; any other index reads z.
float Axis(const Vec& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

void SetAxis(Vec& v, int i, float value) {
  if (i == 0) {
    v.x = value;
  } else if (i == 1) {
    v.y = value;
  } else {
    v.z = value;
  }
}

Vec Minus(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }

// t = 0 gives start and t = 1 gives start + d. t is not clamped, so a hit accepted by tolerance
// can lie slightly off the segment.
Vec Along(const Vec& start, const Vec& d, float t) {
  return Vec(start.x + t * d.x, start.y + t * d.y, start.z + t * d.z);
}

float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec Scaled(const Vec& v, float s) { return Vec(v.x * s, v.y * s, v.z * s); }

Vec Divided(const Vec& v, float s) { return Vec(v.x / s, v.y / s, v.z / s); }

// Compares bits, not values: 0.0 and -0.0 count as different, which costs no more than an extra
// inversion or the longer path. Taking the arrays by reference keeps sizeof(a) the whole matrix; a
// pointer parameter would shrink it to one pointer.
bool SameMatrix(const float (&a)[4][4], const float (&b)[4][4]) {
  return std::memcmp(a, b, sizeof(a)) == 0;
}

// Elements and kind, without the call through Matrix's assignment.
void CopyMatrix(const Matrix& from, Matrix& to) {
  std::memcpy(to.m, from.m, sizeof(to.m));
  to.kind = from.kind;
}

// True when p lies within the box grown by the tolerance on the two axes other than skip.
bool WithinOtherAxes(const Vec& p, const Vec& boxMin, const Vec& boxMax, int skip) {
  for (int j = 0; j < 3; ++j) {
    if (j == skip) continue;
    const float value = Axis(p, j);
    // Written as a negated test so that a NaN coordinate fails it and the point is rejected.
    if (!(value >= Axis(boxMin, j) - kTol && value <= Axis(boxMax, j) + kTol)) return false;
  }
  return true;
}

}  // namespace

// ---- Inverse cache ------------------------------------------------------------------------

namespace {

// A few probes into a table of slots keyed by the matrix's address; a slot is used again only
// when the contents still match, so a stale or reused address just costs an inversion.
constexpr int32_t kInverseSlots = 4096;
// A matrix may sit in any of this many consecutive slots, starting at the one its address hashes
// to.
constexpr int32_t kInverseProbes = 4;

// key is compared but never followed, so it may outlive the matrix it points at. source holds the
// elements the inverse was made from, which tells whether the inverse still applies.
struct InverseSlot {
  const Matrix* key = nullptr;
  float source[4][4] = {};
  Matrix inverse;
};

// The table is built on the first call and lives until the program ends, so references into it do
// not dangle, though their contents may be replaced.
InverseSlot* InverseSlots() {
  static InverseSlot slots[kInverseSlots];
  return slots;
}

// Gives 0, 1, 2, 3, 0 and so on, one counter for the whole table, so that full probe runs do not
// lose the same slot each time.
uint32_t NextVictim() {
  static uint32_t victim = 0;
  return victim++ % kInverseProbes;
}

}  // namespace

// Looks through the probe run for this address, then for a free slot, and otherwise evicts one.
// The result lives in the table, so a later call can overwrite it; copy it if it must last longer.
const Matrix& CachedInverse(const Matrix& matrix) {
  InverseSlot* slots = InverseSlots();
  const uintptr_t address = reinterpret_cast<uintptr_t>(&matrix);
  const uint32_t hash = static_cast<uint32_t>((address >> 3) * 2654435761u);
  const uint32_t base = hash % static_cast<uint32_t>(kInverseSlots);
  InverseSlot* chosen = nullptr;
  for (int32_t k = 0; k < kInverseProbes; ++k) {
    InverseSlot& slot = slots[(base + static_cast<uint32_t>(k)) % kInverseSlots];
    if (slot.key == &matrix) {
      if (SameMatrix(slot.source, matrix.m)) return slot.inverse;
      // The address is known but its contents changed. Refilling this same slot keeps one address
      // from occupying two slots.
      chosen = &slot;
      break;
    }
    if (chosen == nullptr && slot.key == nullptr) chosen = &slot;
  }
  if (chosen == nullptr) chosen = &slots[(base + NextVictim()) % kInverseSlots];
  chosen->key = &matrix;
  std::memcpy(chosen->source, matrix.m, sizeof(chosen->source));
  // The inversion runs on the slot's own copy, so the caller's matrix stays as it was.
  chosen->inverse = matrix;
  chosen->inverse.Invert();
  return chosen->inverse;
}

// ---- RayIntersectsData --------------------------------------------------------------------

RayIntersectsData::RayIntersectsData()
    : points(nullptr),
      segmentCount(0),
      flags(0),
      ignore(nullptr),
      nearest(kNoHitFraction),
      hitObject(nullptr),
      hitNode(nullptr),
      hitIndex(kNoHit),
      touchFraction(kNoHitFraction),
      sceneDepth(0),
      scenePath(),
      identity(true) {}

RayIntersectsData::~RayIntersectsData() = default;

int RayIntersectsData::Read(TypeIO&) { return 0; }

int RayIntersectsData::Write(TypeIO&) { return 0; }

int RayIntersectsData::Filter(Type*) { return kFilterNoHit; }

// The array is borrowed and must outlive its use by the query. nearest and the hit fields are not
// reset here, so a record used for a second query still holds the first one's result unless the
// caller clears it.
void RayIntersectsData::SetSegments(Vec* newPoints, int32_t n) {
  if (newPoints == nullptr || n < 0) n = 0;
  points = newPoints;
  segmentCount = n;
  // With n = 2, points 0 to 3 are copied to 4 to 7, so the array needs 8. The plain copy is the
  // right mapping while matrix is the identity; under another matrix TransformSegments must
  // follow.
  for (int32_t k = 0; k < 2 * n; ++k) points[2 * n + k] = points[k];
  RecomputeBounds();
}

// Lets callers assign matrix directly: the change shows up as a difference from inverseSource, and
// inverse and identity are then brought up to date together.
void RayIntersectsData::EnsureInverse() {
  if (SameMatrix(inverseSource.m, matrix.m)) return;
  CopyMatrix(matrix, inverseSource);
  Matrix unit;
  identity = SameMatrix(matrix.m, unit.m);
  CopyMatrix(matrix, inverse);
  inverse.Invert();
}

// Always maps from the untouched first half, so repeated calls at different levels do not pile up
// rounding errors. The bounds are not updated; RecomputeBounds must run afterwards if they are
// needed.
void RayIntersectsData::TransformSegments() {
  if (points == nullptr || segmentCount <= 0) return;
  EnsureInverse();
  const int32_t n = 2 * segmentCount;
  for (int32_t k = 0; k < n; ++k) inverse.TransformPoint(points[k], points[n + k]);
}

void RayIntersectsData::RecomputeBounds() {
  if (points == nullptr || segmentCount <= 0) {
    // No point: a box that overlaps nothing.
    boundsMin = Vec(kNoHitFraction, kNoHitFraction, kNoHitFraction);
    boundsMax = Vec(-kNoHitFraction, -kNoHitFraction, -kNoHitFraction);
    return;
  }
  const int32_t n = 2 * segmentCount;
  const Vec* mapped = points + n;
  float x0 = mapped[0].x, y0 = mapped[0].y, z0 = mapped[0].z;
  float x1 = x0, y1 = y0, z1 = z0;
  for (int32_t k = 1; k < n; ++k) {
    const Vec& p = mapped[k];
    x0 = p.x < x0 ? p.x : x0;
    y0 = p.y < y0 ? p.y : y0;
    z0 = p.z < z0 ? p.z : z0;
    x1 = p.x > x1 ? p.x : x1;
    y1 = p.y > y1 ? p.y : y1;
    z1 = p.z > z1 ? p.z : z1;
  }
  boundsMin = Vec(x0, y0, z0);
  boundsMax = Vec(x1, y1, z1);
}

bool RayIntersectsData::BoundsOverlap(const Vec& boxMin, const Vec& boxMax) const {
  return boundsMin.x <= boxMax.x && boundsMax.x >= boxMin.x && boundsMin.y <= boxMax.y &&
         boundsMax.y >= boxMin.y && boundsMin.z <= boxMax.z && boundsMax.z >= boxMin.z;
}

// Tests the mapped half, so segments and bounds must already be in the box's space. A segment
// running along x from -2 to 2 meets a box with minimum x -1 at t = (-1 + 2) / 4 = 0.25 and gives
// code 1 with normal (-1, 0, 0). hitObject is left for the caller to set.
int32_t RayIntersectsData::SegmentsVsBox(const Vec& boxMin, const Vec& boxMax) {
  if (points == nullptr || segmentCount <= 0 || !BoundsOverlap(boxMin, boxMax)) return kNoHit;
  int32_t result = kNoHit;
  const Vec* mapped = points + 2 * segmentCount;
  for (int32_t k = 0; k < segmentCount; ++k) {
    const Vec& start = mapped[2 * k];
    const Vec& end = mapped[2 * k + 1];
    const Vec d = Minus(end, start);
    for (int i = 0; i < 3; ++i) {
      const float s = Axis(start, i);
      const float e = Axis(end, i);
      const float lo = Axis(boxMin, i);
      const float hi = Axis(boxMax, i);
      const float di = e - s;
      float t;
      bool minFace;
      // The face must lie between the segment's ends (within the tolerance): the start is at
      // most kTol past it, and the end reaches it.
      if (s < lo + kTol && s < e) {
        // The travel must be at least kTol, which keeps the division below away from zero. A start
        // just past the face gives a slightly negative t, which is accepted.
        if (!(di >= kTol && e >= lo - kTol)) continue;
        t = (lo - s) / di;
        minFace = true;
      } else if (s > hi - kTol && di <= -kTol && e <= hi + kTol) {
        t = (hi - s) / di;
        minFace = false;
      } else {
        continue;
      }
      // Checked before the hit point is computed, since it is the cheaper test. Equal fractions
      // keep the earlier hit, and a NaN is refused.
      if (!(t < nearest)) continue;
      const Vec p = Along(start, d, t);
      if (!WithinOtherAxes(p, boxMin, boxMax, i)) continue;
      // Axis y gives 3 for its minimum face and 2 for its maximum face.
      const int32_t code = 2 * i + (minFace ? kMinFace : 0);
      nearest = t;
      hitPoint = p;
      hitNormal = Vec();
      SetAxis(hitNormal, i, minFace ? -1.0f : 1.0f);
      hitIndex = code;
      hitNode = nullptr;
      result = code;
      break;  // the segment's other axes are not looked at
    }
  }
  return result;
}

// Call it in pairs with LeaveSpace, innermost level first out. The mapped points and bounds still
// belong to the outer space afterwards, so TransformSegments and RecomputeBounds come next.
void RayIntersectsData::EnterSpace(const Matrix& local, SavedSpace& saved) {
  // matrix may have been assigned directly; without this the saved inverse and identity could
  // belong to an older matrix.
  EnsureInverse();
  std::memcpy(saved.matrix, matrix.m, sizeof(saved.matrix));
  std::memcpy(saved.inverse, inverse.m, sizeof(saved.inverse));
  saved.matrixKind = matrix.kind;
  saved.inverseKind = inverse.kind;
  saved.identity = identity;
  saved.boundsMin = boundsMin;
  saved.boundsMax = boundsMax;
  // This reference lives in the shared cache, and it is used up below before anything here calls
  // CachedInverse again.
  const Matrix& localInverse = CachedInverse(local);
  if (identity) {
    // The usual top level: the level's own matrix and its inverse are the whole story.
    CopyMatrix(local, matrix);
    CopyMatrix(localInverse, inverse);
  } else {
    // Row vectors: a point of the level's space goes through local first, then the old
    // matrix; the way back is the old inverse, then the inverse of local.
    Matrix outer;
    // matrix is about to be overwritten by local, yet the product still needs its old value as the
    // right-hand factor.
    CopyMatrix(matrix, outer);
    CopyMatrix(local, matrix);
    matrix.Multiply(outer);
    inverse.Multiply(localInverse);
  }
  // Marks inverse as current for the new matrix. Without it the next TransformSegments would
  // invert the product from scratch.
  CopyMatrix(matrix, inverseSource);
  identity = false;
}

// The mapped points are not part of the saved state: they remain in the inner space until
// TransformSegments runs again. Bounds and points therefore disagree at this moment.
void RayIntersectsData::LeaveSpace(const SavedSpace& saved) {
  std::memcpy(matrix.m, saved.matrix, sizeof(saved.matrix));
  std::memcpy(inverse.m, saved.inverse, sizeof(saved.inverse));
  matrix.kind = saved.matrixKind;
  inverse.kind = saved.inverseKind;
  CopyMatrix(matrix, inverseSource);
  identity = saved.identity;
  boundsMin = saved.boundsMin;
  boundsMax = saved.boundsMax;
}

// Covers the hit fields but not the touch fields, so the answer of a trigger survives when
// RestoreHit puts the earlier hit back.
void RayIntersectsData::SaveHit(SavedHit& saved) const {
  saved.nearest = nearest;
  saved.hitObject = hitObject;
  saved.hitNode = hitNode;
  saved.hitIndex = hitIndex;
  saved.hitPoint = hitPoint;
  saved.hitNormal = hitNormal;
}

void RayIntersectsData::RestoreHit(const SavedHit& saved) {
  nearest = saved.nearest;
  hitObject = saved.hitObject;
  hitNode = saved.hitNode;
  hitIndex = saved.hitIndex;
  hitPoint = saved.hitPoint;
  hitNormal = saved.hitNormal;
}

// ---- Touch list ---------------------------------------------------------------------------

TouchList& TouchList::Instance() {
  // Built on first use; its destructor frees the entries at program end.
  static TouchList list;
  return list;
}

TouchList::~TouchList() {
  for (int32_t i = 0; i < entries.Count(); ++i) delete entries.At(i);
}

// Positions from inUse up to the allocated count hold spare entries left by earlier scans. They
// are filled again before a new one is allocated, so the list grows only to the largest number in
// use at once.
int TouchList::Add(Object3D* object, const Vec& point, const Vec& normal, int32_t code,
                   float fraction) {
  TouchList& list = Instance();
  TouchEntry* entry = list.entries.At(list.inUse);
  if (entry == nullptr) {
    entry = new (std::nothrow) TouchEntry();
    if (entry == nullptr) return 0;
    // The array did not take the pointer, so it is freed here; inUse has not moved, and the list
    // is as it was.
    if (!list.entries.Append(entry)) {
      delete entry;
      return 0;
    }
  }
  entry->object = object;
  entry->point = point;
  entry->normal = normal;
  entry->code = code;
  entry->fraction = fraction;
  ++list.inUse;
  return 1;
}

// A scan reads InUse before it starts and passes that value as first. Nested scans must finish in
// reverse order, because dropping entries simply moves inUse back to first; the memory is kept for
// reuse.
void TouchList::Notify(RayIntersectsData& query, int32_t first) {
  TouchList& list = Instance();
  if (first < 0) first = 0;
  // Fixed before the loop, so entries added by a behaviour during the calls are not told here.
  const int32_t end = list.inUse;
  if (first >= end) return;
  const uint32_t savedFlags = query.flags;
  query.flags &= ~RayIntersectsData::kProbe;
  for (int32_t i = first; i < end; ++i) {
    // A behaviour may run queries of its own; they add after end and drop their entries again.
    const TouchEntry* entry = list.entries.At(i);
    if (entry == nullptr || entry->object == nullptr) continue;
    // With nearest at 0.3, a touch at 0.4 is skipped while one at exactly 0.3 is told. nearest is
    // read afresh for each entry, so a behaviour that changes it affects the entries after it.
    if (entry->fraction > query.nearest) continue;  // the query stopped before the touch
    SmartSolid* behaviour = entry->object->GetBehaviour();
    if (behaviour != nullptr) behaviour->OnRayHit(&query);
  }
  query.flags = savedFlags;
  list.inUse = first;
}

int32_t TouchList::InUse() { return Instance().inUse; }

int32_t TouchList::Allocated() { return Instance().entries.Count(); }

// Spare entries beyond inUse still hold old touches, so they are hidden behind null.
const TouchEntry* TouchList::EntryAt(int32_t index) {
  TouchList& list = Instance();
  if (index < 0 || index >= list.inUse) return nullptr;
  return list.entries.At(index);
}

// ---- Box tests ----------------------------------------------------------------------------

int32_t SegmentBox(const Vec& start, const Vec& end, Vec& hitPoint, Vec& outNormal,
                   const Vec& boxMin, const Vec& boxMax) {
  // Rejects the pair when both ends lie on one side of the box on some axis. These returns leave
  // hitPoint and outNormal untouched.
  for (int i = 0; i < 3; ++i) {
    const float s = Axis(start, i);
    const float e = Axis(end, i);
    const float larger = s > e ? s : e;
    const float smaller = s < e ? s : e;
    if (Axis(boxMin, i) - kTol >= larger || Axis(boxMax, i) + kTol <= smaller) {
      return RayIntersectsData::kNoHit;
    }
  }
  // The comparison is strict: a start exactly on a face counts as not inside.
  bool inside = true;
  for (int i = 0; i < 3 && inside; ++i) {
    const float s = Axis(start, i);
    inside = s > Axis(boxMin, i) && s < Axis(boxMax, i);
  }
  if (inside) return RayIntersectsData::kNoHit;
  const Vec d = Minus(end, start);
  for (int i = 0; i < 3; ++i) {
    const float s = Axis(start, i);
    const float di = Axis(d, i);
    float face;
    bool minFace;
    // A face is a candidate only when the start lies beyond it and the segment moves towards it by
    // at least kTol. At an edge shared by two faces, the lower axis wins because the first
    // accepted face is returned.
    if (s < Axis(boxMin, i) && di >= kTol) {
      face = Axis(boxMin, i);
      minFace = true;
    } else if (s > Axis(boxMax, i) && di <= -kTol) {
      face = Axis(boxMax, i);
      minFace = false;
    } else {
      continue;
    }
    // No upper limit on t is needed: the first loop has already made sure that the end reaches
    // within kTol of this face.
    const float t = (face - s) / di;
    const Vec p = Along(start, d, t);
    if (!WithinOtherAxes(p, boxMin, boxMax, i)) continue;
    hitPoint = p;
    outNormal = Vec();
    SetAxis(outNormal, i, minFace ? -1.0f : 1.0f);
    return 2 * i + (minFace ? RayIntersectsData::kMinFace : 0);
  }
  hitPoint = Vec();
  return RayIntersectsData::kNoHit;
}

// Writes 16 points. To hand the same array to SetSegments with 8 segments it must have room for
// 32, since the mapped copy goes behind them.
void BuildCornerSegments(const Vec& start, const Vec& end, float radius, Vec* points) {
  const float x0 = start.x - radius, x1 = start.x + radius;
  const float y0 = start.y - radius, y1 = start.y + radius;
  const float z0 = start.z - radius, z1 = start.z + radius;
  const Vec corners[kCornerSegments] = {Vec(x0, y0, z0), Vec(x1, y0, z0), Vec(x1, y1, z0),
                                        Vec(x0, y1, z0), Vec(x0, y1, z1), Vec(x0, y0, z1),
                                        Vec(x1, y0, z1), Vec(x1, y1, z1)};
  // Every corner moves by the same offset, so a hit fraction found on one corner segment applies
  // equally to the centre's path from start to end.
  const Vec d = Minus(end, start);
  for (int32_t k = 0; k < kCornerSegments; ++k) {
    points[2 * k] = corners[k];
    points[2 * k + 1] = Vec(corners[k].x + d.x, corners[k].y + d.y, corners[k].z + d.z);
  }
}

// ---- Height fields ------------------------------------------------------------------------

namespace {

// Below this difference of the end distances a crossing counts as at the start.
constexpr float kCellParallel = 0.0001f;
// The walk's margin in t beyond the segment's ends, as the cell test allows.
constexpr float kCellEndSlack = 0.001f;
// A segment whose grid extent along the columns is below this runs along the rows.
constexpr float kAlongRows = 0.000001f;

float Clamp(float value, float lo, float hi) { return value < lo ? lo : (value > hi ? hi : value); }

// Inside the triangle's edge (from, along), seen along up, within the tolerance.
bool InsideEdge(const Vec& p, const Vec& from, const Vec& along, const Vec& up) {
  // The cross product is perpendicular to up, so the height of p has no effect and the test
  // measures the sideways distance to the edge. An edge parallel to up has no such direction and
  // counts as outside.
  Vec n = along;
  n.Cross(up);
  const float length = n.Length();
  if (!(length > 0.0f)) return false;
  n.Scale(1.0f / length);
  return Dot(n, Minus(p, from)) >= -kTol;
}

// The terrain grid of a height-field object.
struct HeightGrid {
  const uint8_t* rows;
  int64_t stride;
  int32_t width, height;
  Vec origin;     // T
  // Divided by W, not W - 1: with 4 columns the points sit at 0, 0.25, 0.5 and 0.75 of the Y axis,
  // so the surface ends one step short of it.
  Vec stepColumn; // Y / W
  Vec stepRow;    // X / H
  Vec stepHeight; // Z / 255

  // stride is 64 bits wide, so the row offset does not overflow on large images. There is no range
  // check; callers keep c and r inside the image.
  const uint8_t* Pixel(int32_t c, int32_t r) const {
    return rows + r * stride + static_cast<int64_t>(c) * Object3D::kTerrainPixelBytes;
  }
  Vec Point(int32_t c, int32_t r) const {
    // The byte scales the Z axis: 0 stays on the base plane, 51 rises by 51 / 255 = 0.2 of it, and
    // 255 by all of it.
    const float b = static_cast<float>(Pixel(c, r)[kHeightFieldHeightByte]);
    const float fc = static_cast<float>(c);
    const float fr = static_cast<float>(r);
    return Vec(origin.x + stepColumn.x * fc + stepRow.x * fr + stepHeight.x * b,
               origin.y + stepColumn.y * fc + stepRow.y * fr + stepHeight.y * b,
               origin.z + stepColumn.z * fc + stepRow.z * fr + stepHeight.z * b);
  }
};

// Both triangles of cell (c, r); the nearer hit to start (triangle 1 on a tie). True on a hit.
bool TestCell(const HeightGrid& grid, int32_t c, int32_t r, const Vec& start, const Vec& end,
              Vec& point, Vec& normal, float& distance) {
  // Reads the next column and row too, so c may be at most W - 2 and r at most H - 2.
  const Vec p00 = grid.Point(c, r);
  const Vec p10 = grid.Point(c + 1, r);
  const Vec p01 = grid.Point(c, r + 1);
  const Vec p11 = grid.Point(c + 1, r + 1);
  // The cell is split along the diagonal from p10 to p01. Both triangles list their corners in the
  // same turning direction, which keeps their front sides facing the same way.
  Plane triangle1(p11, p01, p10);
  Plane triangle2(p00, p10, p01);
  Vec point1, normal1, point2, normal2;
  const bool hit1 =
      HeightFieldCellTest(start, end, point1, normal1, grid.stepHeight, triangle1) == 0;
  const bool hit2 =
      HeightFieldCellTest(start, end, point2, normal2, grid.stepHeight, triangle2) == 0;
  if (!hit1 && !hit2) return false;
  const float d1 = hit1 ? point1.DistanceSquared(start) : 0.0f;
  const float d2 = hit2 ? point2.DistanceSquared(start) : 0.0f;
  if (hit1 && (!hit2 || d1 <= d2)) {
    point = point1;
    normal = normal1;
    distance = d1;
  } else {
    point = point2;
    normal = normal2;
    distance = d2;
  }
  return true;
}

bool Finite(float v) { return std::isfinite(v); }

// The range of s over both ends overlaps [0, length] (inclusive).
bool RangeOverlaps(float s0, float s1, float length) {
  const float lo = s0 < s1 ? s0 : s1;
  const float hi = s0 < s1 ? s1 : s0;
  return hi >= 0.0f && lo <= length;
}

// Narrows [tLo, tHi] to where value(t) = a + t (b - a) lies in [lo, hi]. False when empty.
bool ClipRange(float a, float b, float lo, float hi, float& tLo, float& tHi) {
  // For a = -5, b = 15 and the range -1 to 9, d is 20 and t is narrowed to 0.2 to 0.7. A constant
  // value can't narrow anything: it is either inside for the whole segment or never.
  const float d = b - a;
  if (d == 0.0f) return a >= lo && a <= hi;
  float t0 = (lo - a) / d;
  float t1 = (hi - a) / d;
  if (t0 > t1) {
    const float swap = t0;
    t0 = t1;
    t1 = swap;
  }
  if (t0 > tLo) tLo = t0;
  if (t1 < tHi) tHi = t1;
  return tLo <= tHi;
}

// Nearest cell hit of one segment over every cell it crosses; false when none.
bool WalkSegment(const HeightGrid& grid, const Vec& start, const Vec& end, float h, float m,
                 float l, float o, Vec& bestPoint, Vec& bestNormal) {
  const float w = static_cast<float>(grid.width);
  const float hh = static_cast<float>(grid.height);
  // The part of the segment (with the cell test's slack in t) over the grid, one cell of
  // margin around it: the columns and rows that can hold a hit.
  float tLo = -kCellEndSlack;
  // Here h and m are the grid column and row of the start, and l and o those of the end, none of
  // them rounded.
  float tHi = 1.0f + kCellEndSlack;
  if (!ClipRange(h, l, -1.0f, w + 1.0f, tLo, tHi)) return false;
  if (!ClipRange(m, o, -1.0f, hh + 1.0f, tLo, tHi)) return false;
  float u0 = h + tLo * (l - h), v0 = m + tLo * (o - m);
  float u1 = h + tHi * (l - h), v1 = m + tHi * (o - m);
  // A NaN or infinity must not get past this point, since converting a NaN to an integer below
  // would be undefined.
  if (!Finite(u0) || !Finite(u1) || !Finite(v0) || !Finite(v1)) return false;
  // Puts the columns in rising order for the loop. v is swapped along with u so that each pair
  // still describes one end.
  if (u0 > u1) {
    float swap = u0;
    u0 = u1;
    u1 = swap;
    swap = v0;
    v0 = v1;
    v1 = swap;
  }
  const float du = u1 - u0;
  const float lastColumn = w - 1.0f;  // columns up to W - 2
  const float lastRow = hh - 1.0f;
  // One extra column on each side allows for rounding and the tolerance. With W = 8 and u from 2.4
  // to 3.2, columns 1 to 4 are visited. Clamping comes before the conversion so that the value
  // fits an int32_t.
  const int32_t c0 = static_cast<int32_t>(Clamp(std::floor(u0) - 1.0f, 0.0f, lastColumn));
  const int32_t c1 = static_cast<int32_t>(Clamp(std::ceil(u1) + 1.0f, 0.0f, lastColumn));
  bool found = false;
  float bestDistance = 0.0f;
  for (int32_t c = c0; c < c1; ++c) {
    // The line's v over this column (the whole run of v when it runs along the rows).
    float va = v0, vb = v1;
    // For u from 2 to 4 and v from 10 to 14, column 3 covers v from 12 to 14, so rows 11 to 14 are
    // tested instead of the whole run. The guard avoids dividing by a du near zero.
    if (du > kAlongRows) {
      const float ua = Clamp(static_cast<float>(c), u0, u1);
      const float ub = Clamp(static_cast<float>(c) + 1.0f, u0, u1);
      va = v0 + (v1 - v0) * ((ua - u0) / du);
      vb = v0 + (v1 - v0) * ((ub - u0) / du);
    }
    const float vLo = va < vb ? va : vb;
    const float vHi = va < vb ? vb : va;
    const int32_t r0 = static_cast<int32_t>(Clamp(std::floor(vLo) - 1.0f, 0.0f, lastRow));
    const int32_t r1 = static_cast<int32_t>(Clamp(std::ceil(vHi) + 1.0f, 0.0f, lastRow));
    for (int32_t r = r0; r < r1; ++r) {
      // The hole mark belongs to the pixel at the cell's lowest column and row; the other three
      // corners don't affect it.
      if (grid.Pixel(c, r)[kHeightFieldHoleByte] == kHeightFieldHole) continue;
      Vec point, normal;
      float distance;
      if (!TestCell(grid, c, r, start, end, point, normal, distance)) continue;
      // Distances are squared, which is enough for comparing hits from the same start. On a tie
      // the cell visited first stays.
      if (!found || distance < bestDistance) {
        found = true;
        bestDistance = distance;
        bestPoint = point;
        bestNormal = normal;
      }
    }
  }
  return found;
}

}  // namespace

int32_t HeightFieldCellTest(const Vec& start, const Vec& end, Vec& hitPoint, Vec& hitNormal,
                            const Vec& up, const Plane& triangle) {
  // r and s are the heights of the two ends over the triangle's plane, positive on the front side.
  // A hit needs s no higher than kTol and r above s, so a segment coming up from behind is
  // refused.
  const float r = triangle.SignedDistance(start);
  const float s = triangle.SignedDistance(end);
  if (r > kTol && s > kTol) return RayIntersectsData::kNoHit;
  if (s > kTol && r <= kTol) return RayIntersectsData::kNoHit;
  if (!(r - s > 0.0f)) return RayIntersectsData::kNoHit;
  // With r = 3 and s = -1 the plane is met at t = 3 / 4 = 0.75. An end that stops just short still
  // counts: r = 1 and s = 0.0005 give about 1.0005, within the limit below.
  const float t = std::fabs(r - s) <= kCellParallel ? 0.0f : r / (r - s);
  if (!(t >= -kTol && t <= 1.0f + kTol)) return RayIntersectsData::kNoHit;
  const Vec p = Along(start, Minus(end, start), t);
  const Vec& p0 = triangle.origin;
  const Vec& a = triangle.uAxis;
  const Vec& b = triangle.vAxis;
  // The three edges are followed in order round the triangle, from the origin to a, from there to
  // b, and back, so that inside lies on the same side of each.
  if (!InsideEdge(p, p0, a, up)) return RayIntersectsData::kNoHit;
  const Vec pa(p0.x + a.x, p0.y + a.y, p0.z + a.z);
  if (!InsideEdge(p, pa, Minus(b, a), up)) return RayIntersectsData::kNoHit;
  const Vec pb(p0.x + b.x, p0.y + b.y, p0.z + b.z);
  if (!InsideEdge(p, pb, Scaled(b, -1.0f), up)) return RayIntersectsData::kNoHit;
  hitPoint = p;
  hitNormal = triangle.normal;
  return 0;
}

// placement must be in the query's current space, because the segments are mapped there and the
// grid is laid out from it directly. Rows run along its X axis, columns along Y and heights along
// Z.
int32_t HeightFieldWalk(RayIntersectsData& query, Object3D* object, const Matrix& placement,
                        const Image& image) {
  if (query.points == nullptr || query.segmentCount <= 0) return RayIntersectsData::kNoHit;
  // Only a whole 32-bit image with at least one cell can be walked.
  if (image.pixelType != kHeightFieldPixelType || image.firstRow == nullptr) {
    return RayIntersectsData::kNoHit;
  }
  const int32_t w = image.width;
  const int32_t h = image.height;
  if (w < 2 || h < 2) return RayIntersectsData::kNoHit;
  // Each row must hold all its pixels, which also refuses a negative stride. The product is taken
  // in 64 bits so that a large width can't overflow.
  if (static_cast<int64_t>(image.stride) < static_cast<int64_t>(w) * Object3D::kTerrainPixelBytes) {
    return RayIntersectsData::kNoHit;
  }
  const Vec axisX = placement.GetAxisX();
  const Vec axisY = placement.GetAxisY();
  const Vec axisZ = placement.GetAxisZ();
  const float lengthX = axisX.Length();
  const float lengthY = axisY.Length();
  const float lengthZ = axisZ.Length();
  // The lengths are divisors below; an axis that is zero, NaN or infinite would spoil every grid
  // coordinate.
  if (!(lengthX > 0.0f && lengthY > 0.0f && lengthZ > 0.0f) || !Finite(lengthX) ||
      !Finite(lengthY) || !Finite(lengthZ)) {
    return RayIntersectsData::kNoHit;
  }
  HeightGrid grid;
  grid.rows = image.firstRow;
  grid.stride = image.stride;
  grid.width = w;
  grid.height = h;
  grid.origin = placement.GetTranslation();
  grid.stepColumn = Divided(axisY, static_cast<float>(w));
  grid.stepRow = Divided(axisX, static_cast<float>(h));
  grid.stepHeight = Divided(axisZ, kHeightFieldLevels);
  const Vec unitX = Scaled(axisX, 1.0f / lengthX);
  const Vec unitY = Scaled(axisY, 1.0f / lengthY);
  const Vec unitZ = Scaled(axisZ, 1.0f / lengthZ);

  // Refreshes the mapped half for the current matrix, so the caller need not have done it. The
  // query's bounds are left alone.
  query.TransformSegments();
  int32_t result = RayIntersectsData::kNoHit;
  const Vec* mapped = query.points + 2 * query.segmentCount;
  for (int32_t k = 0; k < query.segmentCount; ++k) {
    const Vec& start = mapped[2 * k];
    const Vec& end = mapped[2 * k + 1];
    const Vec q0 = Minus(start, grid.origin);
    const Vec q1 = Minus(end, grid.origin);
    const float sy0 = Dot(q0, unitY), sy1 = Dot(q1, unitY);
    const float sx0 = Dot(q0, unitX), sx1 = Dot(q1, unitX);
    const float sz0 = Dot(q0, unitZ), sz1 = Dot(q1, unitZ);
    // A cheap rejection before the walk: the segment must overlap the extent of the terrain on all
    // three axes.
    if (!RangeOverlaps(sy0, sy1, lengthY) || !RangeOverlaps(sx0, sx1, lengthX) ||
        !RangeOverlaps(sz0, sz1, lengthZ)) {
      continue;
    }
    // Grid coordinates: u along the columns, v along the rows.
    const float u0 = static_cast<float>(w) * sy0 / lengthY;
    // With 64 columns over a Y axis of length 16, a point 4 units along it has u = 64 * 4 / 16 =
    // 16.
    const float u1 = static_cast<float>(w) * sy1 / lengthY;
    const float v0 = static_cast<float>(h) * sx0 / lengthX;
    const float v1 = static_cast<float>(h) * sx1 / lengthX;
    if (!Finite(u0) || !Finite(u1) || !Finite(v0) || !Finite(v1)) continue;
    Vec point, normal;
    if (!WalkSegment(grid, start, end, u0, v0, u1, v1, point, normal)) continue;
    const Vec d = Minus(end, start);
    // Turns the point back into a fraction of the segment so that it compares with nearest. From z
    // = 10 down to 0 with a hit at z = 4 this is 60 / 100 = 0.6. d can't be zero, because a hit
    // needs ends at different heights over the plane.
    const float f = Dot(Minus(point, start), d) / Dot(d, d);
    // Segments compete by fraction, not by distance, so a short segment's hit at 0.5 loses to a
    // long one's at 0.4.
    if (f < query.nearest) {
      query.nearest = f;
      query.hitObject = object;
      query.hitNode = nullptr;
      query.hitIndex = 0;
      query.hitPoint = point;
      query.hitNormal = normal;
      result = 0;
    }
  }
  return result;
}

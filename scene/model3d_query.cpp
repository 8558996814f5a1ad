// Model3D collision queries: sweeps, the object scan with touch notification, segments against the
// model's own geometry, and the point-inside test.
#include <cmath>

#include "scene/collision.h"
#include "scene/model3d.h"

namespace {

// IsPointInside without a tree: the ends' distances must differ by more than this.
constexpr float kInsideCrossing = 0.0001f;

// Componentwise a - b. SegmentsVsModel and IsPointInside use it to build direction vectors.
Vec Minus(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }

float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Null is not a face, so a query's ignore can be passed unchecked. The const_cast is needed
// because GetType is not a const method.
bool IsFace(const Type* item) {
  return item != nullptr && IsKindOf(const_cast<Type*>(item)->GetType(), Fac::ClassRecord());
}

bool IsObject(const Type* item) {
  return item != nullptr &&
         IsKindOf(const_cast<Type*>(item)->GetType(), Object3D::ClassRecord());
}

}  // namespace

Type* Model3D::SweepQuery(const Vec& start, const Vec& end, float radius, Vec& outPoint,
                          Vec& outNormal, Type* ignore, uint32_t queryFlags) {
  // Each segment takes two points, and the array holds them twice: the query's own points first,
  // then the mapped copies that SegmentsVsModel reads. With one segment the input sits at 0 and 1
  // and the mapped copies at 2 and 3.
  Vec points[4 * kCornerSegments];
  RayIntersectsData query;
  if (radius == 0.0f) {
    points[0] = start;
    points[1] = end;
    query.SetSegments(points, 1);
  } else {
    BuildCornerSegments(start, end, radius, points);
    query.SetSegments(points, kCornerSegments);
  }
  query.ignore = ignore;
  query.flags = queryFlags;
  const int32_t rc = QueryObjects(query);
  // A filter can end the scan with code 0 before any object is tested, so the code alone does not
  // prove that hitObject is set. On a null return outPoint and outNormal stay unchanged.
  if (rc == RayIntersectsData::kNoHit || query.hitObject == nullptr) return nullptr;
  outPoint = query.hitPoint;
  outNormal = query.hitNormal;
  return query.hitObject;
}

// Tests the model's own geometry, then its objects, and returns the code of the last test that
// hit, which need not be the nearest one. The details of the hit travel in query.
int32_t Model3D::QueryObjects(RayIntersectsData& query) {
  if (query.flags & RayIntersectsData::kUseFilter) {
    const int answer = query.Filter(this);
    if (answer == RayIntersectsData::kFilterNoHit) return RayIntersectsData::kNoHit;
    if (answer == RayIntersectsData::kFilterHitNow) return 0;
  }
  // Must precede the write to scenePath below, so that its index stays within 0..kMaxSceneDepth -
  // 1.
  if (query.sceneDepth < 0 || query.sceneDepth >= RayIntersectsData::kMaxSceneDepth) {
    return RayIntersectsData::kNoHit;
  }
  // A model on the path is still being scanned further out. With A and B on the path, meeting A
  // again gives no hit, which ends a nesting that contains itself.
  for (int32_t k = 0; k < query.sceneDepth; ++k) {
    if (query.scenePath[k] == this) return RayIntersectsData::kNoHit;
  }
  query.scenePath[query.sceneDepth++] = this;
  // This scan's touches start here; a scan that holds this one keeps its own.
  const int32_t firstTouch = TouchList::InUse();
  int32_t result = SegmentsVsModel(query);
  const bool pointTests = (query.flags & (RayIntersectsData::kProbe | RayIntersectsData::kPointTest)) ==
                          (RayIntersectsData::kProbe | RayIntersectsData::kPointTest);
  Object3D* querying = IsObject(query.ignore) ? static_cast<Object3D*>(query.ignore) : nullptr;
  TypeRef walk;
  for (Type* item = walk.First(objects); item != nullptr; item = walk.Next()) {
    if (item == query.ignore) continue;
    Object3D* object = static_cast<Object3D*>(item);
    if ((query.flags & RayIntersectsData::kOnlyConstructed) &&
        (object->flags & Object3D::kConstructed) == 0) {
      continue;
    }
    if ((object->flags & (Object3D::kTriggerParticipant | Object3D::kCollidable)) == 0) continue;
    if (pointTests && (object->flags & Object3D::kPointTested)) {
      // The query's points in this model's space, each handed to the object's point test.
      query.TransformSegments();
      // Both ends of every segment are tested. With 4 segments n is 8 and the transformed points
      // are entries 8 to 15.
      const int32_t n = 2 * query.segmentCount;
      for (int32_t k = 0; k < n; ++k) {
        const Vec point = query.points[n + k];
        object->TestPoint(point, querying,
                          static_cast<int32_t>(query.flags | RayIntersectsData::kProbe));
      }
    }
    const int32_t rc = object->SegmentTest(query, 1);
    if (rc == RayIntersectsData::kNoHit) continue;
    result = rc;
    // Only the two touch codes leave an entry for Notify; other hits just set result.
    if (rc == RayIntersectsData::kTouchPass || rc == RayIntersectsData::kTouchBlock) {
      TouchList::Add(object, query.touchPoint, query.touchNormal, 0, query.touchFraction);
    }
  }
  TouchList::Notify(query, firstTouch);
  // The returns above come before the increment, so this one decrement balances the path. Notify
  // has run with this model still on it.
  --query.sceneDepth;
  return result;
}

int32_t Model3D::SegmentsVsModel(RayIntersectsData& query) {
  if (query.points == nullptr || query.segmentCount <= 0) return RayIntersectsData::kNoHit;
  if (bspTree != nullptr) {
    const int32_t code = bspTree->TraceSegments(query);
    if (code != RayIntersectsData::kNoHit) query.hitObject = this;
    return code;
  }
  if (faces.Count() == 0) return RayIntersectsData::kNoHit;
  const int32_t skipFace = IsFace(query.ignore) ? faces.IndexOf(query.ignore) : -1;
  int32_t result = RayIntersectsData::kNoHit;
  const Vec* mapped = query.points + 2 * query.segmentCount;
  for (int32_t k = 0; k < query.segmentCount; ++k) {
    const Vec& start = mapped[2 * k];
    const Vec& end = mapped[2 * k + 1];
    Vec point, normal;
    const int32_t face = faces.IntersectSegment(start, end, point, normal, skipFace);
    if (face < 0) continue;
    const Vec d = Minus(end, start);
    // Fraction of the way from start to end, by projection onto d. From z 10 to z 0 with a hit at
    // z 4: (-6 * -10) / 100 = 0.6.
    const float f = Dot(Minus(point, start), d) / Dot(d, d);
    // Strict, so an equally near later hit does not replace the earlier one. A NaN fraction from a
    // segment of zero length is rejected too.
    if (!(f < query.nearest)) continue;
    query.nearest = f;
    query.hitObject = this;
    query.hitNode = nullptr;
    query.hitIndex = face;
    query.hitPoint = point;
    query.hitNormal = normal;
    result = face;
  }
  return result;
}

// Tests the bare line: radius has no effect, and skipFace counts only when the face list is
// searched.
int32_t Model3D::SegmentQuery(const Vec& start, const Vec& end, float radius, Vec& outPoint,
                              Vec& outNormal, int32_t skipFace) {
  (void)radius;
  if (bspTree != nullptr) return bspTree->TraceSegmentNumber(start, end, outPoint, outNormal);
  return faces.IntersectSegment(start, end, outPoint, outNormal, skipFace);
}

int Model3D::IsPointInside(const Vec& point) {
  if (bspTree != nullptr) {
    BSPTree* leaf = bspTree->FindLeaf(point);
    return leaf != nullptr && leaf->IsSolid() ? 1 : 0;
  }
  const Vec below(point.x, point.y, point.z - kInsideDepth);
  const Vec d = Minus(below, point);
  int32_t crossings = 0;
  TypeRef walk;
  for (Type* item = walk.First(faces); item != nullptr; item = walk.Next()) {
    const Fac* face = static_cast<const Fac*>(item);
    const float a = face->SignedDistance(point);
    const float b = face->SignedDistance(below);
    // Only a face whose plane separates the two ends counts; an end lying exactly on the plane
    // does not.
    if (!((a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f))) continue;
    if (!(std::fabs(a - b) > kInsideCrossing)) continue;
    // The distances change linearly along the drop, so a = 3 and b = -1 put the crossing at t = 3
    // / 4 = 0.75.
    const float t = a / (a - b);
    const Vec crossing(point.x + t * d.x, point.y + t * d.y, point.z + t * d.z);
    if (face->ContainsPoint(crossing, 0.0f)) ++crossings;
  }
  // Nothing between the point and the depth below (or a pair of surfaces) means solid: the
  // point is under the world's open ground.
  return crossings % 2 == 0 ? 1 : 0;
}

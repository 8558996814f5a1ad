// BSPTree queries: the view-volume walks, the range selection, box visibility and segment traces.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "render/view_transform.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"

namespace {

// Bytes between the two prefetches of a node: one cache line.
constexpr int kNodePrefetchStride = 64;
// Faces of a node's list ahead of the one being emitted whose stream record is fetched.
constexpr int32_t kRecordPrefetchAhead = 4;

bool IsZero(const Vec& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// start + t (end - start), t kept within the segment: an end within the band of the plane on
// the same side as the other would otherwise put the split point beyond the segment.
Vec SplitPoint(const Vec& start, const Vec& end, float t) {
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return Vec(start.x + t * (end.x - start.x), start.y + t * (end.y - start.y),
             start.z + t * (end.z - start.z));
}

// The children of a node for a walk, given the eye's side of its plane (a) and the volume's (b):
// the eye's side is near, the other far; a side the volume does not reach is null.
void SplitChildren(const BSPTree& node, int a, int b, BSPTree** nearChild, BSPTree** farChild) {
  if (a == Plane::kBehind) {
    *nearChild = b != Plane::kInFront ? node.back : nullptr;
    *farChild = b != Plane::kBehind ? node.front : nullptr;
  } else {
    *nearChild = b != Plane::kBehind ? node.front : nullptr;
    *farChild = b != Plane::kInFront ? node.back : nullptr;
  }
}

// Starts fetching what a walk reads of a node (its first two cache lines) while the current
// node is classified: nodes lie scattered in memory, and a walk is mostly waiting on them.
void PrefetchNode(const BSPTree* node) {
  if (node == nullptr) return;
  const char* bytes = reinterpret_cast<const char*>(node);
  __builtin_prefetch(bytes);
  __builtin_prefetch(bytes + kNodePrefetchStride);
}

uint8_t MarkOf(const BSPViewVolumeSelectInfo& info, int32_t index) {
  return index >= 0 && index < info.markCount ? info.marks[index] : 0;
}

void SetMark(BSPViewVolumeSelectInfo& info, int32_t index, uint8_t bits) {
  if (index >= 0 && index < info.markCount) info.marks[index] |= bits;
}

}  // namespace

// ---- View-volume selection ---------------------------------------------------------------------

int32_t BSPTree::SelectViewVolume(BSPTree* eyeLeaf, ViewTransform* camera, uint8_t* marks,
                                  int32_t markCount, int32_t* order) {
  return SelectViewVolume(eyeLeaf, camera, marks, markCount, order, ModelData());
}

int32_t BSPTree::SelectViewVolume(BSPTree* eyeLeaf, ViewTransform* camera, uint8_t* marks,
                                  int32_t markCount, int32_t* order, const BSPModelData& data) {
  if (marks == nullptr || markCount < 0) return 0;
  std::memset(marks, 0, static_cast<size_t>(markCount));
  if (camera == nullptr) return 0;

  BSPViewVolumeSelectInfo info;
  info.points = camera->corners;
  info.pointCount = camera->projectionKind != ViewTransform::kPerspective ? kOrthographicPoints
                                                                          : kPerspectivePoints;
  info.viewRecord = camera;
  info.marks = marks;
  info.markCount = markCount;
  info.faceStream = data.faceStream;
  info.streamLength = data.faceStream != nullptr ? data.streamLength : 0;
  info.faceOffsets = data.faceOffsets;
  info.offsetCount = data.faceOffsets != nullptr ? data.offsetCount : 0;
  info.order = order;
  info.nextOrder = 0;

  if ((data.modelFlags & kModelVisibility) == 0) {
    WalkPlain(info);
  } else {
    if (eyeLeaf != nullptr) {
      for (int32_t i = 0; i < eyeLeaf->visibleFaces.count; ++i)
        SetMark(info, eyeLeaf->visibleFaces.data[i], kMarkFaceVisible);
      for (int32_t i = 0; i < eyeLeaf->visibleNodes.count; ++i)
        SetMark(info, eyeLeaf->visibleNodes.data[i], kMarkNodePlain);
    }
    WalkVisibility(info);
  }
  return info.nextOrder;
}

// Emits a node's faces: each gets its selection number and marks itself and its vertices.
// Faces outside the stream, the offsets or the marks are passed over.
void BSPTree::EmitFaces(const IntArray& faces, BSPViewVolumeSelectInfo& info,
                        bool needVisibleMark) {
  for (int32_t i = 0; i < faces.count; ++i) {
    // A face's record lies anywhere in the stream: a later face's is asked for early.
    if (i + kRecordPrefetchAhead < faces.count) {
      const uint32_t ahead = static_cast<uint32_t>(faces.data[i + kRecordPrefetchAhead]);
      if (ahead < static_cast<uint32_t>(info.offsetCount)) {
        const uint32_t offset = static_cast<uint32_t>(info.faceOffsets[ahead]);
        if (offset < static_cast<uint32_t>(info.streamLength)) {
          __builtin_prefetch(info.faceStream + offset);
        }
      }
    }
    const int32_t f = faces.data[i];
    if (f < 0 || f >= info.offsetCount || f >= info.markCount) continue;
    if (needVisibleMark && (info.marks[f] & kMarkFaceVisible) == 0) continue;
    const int32_t offset = info.faceOffsets[f];
    if (offset < 0 || offset >= info.streamLength) continue;
    const int32_t n = info.faceStream[offset];
    if (n < 0 || n > info.streamLength - offset - 1) continue;
    info.marks[f] |= kMarkFaceSelected;
    if (info.order != nullptr) info.order[f] = info.nextOrder;
    ++info.nextOrder;
    const int32_t* vertex = info.faceStream + offset + 1;
    for (int32_t k = 0; k < n; ++k) SetMark(info, vertex[k], kMarkVertexUsed);
  }
}

// Input: the view volume's points, the eye last. Output: the faces of every node on the way
// numbered in order, those on the eye's side of a plane before the plane's own faces and
// those beyond. Recursion on the near side, a loop on the far side.
void BSPTree::WalkPlain(BSPViewVolumeSelectInfo& info) {
  const Vec& eye = info.points[info.pointCount];
  for (BSPTree* node = this; node != nullptr;) {
    PrefetchNode(node->front);
    PrefetchNode(node->back);
    SetMark(info, node->number, kMarkNodePlain);
    int a = 0;
    int b = 0;
    if (!node->IsLeaf()) {
      b = node->plane.ClassifyPoints(info.points, info.pointCount + 1);
      a = node->plane.Classify(eye);
    }
    BSPTree* nearChild;
    BSPTree* farChild;
    SplitChildren(*node, a, b, &nearChild, &farChild);
    if (nearChild != nullptr) nearChild->WalkPlain(info);
    if (info.faceStream != nullptr && info.faceOffsets != nullptr) {
      if (a == Plane::kInFront && b != Plane::kInFront) EmitFaces(node->frontFaces, info, false);
      if (a == Plane::kBehind && b != Plane::kBehind) EmitFaces(node->backFaces, info, false);
    }
    node = farChild;
  }
}

// As the plain walk, with the eye leaf's lists: a node is classified whenever it has a plane,
// a leaf child is entered only when the eye leaf can see it, and only faces it can see are
// emitted.
void BSPTree::WalkVisibility(BSPViewVolumeSelectInfo& info) {
  const Vec& eye = info.points[info.pointCount];
  auto enters = [&info](const BSPTree* child) {
    return child != nullptr &&
           (!child->IsLeaf() || (MarkOf(info, child->number) & kMarkNodePlain) != 0);
  };
  for (BSPTree* node = this; node != nullptr;) {
    PrefetchNode(node->front);
    PrefetchNode(node->back);
    SetMark(info, node->number, kMarkNodeVisited);
    int a = 0;
    int b = 0;
    if (!IsZero(node->plane.normal)) {
      b = node->plane.ClassifyPoints(info.points, info.pointCount + 1);
      a = node->plane.Classify(eye);
    }
    BSPTree* nearChild;
    BSPTree* farChild;
    SplitChildren(*node, a, b, &nearChild, &farChild);
    if (enters(nearChild)) nearChild->WalkVisibility(info);
    if (info.faceStream != nullptr && info.faceOffsets != nullptr) {
      if (a == Plane::kInFront && b != Plane::kInFront) EmitFaces(node->frontFaces, info, true);
      if (a == Plane::kBehind && b != Plane::kBehind) EmitFaces(node->backFaces, info, true);
    }
    node = enters(farChild) ? farChild : nullptr;
  }
}

// ---- Range selection ---------------------------------------------------------------------------

void BSPTree::SelectRange(BSPRangeSelectInfo& info) {
  if (info.centre == nullptr) return;
  const Vec& centre = *info.centre;
  const float radius = info.radius;
  for (BSPTree* node = this; node != nullptr;) {
    const float s = node->plane.SignedDistance(centre);
    bool keepFront = true;
    bool keepBack = true;
    if (s >= -Plane::kTolerance) {
      if (radius > s) {
        info.Visit(node->frontFaces);
      } else {
        keepBack = false;
      }
    }
    if (s <= Plane::kTolerance) {
      if (radius > -s) {
        info.Visit(node->backFaces);
      } else {
        keepFront = false;
      }
    }
    if (keepFront && node->front != nullptr) node->front->SelectRange(info);
    node = keepBack ? node->back : nullptr;
  }
}

// ---- Box visibility ----------------------------------------------------------------------------

int BSPTree::IsBoxVisible(const uint8_t* marks, const Vec* corners) {
  if (marks == nullptr || corners == nullptr) return 0;
  // The plain walk marks every node it visits with kMarkNodePlain and none with
  // kMarkNodeVisited; it leaves no visibility data to cull by.
  const uint8_t mark = number >= 0 ? marks[number] : 0;
  if ((mark & kMarkNodeVisited) == 0 && (mark & kMarkNodePlain) != 0) return 1;
  return BoxVisible(marks, corners);
}

int BSPTree::BoxVisible(const uint8_t* marks, const Vec* corners) const {
  if (number < 0 || (marks[number] & kMarkNodeVisited) == 0) return 0;
  if (IsLeaf()) return IsSolid() ? 0 : 1;
  const int c = plane.ClassifyPoints(corners, kBoxCorners);
  if (c != Plane::kInFront && back != nullptr && back->BoxVisible(marks, corners)) return 1;
  if (c != Plane::kBehind) return front != nullptr ? front->BoxVisible(marks, corners) : 0;
  return 0;
}

// ---- Segment traces ----------------------------------------------------------------------------

BSPTree* BSPTree::TraceSegment(const Vec& startIn, const Vec& endIn, Vec& outPoint,
                               Vec& outNormal, BSPTree* lastCrossed) {
  // Copies: the outputs may be the caller's end point.
  const Vec start = startIn;
  const Vec end = endIn;
  BSPTree* node = this;
  float b;
  float d;
  for (;;) {
    if (node->IsLeaf()) {
      if (node->IsSolid() && lastCrossed != nullptr) {
        outPoint = start;
        outNormal = lastCrossed->plane.normal;
        return lastCrossed;
      }
      return nullptr;
    }
    b = node->plane.SignedDistance(start);
    d = node->plane.SignedDistance(end);
    if (b < -kTraceBand && d < -kTraceBand) {
      node = node->back;
    } else if (b > kTraceBand && d > kTraceBand) {
      node = node->front;
    } else {
      break;
    }
    if (node == nullptr) return nullptr;
  }

  if (std::fabs(b - d) >= kTraceParallel) {
    const Vec mid = SplitPoint(start, end, b / (b - d));
    const bool nearIsFront = d < b;
    BSPTree* nearChild = nearIsFront ? node->front : node->back;
    BSPTree* farChild = nearIsFront ? node->back : node->front;
    if (nearChild != nullptr) {
      BSPTree* hit = nearChild->TraceSegment(start, mid, outPoint, outNormal, lastCrossed);
      if (hit != nullptr) return hit;
    }
    // Entering the front side counts as crossing a surface only where back faces lie.
    const bool farIsFront = !nearIsFront;
    const bool throughBackFaces = farIsFront && node->backFaces.count > 0;
    BSPTree* crossed = (farIsFront && node->backFaces.count == 0) ? lastCrossed : node;
    if (farChild == nullptr) return nullptr;
    BSPTree* hit = farChild->TraceSegment(mid, end, outPoint, outNormal, crossed);
    if (hit == node && throughBackFaces) outNormal.Negate();
    return hit;
  }

  // Parallel to the plane: both sides over the whole segment, the nearer hit wins.
  BSPTree* r1 = nullptr;
  if (!(b >= 0.0f && d >= 0.0f) && node->back != nullptr)
    r1 = node->back->TraceSegment(start, end, outPoint, outNormal, lastCrossed);
  Vec point2;
  Vec normal2;
  BSPTree* r2 = node->front != nullptr
                    ? node->front->TraceSegment(start, end, point2, normal2, lastCrossed)
                    : nullptr;
  if (r2 == nullptr) return r1;
  if (r1 != nullptr && start.DistanceSquared(outPoint) <= start.DistanceSquared(point2)) return r1;
  outPoint = point2;
  outNormal = normal2;
  return r2;
}

int32_t BSPTree::TraceSegmentNumber(const Vec& start, const Vec& end, Vec& outPoint,
                                    Vec& outNormal) {
  const Vec s = start;
  const Vec e = end;
  outPoint = e;
  const BSPTree* hit = TraceSegment(s, e, outPoint, outNormal, nullptr);
  return hit != nullptr ? hit->number : -1;
}

int32_t BSPTree::TraceSegmentToFace(const Vec& start, const Vec& end, Vec& outPoint,
                                    Vec& outNormal) {
  return TraceSegmentToFace(start, end, outPoint, outNormal, ModelData().faces);
}

int32_t BSPTree::TraceSegmentToFace(const Vec& start, const Vec& end, Vec& outPoint,
                                    Vec& outNormal, FacList* faces) {
  const BSPTree* hit = TraceSegment(start, end, outPoint, outNormal, nullptr);
  if (hit == nullptr) return -1;
  if (faces != nullptr) {
    for (const IntArray* list : {&hit->frontFaces, &hit->backFaces}) {
      for (int32_t i = 0; i < list->count; ++i) {
        const Fac* face = faces->ItemAt(list->data[i]);
        if (face != nullptr && face->ContainsPoint(outPoint, kFaceContainTolerance))
          return list->data[i];
      }
    }
  }
  return hit->frontFaces.count > 0 ? hit->frontFaces.data[0] : -1;
}

bool BSPTree::FindSolidHit(const BSPTree* node, const Vec& startIn, const Vec& endIn, Vec& out) {
  const Vec start = startIn;
  const Vec end = endIn;
  float a = 0.0f;
  float b = 0.0f;
  while (node != nullptr && !node->IsLeaf()) {
    a = node->plane.SignedDistance(start);
    b = node->plane.SignedDistance(end);
    if (a < -kSolidHitBand && b < -kSolidHitBand) {
      node = node->back;
    } else if (a > kSolidHitBand && b > kSolidHitBand) {
      node = node->front;
    } else {
      break;
    }
  }
  if (node == nullptr) return false;
  if (node->IsLeaf()) {
    if (!node->IsSolid()) return false;
    out = start;
    return true;
  }

  if (std::fabs(a - b) >= kSolidHitBand) {
    const Vec mid = SplitPoint(start, end, a / (a - b));
    bool nearIsFront;
    if (a > kSolidHitBand) {
      nearIsFront = true;
    } else if (a < -kSolidHitBand) {
      nearIsFront = false;
    } else {
      nearIsFront = !(b > kSolidHitBand);
    }
    const BSPTree* nearChild = nearIsFront ? node->front : node->back;
    const BSPTree* farChild = nearIsFront ? node->back : node->front;
    if (FindSolidHit(nearChild, start, mid, out)) return true;
    return FindSolidHit(farChild, mid, end, out);
  }

  // Nearly parallel: both sides, the back first; the nearer hit wins, the back on a tie.
  Vec backHit;
  Vec frontHit;
  const bool fromBack = FindSolidHit(node->back, start, end, backHit);
  const bool fromFront = FindSolidHit(node->front, start, end, frontHit);
  if (!fromBack && !fromFront) return false;
  if (fromBack && (!fromFront || start.DistanceSquared(backHit) <= start.DistanceSquared(frontHit))) {
    out = backHit;
  } else {
    out = frontHit;
  }
  return true;
}

// Triangle clipping: recursive clippers against the frustum and the window planes.
#include <cstdint>

#include "render/point.h"
#include "render/soft/render_swiftmesh.h"

namespace {

// Screen position of a point made by clipping, which has no screen position yet.
void ProjectMadePoint(ViewTransform& camera, Point* p) {
  if (camera.IsPerspective()) {
    camera.ProjectNoClip(p);
    return;
  }
  const float sx0 = static_cast<float>(camera.originX) + camera.centreX;
  const float sy0 = static_cast<float>(camera.originY) + camera.centreY;
  p->screenX = sx0 + camera.centreX * p->x;
  p->screenY = sy0 - camera.centreY * p->z;
  p->invDepth = 1.0f;
}

// Counts the corners outside the plane planeBit and turns the triangle (keeping the cyclic
// order) so that the odd corner - the one outside, or the one inside - comes first.
int TurnOddCornerFirst(int32_t planeBit, Point*& first, Point*& second, Point*& third) {
  Point* const a = first;
  Point* const b = second;
  Point* const c = third;
  const bool outA = (a->clipCode & planeBit) != 0;
  const bool outB = (b->clipCode & planeBit) != 0;
  const bool outC = (c->clipCode & planeBit) != 0;
  const int count = int{outA} + int{outB} + int{outC};
  const bool oddOutside = count == 1;
  if ((outB == oddOutside) && (outA != oddOutside)) {
    first = b, second = c, third = a;
  } else if ((outC == oddOutside) && (outA != oddOutside)) {
    first = c, second = a, third = b;
  }
  return count;
}

}  // namespace

// Takes: a triangle whose corners carry frustum clip codes, the plane bit to start from and
// the attributes to interpolate. Leaves: the visible part rasterised as one or two triangles
// per plane crossed, each with the incoming vertex order (so the winding, and the rasteriser's
// back-face decision, never change). The points made live in this level's locals; the codes of
// shared corners are left as they are, since sibling triangles still test them.
void RenderSwiftmesh::ClipTriangle(Point* a, Point* b, Point* c, int32_t planeBit,
                                   int32_t interpolationFlags) {
  const int32_t outside = a->clipCode | b->clipCode | c->clipCode;
  while (planeBit != 0 && (outside & planeBit) == 0) planeBit >>= 1;
  if (planeBit == 0) {
    Point* corners[3] = {a, b, c};
    for (Point* p : corners)
      if (p->clipCode & Point::kClipMade) ProjectMadePoint(camera, p);
    (this->*triangleRasteriser)(a, b, c, currentTexture);
    return;
  }
  Point* first = a;
  Point* second = b;
  Point* third = c;
  const int count = TurnOddCornerFirst(planeBit, first, second, third);
  if (count == 3) return;
  const bool oddOutside = count == 1;
  const int32_t flags = interpolationFlags | planeBit;
  const bool perspective = camera.IsPerspective();
  // Intersections always run from the inside corner to the outside one, so an edge shared by
  // two triangles is cut at the same point in both.
  auto intersect = [&](const Point* inside, const Point* out, Point* made) {
    if (perspective)
      camera.IntersectEdge(inside, out, made, flags, camera.nearLimit);
    else
      camera.IntersectEdgeOrtho(inside, out, made, flags);
  };
  Point made0, made1;
  const int32_t next = planeBit >> 1;
  if (oddOutside) {
    // first is outside: the quadrilateral (on third-first, on first-second, second, third).
    intersect(second, first, &made0);
    intersect(third, first, &made1);
    ClipTriangle(&made1, &made0, second, next, interpolationFlags);
    ClipTriangle(&made1, second, third, next, interpolationFlags);
  } else {
    // first is the one inside corner.
    intersect(first, second, &made0);
    intersect(first, third, &made1);
    ClipTriangle(first, &made0, &made1, next, interpolationFlags);
  }
}

// As ClipTriangle against the camera's near, far and window planes: planeCount bits from
// planeBit down; points made carry kClipWindowMade until projected.
void RenderSwiftmesh::ClipTriangleUserPlane(Point* a, Point* b, Point* c, int32_t planeBit,
                                            int32_t interpolationFlags, int32_t planeCount) {
  const int32_t outside = a->clipCode | b->clipCode | c->clipCode;
  while (planeCount > 0 && planeBit != 0 && (outside & planeBit) == 0) {
    planeBit >>= 1;
    --planeCount;
  }
  if (planeCount <= 0 || planeBit == 0) {
    Point* corners[3] = {a, b, c};
    for (Point* p : corners)
      if (p->clipCode & Point::kClipWindowMade) camera.ProjectNoClip(p);
    (this->*triangleRasteriser)(a, b, c, currentTexture);
    return;
  }
  Point* first = a;
  Point* second = b;
  Point* third = c;
  const int count = TurnOddCornerFirst(planeBit, first, second, third);
  if (count == 3) return;
  const bool oddOutside = count == 1;
  const int32_t flags = interpolationFlags | planeBit;
  Point made0, made1;
  const int32_t next = planeBit >> 1;
  if (oddOutside) {
    camera.IntersectEdgeWindow(second, first, &made0, flags);
    camera.IntersectEdgeWindow(third, first, &made1, flags);
    ClipTriangleUserPlane(&made1, &made0, second, next, interpolationFlags, planeCount - 1);
    ClipTriangleUserPlane(&made1, second, third, next, interpolationFlags, planeCount - 1);
  } else {
    camera.IntersectEdgeWindow(first, second, &made0, flags);
    camera.IntersectEdgeWindow(first, third, &made1, flags);
    ClipTriangleUserPlane(first, &made0, &made1, next, interpolationFlags, planeCount - 1);
  }
}

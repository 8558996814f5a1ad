// The camera's point-array transform and its clippers: polygons, model faces and lines
// against the view frustum or the window clip planes, plus the projection helpers.
#include "render/clip.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "render/point.h"
#include "render/view_transform.h"

namespace {

// Frustum planes in the order the clippers take them.
constexpr int32_t kFrustumOrder[] = {Point::kClipNear,  Point::kClipRight, Point::kClipLeft,
                                     Point::kClipAbove, Point::kClipBelow, Point::kClipFar};
// The orthographic frustum has no near or far plane.
constexpr int32_t kOrthoOrder[] = {Point::kClipRight, Point::kClipLeft, Point::kClipAbove,
                                   Point::kClipBelow};

// Perspective codes of a view point that is not in front of the near plane.
inline int32_t PerspectiveCode(float x, float y, float z) {
  // The view volume is |x| <= y, |z| <= y and y <= 1, and a point exactly on a plane counts as
  // inside. For (0.6, 0.5, -0.7) x exceeds y and z lies below -y, so the code is kClipRight |
  // kClipBelow.
  int32_t code = 0;
  if (y > 1.0f) code |= Point::kClipFar;
  if (x < -y) code |= Point::kClipLeft;
  else if (x > y) code |= Point::kClipRight;
  if (z < -y) code |= Point::kClipBelow;
  else if (z > y) code |= Point::kClipAbove;
  return code;
}

inline int32_t OrthoCode(float x, float z) {
  // Depth y is not tested. The box runs from -1 to 1 in x and z, edges included.
  int32_t code = 0;
  if (x < -1.0f) code |= Point::kClipLeft;
  else if (x > 1.0f) code |= Point::kClipRight;
  if (z < -1.0f) code |= Point::kClipBelow;
  else if (z > 1.0f) code |= Point::kClipAbove;
  return code;
}

// Signed distance to a frustum plane; negative (positive for the far plane) is outside.
inline float FrustumDistance(const Point& p, int32_t plane, float nearPlane) {
  // These are not scaled to unit length: only the ratio of two distances to the same plane is
  // used, where scale and sign cancel.
  switch (plane) {
    case Point::kClipFar: return p.y - 1.0f;
    case Point::kClipBelow: return p.y + p.z;
    case Point::kClipAbove: return p.y - p.z;
    case Point::kClipLeft: return p.y + p.x;
    case Point::kClipRight: return p.y - p.x;
    case Point::kClipNear: return p.y - nearPlane;
    default: return 0.0f;
  }
}

inline float OrthoDistance(const Point& p, int32_t plane) {
  switch (plane) {
    case Point::kClipBelow: return p.z + 1.0f;
    case Point::kClipAbove: return p.z - 1.0f;
    case Point::kClipLeft: return p.x + 1.0f;
    case Point::kClipRight: return p.x - 1.0f;
    default: return 0.0f;
  }
}

// Distances of -1 and 3 give -1 / -4 = 0.25, a quarter of the way from the first end. Equal
// distances would divide by zero, so they answer 0, the first end itself.
inline float CrossingFraction(float d0, float d1) { return d0 == d1 ? 0.0f : d0 / (d0 - d1); }

// out's position and the attributes flags names, at fraction t of a -> b.
void Interpolate(const Point& a, const Point& b, float t, int32_t flags, Point* out) {
  out->x = a.x + t * (b.x - a.x);
  out->y = a.y + t * (b.y - a.y);
  out->z = a.z + t * (b.z - a.z);
  if (flags & kClipAttrColour) {
    uint32_t colour = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int c0 = static_cast<int>((a.colour >> shift) & 0xFF);
      const int c1 = static_cast<int>((b.colour >> shift) & 0xFF);
      // The signed difference lets a channel fall as well as rise: 200 to 100 at t = 0.25 gives
      // 200 - 25 = 175.
      const int c = c0 + static_cast<int>(std::lrint(t * static_cast<float>(c1 - c0)));
      colour |= static_cast<uint32_t>(c & 0xFF) << shift;
    }
    out->colour = colour;  // the top byte is not carried
  }
  if (flags & kClipAttrTexture) {
    out->u = a.u + t * (b.u - a.u);
    out->v = a.v + t * (b.v - a.v);
  }
  if (flags & kClipAttrLight) {
    out->lightU = a.lightU + t * (b.lightU - a.lightU);
    out->lightV = a.lightV + t * (b.lightV - a.lightV);
  }
}

// A line end outside a plane moves to the crossing made on it; its other attributes stay.
inline void MoveEnd(Point* end, const Point& made) {
  end->x = made.x;
  end->y = made.y;
  end->z = made.z;
  // The code goes along with the position: its made bit marks the end for projection, and its
  // other bits name the planes still to cut.
  end->clipCode = made.clipCode;
}

// A window plane as a table row: normal, then distance.
inline void StorePlane(float* row, const Plane& plane) {
  row[0] = plane.normal.x;
  row[1] = plane.normal.y;
  row[2] = plane.normal.z;
  row[3] = plane.distance;
}

// The signed 16-bit halves of a packed word.
inline float HighHalf(int32_t word) {
  // Shifting as unsigned and then narrowing keeps the sign of the half: the word 0xFFFF0002 gives
  // -1 here and 2 from LowHalf.
  return static_cast<float>(static_cast<int16_t>(static_cast<uint32_t>(word) >> 16));
}
inline float LowHalf(int32_t word) {
  return static_cast<float>(static_cast<int16_t>(static_cast<uint32_t>(word) & 0xFFFF));
}

// Vertices the perspective transform takes a step at a time, one to an SSE2 lane.
constexpr int32_t kTransformLanes = 4;

// The code in the lanes where the comparison holds, 0 in the others.
inline __m128i CodeWhere(__m128 holds, int32_t code) {
  return _mm_and_si128(_mm_castps_si128(holds), _mm_set1_epi32(code));
}

}  // namespace

// ---- Transforming arrays -----------------------------------------------------------------

int32_t ViewTransform::TransformPoints(const Vec* in, Point* out, int32_t n, const uint8_t* mask) {
  // centreX is both half the width of the view and its scale: with originX = 0 and centreX = 320,
  // x / y = -1 lands on 0, 0.5 on 480 and 1 on 640. Screen y grows downwards, so z is subtracted.
  const float sx0 = static_cast<float>(originX) + centreX;
  const float sy0 = static_cast<float>(originY) + centreY;

  if (projectionKind != kPerspective) {
    // Starts with all plane bits set and is ANDed with each code, so a non-zero result means that
    // all points taken lie outside one common plane. With no point taken the full mask comes back.
    int32_t result = Point::kFrustumMask;
    for (int32_t i = 0; i < n; ++i) {
      // A vertex whose mask bit 0 is clear keeps its old position, code and screen values.
      if (mask != nullptr && (mask[i] & 1) == 0) continue;
      Point& p = out[i];
      TransformPoint(in[i], p);
      p.clipCode = OrthoCode(p.x, p.z);
      p.screenX = sx0 + centreX * p.x;
      p.screenY = sy0 - centreY * p.z;
      p.invDepth = 1.0f;
      result &= p.clipCode;
    }
    return result;
  }

  if (!HasWindowPlanes()) {
    int32_t result = Point::kFrustumMask;
    int32_t i = 0;
    // Four vertices a step, one to a lane: each lane does the operations of the loop below in
    // its order, so every value is the same, while one division serves four vertices. Lanes are
    // written back as that loop writes (a vertex not asked for is left alone, the screen values
    // only of a point inside). Input and output must not overlap, as the loads come first.
    const uintptr_t inStart = reinterpret_cast<uintptr_t>(in);
    // Compared as integers, because the language gives pointers into separate arrays no defined
    // order.
    const uintptr_t outStart = reinterpret_cast<uintptr_t>(out);
    // When the arrays overlap, i stays 0 and the loop after this block takes the vertices one at a
    // time.
    const bool apart = n <= 0 || inStart + sizeof(Vec) * static_cast<size_t>(n) <= outStart ||
                       outStart + sizeof(Point) * static_cast<size_t>(n) <= inStart;
    if (apart) {
      const __m128 m00 = _mm_set1_ps(m[0][0]), m10 = _mm_set1_ps(m[1][0]);
      const __m128 m20 = _mm_set1_ps(m[2][0]), m30 = _mm_set1_ps(m[3][0]);
      const __m128 m01 = _mm_set1_ps(m[0][1]), m11 = _mm_set1_ps(m[1][1]);
      const __m128 m21 = _mm_set1_ps(m[2][1]), m31 = _mm_set1_ps(m[3][1]);
      const __m128 m02 = _mm_set1_ps(m[0][2]), m12 = _mm_set1_ps(m[1][2]);
      const __m128 m22 = _mm_set1_ps(m[2][2]), m32 = _mm_set1_ps(m[3][2]);
      const __m128 nearV = _mm_set1_ps(nearLimit);
      const __m128 one = _mm_set1_ps(1.0f);
      // -0.0f has only the sign bit set, so an XOR with it turns y into -y.
      const __m128 sign = _mm_set1_ps(-0.0f);
      const __m128 sx0V = _mm_set1_ps(sx0), sy0V = _mm_set1_ps(sy0);
      const __m128 cxV = _mm_set1_ps(centreX), cyV = _mm_set1_ps(centreY);
      const __m128i nearCode = _mm_set1_epi32(Point::kClipNear);
      // Stops at the last full group: with n = 10 it takes vertices 0 to 7 and leaves 8 and 9 to
      // the loop below.
      for (; i + kTransformLanes <= n; i += kTransformLanes) {
        int lanes = (1 << kTransformLanes) - 1;
        if (mask != nullptr) {
          // Bit k stands for vertex i + k: mask bytes 1, 0, 1, 1 give 1 | 4 | 8 = 13.
          lanes = (mask[i] & 1) | (mask[i + 1] & 1) << 1 | (mask[i + 2] & 1) << 2 |
                  (mask[i + 3] & 1) << 3;
          if (lanes == 0) continue;
        }
        const Vec* v = in + i;
        const __m128 px = _mm_setr_ps(v[0].x, v[1].x, v[2].x, v[3].x);
        const __m128 py = _mm_setr_ps(v[0].y, v[1].y, v[2].y, v[3].y);
        const __m128 pz = _mm_setr_ps(v[0].z, v[1].z, v[2].z, v[3].z);
        // Matrix::TransformPoint: x m0 + y m1 + z m2 + m3, added left to right.
        const __m128 x = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, m00), _mm_mul_ps(py, m10)), _mm_mul_ps(pz, m20)),
            m30);
        const __m128 y = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, m01), _mm_mul_ps(py, m11)), _mm_mul_ps(pz, m21)),
            m31);
        const __m128 z = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, m02), _mm_mul_ps(py, m12)), _mm_mul_ps(pz, m22)),
            m32);
        // PerspectiveCode, and the near code alone in front of the near plane.
        const __m128 negY = _mm_xor_ps(y, sign);
        const __m128 left = _mm_cmplt_ps(x, negY);
        const __m128 right = _mm_andnot_ps(left, _mm_cmpgt_ps(x, y));
        const __m128 below = _mm_cmplt_ps(z, negY);
        const __m128 above = _mm_andnot_ps(below, _mm_cmpgt_ps(z, y));
        __m128i codes = _mm_or_si128(
            _mm_or_si128(CodeWhere(_mm_cmpgt_ps(y, one), Point::kClipFar),
                         CodeWhere(left, Point::kClipLeft)),
            _mm_or_si128(_mm_or_si128(CodeWhere(right, Point::kClipRight),
                                      CodeWhere(below, Point::kClipBelow)),
                         CodeWhere(above, Point::kClipAbove)));
        const __m128i inFront = _mm_castps_si128(_mm_cmplt_ps(y, nearV));
        // In lanes where y is below the near limit the side codes are thrown away and only the
        // near code stays, since with y at or below zero those tests say nothing useful.
        codes = _mm_or_si128(_mm_and_si128(inFront, nearCode), _mm_andnot_si128(inFront, codes));
        // Each lane divides, even one with y = 0, which yields infinity or NaN. The store loop
        // below takes screen values only from lanes with code 0, whose y is at or beyond the near
        // limit.
        const __m128 screenX = _mm_add_ps(sx0V, _mm_mul_ps(cxV, _mm_div_ps(x, y)));
        const __m128 screenY = _mm_sub_ps(sy0V, _mm_mul_ps(cyV, _mm_div_ps(z, y)));
        const __m128 invDepth = _mm_div_ps(nearV, y);

        alignas(16) float xs[kTransformLanes], ys[kTransformLanes], zs[kTransformLanes];
        alignas(16) float sxs[kTransformLanes], sys[kTransformLanes], ws[kTransformLanes];
        alignas(16) int32_t cs[kTransformLanes];
        _mm_store_ps(xs, x);
        _mm_store_ps(ys, y);
        _mm_store_ps(zs, z);
        _mm_store_ps(sxs, screenX);
        _mm_store_ps(sys, screenY);
        _mm_store_ps(ws, invDepth);
        _mm_store_si128(reinterpret_cast<__m128i*>(cs), codes);
        for (int k = 0; k < kTransformLanes; ++k) {
          if ((lanes >> k & 1) == 0) continue;
          Point& p = out[i + k];
          p.x = xs[k];
          p.y = ys[k];
          p.z = zs[k];
          p.clipCode = cs[k];
          if (cs[k] == 0) {
            p.screenX = sxs[k];
            p.screenY = sys[k];
            p.invDepth = ws[k];
          }
          result &= cs[k];
        }
      }
    }
    for (; i < n; ++i) {
      if (mask != nullptr && (mask[i] & 1) == 0) continue;
      Point& p = out[i];
      TransformPoint(in[i], p);
      // Tested first, so that the divisions below are reached only with y at or beyond the near
      // limit.
      if (p.y < nearLimit) {
        p.clipCode = Point::kClipNear;
      } else {
        p.clipCode = PerspectiveCode(p.x, p.y, p.z);
        if (p.clipCode == 0) {
          p.screenX = sx0 + centreX * (p.x / p.y);
          p.screenY = sy0 - centreY * (p.z / p.y);
          // This is 1 on the near plane and falls with depth: a limit of 0.1 and y = 0.4 give
          // 0.25.
          p.invDepth = nearLimit / p.y;
        }
      }
      result &= p.clipCode;
    }
    return result;
  }

  // Window codes are read with another mask than frustum codes, so a clipper has to run under the
  // same plane setup as the transform that wrote the codes.
  int32_t result = Point::kWindowMask;
  const int windowPlanes = clipPlaneCount - 2;
  for (int32_t i = 0; i < n; ++i) {
    if (mask != nullptr && (mask[i] & 1) == 0) continue;
    Point& p = out[i];
    TransformPoint(in[i], p);
    if (p.y < nearLimit) {
      p.clipCode = Point::kClipWindowNear;
    } else {
      int32_t code = p.y > 1.0f ? Point::kClipWindowFar : 0;
      for (int k = 0; k < windowPlanes; ++k) {
        if (WindowPlaneDistance(k, p) < kWindowPlaneMargin) code |= Point::kClipWindowPlane0 >> k;
      }
      p.clipCode = code;
      if (code == 0) {
        p.screenX = sx0 + centreX * (p.x / p.y);
        p.screenY = sy0 - centreY * (p.z / p.y);
        p.invDepth = nearLimit / p.y;
      }
    }
    result &= p.clipCode;
  }
  return result;
}

// ---- Building blocks ---------------------------------------------------------------------

void ViewTransform::RecomputeClipCode(Point* p, int32_t bit) const {
  // A point made on plane `bit` is inside every plane already processed (the higher bits);
  // only the planes still to come are tested.
  const float x = p->x, y = p->y, z = p->z;
  // The made bit is always set, so a code from here is never 0 until ProjectMade clears it.
  int32_t code = Point::kClipMade;
  // Relies on the bits falling in the order of kFrustumOrder. A point made on kClipRight is still
  // tested for left, above, below and far, one made on kClipBelow only for far. Rounding may leave
  // a point a hair outside its own plane, and a code for that plane would count it as outside
  // again.
  if (bit > Point::kClipRight) {
    if (x < -y) code |= Point::kClipLeft;
    else if (x > y) code |= Point::kClipRight;
  } else if (bit > Point::kClipLeft) {
    if (x < -y) code |= Point::kClipLeft;
  }
  if (bit > Point::kClipAbove) {
    if (z < -y) code |= Point::kClipBelow;
    else if (z > y) code |= Point::kClipAbove;
  } else if (bit > Point::kClipBelow) {
    if (z < -y) code |= Point::kClipBelow;
  }
  if (bit > Point::kClipFar && y > 1.0f) code |= Point::kClipFar;
  p->clipCode = code;
}

void ViewTransform::RecomputeClipCodeOrtho(Point* p, int32_t bit) const {
  const float x = p->x, z = p->z;
  int32_t code = Point::kClipMade;
  if (bit > Point::kClipRight) {
    if (x < -1.0f) code |= Point::kClipLeft;
    else if (x > 1.0f) code |= Point::kClipRight;
  } else if (bit > Point::kClipLeft) {
    if (x < -1.0f) code |= Point::kClipLeft;
  }
  if (bit > Point::kClipAbove) {
    if (z < -1.0f) code |= Point::kClipBelow;
    else if (z > 1.0f) code |= Point::kClipAbove;
  } else if (bit > Point::kClipBelow) {
    if (z < -1.0f) code |= Point::kClipBelow;
  }
  p->clipCode = code;
}

void ViewTransform::IntersectEdge(const Point* p0, const Point* p1, Point* out, int32_t flags,
                                  float nearPlane) const {
  const int32_t plane = flags & Point::kFrustumMask;
  const Point a = *p0, b = *p1;  // out may be one of the ends
  const float t = CrossingFraction(FrustumDistance(a, plane, nearPlane),
                                   FrustumDistance(b, plane, nearPlane));
  Interpolate(a, b, t, flags, out);
  RecomputeClipCode(out, plane);
}

void ViewTransform::IntersectEdgeOrtho(const Point* p0, const Point* p1, Point* out,
                                       int32_t flags) const {
  const int32_t plane = flags & Point::kFrustumMask;
  const Point a = *p0, b = *p1;
  const float t = CrossingFraction(OrthoDistance(a, plane), OrthoDistance(b, plane));
  Interpolate(a, b, t, flags, out);
  RecomputeClipCodeOrtho(out, plane);
}

void ViewTransform::IntersectEdgeWindow(const Point* p0, const Point* p1, Point* out,
                                        int32_t flags) const {
  const int32_t bit = flags & Point::kWindowMask;
  const int windowPlanes = clipPlaneCount - 2;
  const Point a = *p0, b = *p1;
  float d0 = 0.0f, d1 = 0.0f;
  int firstLater = 0;  // the first window plane after this one
  if (bit == Point::kClipWindowNear) {
    d0 = a.y - nearLimit;
    d1 = b.y - nearLimit;
  } else if (bit == Point::kClipWindowFar) {
    d0 = a.y - 1.0f;
    d1 = b.y - 1.0f;
  } else {
    int k = 0;
    while (k < kMaxWindowPlanes && (Point::kClipWindowPlane0 >> k) != bit) ++k;
    // A bit that names no window plane leaves both distances at 0, so the fraction is 0 and out is
    // placed on p0.
    if (k < kMaxWindowPlanes) {
      d0 = WindowPlaneDistance(k, a);
      d1 = WindowPlaneDistance(k, b);
    }
    // Near and far are cut before the window planes, so a point made on them is tested against all
    // of these, while one made on plane 2 is tested only from plane 3 on.
    firstLater = k + 1;
  }
  Interpolate(a, b, CrossingFraction(d0, d1), flags, out);
  int32_t code = Point::kClipWindowMade;
  if (bit == Point::kClipWindowNear && out->y > 1.0f) code |= Point::kClipWindowFar;
  for (int k = firstLater; k < windowPlanes; ++k) {
    if (WindowPlaneDistance(k, *out) < kWindowPlaneMargin) code |= Point::kClipWindowPlane0 >> k;
  }
  out->clipCode = code;
}

namespace {

// One Sutherland-Hodgman pass against the plane whose code bit is given: walks the edges
// previous -> current, starting from the last vertex; a crossing adds the point cut(from, to,
// made) makes, an inside current vertex adds itself. At most capacity indices go to out.
template <class Cut>
int32_t ClipPass(Point* points, const int32_t* in, int32_t count, int32_t* out, int32_t capacity,
                 ClipState* state, int32_t bit, Cut cut) {
  // For a triangle A, B, C with only B outside, the walk is C-A, A-B, B-C. It adds A, then the
  // crossing on A-B, then the crossing on B-C, then C, so three vertices become four.
  if (count <= 0) return 0;
  int32_t n = 0;
  int32_t previous = in[count - 1];
  bool previousInside = (points[previous].clipCode & bit) == 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t current = in[i];
    const bool currentInside = (points[current].clipCode & bit) == 0;
    if (currentInside != previousInside && n < capacity) {
      // The points array needs free room from nextFree on. Each crossing takes one more entry, and
      // the count runs on from pass to pass.
      Point* made = &points[state->nextFree];
      cut(&points[previous], &points[current], made);
      // A vertex short of the near limit carries only the near code, so a cut on the near plane
      // can give the first point known to lie outside, say, the left plane. Without this OR the
      // pass for that plane would be skipped.
      state->orCodes |= made->clipCode;
      out[n++] = state->nextFree++;
    }
    if (currentInside && n < capacity) out[n++] = current;
    previous = current;
    previousInside = currentInside;
  }
  return n;
}

}  // namespace

int32_t ViewTransform::ClipPolygonPlane(Point* points, const int32_t* in, int32_t count,
                                        int32_t* out, int32_t capacity, ClipState* state,
                                        int32_t flags) const {
  return ClipPass(points, in, count, out, capacity, state, flags & Point::kFrustumMask,
                  [this, flags](const Point* from, const Point* to, Point* made) {
                    IntersectEdge(from, to, made, flags, nearLimit);
                  });
}

int32_t ViewTransform::ClipPolygonWindowPlane(Point* points, const int32_t* in, int32_t count,
                                              int32_t* out, int32_t capacity, ClipState* state,
                                              int32_t flags) const {
  return ClipPass(points, in, count, out, capacity, state, flags & Point::kWindowMask,
                  [this, flags](const Point* from, const Point* to, Point* made) {
                    IntersectEdgeWindow(from, to, made, flags);
                  });
}

void ViewTransform::ProjectMade(Point* p) {
  // Serves points made by a cut, which TransformPoints never projected. It must run after the last
  // pass: it clears the code that the passes read, and y has to be cut to the near plane before it
  // divides here.
  const float sx0 = static_cast<float>(originX) + centreX;
  const float sy0 = static_cast<float>(originY) + centreY;
  p->screenX = sx0 + centreX * (p->x / p->y);
  p->screenY = sy0 - centreY * (p->z / p->y);
  p->invDepth = nearLimit / p->y;
  p->clipCode = 0;
}

int32_t ViewTransform::ClipPolygonPasses(int32_t orCodes, Point* points, const int32_t* indices,
                                         int32_t count, int32_t nextFree, int32_t* buffers,
                                         int32_t attrFlags, bool window) {
  int32_t* lists[2] = {buffers, buffers + kClipListEntries};
  ClipState state{nextFree, orCodes};
  const int32_t* source = indices;
  int32_t n = count;
  int list = -1;  // the list the last pass wrote; the first pass takes list 0, then they alternate
  const int planeCount = window ? clipPlaneCount : static_cast<int>(std::size(kFrustumOrder));
  for (int j = 0; j < planeCount; ++j) {
    const int32_t bit = window ? (Point::kClipWindowNear >> j) : kFrustumOrder[j];
    // Read afresh for each plane, because an earlier pass may have added codes.
    if ((state.orCodes & bit) == 0) continue;
    // A pass can write more indices than it has read so far, so it cannot work in place.
    const int target = list == 0 ? 1 : 0;
    n = window ? ClipPolygonWindowPlane(points, source, n, lists[target], kClipListEntries, &state,
                                        attrFlags | bit)
               : ClipPolygonPlane(points, source, n, lists[target], kClipListEntries, &state,
                                  attrFlags | bit);
    if (n == 0) return 0;
    source = lists[target];
    list = target;
  }
  // A count without a list flag tells the caller that its own indices still describe the polygon.
  if (list < 0) return count;  // no plane of this clipper was crossed

  const int32_t made = window ? Point::kClipWindowMade : Point::kClipMade;
  for (int32_t i = 0; i < n; ++i) {
    Point* p = &points[source[i]];
    if (p->clipCode & made) ProjectMade(p);
  }
  // The caller has to split this into the count and the flag naming the list in buffers that holds
  // the indices: the first after one or three passes, the second after two.
  return n | (list == 0 ? kClipInFirstList : kClipInSecondList);
}

int32_t ViewTransform::ClipPolygonFrustum(int32_t orCodes, Point* points, const int32_t* indices,
                                          int32_t count, int32_t nextFree, int32_t* buffers,
                                          int32_t attrFlags) {
  return ClipPolygonPasses(orCodes, points, indices, count, nextFree, buffers, attrFlags, false);
}

int32_t ViewTransform::ClipPolygonWindow(int32_t orCodes, Point* points, const int32_t* indices,
                                         int32_t count, int32_t nextFree, int32_t* buffers,
                                         int32_t attrFlags) {
  return ClipPolygonPasses(orCodes, points, indices, count, nextFree, buffers, attrFlags, true);
}

// ---- Polygons and faces ------------------------------------------------------------------

int32_t ViewTransform::ClipPolygon(Point* points, const int32_t* indices, int32_t count,
                                   int32_t nextFree, int32_t* buffers) {
  const bool window = HasWindowPlanes();
  const int32_t mask = window ? Point::kWindowMask : Point::kFrustumMask;
  int32_t andCodes = mask;
  int32_t orCodes = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t code = points[indices[i]].clipCode;
    andCodes &= code;
    orCodes |= code;
  }
  // A bit that survives the ANDs is a plane that all vertices lie outside, so nothing is left to
  // draw. An empty polygon keeps the full mask and ends here too.
  if (andCodes != 0) return 0;
  // With all vertices inside, buffers is not written and the answer carries no list flag.
  if (orCodes == 0) return count;
  return window ? ClipPolygonWindow(orCodes, points, indices, count, nextFree, buffers,
                                    kClipAttrPolygon)
                : ClipPolygonFrustum(orCodes, points, indices, count, nextFree, buffers,
                                     kClipAttrPolygon);
}

int32_t ViewTransform::ClipFace(Point* points, const int32_t* indices, int32_t count,
                                const int32_t* packed, int32_t attrFlags, int32_t nextFree,
                                int32_t* buffers) {
  const bool window = HasWindowPlanes();
  const int32_t mask = window ? Point::kWindowMask : Point::kFrustumMask;
  int32_t andCodes = mask;
  // Done before the unpacking below, so a face that is dropped leaves the attributes of its
  // vertices alone.
  for (int32_t i = 0; i < count; ++i) andCodes &= points[indices[i]].clipCode;
  if (andCodes != 0) return 0;

  // Per vertex: texture word, light-map word, colour word, as the flags ask.
  const int32_t* word = packed;
  int32_t orCodes = 0;
  for (int32_t i = 0; i < count; ++i) {
    Point& p = points[indices[i]];
    // The values go into the points themselves, even when nothing will be cut, so a vertex used by
    // two faces holds those of the face taken last. With texture and light each vertex takes two
    // words, so vertex 2 starts at word 4.
    if (attrFlags & kClipAttrTexture) {
      p.u = HighHalf(*word);
      p.v = LowHalf(*word);
      ++word;
    }
    if (attrFlags & kClipAttrLight) {
      p.lightU = HighHalf(*word);
      p.lightV = LowHalf(*word);
      ++word;
    }
    if (attrFlags & kClipAttrColour) {
      p.colour = (static_cast<uint32_t>(*word) & 0xFF) << 24;
      ++word;
    }
    orCodes |= p.clipCode;
  }
  if (orCodes == 0) return count;
  // Only attribute bits go on, as the passes OR a plane bit into the same word.
  const int32_t attributes = attrFlags & (kClipAttrColour | kClipAttrTexture | kClipAttrLight);
  return window ? ClipPolygonWindow(orCodes, points, indices, count, nextFree, buffers, attributes)
                : ClipPolygonFrustum(orCodes, points, indices, count, nextFree, buffers,
                                     attributes);
}

// ---- Lines -------------------------------------------------------------------------------

int ViewTransform::ClipLine(Point* a, Point* b) {
  if (HasWindowPlanes()) return ClipLineWindow(a, b);
  // Ends outside one common plane leave nothing (the per-plane test below would otherwise
  // intersect a segment that never meets the plane).
  if (a->clipCode & b->clipCode & Point::kFrustumMask) return 0;
  for (const int32_t bit : kFrustumOrder) {
    // At most one end is outside this plane: the tests before the loop and at the end of each
    // round return when both ends share one.
    Point* end = (a->clipCode & bit) ? a : (b->clipCode & bit) ? b : nullptr;
    if (end != nullptr) {
      // Gets only a position and a code, as no attribute flag is passed on, and MoveEnd copies no
      // more than that.
      Point made;
      IntersectEdge(a, b, &made, bit, nearLimit);
      MoveEnd(end, made);
    }
    // Needed again after a move: an end short of the near limit has only the near code, and its
    // crossing may turn out to lie left of the view, as the other end does. The line then misses
    // the view altogether.
    if (a->clipCode & b->clipCode & Point::kFrustumMask) return 0;
  }
  if (a->clipCode & Point::kClipMade) ProjectMade(a);
  if (b->clipCode & Point::kClipMade) ProjectMade(b);
  return 2;
}

int ViewTransform::ClipLineOrtho(Point* a, Point* b) {
  if (a->clipCode & b->clipCode & Point::kFrustumMask) return 0;
  for (const int32_t bit : kOrthoOrder) {
    Point* end = (a->clipCode & bit) ? a : (b->clipCode & bit) ? b : nullptr;
    if (end != nullptr) {
      Point made;
      IntersectEdgeOrtho(a, b, &made, bit);
      MoveEnd(end, made);
    }
    if (a->clipCode & b->clipCode & Point::kFrustumMask) return 0;
  }
  const float sx0 = static_cast<float>(originX) + centreX;
  const float sy0 = static_cast<float>(originY) + centreY;
  // ProjectMade cannot serve here, as it divides by y. These are the formulas of the orthographic
  // branch of TransformPoints.
  for (Point* p : {a, b}) {
    if ((p->clipCode & Point::kClipMade) == 0) continue;
    p->screenX = sx0 + centreX * p->x;
    p->screenY = sy0 - centreY * p->z;
    p->invDepth = 1.0f;
    p->clipCode = 0;
  }
  return 2;
}

int ViewTransform::ClipLineWindow(Point* a, Point* b) {
  if (a->clipCode & b->clipCode & Point::kWindowMask) return 0;
  for (int j = 0; j < clipPlaneCount; ++j) {
    const int32_t bit = Point::kClipWindowNear >> j;
    Point* end = (a->clipCode & bit) ? a : (b->clipCode & bit) ? b : nullptr;
    if (end != nullptr) {
      Point made;
      IntersectEdgeWindow(a, b, &made, bit);
      MoveEnd(end, made);
    }
    if (a->clipCode & b->clipCode & Point::kWindowMask) return 0;
  }
  if (a->clipCode & Point::kClipWindowMade) ProjectMade(a);
  if (b->clipCode & Point::kClipWindowMade) ProjectMade(b);
  return 2;
}

// ---- Window planes -----------------------------------------------------------------------

int ViewTransform::SetClipWindow(const Point* windowCorners, int32_t count, int32_t windowFlags) {
  if (projectionKind != kPerspective || count < 3) return 0;
  const int32_t needed = count + ((windowFlags & kWindowFlagsCounted) ? 1 : 0);
  if (needed > kMaxWindowPlanes) return 0;

  // Built aside so that a refused window leaves the table as it was.
  float table[kMaxWindowPlanes][4];
  std::memcpy(table, clipPlanes, sizeof(table));
  const Vec eye(0.0f, 0.0f, 0.0f);
  Plane plane;
  for (int32_t i = 0; i < count; ++i) {
    const Point& previousCorner = windowCorners[i == 0 ? count - 1 : i - 1];
    // The eye is the origin of view space, so each plane holds the eye and one edge of the window.
    // The order of the corners decides which way the normal points, and so which side counts as
    // inside.
    plane.SetFromPoints(eye, previousCorner, windowCorners[i]);
    // Rows fill from the end of the table backwards, with plane 0 in the last row.
    StorePlane(table[kMaxWindowPlanes - 1 - i], plane);
  }
  int32_t stored = count;
  if (windowFlags & kWindowOwnPlane) {
    plane.SetFromPoints(windowCorners[1], windowCorners[2], windowCorners[0]);
    // Written as a negated >= so that a NaN distance is refused as well.
    if (!(plane.distance >= kMinWindowDistance)) return 0;
    StorePlane(table[kMaxWindowPlanes - 1 - stored], plane);
    ++stored;
  }
  std::memcpy(clipPlanes, table, sizeof(table));
  flags |= kWindowClip;
  // Near and far are added: four corners and the window's own plane make 5 + 2 = 7. Codes written
  // before this call belong to another plane setup, so points need transforming again.
  clipPlaneCount = stored + 2;
  return 1;
}

int ViewTransform::SetClipPlanes(const Plane* clip, int32_t count) {
  // Checked in full before the first write, so a refusal leaves the planes in use as they were.
  if (projectionKind != kPerspective || count < 3 || count > kMaxWindowPlanes) return 0;
  for (int32_t i = 0; i < count; ++i) {
    StorePlane(clipPlanes[kMaxWindowPlanes - 1 - i], clip[i]);
  }
  flags |= kWindowClip;
  clipPlaneCount = count + 2;
  return 1;
}

void ViewTransform::ClearClipPlanes() {
  clipPlaneCount = 0;
  flags &= ~kWindowClip;
}

// ---- Geometry helpers --------------------------------------------------------------------

float ScalarProjection(const Vec& axis, const Vec& v) {
  const float length = axis.Length();
  // A zero axis has no direction, so the answer is 0 instead of a division by zero.
  if (length == 0.0f) return length;
  // Dividing by the length makes the result independent of how long the axis is: axis (0, 2, 0)
  // and v (5, 3, 1) give 6 / 2 = 3. It is negative when v points against the axis.
  return (axis.x * v.x + axis.y * v.y + axis.z * v.z) / length;
}

int ProjectedExtent(const Vec& origin, const Vec& axis, const int32_t* indices, int32_t indexCount,
                    const Vec* vertices, int32_t vertexCount, float* outMin, float* outMax) {
  int taken = 0;
  float lo = 0.0f, hi = 0.0f;
  for (int32_t i = 0; i < indexCount; ++i) {
    const int32_t index = indices[i];
    if (index < 0 || index >= vertexCount) continue;
    const Vec& p = vertices[index];
    const float s = ScalarProjection(axis, Vec(p.x - origin.x, p.y - origin.y, p.z - origin.z));
    // The first point taken sets both bounds. Without that the starting 0 would stay in the
    // extent, and values 3 and 5 would give 0 to 5.
    if (taken == 0 || s < lo) lo = s;
    if (taken == 0 || s > hi) hi = s;
    ++taken;
  }
  *outMin = lo;
  *outMax = hi;
  // Lets the caller tell an empty set from a real extent of 0 to 0, as both leave the two bounds
  // at 0. An index listed twice counts twice.
  return taken;
}

// Triangle set-up: the affine and perspective triangle rasterisers of the software renderer.
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/image.h"
#include "render/point.h"
#include "render/soft/render_swiftmesh.h"
#include "render/soft/span_functions.h"
#include "scene/light_map.h"

namespace {

// Edges are walked in 1/256 pixel; pixel (i, j) has its centre at (256 i + 128, 256 j + 128).
constexpr int64_t kSubPixel = 256;
constexpr int64_t kHalfSubPixel = 128;
// Screen positions beyond this many pixels (or not finite) drop the triangle: the clippers keep
// real triangles inside the viewport, so only broken input gets here.
constexpr float kMaxScreenCoordinate = 32768.0f;
// Textures wider or taller than this would overflow the 16.16 texel coordinates.
constexpr int32_t kMaxAffineTextureSize = 32768;
// Affine texture coordinates: 0 .. 65536 spans the texture.
constexpr float kAffineCoordRange = 65536.0f;

// Affine value scales and rounding halves (all in 32-bit accumulators).
constexpr double kAffineDepthScale = 4278190080.0;  // 0xFF0000 << 8: stored depth in bits 16..31
constexpr int64_t kAffineDepthHalf = 0x8000;
constexpr int64_t kTexelHalf = 0x8000;
constexpr double kShade8Scale = 32.0 * 256.0;       // light level in bits 16..20
constexpr int64_t kShade8Half = 16 * 256;
constexpr double kShade16Scale = 65535.0;           // channel factor in 16.16
constexpr int64_t kShade16Half = 0x8000;

// Perspective scales.
constexpr float kPerspTextureUnits = 256.0f;  // Point u, v units per texture width
constexpr double kFixedOne = 65536.0;
constexpr double kShadeLevelDivisor = 8.0;    // 8-bit targets: colour byte / 8 is the level
constexpr double kMinPerspArea = 0.001;

struct Vertex {
  int64_t x, y;     // 1/256 pixel
  const Point* p;
};

inline int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
  int64_t q = n / d;
  if ((n % d) != 0 && n < 0) --q;
  return q;
}
inline int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// Row by row, the first column whose centre lies right of (or, for the right edge, at) the
// edge: floor((x(row centre) - 128) / 256) + 1, kept exact as quotient and remainder so that an
// edge shared by two triangles gives both the same columns.
struct EdgeWalk {
  int64_t q = 0, r = 0, qStep = 0, rStep = 0, den = 1;

  void Start(const Vertex& top, const Vertex& bottom, int64_t row) {
    const int64_t dy = bottom.y - top.y;  // > 0
    const int64_t dx = bottom.x - top.x;
    const int64_t centre = row * kSubPixel + kHalfSubPixel;
    den = kSubPixel * dy;
    const int64_t n = (top.x - kHalfSubPixel) * dy + dx * (centre - top.y);
    q = FloorDiv(n, den);
    r = n - q * den;
    qStep = FloorDiv(kSubPixel * dx, den);
    rStep = kSubPixel * dx - qStep * den;
  }
  int64_t Column() const { return q + 1; }
  void Step() {
    q += qStep;
    r += rStep;
    if (r >= den) {
      r -= den;
      ++q;
    }
  }
};

inline int64_t FirstRow(int64_t y) { return CeilDiv(y - kHalfSubPixel, kSubPixel); }

// Input: three vertices sorted by y and the side of the middle vertex. Output: row (j, x0, x1)
// for every row of the viewport with covered pixels [x0, x1) cut to the viewport; a pixel is
// covered when its centre lies inside, on a right edge or on a top edge.
template <class RowFn>
inline void WalkTriangle(const Vertex v[3], bool middleOnRight, RowFn&& row) {
  const int64_t width = rasterState.width, height = rasterState.height;
  const int64_t rowBegin = std::max<int64_t>(0, FirstRow(v[0].y));
  const int64_t rowMid = FirstRow(v[1].y);
  const int64_t rowEnd = std::min<int64_t>(height, FirstRow(v[2].y));
  if (rowBegin >= rowEnd) return;
  EdgeWalk longEdge;
  longEdge.Start(v[0], v[2], rowBegin);
  for (int part = 0; part < 2; ++part) {
    const int64_t first = part == 0 ? rowBegin : std::max(rowBegin, rowMid);
    const int64_t last = part == 0 ? std::min(rowMid, rowEnd) : rowEnd;
    if (first >= last) continue;
    EdgeWalk shortEdge;
    shortEdge.Start(v[part], v[part + 1], first);
    for (int64_t j = first; j < last; ++j) {
      int64_t x0 = middleOnRight ? longEdge.Column() : shortEdge.Column();
      int64_t x1 = middleOnRight ? shortEdge.Column() : longEdge.Column();
      if (x0 < 0) x0 = 0;
      if (x1 > width) x1 = width;
      if (x0 < x1) row(static_cast<int32_t>(j), static_cast<int32_t>(x0), static_cast<int32_t>(x1));
      longEdge.Step();
      shortEdge.Step();
    }
  }
}

inline bool UsableCoordinate(float c) {
  return std::isfinite(c) && c > -kMaxScreenCoordinate && c < kMaxScreenCoordinate;
}

// Sorts by y (stable, so equal rows keep their order) and tells on which side of the long edge
// the middle vertex lies.
inline bool SortVertices(Vertex v[3]) {
  if (v[1].y < v[0].y) std::swap(v[0], v[1]);
  if (v[2].y < v[1].y) std::swap(v[1], v[2]);
  if (v[1].y < v[0].y) std::swap(v[0], v[1]);
  const int64_t cross = (v[2].x - v[0].x) * (v[1].y - v[0].y) - (v[1].x - v[0].x) * (v[2].y - v[0].y);
  return cross < 0;
}

// One interpolated value of the affine set-up: the column-0 value of pixel row 0 and the
// per-pixel steps, modulo 2^32.
struct AffineValue {
  uint32_t base;
  int32_t dx, dy;
  uint32_t AtRow(int32_t j) const {
    return base + static_cast<uint32_t>(j) * static_cast<uint32_t>(dy);
  }
};

// Plane of a value over the three rounded (pixel) positions, rounded to integer steps; the
// value is taken at pixel centres, starting from the top vertex, plus the rounding half.
struct AffinePlane {
  double ax, ay, bx, by, cx, cy, area;
  int64_t topX, topY;
  AffineValue Make(double fa, double fb, double fc, double fTop, int64_t half) const {
    const double gx = ((fb - fa) * (cy - ay) - (fc - fa) * (by - ay)) / area;
    const double gy = ((fc - fa) * (bx - ax) - (fb - fa) * (cx - ax)) / area;
    const int64_t ix = std::llround(gx), iy = std::llround(gy);
    const int64_t base = std::llround(fTop) - topX * ix - topY * iy + ix / 2 + iy / 2 + half;
    return {static_cast<uint32_t>(base), static_cast<int32_t>(static_cast<uint32_t>(ix)),
            static_cast<int32_t>(static_cast<uint32_t>(iy))};
  }
};

inline float ClampCoord(float c) {
  if (!(c > 0.0f)) return 0.0f;
  return c > kAffineCoordRange ? kAffineCoordRange : c;
}

enum class AffineTarget { k8, k16 };

// Input: a projected triangle, the texture and the target kind. Output: its covered pixels
// drawn through the span function of the blend mode (8-bit) or the shaded 16-bit span.
template <AffineTarget kTarget>
void RasterAffine(Point* a, Point* b, Point* c, Image* texture) {
  const RasterState& rs = rasterState;
  if (rs.colour == nullptr || rs.depth == nullptr) return;
  if (texture == nullptr || texture->pixels == nullptr || texture->width < 1 ||
      texture->height < 1 || texture->width > kMaxAffineTextureSize ||
      texture->height > kMaxAffineTextureSize)
    return;
  // The spans read one byte (8-bit) or two bytes (16-bit) per texel.
  if (texture->bitsPerPixel < (kTarget == AffineTarget::k8 ? 8 : 15)) return;
  const Point* p[3] = {a, b, c};
  int64_t px[3], py[3];
  for (int i = 0; i < 3; ++i) {
    if (!UsableCoordinate(p[i]->screenX) || !UsableCoordinate(p[i]->screenY)) return;
    px[i] = std::lround(p[i]->screenX);
    py[i] = std::lround(p[i]->screenY);
  }
  const int64_t area = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
  if (area == 0 || (rs.twoSided == 0 && area > 0)) return;

  AffineSpanFunction span = AffineSpan16;
  if constexpr (kTarget == AffineTarget::k8) {
    span = SelectAffineSpan8(rs.blendMode, rs.translucencyTable);
    const bool translucent = span == AffineSpan8Translucent || span == AffineSpan8TranslucentKeyed;
    if (!translucent && shadeTable == nullptr) return;
  }

  Vertex v[3];
  for (int i = 0; i < 3; ++i) v[i] = {px[i] * kSubPixel, py[i] * kSubPixel, p[i]};
  const bool middleOnRight = SortVertices(v);
  const Point& top = *v[0].p;
  AffinePlane plane{static_cast<double>(px[0]), static_cast<double>(py[0]),
                    static_cast<double>(px[1]), static_cast<double>(py[1]),
                    static_cast<double>(px[2]), static_cast<double>(py[2]),
                    static_cast<double>(area), v[0].x / kSubPixel, v[0].y / kSubPixel};

  auto make = [&](auto value, int64_t half) {
    return plane.Make(value(*p[0]), value(*p[1]), value(*p[2]), value(top), half);
  };
  const double uScale = static_cast<double>(texture->width - 1);
  const double vScale = static_cast<double>(texture->height - 1);
  const AffineValue depth =
      make([](const Point& q) { return q.invDepth * kAffineDepthScale; }, kAffineDepthHalf);
  const AffineValue u = make([&](const Point& q) { return ClampCoord(q.u) * uScale; }, kTexelHalf);
  const AffineValue v2 = make([&](const Point& q) { return ClampCoord(q.v) * vScale; }, kTexelHalf);
  AffineValue shade[3];
  if constexpr (kTarget == AffineTarget::k8) {
    shade[0] = make([](const Point& q) { return (q.colour & 0xFF) * kShade8Scale; }, kShade8Half);
    shade[1] = shade[2] = shade[0];
  } else {
    for (int ch = 0; ch < 3; ++ch) {
      const int shift = 16 - 8 * ch;  // red, green, blue bytes of 0x00RRGGBB
      shade[ch] = make([&](const Point& q) { return ((q.colour >> shift) & 0xFF) * kShade16Scale; },
                       kShade16Half);
    }
  }

  AffineSpanArgs args;
  args.texels = texture->pixels;
  args.pitch = texture->stride;
  args.du = u.dx;
  args.dv = v2.dx;
  args.depthStep = depth.dx;
  for (int ch = 0; ch < 3; ++ch) args.shadeStep[ch] = shade[ch].dx;
  WalkTriangle(v, middleOnRight, [&](int32_t j, int32_t x0, int32_t x1) {
    args.x0 = x0;
    args.x1 = x1;
    args.colourRow = rs.colour + static_cast<intptr_t>(j) * rs.colourPitch;
    args.depthRow = reinterpret_cast<uint16_t*>(rs.depth + static_cast<intptr_t>(j) * rs.depthPitch);
    args.u = u.AtRow(j);
    args.v = v2.AtRow(j);
    args.depth = depth.AtRow(j);
    for (int ch = 0; ch < 3; ++ch) args.shade[ch] = shade[ch].AtRow(j);
    span(args);
  });
}

}  // namespace

void RenderSwiftmesh::RasterTriangleAffine8(Point* a, Point* b, Point* c, Image* texture) {
  RasterAffine<AffineTarget::k8>(a, b, c, texture);
}

void RenderSwiftmesh::RasterTriangleAffine16(Point* a, Point* b, Point* c, Image* texture) {
  RasterAffine<AffineTarget::k16>(a, b, c, texture);
}

// Input: a projected triangle whose u, v repeat every 256 units, and its texture. Output: its
// covered pixels (sub-pixel positions) drawn by the perspective span of target, mode and
// texture; nothing when no span fits.
void RenderSwiftmesh::RasterTrianglePerspective(Point* a, Point* b, Point* c, Image* texture) {
  const RasterState& rs = rasterState;
  if (rs.colour == nullptr || rs.depth == nullptr) return;
  const PerspSpanFunction span =
      SelectPerspSpan(rs.pixelType, rs.blendMode, rs.translucencyTable, texture);
  if (span == nullptr) return;
  const bool eightBit = rs.pixelType == IPF_8_I;
  const bool translucent = span == PerspSpan8Tex64Translucent || span == PerspSpan8Tex64TranslucentKeyed;
  if (eightBit && !translucent && shadeTable == nullptr) return;

  const Point* p[3] = {a, b, c};
  Vertex v[3];
  for (int i = 0; i < 3; ++i) {
    if (!UsableCoordinate(p[i]->screenX) || !UsableCoordinate(p[i]->screenY)) return;
    v[i] = {std::llround(static_cast<double>(p[i]->screenX) * kSubPixel),
            std::llround(static_cast<double>(p[i]->screenY) * kSubPixel), p[i]};
  }
  const double cross = static_cast<double>((v[1].x - v[0].x) * (v[2].y - v[0].y) -
                                           (v[1].y - v[0].y) * (v[2].x - v[0].x)) / kSubPixel;
  if (rs.twoSided == 0 ? !(cross < -kMinPerspArea) : !(std::fabs(cross) >= kMinPerspArea)) return;

  // Plane gradients over the sub-pixel positions, in pixels.
  double x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = static_cast<double>(v[i].x) / kSubPixel;
    y[i] = static_cast<double>(v[i].y) / kSubPixel;
  }
  const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
  const double uScale = static_cast<double>(texture->width) / kPerspTextureUnits;
  const double vScale = static_cast<double>(texture->height) / kPerspTextureUnits;
  const double shadeScale = eightBit ? kFixedOne / kShadeLevelDivisor : kFixedOne;
  double f[4][3];  // 1/z, u/z, v/z, shade at each vertex
  for (int i = 0; i < 3; ++i) {
    const double iz = p[i]->invDepth;
    f[0][i] = iz;
    f[1][i] = static_cast<double>(p[i]->u) * iz * uScale;
    f[2][i] = static_cast<double>(p[i]->v) * iz * vScale;
    f[3][i] = static_cast<double>(p[i]->colour & 0xFF) * shadeScale;
  }
  double gx[4], gy[4], origin[4];  // origin: the value at pixel centre (0.5, 0.5)
  for (int k = 0; k < 4; ++k) {
    gx[k] = ((f[k][1] - f[k][0]) * (y[2] - y[0]) - (f[k][2] - f[k][0]) * (y[1] - y[0])) / area;
    gy[k] = ((f[k][2] - f[k][0]) * (x[1] - x[0]) - (f[k][1] - f[k][0]) * (x[2] - x[0])) / area;
    origin[k] = f[k][0] + gx[k] * (0.5 - x[0]) + gy[k] * (0.5 - y[0]);
  }

  PerspSpanArgs args;
  args.dInvZ = static_cast<float>(gx[0]);
  args.dUz = static_cast<float>(gx[1]);
  args.dVz = static_cast<float>(gx[2]);
  args.shadeStep = static_cast<int32_t>(std::llround(gx[3]));
  args.texWidth = texture->width;
  args.texHeight = texture->height;
  args.texPitch = texture->stride;
  args.texels = texture->pixels;
  const bool middleOnRight = SortVertices(v);
  WalkTriangle(v, middleOnRight, [&](int32_t j, int32_t x0, int32_t x1) {
    const double row = static_cast<double>(j);
    args.x0 = x0;
    args.x1 = x1;
    args.colourRow = rs.colour + static_cast<intptr_t>(j) * rs.colourPitch;
    args.depthRow = reinterpret_cast<uint16_t*>(rs.depth + static_cast<intptr_t>(j) * rs.depthPitch);
    args.invZ = static_cast<float>(origin[0] + gy[0] * row);
    args.uz = static_cast<float>(origin[1] + gy[1] * row);
    args.vz = static_cast<float>(origin[2] + gy[2] * row);
    args.shade = static_cast<int32_t>(std::llround(origin[3] + gy[3] * row));
    span(args);
  });
}

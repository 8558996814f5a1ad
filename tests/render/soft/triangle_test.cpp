// Tests of the triangle stage: coverage against an edge-function reference, shared edges,
// depth, texture and shade interpolation, clipping, blend-mode choice and model face streams.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/image.h"
#include "render/point.h"
#include "render/soft/render_swiftmesh.h"
#include "render/soft/span_functions.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tests/support/lcg.h"

namespace {

// The render targets, the jittered mesh and the clipping camera's centre all take their size from
// these two. Many vertices and the sampled pixels are plain numbers that must stay inside 96 by
// 72.
constexpr int W = 96, H = 72;

// The buffers triangles go to, handed to the rasteriser state.
struct Target {
  int32_t type;
  std::vector<uint8_t> colour;
  // Zero is the farthest depth: stored values grow with 1/z and a pixel is drawn when its value is
  // greater, so a new target lets through whatever lies in front of the eye.
  std::vector<uint16_t> depth = std::vector<uint16_t>(W * H, 0);
  explicit Target(int32_t pixelType) : type(pixelType), colour(size_t(W) * H * (pixelType == IPF_8_I ? 1 : 2), 0) {
    // The rasteriser state receives raw pointers into these two vectors, so the target has to
    // outlive the drawing done to it, and building another Target redirects later triangles to the
    // new one. Both pitches are in bytes, which is why the 16-bit depth rows are W * 2.
    SetRasterTarget(W, H, colour.data(), reinterpret_cast<uint8_t*>(depth.data()),
                    W * (type == IPF_8_I ? 1 : 2), W * 2, type);
  }
  uint8_t At8(int x, int y) const { return colour[size_t(y) * W + x]; }
  uint16_t At16(int x, int y) const {
    return reinterpret_cast<const uint16_t*>(colour.data())[size_t(y) * W + x];
  }
};

// Shade and translucency tables the tests can read pixels from.
struct Tables {
  std::vector<uint8_t> shade = std::vector<uint8_t>(kShadeLevels * kPaletteSize);
  std::vector<uint8_t> blend = std::vector<uint8_t>(kPaletteSize * kPaletteSize);
  // Member initialisers run before the constructor's body, so this holds the earlier global table
  // when the body replaces it. Nested Tables must therefore end in reverse order, as scopes do,
  // for the right table to come back.
  uint8_t* saved = shadeTable;
  // kind 0: pixel = texel; 1: pixel = level; 2: pixel = 1.
  explicit Tables(int kind) {
    // The table is indexed by level * kPaletteSize + texel. Kind 2 hides both texel and level, so
    // a pixel of 1 means drawn and the cleared 0 means untouched.
    for (int l = 0; l < kShadeLevels; ++l)
      for (int t = 0; t < kPaletteSize; ++t)
        shade[l * kPaletteSize + t] = uint8_t(kind == 0 ? t : kind == 1 ? l : 1);
    // Counting table: every drawn pixel adds one to what is there.
    for (int s = 0; s < kPaletteSize; ++s)
      for (int d = 0; d < kPaletteSize; ++d) blend[s * kPaletteSize + d] = uint8_t(d + 1);
    shadeTable = shade.data();
  }
  // Without this the global would keep pointing into a vector that is about to be freed.
  ~Tables() { shadeTable = saved; }
};

// A texture whose texel is its column (axis 0) or row (axis 1) plus an offset.
void FillTexture(Image& image, int size, int32_t type, int axis, int offset) {
  image.SetFormat(size, size, type, 1);
  // With axis 0 and offset 0 the pixel at column 5 holds 5 in every row, so a pixel drawn through
  // the kind 0 shade table tells which column was sampled.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) image.PutPixel(x, y, uint32_t((axis == 0 ? x : y) + offset));
}

// The default 1/z of 0.5 is stored by the object rasterisers as 0.5 * 65280 = 32640, well in front
// of a cleared depth buffer.
Point ScreenPoint(double x, double y, float invDepth = 0.5f) {
  Point p;
  p.screenX = float(x);
  p.screenY = float(y);
  p.invDepth = invDepth;
  return p;
}

// Pixel centres a triangle covers, by edge functions in 1/256 pixel: inside, or on an edge
// whose inside lies to its left (a right edge) or below it (a top edge).
struct Reference {
  int64_t x[3], y[3];
  // Twice the signed area, in units of 1/65536 square pixel. Its sign gives the winding, and zero
  // means that nothing is covered.
  int64_t area;
  Reference(const Point& a, const Point& b, const Point& c, bool roundToPixels) {
    const Point* p[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
      // The snapping has to match the rasteriser under test. An x of 10.2 becomes 10 * 256 = 2560
      // when vertices are rounded to whole pixels, and 2611 when the fraction is kept to 1/256.
      x[i] = roundToPixels ? std::lround(p[i]->screenX) * 256 : std::llround(double(p[i]->screenX) * 256);
      y[i] = roundToPixels ? std::lround(p[i]->screenY) * 256 : std::llround(double(p[i]->screenY) * 256);
    }
    area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
  }
  bool Covers(int i, int j) const {
    if (area == 0) return false;
    // Pixel centres lie half a pixel in, so column 3 is tested at 3 * 256 + 128 = 896. All of this
    // stays in integers, so a centre exactly on an edge gives f == 0 and not a rounding residue.
    const int64_t cx = 256 * int64_t(i) + 128, cy = 256 * int64_t(j) + 128;
    // Multiplying by the sign of the area makes f positive inside for both windings, so one set of
    // tests serves all triangles.
    const int64_t sign = area > 0 ? 1 : -1;
    for (int e = 0; e < 3; ++e) {
      const int n = (e + 1) % 3;
      const int64_t ex = x[n] - x[e], ey = y[n] - y[e];
      const int64_t f = sign * (ex * (cy - y[e]) - ey * (cx - x[e]));
      if (f > 0) continue;
      if (f < 0) return false;
      // Two triangles on opposite sides of a shared edge see opposite gradients here, so just one
      // of them owns a centre lying on it. For a vertical edge the triangle to its left has ga < 0
      // and takes the pixel; the one to its right has ga > 0 and refuses it.
      const int64_t ga = -sign * ey, gb = sign * ex;  // gradient of f: towards the inside
      if (!(ga < 0 || (ga == 0 && gb > 0))) return false;
    }
    return true;
  }
  // Screen barycentric weights of a pixel centre (in pixels).
  void Weights(int i, int j, double w[3]) const {
    // Callers check Covers first, because a triangle without area would make the divisor d zero.
    // The weights follow the order of the constructor's arguments and come from the snapped
    // positions, so they suit either rounding mode.
    const double px = i + 0.5, py = j + 0.5;
    double X[3], Y[3];
    for (int k = 0; k < 3; ++k) X[k] = x[k] / 256.0, Y[k] = y[k] / 256.0;
    const double d = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    w[1] = ((px - X[0]) * (Y[2] - Y[0]) - (py - Y[0]) * (X[2] - X[0])) / d;
    w[2] = ((X[1] - X[0]) * (py - Y[0]) - (Y[1] - Y[0]) * (px - X[0])) / d;
    // Taking the first weight as the remainder makes the three sum to 1 up to double rounding.
    w[0] = 1 - w[1] - w[2];
  }
};

using Raster = void (RenderSwiftmesh::*)(Point*, Point*, Point*, Image*);

// The roundToPixels flag describes how the raster method treats vertices and is passed to the
// Reference; if the two disagree, pixels along the edges are counted as wrong.
struct CoverageCase {
  const char* name;
  Raster raster;
  bool roundToPixels;
  int32_t texSize;
};

class Coverage : public ::testing::TestWithParam<CoverageCase> {};

// Draws random triangles into a cleared target and compares each pixel with the reference in both
// directions, so missing and surplus pixels both count. The fixed seed gives the two rasterisers
// the same triangles.
TEST_P(Coverage, ExactlyThePixelCentresInside) {
  const CoverageCase& c = GetParam();
  Tables tables(2);
  Image texture;
  FillTexture(texture, c.texSize, IPF_8_I, 0, 1);
  RenderSwiftmesh renderer;
  // The last argument turns on two-sided drawing. The random corners come in either winding, and
  // one-sided drawing would drop about half of the triangles that the reference says are covered.
  SetRasterBlend(kBlendOpaque, nullptr, 1);
  Lcg rng(1234);
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    Target target(IPF_8_I);
    // Some triangles reach past the viewport; some are tiny slivers.
    const float span = n % 3 == 0 ? 6.0f : 60.0f;
    const float ox = rng.In(-20, W + 10), oy = rng.In(-20, H + 10);
    Point a = ScreenPoint(ox + rng.In(0, span), oy + rng.In(0, span));
    Point b = ScreenPoint(ox + rng.In(0, span), oy + rng.In(0, span));
    Point d = ScreenPoint(ox + rng.In(0, span), oy + rng.In(0, span));
    // Copying the y makes the edge exactly horizontal, which random values would hardly ever do.
    // For n = 21 the triangle is both small and flat.
    if (n % 7 == 0) b.screenY = a.screenY;  // flat edges
    (renderer.*c.raster)(&a, &b, &d, &texture);
    const Reference ref(a, b, d, c.roundToPixels);
    // Wrong pixels are counted first and asserted once, so a failure prints the triangle's corners
    // in a single message instead of one message per pixel.
    int wrong = 0;
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i)
        if ((target.At8(i, j) == 1) != ref.Covers(i, j)) ++wrong;
    ASSERT_EQ(wrong, 0) << a.screenX << "," << a.screenY << " " << b.screenX << "," << b.screenY
                        << " " << d.screenX << "," << d.screenY;
  }
}

// The lambda turns the case name into the test's name; GoogleTest needs such names to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rasterisers, Coverage,
    ::testing::Values(CoverageCase{"Affine8", &RenderSwiftmesh::RasterTriangleAffine8, true, 4},
                      CoverageCase{"Perspective8", &RenderSwiftmesh::RasterTrianglePerspective, false, 64}),
    [](const auto& info) { return std::string(info.param.name); });

// A jittered grid of triangles over more than the viewport, at one depth, drawn with a table
// that counts: every pixel must be drawn exactly once.
void DrawMesh(RenderSwiftmesh& renderer, Raster raster, Image* texture, bool subPixel, Lcg& rng) {
  // Nine cells across 116 by 92 pixels give cells of about 12.9 by 10.2 pixels, reaching 10 pixels
  // past the viewport on each side.
  constexpr int kCells = 9;
  const double cw = (W + 20.0) / kCells, ch = (H + 20.0) / kCells;
  Point grid[kCells + 1][kCells + 1];
  for (int j = 0; j <= kCells; ++j)
    for (int i = 0; i <= kCells; ++i) {
      // Only inner nodes are moved, so the border keeps enclosing the viewport. A shift of at most
      // a quarter cell leaves neighbours at least half a cell apart before rounding, so triangles
      // do not fold over one another.
      double x = -10 + i * cw + (i > 0 && i < kCells ? rng.In(-0.25f, 0.25f) * cw : 0);
      double y = -10 + j * ch + (j > 0 && j < kCells ? rng.In(-0.25f, 0.25f) * ch : 0);
      if (!subPixel) x = std::round(x), y = std::round(y);
      grid[j][i] = ScreenPoint(x, y);
    }
  for (int j = 0; j < kCells; ++j)
    for (int i = 0; i < kCells; ++i) {
      // The rasterisers take non-const pointers, so the cell works on copies and the grid nodes
      // shared with the neighbouring cells stay as they were made.
      Point p00 = grid[j][i], p10 = grid[j][i + 1], p01 = grid[j + 1][i], p11 = grid[j + 1][i + 1];
      // The diagonal alternates like a chessboard, so shared edges slope both ways. All four
      // vertex orders give a positive area, which means the mesh shows only with two-sided drawing
      // on.
      if ((i + j) % 2 == 0) {
        (renderer.*raster)(&p00, &p10, &p11, texture);
        (renderer.*raster)(&p00, &p11, &p01, texture);
      } else {
        (renderer.*raster)(&p00, &p10, &p01, texture);
        (renderer.*raster)(&p10, &p11, &p01, texture);
      }
    }
}

// A gap between neighbours leaves 0 in the buffer, the first blend makes it 1 and a second blend
// over the same pixel would make it 2, so expecting 1 everywhere checks for both holes and
// overlaps.
TEST(SharedEdges, DrawnOnceByEitherRasteriser) {
  Tables tables(2);
  RenderSwiftmesh renderer;
  Image texture;
  FillTexture(texture, 64, IPF_8_I, 0, 1);
  const Raster rasters[2] = {&RenderSwiftmesh::RasterTriangleAffine8,
                             &RenderSwiftmesh::RasterTrianglePerspective};
  Lcg rng(77);
  for (int k = 0; k < 2; ++k)
    for (int n = 0; n < 20; ++n) {
      // The trace number holds both loop counters: 105 is mesh 5 of the perspective rasteriser.
      SCOPED_TRACE(k * 100 + n);
      Target target(IPF_8_I);
      SetRasterBlend(kBlendTranslucent, tables.blend.data(), 1);
      // Only the perspective rasteriser gets fractional corners; the affine one gets whole pixels.
      // The generator runs on between calls, so the meshes differ.
      DrawMesh(renderer, rasters[k], &texture, k == 1, rng);
      for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) ASSERT_EQ(target.At8(i, j), 1) << i << "," << j;
    }
}

TEST(Winding, OneSidedDrawsOnlyNegativeArea) {
  Tables tables(2);
  RenderSwiftmesh renderer;
  Image texture;
  FillTexture(texture, 64, IPF_8_I, 0, 1);
  for (Raster raster : {&RenderSwiftmesh::RasterTriangleAffine8, &RenderSwiftmesh::RasterTrianglePerspective}) {
    // Here b - a is (30, 2) and c - a is (10, 40), so the cross product is 30 * 40 - 2 * 10 =
    // 1180. Swapping b and c only flips its sign, and that order must be drawn in both modes.
    Point a = ScreenPoint(10, 10), b = ScreenPoint(40, 12), c = ScreenPoint(20, 50);
    // (b - a) x (c - a) > 0 here: back-facing unless two-sided.
    for (int twoSided = 0; twoSided < 2; ++twoSided) {
      Target target(IPF_8_I);
      SetRasterBlend(kBlendOpaque, nullptr, twoSided);
      (renderer.*raster)(&a, &b, &c, &texture);
      EXPECT_EQ(target.At8(25, 25), twoSided ? 1 : 0);
      // A fresh target is needed because the two-sided pass has already set pixel (25, 25) in the
      // first one, which would hide a missing draw here.
      Target again(IPF_8_I);
      (renderer.*raster)(&a, &c, &b, &texture);
      EXPECT_EQ(again.At8(25, 25), 1);
    }
  }
}

// Before rounding the cross product of these corners is about 18, a real sliver; after rounding it
// is 10 * 20 - 10 * 20 = 0. The rasteriser must therefore judge the area from the rounded corners.
TEST(Winding, CollinearRoundedVerticesDrawNothing) {
  Tables tables(2);
  RenderSwiftmesh renderer;
  Image texture;
  FillTexture(texture, 4, IPF_8_I, 0, 1);
  Target target(IPF_8_I);
  SetRasterBlend(kBlendOpaque, nullptr, 1);
  // Collinear once rounded: (10, 10), (20, 20), (30, 30).
  Point a = ScreenPoint(10.2, 9.8), b = ScreenPoint(20.4, 19.6), c = ScreenPoint(29.7, 30.3);
  renderer.RasterTriangleAffine8(&a, &b, &c, &texture);
  for (uint8_t p : target.colour) ASSERT_EQ(p, 0);
}

// A NaN or 1e30 has no valid conversion to an integer in C++, so such vertices must be turned away
// before any snapping or edge set-up. The last call combines them with a null texture.
TEST(Winding, BrokenPositionsDrawNothing) {
  Tables tables(2);
  RenderSwiftmesh renderer;
  Image texture;
  FillTexture(texture, 64, IPF_8_I, 0, 1);
  Target target(IPF_8_I);
  SetRasterBlend(kBlendOpaque, nullptr, 1);
  Point a = ScreenPoint(NAN, 10), b = ScreenPoint(1e30, 20), c = ScreenPoint(30, 30);
  renderer.RasterTriangleAffine8(&a, &b, &c, &texture);
  renderer.RasterTrianglePerspective(&a, &b, &c, &texture);
  renderer.RasterTriangleAffine8(&a, &b, &c, nullptr);
  for (uint8_t p : target.colour) ASSERT_EQ(p, 0);
}

// Depth test and write against interpolated 1/z, over a depth buffer of random values.
TEST(Depth, TestAndWriteFollowInterpolatedDepth) {
  Tables tables(2);
  RenderSwiftmesh renderer;
  Image texture;
  FillTexture(texture, 64, IPF_8_I, 0, 1);
  Lcg rng(9);
  for (Raster raster : {&RenderSwiftmesh::RasterTriangleAffine8, &RenderSwiftmesh::RasterTrianglePerspective}) {
    Target target(IPF_8_I);
    for (auto& d : target.depth) d = uint16_t(rng.Below(65536));
    // The copy is needed because drawing overwrites the buffer, and each pixel is judged against
    // the value it met.
    const std::vector<uint16_t> before = target.depth;
    SetRasterBlend(kBlendOpaque, nullptr, 1);
    Point a = ScreenPoint(2, 3, 0.9f), b = ScreenPoint(90, 10, 0.3f), c = ScreenPoint(30, 70, 0.05f);
    (renderer.*raster)(&a, &b, &c, &texture);
    // The affine rasteriser moves vertices to whole pixels, which shifts the depth plane too, so
    // the reference has to round for that one only.
    const bool perspective = raster == &RenderSwiftmesh::RasterTrianglePerspective;
    const Reference ref(a, b, c, !perspective);
    int drawn = 0;
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) {
        if (!ref.Covers(i, j)) continue;
        double w[3];
        ref.Weights(i, j, w);
        // Stored depth is 65280 times the interpolated 1/z, which is linear on screen. The corner
        // at 0.9 gives 58752 and the one at 0.05 gives 3264.
        const double depth = 65280.0 * (w[0] * 0.9 + w[1] * 0.3 + w[2] * 0.05);
        const double old = before[size_t(j) * W + i];
        // Where old and new depth are this close, rounding may decide the test either way, so the
        // pixel says nothing.
        if (std::fabs(depth - old) <= 1.5) continue;
        const bool shown = target.At8(i, j) == 1;
        ASSERT_EQ(shown, depth > old) << i << "," << j;
        if (shown) {
          ++drawn;
          ASSERT_NEAR(double(target.depth[size_t(j) * W + i]), depth, 1.5) << i << "," << j;
        } else {
          // A pixel that fails the depth test must keep its old depth as well as its colour.
          ASSERT_EQ(target.depth[size_t(j) * W + i], before[size_t(j) * W + i]);
        }
      }
    // Guards against an empty pass: if nothing were drawn, or nearly all pixels were skipped, the
    // checks above would prove little.
    EXPECT_GT(drawn, 100);
  }
}

TEST(Depth, ObjectsLoseTiesWithTheWorld) {
  // An object at the same distance stores 255/256 of the world's 65536 x 1/z.
  Tables tables(2);
  RenderSwiftmesh renderer;
  Image texture;
  FillTexture(texture, 4, IPF_8_I, 0, 1);
  Target target(IPF_8_I);
  // The world's value is 32768, while the object at the same 1/z of 0.5 computes 32640. Being
  // smaller, it is hidden.
  for (auto& d : target.depth) d = uint16_t(65536.0 * 0.5);
  SetRasterBlend(kBlendOpaque, nullptr, 1);
  Point a = ScreenPoint(0, 0), b = ScreenPoint(90, 0), c = ScreenPoint(0, 70);
  renderer.RasterTriangleAffine8(&a, &b, &c, &texture);
  EXPECT_EQ(target.At8(5, 5), 0);
}

// Texture coordinates and shades across a triangle against their interpolated values.
TEST(Interpolation, AffineTexelsAndLevelsWithinOneStep) {
  // Runs the same triangle three times: axis 0 reads the texture column, axis 1 its row and axis 2
  // the shade level. One set of corners thus checks all three interpolated values.
  RenderSwiftmesh renderer;
  Point a = ScreenPoint(3, 2), b = ScreenPoint(88, 20), c = ScreenPoint(15, 69);
  a.u = 0, a.v = 0, a.colour = 0x000000FF;
  b.u = 65536, b.v = 30000, b.colour = 0x00000010;
  c.u = 20000, c.v = 65536, c.colour = 0x00000080;
  const double us[3] = {a.u, b.u, c.u}, vs[3] = {a.v, b.v, c.v};
  // These are the low bytes of the three colours, the part the 8-bit rasteriser shades with.
  const double shades[3] = {255, 16, 128};
  const Reference ref(a, b, c, true);
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    Tables tables(axis == 2 ? 1 : 0);
    Image texture;
    FillTexture(texture, 64, IPF_8_I, axis == 1 ? 1 : 0, 0);
    Target target(IPF_8_I);
    SetRasterBlend(kBlendOpaque, nullptr, 1);
    renderer.RasterTriangleAffine8(&a, &b, &c, &texture);
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) {
        if (!ref.Covers(i, j)) continue;
        double w[3];
        ref.Weights(i, j, w);
        double expected;
        if (axis == 2) {
          // Eight units of shade make one level, so 255 becomes 31.875 and 16 becomes 2.
          expected = (w[0] * shades[0] + w[1] * shades[1] + w[2] * shades[2]) / 8.0;
        } else {
          const double* t = axis == 0 ? us : vs;
          // A coordinate of 65536 means the far end of the texture and is scaled by 63, the last
          // texel index, so it lands on texel 63 and 32768 lands on 31.5.
          expected = (w[0] * t[0] + w[1] * t[1] + w[2] * t[2]) * 63.0 / 65536.0;
        }
        ASSERT_NEAR(double(target.At8(i, j)), expected, 1.0) << i << "," << j;
      }
  }
}

TEST(Interpolation, PerspectiveTexelsFollowOneOverZ) {
  RenderSwiftmesh renderer;
  Point a = ScreenPoint(3.3, 2.6, 1.0f), b = ScreenPoint(88.1, 20.2, 0.35f), c = ScreenPoint(15.7, 69.4, 0.6f);
  // Perspective coordinates count 256 units across the texture, or 4 units per texel at size 64.
  // These stay between 10 and 240, so no wrap-around confuses the comparison.
  a.u = 10, a.v = 12, b.u = 240, b.v = 30, c.u = 60, c.v = 230;
  a.colour = b.colour = c.colour = 0xFF;
  const double iz[3] = {1.0, 0.35, 0.6};
  const Reference ref(a, b, c, false);
  for (int axis = 0; axis < 2; ++axis) {
    Tables tables(0);
    Image texture;
    FillTexture(texture, 64, IPF_8_I, axis, 0);
    Target target(IPF_8_I);
    SetRasterBlend(kBlendOpaque, nullptr, 1);
    renderer.RasterTrianglePerspective(&a, &b, &c, &texture);
    const double t[3] = {axis == 0 ? a.u : a.v, axis == 0 ? b.u : b.v, axis == 0 ? c.u : c.v};
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) {
        if (!ref.Covers(i, j)) continue;
        double w[3];
        ref.Weights(i, j, w);
        // Coordinates divided by z are linear on screen, the coordinates themselves are not.
        // Midway between a and b, num is 0.5 * 10 * 1.0 + 0.5 * 240 * 0.35 = 47 and den is 0.675,
        // so u is about 69.6, where plain interpolation would give 125.
        const double num = w[0] * t[0] * iz[0] + w[1] * t[1] * iz[1] + w[2] * t[2] * iz[2];
        const double den = w[0] * iz[0] + w[1] * iz[1] + w[2] * iz[2];
        const double expected = num / den * 64.0 / 256.0;
        // u and v are exact every 16 pixels and linear between: within a few texels.
        ASSERT_NEAR(double(target.At8(i, j)), std::floor(expected), 3.0) << i << "," << j;
      }
  }
}

TEST(Interpolation, Affine16ShadesEachChannel) {
  RenderSwiftmesh renderer;
  Image texture;
  texture.SetFormat(8, 8, IPF_565_RGB, 1);
  // With a white texture the drawn pixel shows the shade alone, so its three channels can be
  // compared directly with the interpolated vertex colours.
  texture.Clear(0xFFFF);
  Target target(IPF_565_RGB);
  SetRasterBlend(kBlendTranslucent, nullptr, 1);  // ignored by the 16-bit rasteriser
  Point a = ScreenPoint(3, 2), b = ScreenPoint(88, 20), c = ScreenPoint(15, 69);
  a.colour = 0x00FF0010, b.colour = 0x0010FF80, c.colour = 0x008040FF;
  renderer.RasterTriangleAffine16(&a, &b, &c, &texture);
  const Reference ref(a, b, c, true);
  const uint32_t cols[3] = {a.colour, b.colour, c.colour};
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      if (!ref.Covers(i, j)) {
        ASSERT_EQ(target.At16(i, j), 0);
        continue;
      }
      double w[3];
      ref.Weights(i, j, w);
      double s[3] = {0, 0, 0};
      // Colours are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so the
      // shift runs 16, 8, 0 as ch goes up.
      for (int k = 0; k < 3; ++k)
        for (int ch = 0; ch < 3; ++ch) s[ch] += w[k] * ((cols[k] >> (16 - 8 * ch)) & 0xFF);
      const uint32_t p = target.At16(i, j);
      ASSERT_NEAR(double(p >> 11), 31.0 * s[0] / 256.0, 1.0);
      // Green has six bits, but the expected peak is 62, twice the 31 of the other channels. The
      // tolerance doubles with it, so all three may be off by the same fraction.
      ASSERT_NEAR(double((p >> 5) & 0x3F), 62.0 * s[1] / 256.0, 2.0);
      ASSERT_NEAR(double(p & 0x1F), 31.0 * s[2] / 256.0, 1.0);
    }
}

TEST(Interpolation, AffineCoordinatesOutsideTheTextureAreHeldInside) {
  // u and v far outside 0..65536 would read outside the texels; the set-up holds them.
  Tables tables(0);
  RenderSwiftmesh renderer;
  Image texture;
  FillTexture(texture, 16, IPF_8_I, 0, 0);
  Target target(IPF_8_I);
  SetRasterBlend(kBlendOpaque, nullptr, 1);
  Point a = ScreenPoint(0, 0), b = ScreenPoint(95, 0), c = ScreenPoint(0, 71);
  // The corners mix far too small, far too large, slightly negative and NaN coordinates, so
  // holding them inside has to cope with NaN as well as with plain range.
  a.u = -1e9f, b.u = 1e9f, c.u = 5e5f, a.v = 7e6f, b.v = -3, c.v = NAN;
  renderer.RasterTriangleAffine8(&a, &b, &c, &texture);
  // Texels hold their column, 0 to 15, so a larger pixel must have been read from outside the
  // image. Pixels not covered are 0 and pass.
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) ASSERT_LE(target.At8(i, j), 15);
}

// The 1/z values differ by a factor of ten, which bends u strongly across the screen. The
// tolerance is one step instead of the three texels allowed to the 8-bit perspective test, which
// interpolates between divisions.
TEST(Interpolation, Perspective16DividesAtEveryPixel) {
  RenderSwiftmesh renderer;
  Point a = ScreenPoint(3.3, 2.6, 1.0f), b = ScreenPoint(88.1, 20.2, 0.1f), c = ScreenPoint(15.7, 69.4, 0.4f);
  a.u = 10, b.u = 240, c.u = 60;
  a.colour = b.colour = c.colour = 0xFF;
  const double iz[3] = {1.0, 0.1, 0.4}, t[3] = {a.u, b.u, c.u};
  Image texture;  // green channel = column
  texture.SetFormat(64, 64, IPF_565_RGB, 1);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) texture.PutPixel(x, y, uint32_t(x << 5));
  Target target(IPF_565_RGB);
  SetRasterBlend(kBlendOpaque, nullptr, 0);
  // Drawing is one-sided here, and a, b, c has a positive area, so b and c are swapped to make the
  // triangle face front. The reference takes the same order, which is why w[1] belongs to c and
  // w[2] to b below.
  renderer.RasterTrianglePerspective(&a, &c, &b, &texture);
  const Reference ref(a, c, b, false);
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      if (!ref.Covers(i, j)) {
        // Depth is used to show that outside pixels are untouched, since a colour of 0 could also
        // come from texture column 0.
        ASSERT_EQ(target.depth[size_t(j) * W + i], 0);
        continue;
      }
      double w[3];
      ref.Weights(i, j, w);  // weights of a, c, b
      const double num = w[0] * t[0] * iz[0] + w[1] * t[2] * iz[2] + w[2] * t[1] * iz[1];
      const double den = w[0] * iz[0] + w[1] * iz[2] + w[2] * iz[1];
      // The expected column is the nearest one, where the 8-bit perspective test rounds down.
      const double column = std::round(num / den * 64.0 / 256.0);
      // Green 6 bits scaled by 255/256 on the way through 8 bits.
      ASSERT_NEAR(double((target.At16(i, j) >> 5) & 0x3F), column * 255.0 / 256.0, 1.0) << i << "," << j;
    }
}

TEST(Interpolation, PerspectiveRepeatsEvery256Units) {
  Tables tables(0);
  RenderSwiftmesh renderer;
  Image texture;
  FillTexture(texture, 64, IPF_8_I, 0, 0);
  Point a = ScreenPoint(3.3, 2.6, 0.9f), b = ScreenPoint(88.1, 20.2, 0.3f), c = ScreenPoint(15.7, 69.4, 0.5f);
  a.u = 10, b.u = 200, c.u = 90;
  Target first(IPF_8_I);
  SetRasterBlend(kBlendOpaque, nullptr, 1);
  renderer.RasterTrianglePerspective(&a, &b, &c, &texture);
  // The new target takes over as the destination and brings a cleared depth buffer, so the second
  // triangle is not hidden by the first at equal depth.
  Target second(IPF_8_I);
  // One texture width is 256 units, so u moves by one repeat and v by two; both should sample the
  // same texels as before.
  a.u += 256, b.u += 256, c.u += 256;
  a.v += 512, b.v += 512, c.v += 512;
  renderer.RasterTrianglePerspective(&a, &b, &c, &texture);
  int differ = 0;
  for (size_t i = 0; i < first.colour.size(); ++i) differ += first.colour[i] != second.colour[i];
  // Float rounding may move a texel boundary by a pixel here and there, no more.
  EXPECT_LT(differ, 20);
}

TEST(Depth, AlphaTrianglesLeaveDepthForLaterOnes) {
  RenderSwiftmesh renderer;
  Image clear, solid;
  clear.SetFormat(64, 64, IPF_8888_ARGB, 1);
  clear.Clear(0x00FFFFFF);  // alpha 0 everywhere
  solid.SetFormat(64, 64, IPF_565_RGB, 1);
  solid.Clear(0xFFFF);
  Target target(IPF_565_RGB);
  Point a = ScreenPoint(0, 0, 0.9f), b = ScreenPoint(95, 0, 0.9f), c = ScreenPoint(0, 71, 0.9f);
  a.colour = b.colour = c.colour = 0xFFFFFF;
  SetRasterBlend(kBlendAlpha, nullptr, 1);
  renderer.RasterTrianglePerspective(&a, &b, &c, &clear);
  EXPECT_EQ(target.At16(5, 5), 0);
  // Had the invisible triangle written its depth, it would have left about 0.9 * 65280 = 58752
  // here, and the later triangle at 0.2, about 13056, would fail the depth test.
  EXPECT_EQ(target.depth[5 * W + 5], 0);
  // A farther opaque triangle is still drawn where the transparent one lies.
  a.invDepth = b.invDepth = c.invDepth = 0.2f;
  SetRasterBlend(kBlendOpaque, nullptr, 1);
  renderer.RasterTrianglePerspective(&a, &b, &c, &solid);
  EXPECT_NE(target.At16(5, 5), 0);
  EXPECT_NE(target.depth[5 * W + 5], 0);
}

// ---- Blend modes ------------------------------------------------------------------------

struct BlendCase {
  int32_t flags;
  float opacity;
  // The expected mode as a number, checked both in the renderer and in the shared raster state;
  // tableKept says whether the state should hold the caller's table or null.
  int32_t mode;
  bool tableKept;
};

// Opacity below 1 matters only together with flag 0x1: that pair gives mode 1, or 3 when 0x100 is
// set too. Flag 0x100 gives mode 2 at full opacity or without 0x1. Flag 0x400 gives mode 4 only
// beside 0x1, and alone it leaves mode 0, as does an opacity of 0 without flags.
TEST(BlendModes, ChosenFromFlagsAndOpacity) {
  // One byte is enough because only the table's address is compared.
  static const uint8_t table[1] = {0};
  const BlendCase cases[] = {
      {0x1 | 0x100, 0.5f, 3, true}, {0x1, 0.5f, 1, true},     {0x1 | 0x400, 1.0f, 4, false},
      {0x1, 1.0f, 0, false},        {0x100, 0.5f, 2, false},  {0x1 | 0x100, 1.0f, 2, false},
      {0x400, 1.0f, 0, false},      {0x0, 0.0f, 0, false},
  };
  RenderSwiftmesh renderer;
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.flags);
    renderer.SelectBlendMode(c.flags | 0x80, c.opacity, table);
    EXPECT_EQ(renderer.blendMode, c.mode);
    EXPECT_EQ(rasterState.blendMode, c.mode);
    EXPECT_EQ(rasterState.translucencyTable, c.tableKept ? table : nullptr);
    EXPECT_NE(rasterState.twoSided, 0);
    // The same call without 0x80 must switch two-sided drawing off again, so the setting cannot
    // leak from one material into the next.
    renderer.SelectBlendMode(c.flags, c.opacity, table);
    EXPECT_EQ(rasterState.twoSided, 0);
  }
}

// The material's colour key and full opacity must win over the translucent flag and the 0.2 passed
// beside it. The texture ends up null because this material was given none.
TEST(BlendModes, SetMaterialTakesTheMaterialsOwnState) {
  RenderSwiftmesh renderer;
  Material material;
  material.flags = Material::kColourKey;
  material.opacity = 1.0f;
  EXPECT_EQ(renderer.SetMaterial(&material, Material::kTranslucent, 0.2f), 1);
  EXPECT_EQ(renderer.blendMode, kBlendColourKey);
  EXPECT_EQ(renderer.currentMaterial, &material);
  EXPECT_EQ(renderer.currentTexture, nullptr);
  // Without a material the arguments decide; there is no table, so the translucent mode draws
  // as opaque.
  EXPECT_EQ(renderer.SetMaterial(nullptr, Material::kTranslucent, 0.2f), 1);
  EXPECT_EQ(renderer.blendMode, kBlendTranslucent);
  EXPECT_EQ(rasterState.translucencyTable, nullptr);
  // The choice of span function needs the mode and the table together: with no table to look up,
  // the translucent mode falls back to the opaque span.
  EXPECT_EQ(SelectAffineSpan8(rasterState.blendMode, rasterState.translucencyTable), &AffineSpan8Opaque);
}

// ---- Clipping ------------------------------------------------------------------------------

// Records the triangles the clippers hand on instead of drawing them.
class Recorder : public RenderSwiftmesh {
public:
  Recorder() {
    // Clipping hands its results to this member pointer, so replacing it captures the triangles
    // just before rasterising. The cast to the base class's pointer type is valid only while it is
    // called on a Recorder.
    triangleRasteriser = static_cast<TriangleRasteriser>(&Recorder::Record);
    ViewTransform& cam = camera;
    cam.SetProjectionKind(ViewTransform::kPerspective);
    cam.SetCentre(W / 2.0f, H / 2.0f);
    cam.SetNearFar(1.0f, 1024.0f);
    cam.SetZoom(1.0f);
    cam.SetPosition(Vec(0, 0, 0));
    cam.SetAngles(Vec(0, 0, 0));
    // The view is rebuilt last, once projection, centre, limits, zoom, position and angles are all
    // set.
    cam.RebuildView();
  }
  // Points are stored by value, since the pointers passed in may refer to corners that the clipper
  // reuses or restores after the call.
  void Record(Point* a, Point* b, Point* c, Image*) { triangles.push_back({*a, *b, *c}); }
  std::vector<std::array<Point, 3>> triangles;
};

// The sign follows the same cross product as Reference::area, so it also tells the winding on a
// screen whose y grows downwards.
double ScreenArea(const Point& a, const Point& b, const Point& c) {
  return 0.5 * ((double(b.screenX) - a.screenX) * (double(c.screenY) - a.screenY) -
                (double(b.screenY) - a.screenY) * (double(c.screenX) - a.screenX));
}

struct V3 {
  // View space as the projection below uses it: x to the right, y the depth and z up.
  double x, y, z;
};

// The screen polygon of a view-space triangle cut by the near plane and the four side planes,
// by Sutherland-Hodgman in double precision.
std::vector<std::array<double, 2>> ClippedScreenPolygon(Recorder& r, const std::array<V3, 3>& tri) {
  // Serves as the expected result for the clipper. It works in doubles and by a plain method, so
  // it shares only the camera's limits and centre with the code under test.
  const ViewTransform& cam = *r.GetCamera();
  std::vector<V3> poly(tri.begin(), tri.end());
  auto cut = [&](auto dist) {
    std::vector<V3> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const V3& p = poly[(i + poly.size() - 1) % poly.size()];
      const V3& q = poly[i];
      const double dp = dist(p), dq = dist(q);
      // The edge runs from the previous corner p to q. When it crosses the plane, the crossing
      // point goes in before q, which keeps the corners in order. With dp = 1 and dq = -3, t is
      // 0.25. The signs differ here, so the divisor cannot be zero.
      if ((dp >= 0) != (dq >= 0)) {
        const double t = dp / (dp - dq);
        out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)});
      }
      if (dq >= 0) out.push_back(q);
    }
    poly = out;
  };
  // The near plane comes first, so that corners left for the projection at the end have a positive
  // depth to divide by. The four side cuts only blend between such corners and cannot bring the
  // depth back below the limit.
  cut([&](const V3& p) { return p.y - cam.nearLimit; });
  cut([](const V3& p) { return p.y + p.x; });
  cut([](const V3& p) { return p.y - p.x; });
  cut([](const V3& p) { return p.y + p.z; });
  cut([](const V3& p) { return p.y - p.z; });
  std::vector<std::array<double, 2>> screen;
  for (const V3& p : poly)
    screen.push_back({cam.centreX + cam.centreX * p.x / p.y, cam.centreY - cam.centreY * p.z / p.y});
  return screen;
}

double PolygonArea(const std::vector<std::array<double, 2>>& p) {
  // The shoelace sum over the closed outline. It has the same sign convention as ScreenArea, and
  // an empty polygon gives 0.
  double s = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& a = p[i];
    const auto& b = p[(i + 1) % p.size()];
    s += a[0] * b[1] - a[1] * b[0];
  }
  return 0.5 * s;
}

// Sums the signed areas of the triangles handed on and compares the sum with the reference
// polygon. A lost piece, an overlap or a piece with flipped winding would each change the total.
TEST(Clipping, FrustumCutsKeepAreaAndWinding) {
  Recorder r;
  Lcg rng(5);
  int cutCount = 0;
  for (int n = 0; n < 200; ++n) {
    SCOPED_TRACE(n);
    std::array<Point, 3> corners;
    std::array<V3, 3> view;
    std::array<Vec, 3> worlds;
    for (int k = 0; k < 3; ++k) {
      // World points around the view: some behind the near plane, some beyond the sides.
      const Vec world(rng.In(-300, 300), rng.In(-20, 600), rng.In(-300, 300));
      worlds[k] = world;
      corners[k].x = world.x, corners[k].y = world.y, corners[k].z = world.z;
      corners[k].colour = 0x00102030u * uint32_t(k + 1);
      Point probe;
      // The reference starts from view-space corners made by the renderer's own camera, so only
      // the clipping and projection are compared.
      r.GetCamera()->TransformPoint(world, probe);
      view[k] = {probe.x, probe.y, probe.z};
    }
    r.triangles.clear();
    r.DrawTriangle(&corners[0], &corners[1], &corners[2]);
    for (int k = 0; k < 3; ++k) {  // positions come back as they were
      EXPECT_EQ(corners[k].x, worlds[k].x);
      EXPECT_EQ(corners[k].z, worlds[k].z);
    }
    const auto polygon = ClippedScreenPolygon(r, view);
    // Fewer than three corners mean that the triangle lies wholly outside, and nothing should have
    // been handed on.
    const double expected = polygon.size() >= 3 ? PolygonArea(polygon) : 0.0;
    double got = 0;
    for (const auto& t : r.triangles) {
      const double area = ScreenArea(t[0], t[1], t[2]);
      got += area;
      // The sign of a nearly zero area is only rounding noise, so slivers are left out of the
      // winding check but still count in the sum.
      if (std::fabs(area) > 1e-3 && std::fabs(expected) > 1e-3) {
        EXPECT_EQ(area > 0, expected > 0);
      }
      for (const Point& p : t) {
        EXPECT_GE(p.screenX, -0.01f);
        EXPECT_LE(p.screenX, W + 0.01f);
        EXPECT_GE(p.screenY, -0.01f);
        EXPECT_LE(p.screenY, H + 0.01f);
        // Projected corners must lie in front of the eye and no nearer than the near plane, where
        // 1/z is 1.
        EXPECT_GT(p.invDepth, 0.0f);
        EXPECT_LE(p.invDepth, 1.0f + 1e-4f);
      }
    }
    EXPECT_NEAR(got, expected, 1e-3 * std::fabs(expected) + 0.05);
    if (r.triangles.size() > 1) ++cutCount;
  }
  // At least some of the random triangles must really have been split, or the test would say
  // little about clipping.
  EXPECT_GT(cutCount, 20);
}

TEST(Clipping, WindowPlanesKeepTrianglesInsideTheWindow) {
  Recorder r;
  ViewTransform& cam = *r.GetCamera();
  // A window a quarter of the view wide and high, at depth 0.5 of view space.
  Point corners[4];
  const float c[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  for (int k = 0; k < 4; ++k) {
    // At depth 0.5 an offset of 0.125 is a slope of 0.25, so the window covers 48 plus or minus 12
    // pixels across and 36 plus or minus 9 down.
    corners[k].x = 0.125f * c[k][0];
    corners[k].y = 0.5f;
    corners[k].z = 0.125f * c[k][1];
  }
  ASSERT_EQ(cam.SetClipWindow(corners, 4, 0), 1);
  Lcg rng(3);
  int cut = 0;
  for (int n = 0; n < 100; ++n) {
    std::array<Point, 3> t;
    for (Point& p : t) {
      Vec world;
      const float y = rng.In(0.05f, 0.9f);
      // Slopes reach 0.6, well outside the window's 0.25 but inside the view's own side planes at
      // 1, so side cuts must come from the window. The points go back to world space because
      // DrawTriangle expects world positions.
      cam.ViewToWorld(world, Vec(rng.In(-0.6f, 0.6f) * y, y, rng.In(-0.6f, 0.6f) * y));
      p.x = world.x, p.y = world.y, p.z = world.z;
    }
    r.triangles.clear();
    r.DrawTriangle(&t[0], &t[1], &t[2]);
    if (r.triangles.size() > 1) ++cut;
    for (const auto& tri : r.triangles)
      for (const Point& p : tri) {
        // Inside the window: a quarter of the half-width either side of the centre.
        EXPECT_NEAR(p.screenX, W / 2.0f, W / 8.0f + 0.01f);
        EXPECT_NEAR(p.screenY, H / 2.0f, H / 8.0f + 0.01f);
      }
  }
  EXPECT_GT(cut, 10);
}

TEST(Clipping, CornerBehindTheNearPlaneGivesTwoTrianglesOfTheSameWinding) {
  Recorder r;
  Point a, b, c;
  // View space: y is depth. a lies behind the camera, b and c in front.
  const float nearY = r.GetCamera()->nearLimit;
  auto place = [&](Point& p, float x, float y, float z) {
    Vec world;
    r.GetCamera()->ViewToWorld(world, Vec(x, y, z));
    p.x = world.x, p.y = world.y, p.z = world.z;
  };
  // The edge from a to b meets the near plane at t = 1.5 / 20.5, about 0.073, where x is 0.73
  // times the depth; the edge to c does the same in z. Both points lie inside the side planes, so
  // only the near plane cuts, and the triangle becomes a four-cornered shape.
  place(a, 0.0f, -0.5f * nearY, 0.0f);
  place(b, 10 * nearY, 20 * nearY, 0.0f);
  place(c, 0.0f, 20 * nearY, 10 * nearY);
  r.DrawTriangle(&a, &b, &c);
  ASSERT_EQ(r.triangles.size(), 2u);
  const double s0 = ScreenArea(r.triangles[0][0], r.triangles[0][1], r.triangles[0][2]);
  const double s1 = ScreenArea(r.triangles[1][0], r.triangles[1][1], r.triangles[1][2]);
  EXPECT_EQ(s0 > 0, s1 > 0);
  // The corners made by clipping are projected and lie on the near plane.
  int onNear = 0;
  for (const auto& t : r.triangles)
    for (const Point& p : t)
      if (std::fabs(p.invDepth - 1.0f) < 1e-3f) ++onNear;
  // Two corners are new, one on each cut edge, and a corner shared by both triangles is counted
  // twice, so two is the least possible.
  EXPECT_GE(onNear, 2);
}

TEST(Clipping, WholeTriangleOutsideOnePlaneIsDropped) {
  Recorder r;
  Point a, b, c;
  // All three corners have x below -y, for example -500 against a depth of 100, so they lie beyond
  // the same side plane and no clipping is needed to reject them.
  a.x = -500, a.y = 100, a.z = 0;
  b.x = -600, b.y = 200, b.z = 10;
  c.x = -700, c.y = 150, c.z = -10;
  r.DrawTriangle(&a, &b, &c);
  EXPECT_TRUE(r.triangles.empty());
  // The caller's position must also be intact when the triangle is dropped early.
  EXPECT_EQ(a.x, -500.0f);
}

// ---- Model face streams ----------------------------------------------------------------

TEST(ModelTriangles, OnlyVertexShadedModels) {
  Recorder r;
  Model3D model;
  model.shadingKind = Model3D::kShadingLightMapped;
  // A return of 0 means the call was refused. A usable model returns 1 even when it yields no
  // triangles, as the tests below expect.
  EXPECT_EQ(r.DrawModelTriangles(&model, -1), 0);
  EXPECT_EQ(r.DrawModelTriangles(nullptr, -1), 0);
}

TEST(ModelTriangles, RunsDrawWithTheirMaterialAndCornerCoordinates) {
  Recorder r;
  Model3D model;
  model.shadingKind = Model3D::kShadingVertex;
  model.texCoordMode = Model3D::kTexCoordCorners;
  for (int i = 0; i < 4; ++i) model.GetVertices().Append(Vec(float(i), 0, 0));
  Material m0, m1;
  m1.flags = Material::kColourKey;
  model.GetMaterialCache().Append(&m0);
  model.GetMaterialCache().Append(&m1);
  // The scratch points stand for already projected vertices and are filled by hand here, so the
  // model's own vertices only supply a matching count.
  ASSERT_EQ(r.scratchPoints.SetCapacity(4), 1);
  r.scratchPoints.count = 4;
  for (int i = 0; i < 4; ++i) {
    Point& p = r.scratchPoints.data[i];
    // A code of 0 marks the point as inside all planes, and the screen x of 10 * i lets the checks
    // tell which vertex became which corner.
    p.clipCode = 0;
    p.screenX = float(10 * i);
  }
  // One word carries both coordinates, u in the upper 16 bits and v in the lower. Adding 1
  // therefore gives u 1000 and v 2001.
  const int32_t packed = int32_t((1000u << 16) | 2000u);
  // A run is a material index and a triangle count, then for each triangle three vertex indices
  // followed, in this mode, by three packed coordinates.
  const int32_t stream[] = {
      1, 2, 0, 1, 2, packed, packed + 1, packed + 2,  // run of material 1
      /**/ 3, 1, 0, 9, 2, 0, 0, 0,                   // index 9 is past the points: skipped
      -4, 1, 1, 2, 3, 0, 0, 0,                       // negative material: material 0
      7, 1, 0, 1, 2, 0, 0, 0,                        // no material 7: nothing
      0, 50, 0, 1, 2,                                // longer than the stream: the walk ends
  };
  // The first run's second triangle is 1, 2, 3 with coordinates of 7 (u 0, v 7).
  std::vector<int32_t> data(stream, stream + sizeof(stream) / sizeof(stream[0]));
  // Offset 8 is the end of the first triangle: two header words and six of its own. The insertion
  // completes the count of 2 in the first run's header; without it the walk would misread the
  // later runs.
  data.insert(data.begin() + 8, {1, 2, 3, 7, 7, 7});
  for (int32_t v : data) model.GetFaceStream().Append(v);

  EXPECT_EQ(r.DrawModelTriangles(&model, -1), 1);
  // Two come from the first run and one from the run with the negative material; the others yield
  // nothing.
  ASSERT_EQ(r.triangles.size(), 3u);
  EXPECT_EQ(r.triangles[0][0].u, 1000.0f);
  EXPECT_EQ(r.triangles[0][1].v, 2001.0f);
  EXPECT_EQ(r.triangles[1][2].v, 7.0f);
  EXPECT_EQ(r.triangles[1][2].screenX, 30.0f);
  EXPECT_EQ(r.triangles[2][0].screenX, 10.0f);
  EXPECT_EQ(r.blendMode, kBlendOpaque);  // material 0 drew last
  EXPECT_EQ(r.triangleRasteriser, static_cast<RenderSwiftmesh::TriangleRasteriser>(&Recorder::Record));

  // An override replaces every run's material; one outside the table draws nothing.
  r.triangles.clear();
  EXPECT_EQ(r.DrawModelTriangles(&model, 1), 1);
  // The override also brings back the run whose material 7 does not exist, making four. The
  // triangle with index 9 stays out, since its fault is in the vertices and not in the material.
  EXPECT_EQ(r.triangles.size(), 4u);
  EXPECT_EQ(r.blendMode, kBlendColourKey);
  r.triangles.clear();
  // An override outside the table is not treated as a refusal: the call still returns 1.
  EXPECT_EQ(r.DrawModelTriangles(&model, 5), 1);
  EXPECT_TRUE(r.triangles.empty());
}

TEST(ModelTriangles, TrianglesOutsideOnePlaneAreSkipped) {
  Recorder r;
  Model3D model;
  model.shadingKind = Model3D::kShadingVertex;
  model.texCoordMode = Model3D::kTexCoordPlanar;
  for (int i = 0; i < 3; ++i) model.GetVertices().Append(Vec(0, 0, 0));
  Material m0;
  model.GetMaterialCache().Append(&m0);
  ASSERT_EQ(r.scratchPoints.SetCapacity(3), 1);
  r.scratchPoints.count = 3;
  // All three points share the same outside bit, so the triangle cannot reach the view and is
  // skipped without clipping.
  for (int i = 0; i < 3; ++i) r.scratchPoints.data[i].clipCode = Point::kClipLeft;
  // In planar mode the stream carries no coordinates, so one triangle is just material 0, count 1
  // and the indices 0, 1, 2.
  for (int32_t v : {0, 1, 0, 1, 2}) model.GetFaceStream().Append(v);
  EXPECT_EQ(r.DrawModelTriangles(&model, -1), 1);
  EXPECT_TRUE(r.triangles.empty());
}

}  // namespace

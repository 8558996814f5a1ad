// Tests of the point-array transform and the clippers: the three code tables, the described
// pass and buffer rules, and polygons and lines checked against double-precision reference
// clippers on random input.
#include "render/clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "render/point.h"
#include "render/view_transform.h"

namespace {

// Sends points through TransformPoints, which sets their clip codes, then through the polygon,
// face or line clippers, and compares the outcome with worked values or with a reference clipper
// in doubles. ViewCamera passes positions through unchanged, and Transformed leaves room for the
// points that clipping makes. The reference describes a volume as a list of planes with signed
// distances, and drops random cases too close to a plane for float and double to agree. The order
// of calls matters: a window is set before the points are transformed, and the points are
// transformed before they are clipped.
constexpr float kNear = 50.0f, kFar = 1000.0f;  // nearLimit 0.05
constexpr double kPi = 3.14159265358979323846;

// A camera whose matrix is the identity, so that inputs are already in normalised view space.
struct ViewCamera {
  explicit ViewCamera(int kind = 0) : cam(Vec(0, 0, 0), Vec(0, 0, 0), kind, 1.0f, 160, 100) {
    cam.SetNearFar(kNear, kFar);
    cam.SetViewportOrigin(0, 0);
    cam.RebuildView();
    Matrix identity;
    // Loaded last, so that the identity is the matrix TransformPoints applies. The tests can then
    // read x as across, y as depth and z as up.
    cam.PushLoad(identity);
  }
  ViewTransform cam;
};

// Points for the given view positions, with room for made points after them.
std::vector<Point> Transformed(ViewTransform& cam, const std::vector<Vec>& view,
                               int32_t* andCodes = nullptr) {
  // The clippers store the points they make directly behind the input points, so the array needs
  // spare entries; 256 are kept for that.
  std::vector<Point> points(view.size() + 256);
  const int32_t result =
      cam.TransformPoints(view.data(), points.data(), static_cast<int32_t>(view.size()), nullptr);
  // The AND of the codes of the transformed points: a bit left in it means that all of them are
  // outside that same plane.
  if (andCodes != nullptr) *andCodes = result;
  return points;
}

std::vector<int32_t> Identity(size_t n) {
  std::vector<int32_t> indices(n);
  for (size_t i = 0; i < n; ++i) indices[i] = static_cast<int32_t>(i);
  return indices;
}

// The index list a clip result names.
const int32_t* ResultList(int32_t result, const int32_t* input, const int32_t* buffers) {
  // With neither flag set nothing was cut and the caller's own list is the answer. Both working
  // lists share one buffer, the second starting kClipListEntries in.
  if (result & kClipInFirstList) return buffers;
  if (result & kClipInSecondList) return buffers + kClipListEntries;
  return input;
}

// ---- Double-precision reference --------------------------------------------------------------

struct RefPoint {
  double x, y, z, u, v;
};

// Inside when the distance is >= 0; the fraction of a crossing uses the distance as well.
struct RefPlane {
  // Kept apart from the distance because window planes accept points up to 1e-6 outside, while a
  // crossing is still computed on the true plane.
  std::function<double(const RefPoint&)> inside;    // classification
  std::function<double(const RefPoint&)> distance;  // for the crossing fraction
};

std::vector<RefPlane> FrustumPlanes(double nearLimit) {
  auto same = [](std::function<double(const RefPoint&)> f) { return RefPlane{f, f}; };
  // Near, right, left, above, below, far. Results are compared vertex by vertex, so a change of
  // order could shift the lists against each other, and WindowPlanes picks near and far by
  // position.
  return {same([=](const RefPoint& p) { return p.y - nearLimit; }),
          same([](const RefPoint& p) { return p.y - p.x; }),
          same([](const RefPoint& p) { return p.y + p.x; }),
          same([](const RefPoint& p) { return p.y - p.z; }),
          same([](const RefPoint& p) { return p.y + p.z; }),
          same([](const RefPoint& p) { return 1.0 - p.y; })};
}

std::vector<RefPlane> OrthoPlanes() {
  auto same = [](std::function<double(const RefPoint&)> f) { return RefPlane{f, f}; };
  // The orthographic volume is open in depth: only x and z are held to -1 to 1, and y plays no
  // part.
  return {same([](const RefPoint& p) { return 1.0 - p.x; }),
          same([](const RefPoint& p) { return p.x + 1.0; }),
          same([](const RefPoint& p) { return 1.0 - p.z; }),
          same([](const RefPoint& p) { return p.z + 1.0; })};
}

std::vector<RefPlane> WindowPlanes(const ViewTransform& cam) {
  const double nearLimit = cam.nearLimit;
  std::vector<RefPlane> planes = FrustumPlanes(nearLimit);
  // A window replaces the four side planes; near and far stay.
  planes = {planes[0], planes[5]};  // near, far
  // The plane count includes near and far, hence the - 2. Window planes are stored downwards from
  // entry 13, so plane k is entry 13 - k, and a plane of the window's own follows the edge planes.
  for (int k = 0; k < cam.GetClipPlaneCount() - 2; ++k) {
    const float* e = cam.GetClipPlanes()[13 - k];
    // Three components of the normal and an offset: a point is inside when normal * point is at
    // least d.
    const double nx = e[0], ny = e[1], nz = e[2], d = e[3];
    auto dist = [=](const RefPoint& p) { return nx * p.x + ny * p.y + nz * p.z - d; };
    planes.push_back({[=](const RefPoint& p) { return dist(p) + 1e-6; }, dist});
  }
  return planes;
}

RefPoint Mix(const RefPoint& a, const RefPoint& b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z),
          a.u + t * (b.u - a.u), a.v + t * (b.v - a.v)};
}

// Sutherland-Hodgman over every plane in order. False when some classification lies so close
// to a plane that single precision may decide otherwise.
bool RefClipPolygon(std::vector<RefPoint>& poly, const std::vector<RefPlane>& planes,
                    double eps) {
  for (const RefPlane& plane : planes) {
    // An earlier plane may have removed everything, and back() on an empty polygon is undefined.
    if (poly.empty()) return true;
    std::vector<RefPoint> out;
    // The walk starts with the edge from the last vertex to the first, the same order in which
    // ClipPolygon makes its points, so the two lists line up.
    RefPoint previous = poly.back();
    double dp = plane.inside(previous);
    if (std::fabs(dp) < eps) return false;
    for (const RefPoint& current : poly) {
      const double dc = plane.inside(current);
      if (std::fabs(dc) < eps) return false;
      if ((dp >= 0) != (dc >= 0)) {
        const double d0 = plane.distance(previous), d1 = plane.distance(current);
        // The fraction is measured from the previous vertex: distances -0.04 and 0.12 give -0.04 /
        // -0.16 = 0.25. The crossing goes in ahead of the current vertex, which keeps the outline
        // in order.
        out.push_back(Mix(previous, current, d0 / (d0 - d1)));
      }
      if (dc >= 0) out.push_back(current);
      previous = current;
      dp = dc;
    }
    // What one plane leaves is the input of the next.
    poly.swap(out);
  }
  return true;
}

// Liang-Barsky: the visible part [t0, t1] of a -> b. False when ambiguous.
bool RefClipLine(const RefPoint& a, const RefPoint& b, const std::vector<RefPlane>& planes,
                 double eps, bool* visible, RefPoint* outA, RefPoint* outB) {
  double t0 = 0, t1 = 1;
  for (const RefPlane& plane : planes) {
    const double ia = plane.inside(a), ib = plane.inside(b);
    if (std::fabs(ia) < eps || std::fabs(ib) < eps) return false;
    // Both ends outside one plane: hidden, and the output points are not written.
    if (ia < 0 && ib < 0) {
      *visible = false;
      return true;
    }
    const double da = plane.distance(a), db = plane.distance(b);
    // Coming in from outside can only raise the start, and going out can only lower the end; the
    // part between them, if there is any, is visible.
    if (ia < 0) t0 = std::max(t0, da / (da - db));
    if (ib < 0) t1 = std::min(t1, da / (da - db));
  }
  // The line just grazes a corner or an edge of the volume, where rounding alone would decide
  // whether it is visible.
  if (std::fabs(t0 - t1) < 1e-4) return false;
  *visible = t0 < t1;
  *outA = Mix(a, b, t0);
  *outB = Mix(a, b, t1);
  return true;
}

// A random convex polygon: points of an ellipse in a random plane, in order.
std::vector<Vec> RandomConvex(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Centres lie at depths from -0.1 to 1.2 and up to 1.2 to either side, so polygons meet all the
  // planes and some lie wholly outside.
  const double cx = 1.2 * unit(rng), cy = 0.55 + 0.65 * unit(rng), cz = 1.2 * unit(rng);
  double e1[3] = {unit(rng), unit(rng), unit(rng)};
  double e2[3] = {unit(rng), unit(rng), unit(rng)};
  auto normalise = [](double* e) {
    const double l = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    for (int i = 0; i < 3; ++i) e[i] /= l;
  };
  normalise(e1);
  const double dot = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
  // Takes out of e2 its part along e1. The two axes are then perpendicular and span the plane of
  // the ellipse.
  for (int i = 0; i < 3; ++i) e2[i] -= dot * e1[i];
  normalise(e2);
  const double r1 = 0.05 + 0.4 * (unit(rng) + 1), r2 = 0.05 + 0.4 * (unit(rng) + 1);
  std::vector<double> angles(n);
  for (double& a : angles) a = kPi * (unit(rng) + 1);
  // Going round the ellipse in order of angle is what makes the polygon convex; unsorted points
  // would give crossing edges.
  std::sort(angles.begin(), angles.end());
  std::vector<Vec> poly;
  for (double a : angles) {
    const double c = r1 * std::cos(a), s = r2 * std::sin(a);
    poly.emplace_back(static_cast<float>(cx + c * e1[0] + s * e2[0]),
                      static_cast<float>(cy + c * e1[1] + s * e2[1]),
                      static_cast<float>(cz + c * e1[2] + s * e2[2]));
  }
  return poly;
}

// A regular window of n corners at depth 0.5, in the order that makes its planes face inwards.
std::vector<Point> RegularWindow(int n, float radius, float depth = 0.5f, float turn = 0.3f) {
  std::vector<Point> corners(n);
  for (int i = 0; i < n; ++i) {
    // Corners run from +x towards +z. With four corners and a turn of a quarter pi they form a
    // square whose sides follow the x and z axes.
    const double a = turn + 2 * kPi * i / n;
    corners[i].x = static_cast<float>(radius * std::cos(a));
    corners[i].y = depth;
    corners[i].z = static_cast<float>(radius * std::sin(a));
  }
  return corners;
}

// Runs ClipPolygon on random convex polygons and compares with the reference clipper.
void CompareWithReference(ViewTransform& cam, const std::vector<RefPlane>& planes,
                          int32_t tagMask, unsigned seed, int* compared) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float sx0 = cam.centreX, sy0 = cam.centreY;
  for (int trial = 0; trial < 3000; ++trial) {
    // 3 to 12 vertices.
    const int n = 3 + static_cast<int>(rng() % 10);
    const std::vector<Vec> view = RandomConvex(rng, n);
    std::vector<Point> points = Transformed(cam, view);
    std::vector<RefPoint> ref;
    for (int i = 0; i < n; ++i) {
      // Set after the transform, straight into the points to be clipped, and given to the
      // reference as well, so that interpolation is compared along with position.
      points[i].u = unit(rng);
      points[i].v = unit(rng);
      ref.push_back({view[i].x, view[i].y, view[i].z, points[i].u, points[i].v});
    }
    // The random draws of this trial are already used up, so skipping it does not change the later
    // ones. Only trials that get past this line are counted in compared.
    if (!RefClipPolygon(ref, planes, 1e-5)) continue;
    const std::vector<int32_t> indices = Identity(n);
    int32_t buffers[kClipBufferEntries];
    const int32_t result = cam.ClipPolygon(points.data(), indices.data(), n, n, buffers);
    const int32_t count = result & kClipCountMask;
    // Covers rejection too: a polygon wholly outside gives 0, and the reference list is then
    // empty.
    ASSERT_EQ(count, static_cast<int32_t>(ref.size())) << "trial " << trial;
    EXPECT_EQ(result & ~(kClipCountMask | tagMask), 0);
    const int32_t* list = ResultList(result, indices.data(), buffers);
    for (int32_t i = 0; i < count; ++i) {
      const Point& p = points[list[i]];
      SCOPED_TRACE(testing::Message() << "trial " << trial << " vertex " << i);
      EXPECT_NEAR(p.x, ref[i].x, 1e-5);
      EXPECT_NEAR(p.y, ref[i].y, 1e-5);
      EXPECT_NEAR(p.z, ref[i].z, 1e-5);
      EXPECT_NEAR(p.u, ref[i].u, 1e-5);
      EXPECT_NEAR(p.v, ref[i].v, 1e-5);
      // Made points must carry code 0 just like kept ones, since they lie inside or on the planes.
      EXPECT_EQ(p.clipCode, 0);
      for (const RefPlane& plane : planes) {
        EXPECT_GE(plane.inside({p.x, p.y, p.z, 0, 0}), -1e-6);
      }
      // The offset is measured from the centre: x equal to y is the right edge, 160 + 160 = 320
      // with this camera. Height is subtracted because screen rows count downwards.
      EXPECT_NEAR(p.screenX, sx0 + cam.centreX * p.x / p.y, 1e-3);
      EXPECT_NEAR(p.screenY, sy0 - cam.centreY * p.z / p.y, 1e-3);
      // Scaled so that it is 1 on the near plane and falls to 0.05 at depth 1.
      EXPECT_NEAR(p.invDepth, cam.nearLimit / p.y, 1e-6);
    }
    ++*compared;
  }
}

}  // namespace

// ---- The code tables ------------------------------------------------------------------------

TEST(ClipTransform, PerspectiveTable) {
  ViewCamera c;
  const std::vector<Vec> in = {Vec(0, 0.5f, 0),   Vec(-0.6f, 0.5f, 0), Vec(0.6f, 0.5f, 0.6f),
                               Vec(0, 0.5f, -0.7f), Vec(0, 2.0f, 0),   Vec(5, 0.01f, 5)};
  // One bit per plane: 1 far, 2 below, 4 above, 8 left, 16 right, 32 near. The last point is also
  // far off to the right and above, yet gets 32 alone: a point in front of the near plane is not
  // tested against the sides.
  const int32_t codes[] = {0, 8, 16 | 4, 2, 1, 32};
  std::vector<Point> out(in.size());
  // A marker that no projected point here gives, so that fields left unwritten can be told apart.
  for (Point& p : out) p.screenX = p.screenY = p.invDepth = -9;
  EXPECT_EQ(c.cam.TransformPoints(in.data(), out.data(), 6, nullptr), 0);
  for (size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].clipCode, codes[i]);
    // Screen fields only for unclipped points.
    EXPECT_EQ(out[i].screenX == -9, codes[i] != 0);
  }
  EXPECT_EQ(out[0].screenX, 160);
  EXPECT_EQ(out[0].invDepth, c.cam.nearLimit / 0.5f);

  // AND over the processed points: all left of the frustum.
  const std::vector<Vec> left = {Vec(-1, 0.5f, 0), Vec(-2, 0.5f, 1), Vec(-3, 2, 0)};
  // The third point is beyond the far plane too, but only the left bit is common to all three and
  // survives the AND.
  EXPECT_EQ(c.cam.TransformPoints(left.data(), out.data(), 3, nullptr), 8);

  // A mask whose bytes are all even touches nothing and gives 63.
  const uint8_t even[] = {0, 2, 4};
  for (Point& p : out) p.clipCode = 1234;
  // With no point processed the AND keeps its starting value, all six bits set. To a caller that
  // tests for a common bit, an empty selection therefore looks wholly outside.
  EXPECT_EQ(c.cam.TransformPoints(in.data(), out.data(), 3, even), 63);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i].clipCode, 1234);
  const uint8_t odd[] = {3, 0, 1};
  // Only the lowest bit of a mask byte counts, so 3 selects its point and 0 does not. The codes 0
  // and 20 of the two processed points have no common bit.
  EXPECT_EQ(c.cam.TransformPoints(in.data(), out.data(), 3, odd), 0);
  EXPECT_EQ(out[0].clipCode, 0);
  EXPECT_EQ(out[1].clipCode, 1234);
  EXPECT_EQ(out[2].clipCode, 16 | 4);
}

TEST(ClipTransform, OrthographicTable) {
  ViewCamera c(1);
  // Depths of -100 and 3000 draw no code, since depth is not clipped in this projection.
  const std::vector<Vec> in = {Vec(0.5f, -100, 0.25f), Vec(-1.5f, 3000, 0), Vec(1.5f, 0, 1.5f),
                               Vec(0, 0, -2)};
  const int32_t codes[] = {0, 8, 16 | 4, 2};
  std::vector<Point> out(in.size());
  EXPECT_EQ(c.cam.TransformPoints(in.data(), out.data(), 4, nullptr), 0);
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].clipCode, codes[i]);
    // No division by depth takes place, so clipped points can be projected as well: x = -1.5 lands
    // at 160 - 240 = -80.
    EXPECT_EQ(out[i].screenX, 160 + 160 * in[i].x);  // always written
    EXPECT_EQ(out[i].screenY, 100 - 100 * in[i].z);
    EXPECT_EQ(out[i].invDepth, 1.0f);
  }
  const uint8_t none[] = {0, 0, 0, 0};
  EXPECT_EQ(c.cam.TransformPoints(in.data(), out.data(), 4, none), 63);
}

// A whole array is transformed four points at a time where it can; a point given alone takes
// the one-point path. Both must leave every field of every point the same, bit for bit, and
// leave points the mask does not ask for alone, for arrays of every length around the step.
TEST(ClipTransform, ArraysMatchOnePointAtATime) {
  ViewTransform cam(Vec(10, -20, 5), Vec(10, 20, 30), ViewTransform::kPerspective, 1.0f, 160, 100);
  cam.SetNearFar(kNear, kFar);
  cam.SetViewportOrigin(3, 7);
  cam.RebuildView();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> across(-1500.0f, 1500.0f);
  std::uniform_int_distribution<int> maskByte(0, 3);
  bool inside = false, outside = false, behind = false;
  // Lengths on both sides of multiples of four, so that each possible remainder after the steps of
  // four is met.
  for (const int32_t n : {1, 2, 3, 4, 5, 7, 8, 9, 13, 64, 257}) {
    for (const bool masked : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << (masked ? " masked" : ""));
      std::vector<Vec> in(static_cast<size_t>(n));
      for (Vec& v : in) v = Vec(across(rng), across(rng), across(rng));
      std::vector<uint8_t> mask(static_cast<size_t>(n));
      for (uint8_t& m : mask) m = static_cast<uint8_t>(maskByte(rng));
      // Both arrays start as copies of this one point. Comparing whole Points therefore also shows
      // a write to a field or a point that had to be left alone.
      Point untouched;
      untouched.x = untouched.y = untouched.z = -5.0f;
      untouched.screenX = untouched.screenY = untouched.invDepth = -9.0f;
      untouched.clipCode = 1234;
      std::vector<Point> whole(static_cast<size_t>(n), untouched);
      std::vector<Point> single(static_cast<size_t>(n), untouched);
      const uint8_t* m = masked ? mask.data() : nullptr;
      const int32_t wholeCodes = cam.TransformPoints(in.data(), whole.data(), n, m);
      // Starts with all six bits, as an AND must. A call for a point that is masked out returns
      // the same value and so changes nothing.
      int32_t singleCodes = Point::kFrustumMask;
      for (int32_t i = 0; i < n; ++i) {
        // The mask pointer moves along with the point, because a call for one point reads the
        // first byte it is given.
        singleCodes &= cam.TransformPoints(&in[i], &single[i], 1, m != nullptr ? m + i : nullptr);
      }
      EXPECT_EQ(wholeCodes, singleCodes);
      for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::memcmp(&whole[i], &single[i], sizeof(Point)), 0) << "point " << i;
        const bool asked = !masked || (mask[i] & 1) != 0;
        if (!asked) {
          EXPECT_EQ(whole[i].clipCode, 1234) << "point " << i;
          continue;
        }
        inside |= whole[i].clipCode == 0;
        outside |= whole[i].clipCode != 0 && whole[i].clipCode != Point::kClipNear;
        // The near code stands alone, so it can be tested with == where side codes may be
        // combined.
        behind |= whole[i].clipCode == Point::kClipNear;
      }
    }
  }
  // The points meet the frustum from every side.
  EXPECT_TRUE(inside && outside && behind);
}

TEST(ClipTransform, WindowTable) {
  ViewCamera c;
  const std::vector<Point> window = RegularWindow(4, 0.2f, 0.5f, static_cast<float>(kPi / 4));
  ASSERT_EQ(c.cam.SetClipWindow(window.data(), 4, 0), 1);
  // The window spans x, z in [-0.1414, 0.1414] at depth 0.5, so a ray at x / y > 0.2828 is
  // outside. Plane k runs through corners k - 1 and k.
  const std::vector<Vec> in = {Vec(0, 0.5f, 0), Vec(0, 0.01f, 0), Vec(0, 1.5f, 0),
                               Vec(0.3f, 0.5f, 0.3f)};
  std::vector<Point> out(in.size());
  for (Point& p : out) p.screenX = -9;
  EXPECT_EQ(c.cam.TransformPoints(in.data(), out.data(), 4, nullptr), 0);
  EXPECT_EQ(out[0].clipCode, 0);
  EXPECT_EQ(out[0].screenX, 160);
  EXPECT_EQ(out[1].clipCode, Point::kClipWindowNear);
  EXPECT_EQ(out[2].clipCode, Point::kClipWindowFar);
  EXPECT_EQ(out[2].screenX, -9);
  // Up and to the right: outside the two planes through the top-right corner.
  const int32_t corner = out[3].clipCode;
  EXPECT_NE(corner, 0);
  // Four window planes own bits 13 down to 10, which is 0x3C00; plane k has bit 13 - k. The near
  // and far bits of a window are separate and must be clear here.
  EXPECT_EQ(corner & ~0x3C00, 0);
  int bits = 0;
  for (int k = 0; k < 4; ++k) bits += (corner >> (13 - k)) & 1;
  EXPECT_EQ(bits, 2);
  EXPECT_EQ(out[3].screenX, -9);
  const uint8_t none[] = {0, 0, 0, 0};
  // Window codes use 16 bits, so the value for an empty selection is 0xFFFF here and not 63.
  EXPECT_EQ(c.cam.TransformPoints(in.data(), out.data(), 4, none), 0xFFFF);
}

// ---- Polygon passes and buffers -------------------------------------------------------------

TEST(ClipPolygonPasses, RejectKeepAndClipOnce) {
  ViewCamera c;
  int32_t buffers[kClipBufferEntries];
  {
    std::vector<Point> pts = Transformed(c.cam, {Vec(-1, 0.5f, 0), Vec(-2, 0.6f, 0), Vec(-3, 2, 0)});
    const int32_t idx[] = {0, 1, 2};
    // All three codes share the left bit, so the polygon is rejected outright.
    EXPECT_EQ(c.cam.ClipPolygon(pts.data(), idx, 3, 3, buffers), 0);
  }
  {
    std::vector<Point> pts = Transformed(c.cam, {Vec(0, 0.5f, 0), Vec(0.1f, 0.5f, 0), Vec(0, 0.5f, 0.1f)});
    const int32_t idx[] = {2, 0, 1};
    buffers[0] = -1;
    // No code is set, so the answer is the bare count without a list flag, and the order 2, 0, 1
    // stays in the caller's own list.
    EXPECT_EQ(c.cam.ClipPolygon(pts.data(), idx, 3, 3, buffers), 3);
    EXPECT_EQ(buffers[0], -1);  // the input list stands
  }
  {
    // One point behind the near plane: one pass, a quadrilateral in the first list.
    std::vector<Point> pts =
        Transformed(c.cam, {Vec(-0.1f, 0.5f, 0), Vec(0.1f, 0.5f, 0.05f), Vec(0, 0.01f, 0)});
    const int32_t idx[] = {0, 1, 2};
    const int32_t result = c.cam.ClipPolygon(pts.data(), idx, 3, 3, buffers);
    ASSERT_EQ(result, 4 | kClipInFirstList);
    // The walk begins with edge 2 to 0, which makes point 3, then keeps 0 and 1; edge 1 to 2 makes
    // point 4, and vertex 2 is dropped.
    EXPECT_EQ(std::vector<int32_t>(buffers, buffers + 4), (std::vector<int32_t>{3, 0, 1, 4}));
    for (int made : {3, 4}) {
      EXPECT_EQ(pts[made].clipCode, 0);
      EXPECT_NEAR(pts[made].y, c.cam.nearLimit, 1e-7);
      EXPECT_NEAR(pts[made].invDepth, 1.0f, 1e-5);
      EXPECT_EQ(pts[made].screenX, 160 + 160 * (pts[made].x / pts[made].y));
    }
    EXPECT_EQ(pts[5].clipCode, 0);  // nothing written past the two made points
    EXPECT_EQ(pts[5].x, 0.0f);
  }
}

// Each pass that cuts writes to the other list, the first pass to the first list. An odd number of
// cutting planes thus ends in the first list and an even number in the second, which the three
// cases show with two, three and four planes.
TEST(ClipPolygonPasses, BuffersAlternate) {
  ViewCamera c;
  int32_t buffers[kClipBufferEntries];
  struct Case {
    const char* what;
    std::vector<Vec> view;
    int32_t tag;
  } cases[] = {
      {"near then right", {Vec(0, 0.01f, 0), Vec(0.8f, 0.5f, 0), Vec(-0.1f, 0.5f, 0)},
       kClipInSecondList},
      {"near, right, above",
       {Vec(0, 0.01f, 0), Vec(0.8f, 0.5f, 0), Vec(-0.1f, 0.5f, 0.8f), Vec(-0.1f, 0.5f, 0)},
       kClipInFirstList},
      {"right, left, above, below",
       {Vec(0.8f, 0.5f, 0), Vec(0, 0.5f, 0.8f), Vec(-0.8f, 0.5f, 0), Vec(0, 0.5f, -0.8f)},
       kClipInSecondList},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int n = static_cast<int>(k.view.size());
    std::vector<Point> pts = Transformed(c.cam, k.view);
    std::vector<RefPoint> ref;
    for (const Vec& v : k.view) ref.push_back({v.x, v.y, v.z, 0, 0});
    // Makes sure that no vertex is too close to a plane, so that the expected count below is
    // beyond doubt.
    ASSERT_TRUE(RefClipPolygon(ref, FrustumPlanes(c.cam.nearLimit), 1e-6));
    const std::vector<int32_t> idx = Identity(n);
    const int32_t result = c.cam.ClipPolygon(pts.data(), idx.data(), n, n, buffers);
    EXPECT_EQ(result & ~kClipCountMask, k.tag);
    EXPECT_EQ(result & kClipCountMask, static_cast<int32_t>(ref.size()));
  }
}

TEST(ClipPolygonPasses, LargestFaceFitsTheLists) {
  // A 64-gon just wider than the frustum: each of the four side planes cuts one vertex and adds
  // two, so the result has 68 vertices - more than the 32 entries an index list once held.
  ViewCamera c;
  std::vector<Vec> view;
  for (int k = 0; k < kClipMaxFaceVertices; ++k) {
    const double a = 2 * kPi * k / kClipMaxFaceVertices;
    // Half a unit is the limit at this depth. The vertices on the axes reach 0.501, while their
    // neighbours reach only 0.501 * cos(2 pi / 64) = 0.4986, so each side cuts off just one.
    view.emplace_back(static_cast<float>(0.501 * std::cos(a)), 0.5f,
                      static_cast<float>(0.501 * std::sin(a)));
  }
  std::vector<Point> pts = Transformed(c.cam, view);
  // The 16 entries past the end keep -7 unless a list runs over its room.
  std::vector<int32_t> buffers(kClipBufferEntries + 16, -7);
  const std::vector<int32_t> idx = Identity(view.size());
  const int32_t result = c.cam.ClipPolygon(pts.data(), idx.data(), 64, 64, buffers.data());
  // 64 - 4 + 8 = 68 vertices, and four cutting passes end in the second list.
  ASSERT_EQ(result, 68 | kClipInSecondList);
  const int32_t* list = buffers.data() + kClipListEntries;
  for (int i = 0; i < 68; ++i) {
    const Point& p = pts[list[i]];
    EXPECT_LE(std::fabs(p.x), p.y + 1e-6f);
    EXPECT_LE(std::fabs(p.z), p.y + 1e-6f);
    EXPECT_EQ(p.clipCode, 0);
  }
  for (int i = kClipBufferEntries; i < kClipBufferEntries + 16; ++i) EXPECT_EQ(buffers[i], -7);

  // A 64-point star crosses the side planes many times: the lists stay within their entries.
  view.clear();
  for (int k = 0; k < kClipMaxFaceVertices; ++k) {
    // Radii alternate between 0.3 and 0.9 at depth 0.5, so the outline is not convex and one plane
    // can cut it more than twice. The exact count is left open; only the bound on the list
    // matters.
    const double a = 2 * kPi * k / kClipMaxFaceVertices, r = (k & 1) ? 0.9 : 0.3;
    view.emplace_back(static_cast<float>(r * std::cos(a)), 0.5f, static_cast<float>(r * std::sin(a)));
  }
  std::vector<Point> star = Transformed(c.cam, view);
  std::fill(buffers.begin(), buffers.end(), -7);
  const int32_t starResult = c.cam.ClipPolygon(star.data(), idx.data(), 64, 64, buffers.data());
  EXPECT_LE(starResult & kClipCountMask, kClipListEntries);
  EXPECT_NE(starResult & (kClipInFirstList | kClipInSecondList), 0);
  for (int i = kClipBufferEntries; i < kClipBufferEntries + 16; ++i) EXPECT_EQ(buffers[i], -7);
}

TEST(ClipPolygonPasses, AttributesAndFaces) {
  ViewCamera c;
  int32_t buffers[kClipBufferEntries];
  // B, C inside at depth 0.17, A behind at 0.01: the crossings lie at t = 0.25 from A and
  // t = 0.75 from C.
  std::vector<Point> pts =
      Transformed(c.cam, {Vec(0, 0.17f, 0), Vec(0.05f, 0.17f, 0.05f), Vec(0, 0.01f, 0)});
  // Set after the transform, on points already in view space. In index order the face is B, C, A,
  // so the walk starts from A.
  pts[2].colour = 0xFF0AC864;  // A: 10, 200, 100
  pts[0].colour = 0x00D26400;  // B: 210, 100, 0
  pts[1].colour = 0x11213040;  // C: 33, 48, 64
  pts[2].u = 0;
  pts[0].u = 8;
  pts[1].u = 4;
  pts[2].v = 1;
  pts[0].v = 1;
  pts[1].v = 5;
  const int32_t idx[] = {0, 1, 2};
  ASSERT_EQ(c.cam.ClipPolygon(pts.data(), idx, 3, 3, buffers), 4 | kClipInFirstList);
  // Made in walk order, which starts at the last vertex: A -> B first, then C -> A.
  const Point& fromA = pts[3];
  const Point& fromC = pts[4];
  EXPECT_EQ(fromA.colour, 0x003CAF4Bu);  // 10 + 50, 200 - 25, 100 - 25; no top byte
  EXPECT_NEAR(fromA.u, 2.0f, 1e-5);
  EXPECT_NEAR(fromA.v, 1.0f, 1e-5);
  const int cr = 33 - 17;  // 33 + round(0.75 x (10 - 33))
  EXPECT_EQ((fromC.colour >> 16) & 0xFF, static_cast<uint32_t>(cr));
  EXPECT_EQ(fromC.colour >> 24, 0u);
  // From C towards A at 0.75: u is 4 + 0.75 * (0 - 4) = 1 and v is 5 + 0.75 * (1 - 5) = 2.
  EXPECT_NEAR(fromC.u, 1.0f, 1e-5);
  EXPECT_NEAR(fromC.v, 2.0f, 1e-5);

  // A face: the packed words per vertex are texture, light map, colour.
  std::vector<Point> face =
      Transformed(c.cam, {Vec(0, 0.5f, 0), Vec(0.1f, 0.5f, 0), Vec(0, 0.5f, 0.1f)});
  const int32_t fidx[] = {0, 1, 2};
  // Coordinates are packed as two signed 16-bit halves, the first in the high half. Of a colour
  // word only the low byte is used.
  const int32_t packed[] = {
      static_cast<int32_t>(0xFFFE0003u), 0x00100020, 0x1234567F,  // u -2, v 3; 16, 32; 0x7F
      0x7FFF8000, 0x00000001, 0x00000080,                         // 32767, -32768; 0, 1; 0x80
      0x00010001, static_cast<int32_t>(0x80000000u), 0x000000FF,  // 1, 1; -32768, 0; 0xFF
  };
  const int32_t all = kClipAttrColour | kClipAttrTexture | kClipAttrLight;
  EXPECT_EQ(c.cam.ClipFace(face.data(), fidx, 3, packed, all, 3, buffers), 3);
  EXPECT_EQ(face[0].u, -2.0f);
  EXPECT_EQ(face[0].v, 3.0f);
  EXPECT_EQ(face[0].lightU, 16.0f);
  EXPECT_EQ(face[0].lightV, 32.0f);
  // The low byte 0x7F of 0x1234567F moves to the top byte of the colour and the rest becomes zero.
  EXPECT_EQ(face[0].colour, 0x7F000000u);
  EXPECT_EQ(face[1].u, 32767.0f);
  EXPECT_EQ(face[1].v, -32768.0f);
  EXPECT_EQ(face[1].lightV, 1.0f);
  EXPECT_EQ(face[1].colour, 0x80000000u);
  EXPECT_EQ(face[2].lightU, -32768.0f);
  EXPECT_EQ(face[2].colour, 0xFF000000u);
  // Texture words only.
  const int32_t texOnly[] = {0x00050006, 0x00070008, 0x0009000A};
  EXPECT_EQ(c.cam.ClipFace(face.data(), fidx, 3, texOnly, kClipAttrTexture, 3, buffers), 3);
  EXPECT_EQ(face[2].u, 9.0f);
  EXPECT_EQ(face[2].v, 10.0f);
  EXPECT_EQ(face[2].lightU, -32768.0f);  // untouched

  // A clipped face interpolates what it unpacked.
  std::vector<Point> cut =
      Transformed(c.cam, {Vec(0, 0.17f, 0), Vec(0.05f, 0.17f, 0.05f), Vec(0, 0.01f, 0)});
  // The same u and v for B, C and A as were set by hand above, so the made points must come out
  // with the same values.
  const int32_t cutWords[] = {0x00080001, 0x00040005, 0x00000001};
  EXPECT_EQ(c.cam.ClipFace(cut.data(), fidx, 3, cutWords, kClipAttrTexture, 3, buffers),
            4 | kClipInFirstList);
  EXPECT_NEAR(cut[3].u, 2.0f, 1e-5);
  EXPECT_NEAR(cut[4].v, 2.0f, 1e-5);
  // Rejected before anything is unpacked.
  std::vector<Point> gone = Transformed(c.cam, {Vec(-1, 0.5f, 0), Vec(-2, 0.5f, 0), Vec(-3, 0.5f, 1)});
  EXPECT_EQ(c.cam.ClipFace(gone.data(), fidx, 3, texOnly, kClipAttrTexture, 3, buffers), 0);
  // A fresh point has u = 0; unpacking would have made it 5.
  EXPECT_EQ(gone[0].u, 0.0f);
}

// ---- Against the reference ------------------------------------------------------------------

TEST(ClipPolygonReference, RandomConvexPolygonsInTheFrustum) {
  ViewCamera c;
  int compared = 0;
  CompareWithReference(c.cam, FrustumPlanes(c.cam.nearLimit),
                       kClipInFirstList | kClipInSecondList, 1234, &compared);
  // Of 3000 trials at most a few hundred may be dropped as ambiguous; otherwise the comparison
  // would prove little.
  EXPECT_GT(compared, 2700);
}

TEST(ClipPolygonReference, RandomConvexPolygonsThroughAWindow) {
  int compared = 0;
  unsigned seed = 99;
  for (int corners : {3, 5, 8, 13}) {
    // Runs each window without and with a clip plane of its own, in addition to the planes through
    // its edges.
    for (int own : {0, 1}) {
      ViewCamera c;
      const std::vector<Point> window = RegularWindow(corners, 0.3f);
      ASSERT_EQ(c.cam.SetClipWindow(window.data(), corners, own), 1);
      // The reference planes are read back from the camera, so this tests the clipping and not the
      // set-up of the planes. Each of the eight set-ups has its own seed.
      CompareWithReference(c.cam, WindowPlanes(c.cam), kClipInFirstList | kClipInSecondList,
                           seed++, &compared);
    }
  }
  EXPECT_GT(compared, 8 * 2700);
}

// ---- Lines ----------------------------------------------------------------------------------

TEST(ClipLines, DescribedCases) {
  ViewCamera c;
  auto line = [&](Vec a, Vec b, Point* pa, Point* pb) {
    std::vector<Point> pts = Transformed(c.cam, {a, b});
    *pa = pts[0];
    *pb = pts[1];
    // Marks fields that line clipping has no business with, so the check after the first call can
    // show they were kept.
    pa->colour = 0x11111111;
    pa->u = 5;
  };
  Point a, b;
  line(Vec(0, 0.01f, 0), Vec(0, 0.5f, 0.1f), &a, &b);
  const Point bBefore = b;
  // The result is 2 for a visible line and 0 for a hidden one; the end points are changed in
  // place.
  ASSERT_EQ(c.cam.ClipLine(&a, &b), 2);
  EXPECT_NEAR(a.y, c.cam.nearLimit, 1e-7);
  EXPECT_EQ(a.clipCode, 0);
  EXPECT_NEAR(a.invDepth, 1.0f, 1e-5);
  EXPECT_EQ(a.colour, 0x11111111u);  // only position and code change
  EXPECT_EQ(a.u, 5.0f);
  EXPECT_EQ(std::memcmp(&b, &bBefore, sizeof b), 0);

  line(Vec(-2, 0.5f, 0), Vec(2, 0.5f, 0), &a, &b);
  ASSERT_EQ(c.cam.ClipLine(&a, &b), 2);
  // At depth 0.5 the sides are at x = -0.5 and 0.5, which project to the screen edges 0 and 320.
  // Both ends are cut in one call.
  EXPECT_NEAR(a.x, -0.5f, 1e-6);
  EXPECT_NEAR(b.x, 0.5f, 1e-6);
  EXPECT_NEAR(a.screenX, 0.0f, 1e-3);
  EXPECT_NEAR(b.screenX, 320.0f, 1e-3);

  line(Vec(-1, 0.5f, 0), Vec(-2, 0.7f, 0), &a, &b);
  EXPECT_EQ(c.cam.ClipLine(&a, &b), 0);
  // Past the top-left corner: left and above, no common bit, nothing visible.
  line(Vec(-0.7f, 0.5f, 0.4f), Vec(-0.4f, 0.5f, 0.7f), &a, &b);
  EXPECT_EQ(a.clipCode, Point::kClipLeft);
  EXPECT_EQ(b.clipCode, Point::kClipAbove);
  // z - x is 1.1 all along this line, so where x comes in at -0.5, z is already 0.6 and above the
  // limit of 0.5. Only the actual clipping can find this out, not the codes.
  EXPECT_EQ(c.cam.ClipLine(&a, &b), 0);

  ViewCamera o(1);
  std::vector<Point> pts = Transformed(o.cam, {Vec(-3, 5, 0), Vec(0.5f, -5, 0.5f)});
  ASSERT_EQ(o.cam.ClipLineOrtho(&pts[0], &pts[1]), 2);
  // The ends lie at depths 5 and -5, yet only the left side cuts.
  EXPECT_NEAR(pts[0].x, -1.0f, 1e-6);
  EXPECT_EQ(pts[0].clipCode, 0);
  EXPECT_NEAR(pts[0].screenX, 0.0f, 1e-4);
  EXPECT_EQ(pts[0].invDepth, 1.0f);
  pts = Transformed(o.cam, {Vec(-3, 5, 0), Vec(-1.5f, -5, 0.5f)});
  EXPECT_EQ(o.cam.ClipLineOrtho(&pts[0], &pts[1]), 0);
}

TEST(ClipLines, RandomSegmentsAgainstReference) {
  struct Setup {
    const char* what;
    int kind;
    int windowCorners;
  } setups[] = {{"perspective", 0, 0}, {"orthographic", 1, 0}, {"window", 0, 6}};
  for (const Setup& s : setups) {
    SCOPED_TRACE(s.what);
    ViewCamera c(s.kind);
    if (s.windowCorners) {
      const std::vector<Point> window = RegularWindow(s.windowCorners, 0.3f);
      ASSERT_EQ(c.cam.SetClipWindow(window.data(), s.windowCorners, 1), 1);
    }
    const std::vector<RefPlane> planes = s.windowCorners ? WindowPlanes(c.cam)
                                         : s.kind ? OrthoPlanes()
                                                  : FrustumPlanes(c.cam.nearLimit);
    std::mt19937 rng(31 + s.kind + s.windowCorners);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int visible = 0, hidden = 0;
    for (int trial = 0; trial < 5000; ++trial) {
      // The orthographic box reaches 1 to each side at any depth, wider than most of the frustum,
      // so the points are spread further to hit its sides often.
      const float spread = s.kind ? 2.0f : 1.2f;
      const Vec va(spread * unit(rng), 0.55f + 0.7f * unit(rng), spread * unit(rng));
      const Vec vb(spread * unit(rng), 0.55f + 0.7f * unit(rng), spread * unit(rng));
      bool refVisible = false;
      RefPoint ra{}, rb{};
      if (!RefClipLine({va.x, va.y, va.z, 0, 0}, {vb.x, vb.y, vb.z, 0, 0}, planes, 1e-5,
                       &refVisible, &ra, &rb)) {
        continue;
      }
      std::vector<Point> pts = Transformed(c.cam, {va, vb});
      const int result = s.kind ? c.cam.ClipLineOrtho(&pts[0], &pts[1])
                                : c.cam.ClipLine(&pts[0], &pts[1]);
      // A visible line must report 2 even when neither end was moved.
      ASSERT_EQ(result, refVisible ? 2 : 0) << "trial " << trial;
      if (!refVisible) {
        ++hidden;
        continue;
      }
      ++visible;
      EXPECT_NEAR(pts[0].x, ra.x, 1e-5);
      EXPECT_NEAR(pts[0].y, ra.y, 1e-5);
      EXPECT_NEAR(pts[0].z, ra.z, 1e-5);
      EXPECT_NEAR(pts[1].x, rb.x, 1e-5);
      EXPECT_NEAR(pts[1].y, rb.y, 1e-5);
      EXPECT_NEAR(pts[1].z, rb.z, 1e-5);
      for (const Point& p : {pts[0], pts[1]}) {
        EXPECT_EQ(p.clipCode, 0);
        const float sx = s.kind ? 160 + 160 * p.x : 160 + 160 * (p.x / p.y);
        EXPECT_NEAR(p.screenX, sx, 1e-3);
      }
    }
    // Both outcomes must be common, or a clipper that gave one answer throughout could pass.
    EXPECT_GT(visible, 500);
    EXPECT_GT(hidden, 500);
  }
}

// ---- Window set-up ------------------------------------------------------------------------

TEST(ClipWindowSetup, LimitsAndOwnPlane) {
  ViewCamera c;
  const std::vector<Point> w14 = RegularWindow(14, 0.3f);
  ASSERT_EQ(c.cam.SetClipWindow(w14.data(), 14, 0), 1);
  // 14 edges plus near and far fill the 16 bits of a window code, so this is the largest window.
  EXPECT_EQ(c.cam.GetClipPlaneCount(), 16);
  EXPECT_TRUE(c.cam.HasWindowPlanes());
  for (int e = 0; e < 14; ++e) {
    const float* p = c.cam.GetClipPlanes()[e];
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-5) << e;
    // An offset of 0 puts the plane through the eye, so it cuts along lines of sight.
    EXPECT_EQ(p[3], 0.0f);  // through the eye
    // The centre of the window is inside every plane.
    EXPECT_GT(p[1] * 0.5f, 0.0f);
  }
  // Window plane 0 runs through the last corner and the first.
  const float* plane0 = c.cam.GetClipPlanes()[13];
  for (const Point* corner : {&w14[13], &w14[0]}) {
    // Plane 0 joins the last corner to the first, so both corners satisfy its equation with 0.
    EXPECT_NEAR(plane0[0] * corner->x + plane0[1] * corner->y + plane0[2] * corner->z, 0, 1e-6);
  }

  float before[14][4];
  // Taken before the calls that are refused, to show that none of them touches the window in
  // force.
  std::memcpy(before, c.cam.GetClipPlanes(), sizeof before);
  const std::vector<Point> w15 = RegularWindow(15, 0.3f);
  EXPECT_EQ(c.cam.SetClipWindow(w15.data(), 15, 0), 0);
  // The limit counts the window's own plane as well: 14 corners leave no room for it, and flag 2,
  // which only reserves the room, is refused for the same reason.
  EXPECT_EQ(c.cam.SetClipWindow(w14.data(), 14, 1), 0);
  EXPECT_EQ(c.cam.SetClipWindow(w14.data(), 14, 2), 0);
  EXPECT_EQ(c.cam.SetClipWindow(w14.data(), 2, 0), 0);
  // The window's own plane through the eye is refused, and the old window stays.
  const std::vector<Point> flat = RegularWindow(13, 0.3f, 0.0f);
  EXPECT_EQ(c.cam.SetClipWindow(flat.data(), 13, 1), 0);
  EXPECT_EQ(std::memcmp(before, c.cam.GetClipPlanes(), sizeof before), 0);
  EXPECT_EQ(c.cam.GetClipPlaneCount(), 16);

  const std::vector<Point> w13 = RegularWindow(13, 0.3f);
  ASSERT_EQ(c.cam.SetClipWindow(w13.data(), 13, 1), 1);
  EXPECT_EQ(c.cam.GetClipPlaneCount(), 16);
  // The 13 edge planes fill entries 13 down to 1, so the window's own plane is entry 0.
  const float* own = c.cam.GetClipPlanes()[0];
  EXPECT_NEAR(own[1], 1.0f, 1e-5);  // facing away from the eye, at the window's depth
  EXPECT_NEAR(own[3], 0.5f, 1e-5);
  // Flag 2 reserves room for a plane but stores none.
  ASSERT_EQ(c.cam.SetClipWindow(w13.data(), 13, 2), 1);
  // 13 edges plus near and far; the reserved plane is not counted.
  EXPECT_EQ(c.cam.GetClipPlaneCount(), 15);

  ViewCamera o(1);
  // Four corners would be well within the limit, but an orthographic camera takes no window.
  EXPECT_EQ(o.cam.SetClipWindow(w13.data(), 4, 0), 0);
  EXPECT_FALSE(o.cam.HasWindowPlanes());
}

// ---- Helpers -----------------------------------------------------------------------------

TEST(ClipHelpers, ScalarProjectionAndExtent) {
  // The length of the second vector along the first: (3 * 5) / 5 = 3. A zero first vector gives 0
  // and no division by zero.
  EXPECT_EQ(ScalarProjection(Vec(0, 3, 4), Vec(1, 5, 0)), 3.0f);
  EXPECT_EQ(ScalarProjection(Vec(0, 0, 0), Vec(1, 5, 0)), 0.0f);
  const Vec vertices[] = {Vec(1, 0, 0), Vec(5, 0, 0), Vec(-2, 7, 0), Vec(3, 3, 3)};
  const int32_t indices[] = {0, 1, 2, 9, -1};
  float lo = 99, hi = 99;
  // Indices 9 and -1 lie outside the four vertices and are skipped, so three are counted.
  // Distances run from vertex to the given point: 2 - 1 = 1, 2 - 5 = -3 and 2 + 2 = 4.
  EXPECT_EQ(ProjectedExtent(Vec(1, 0, 0), Vec(2, 0, 0), indices, 5, vertices, 4, &lo, &hi), 3);
  EXPECT_EQ(lo, -3.0f);
  EXPECT_EQ(hi, 4.0f);
  // Without indices both limits are still written, as 0, so a caller does not go on with old
  // values.
  EXPECT_EQ(ProjectedExtent(Vec(0, 0, 0), Vec(1, 0, 0), indices, 0, vertices, 4, &lo, &hi), 0);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 0.0f);
}

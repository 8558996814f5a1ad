// Tests of the camera: scales, view and frustum building against an analytic camera,
// projection and clip codes, the matrix stack and the camera record.
#include "render/view_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "render/point.h"
#include "tests/support/python.h"
#include "tests/support/stream_fixture.h"

namespace {

// A tolerance of 0 demands equal components, which the tests use for values that must be stored
// unchanged.
void ExpectVecNear(const Vec& a, const Vec& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Gives a point already in view space, so ProjectPoint can be tested without a transform before
// it.
Point ViewPoint(float x, float y, float z) {
  Point p;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

}  // namespace

// ---- Construction and scales ----------------------------------------------------------------

TEST(ViewTransformBuild, DefaultsAndRegistry) {
  ViewTransform cam;
  EXPECT_EQ(cam.flags, ViewTransform::kRebuildView | ViewTransform::kRecomputeScales);
  EXPECT_EQ(cam.zoom, 1.0f);
  EXPECT_EQ(cam.aspect, 1.0f);
  EXPECT_EQ(cam.near, 1.0f);
  EXPECT_EQ(cam.far, 1024.0f);
  EXPECT_EQ(cam.stackDepth, 0);
  // A default camera has no stack storage, whereas one built with a position has room for one
  // matrix of 16 floats.
  EXPECT_EQ(cam.matrixStack.capacity, 0);
  EXPECT_EQ(cam.GetClipPlaneCount(), 0);
  EXPECT_TRUE(cam.name.IsNull());
  EXPECT_EQ(cam.kind, 0);
  EXPECT_TRUE(IsKindOf(cam.GetType(), Matrix::ClassRecord()));
  EXPECT_STREQ(cam.GetType()->name, "ViewTransform");
  ViewTransformList list;
  EXPECT_TRUE(IsKindOf(list.GetType(), List::ClassRecord()));
  // A plain Matrix is refused although ViewTransform derives from it: the test for acceptance runs
  // from derived to base, not back.
  EXPECT_FALSE(list.Accepts(Matrix::ClassRecord()));
  EXPECT_TRUE(list.Accepts(ViewTransform::ClassRecord()));
}

TEST(ViewTransformBuild, DefaultScalesThenCentre) {
  ViewTransform cam;
  // RebuildView refreshes the stale scales and clears both flags. In perspective the scale is zoom
  // / far, so 1 / 1024 with the defaults.
  cam.RebuildView();
  EXPECT_EQ(cam.flags, 0);
  EXPECT_FLOAT_EQ(cam.scale.x, 1.0f / 1024);
  EXPECT_FLOAT_EQ(cam.scale.y, 1.0f / 1024);
  EXPECT_FLOAT_EQ(cam.scale.z, 1.0f / 1024);
  EXPECT_FLOAT_EQ(cam.inverseScale.x, 1024.0f);
  EXPECT_FLOAT_EQ(cam.nearLimit, 1.0f / 1024);
  EXPECT_FLOAT_EQ(cam.farRatio, 1024.0f);

  cam.SetCentre(160, 100);
  // The centre enters the vertical scale as cx / cy, so the scales go stale along with the view.
  // 160 / 100 puts the factor 1.6 on z and leaves x as it was.
  EXPECT_EQ(cam.flags, ViewTransform::kRebuildView | ViewTransform::kRecomputeScales);
  cam.RebuildView();
  EXPECT_FLOAT_EQ(cam.scale.x, 1.0f / 1024);
  EXPECT_FLOAT_EQ(cam.scale.z, (1.0f / 1024) * 1.6f);
  EXPECT_FLOAT_EQ(cam.inverseScale.z, 1.0f / cam.scale.z);
}

TEST(ViewTransformBuild, OrthographicScales) {
  ViewTransform cam(Vec(0, 0, 0), Vec(0, 0, 0), 1, 2.0f, 160, 100);
  // Orthographic scales are 8 * zoom over the centre coordinate: 16 / 160 = 0.1 across. y keeps
  // scale 1 instead of being divided by far. The constructor leaves the scales ready, with no
  // RebuildView call here.
  EXPECT_FLOAT_EQ(cam.scale.x, 8.0f * 2 / 160);
  EXPECT_EQ(cam.scale.y, 1.0f);
  EXPECT_FLOAT_EQ(cam.scale.z, 8.0f * 2 / 100);
  EXPECT_FLOAT_EQ(cam.inverseScale.x, 10.0f);
  EXPECT_EQ(cam.inverseScale.y, 1.0f);
  EXPECT_FLOAT_EQ(cam.nearLimit, 1.0f / 1024);
}

TEST(ViewTransformBuild, SettersMarkWhatIsStale) {
  ViewTransform cam(Vec(1, 2, 3), Vec(0, 0, 0), 0, 1.0f, 160, 100);
  EXPECT_EQ(cam.flags, 0);
  EXPECT_EQ(cam.matrixStack.capacity, 16);
  // The value 3 is kRebuildView and kRecomputeScales together. Position and angles give 1 because
  // they do not enter the scales. The viewport origin is only added to screen positions, so moving
  // it makes nothing stale.
  struct Case {
    const char* what;
    void (*apply)(ViewTransform&);
    int32_t flags;
  } cases[] = {
      {"position", [](ViewTransform& c) { c.SetPosition(Vec(4, 5, 6)); }, 1},
      {"angles", [](ViewTransform& c) { c.SetAngles(Vec(10, 0, 0)); }, 1},
      {"zoom", [](ViewTransform& c) { c.SetZoom(2.0f); }, 3},
      {"near and far", [](ViewTransform& c) { c.SetNearFar(2, 500); }, 3},
      {"aspect", [](ViewTransform& c) { c.SetAspect(0.75f); }, 3},
      {"centre", [](ViewTransform& c) { c.SetCentre(320, 240); }, 3},
      {"new kind", [](ViewTransform& c) { EXPECT_EQ(c.SetProjectionKind(1), 1); }, 3},
      {"same kind", [](ViewTransform& c) { EXPECT_EQ(c.SetProjectionKind(0), 1); }, 0},
      {"origin", [](ViewTransform& c) { c.SetViewportOrigin(10, 20); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The "new kind" case leaves kind 1 behind. Going back to 0 first makes the "same kind" case a
    // call that really changes nothing, and the rebuild clears the flags set by the case before.
    cam.SetProjectionKind(0);
    cam.RebuildView();
    ASSERT_EQ(cam.flags, 0);
    c.apply(cam);
    EXPECT_EQ(cam.flags, c.flags);
  }
  cam.SetZoom(4.0f);
  cam.SetZoom(0.0f);  // a zero zoom keeps the last inverse
  EXPECT_EQ(cam.zoom, 0.0f);
  EXPECT_EQ(cam.inverseZoom, 0.25f);
}

// ---- The analytic camera --------------------------------------------------------------------

// With angles 0 a camera at P looks along +y: a world point w at d = w - P lands on the screen
// at ox + cx + cx * zoom * d.x / d.y across and oy + cy - cx * zoom * aspect * d.z / d.y down.
TEST(ViewTransformProject, MatchesAnalyticCamera) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int checked = 0;
  for (int camera = 0; camera < 40; ++camera) {
    const Vec p(unit(rng) * 500, unit(rng) * 500, unit(rng) * 100);
    // The sum unit(rng) + 1 spans 0 to 2, so zoom falls between 0.5 and 3.5, cx between 100 and
    // 540, and cy between 80 and 400.
    const float zoom = 0.5f + 1.5f * (unit(rng) + 1.0f);
    const float cx = 100 + 220 * (unit(rng) + 1.0f), cy = 80 + 160 * (unit(rng) + 1.0f);
    const float aspect = 0.8f + 0.2f * (unit(rng) + 1.0f);
    const int ox = camera * 3, oy = camera * 2;
    const float nearValue = 1.0f + camera, farValue = 800.0f + 10 * camera;
    ViewTransform cam(p, Vec(0, 0, 0), 0, zoom, cx, cy);
    cam.SetAspect(aspect);
    cam.SetNearFar(nearValue, farValue);
    cam.SetViewportOrigin(ox, oy);
    cam.RebuildView();
    for (int i = 0; i < 50; ++i) {
      const double dy = nearValue + (farValue - nearValue) * 0.5 * (unit(rng) + 1.0f);
      // The factor 1.2 lets the normalised x reach 1.2 times the depth, so some points fall
      // outside the side planes and exercise the clip codes as well as the visible path.
      const double dx = dy * 1.2 * unit(rng) / zoom;
      const double dz = dy * 1.2 * unit(rng) / zoom;
      const Vec w(static_cast<float>(p.x + dx), static_cast<float>(p.y + dy),
                  static_cast<float>(p.z + dz));
      // The offsets are taken from w after its rounding to float, so the reference works from the
      // same input as the camera.
      const double d[3] = {double(w.x) - p.x, double(w.y) - p.y, double(w.z) - p.z};
      // Normalised view coordinates of the analytic camera.
      const double vx = zoom * d[0] / farValue, vy = d[1] / farValue;
      // The vertical coordinate carries cx / cy. On screen it is multiplied by cy, which cancels
      // and leaves the cx * zoom * aspect used for sy below.
      const double vz = zoom * (double(cx) / cy) * aspect * d[2] / farValue;
      const double nl = double(nearValue) / farValue;
      // Codes are compared away from the planes, where single precision cannot decide.
      const double margin = 1e-4 * vy;
      if (std::fabs(vx - vy) < margin || std::fabs(vx + vy) < margin ||
          std::fabs(vz - vy) < margin || std::fabs(vz + vy) < margin ||
          std::fabs(vy - 1) < 1e-4 || std::fabs(vy - nl) < 1e-4) {
        continue;
      }
      // Left and right exclude each other, as do below and above, but one of each pair may combine
      // with far. Near is assigned, not added: it replaces the other codes.
      int32_t code = 0;
      if (vy > 1) code |= Point::kClipFar;
      if (vx < -vy) code |= Point::kClipLeft;
      else if (vx > vy) code |= Point::kClipRight;
      if (vz < -vy) code |= Point::kClipBelow;
      else if (vz > vy) code |= Point::kClipAbove;
      if (vy < nl) code = Point::kClipNear;

      Point pt;
      const int visible = cam.TransformAndProject(w, &pt);
      EXPECT_NEAR(pt.x, vx, 1e-5);
      EXPECT_NEAR(pt.y, vy, 1e-5);
      EXPECT_NEAR(pt.z, vz, 1e-5);
      ASSERT_EQ(pt.clipCode, code) << "camera " << camera << " point " << i;
      EXPECT_EQ(visible, code == 0 ? 1 : 0);
      // A point coded near gets no screen position, so there is nothing further to compare.
      if (code == Point::kClipNear) continue;
      const double sx = ox + cx + cx * zoom * d[0] / d[1];
      const double sy = oy + cy - cx * zoom * aspect * d[2] / d[1];
      // The allowance grows with the coordinate because float error is relative: at 999 pixels it
      // is 2.
      EXPECT_NEAR(pt.screenX, sx, 2e-3 * (1 + std::fabs(sx)));
      EXPECT_NEAR(pt.screenY, sy, 2e-3 * (1 + std::fabs(sy)));
      EXPECT_NEAR(pt.invDepth, nearValue / d[1], 1e-5);
      ++checked;
    }
  }
  // At most 40 * 50 = 2000 points can be counted. The floor keeps the test from passing when the
  // skips above swallow too many of them.
  EXPECT_GT(checked, 1500);
}

TEST(ViewTransformProject, ViewToWorldUndoesTheTransform) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  // Kind 0 is the perspective camera; 1, 2 and 4 are orthographic with different view directions.
  // Points need not lie inside the volume, since only the matrix and its inverse are tested, not
  // the projection.
  for (int kind : {0, 1, 2, 4}) {
    for (int camera = 0; camera < 20; ++camera) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " camera " << camera);
      const Vec p(unit(rng) * 300, unit(rng) * 300, unit(rng) * 300);
      const Vec a(unit(rng) * 180, unit(rng) * 89, unit(rng) * 180);
      ViewTransform cam(p, a, kind, 1.0f + unit(rng) * 0.5f, 320, 240);
      for (int i = 0; i < 20; ++i) {
        const Vec w(p.x + unit(rng) * 400, p.y + unit(rng) * 400, p.z + unit(rng) * 400);
        Vec view, back;
        cam.TransformPoint(w, view);
        // The output comes first in ViewToWorld but last in TransformPoint.
        EXPECT_EQ(cam.ViewToWorld(back, view), 1);
        ExpectVecNear(back, w, 1e-3f * (1.0f + w.Distance(p)) / 100);
      }
    }
  }
}

TEST(ViewTransformProject, StraightAheadBehindAndEdges) {
  ViewTransform cam(Vec(0, 0, 0), Vec(0, 0, 0), 0, 1.0f, 320, 240);
  cam.SetViewportOrigin(7, 9);
  Point ahead;
  EXPECT_EQ(cam.TransformAndProject(Vec(0, 100, 0), &ahead), 1);
  EXPECT_EQ(ahead.clipCode, 0);
  EXPECT_EQ(ahead.screenX, 7 + 320.0f);
  EXPECT_EQ(ahead.screenY, 9 + 240.0f);
  EXPECT_FLOAT_EQ(ahead.invDepth, (1.0f / 1024) / (100.0f / 1024));
  EXPECT_NEAR(ahead.invDepth, 0.01f, 1e-8f);

  Point behind;
  // These values show whether the projection writes the fields: a point coded near must come back
  // with them as they were.
  behind.screenX = -5;
  behind.screenY = -6;
  behind.invDepth = -7;
  EXPECT_EQ(cam.TransformAndProject(Vec(0, -10, 0), &behind), 0);
  EXPECT_EQ(behind.clipCode, Point::kClipNear);
  EXPECT_EQ(behind.screenX, -5);
  EXPECT_EQ(behind.screenY, -6);
  EXPECT_EQ(behind.invDepth, -7);

  // x = y is on the right edge and still visible (the test is strict).
  Point edge = ViewPoint(0.25f, 0.25f, 0.0f);
  EXPECT_EQ(cam.ProjectPoint(&edge), 1);
  EXPECT_EQ(edge.clipCode, 0);
  EXPECT_EQ(edge.screenX, 7 + 640.0f);
  // One float step past the edge is enough to set kClipRight, which pins the comparison to >
  // rather than >=.
  Point beyond = ViewPoint(std::nextafter(0.25f, 1.0f), 0.25f, 0.0f);
  EXPECT_EQ(cam.ProjectPoint(&beyond), 0);
  EXPECT_EQ(beyond.clipCode, Point::kClipRight);
  // Clipped points still get screen positions.
  Point wide = ViewPoint(0.5f, 0.25f, 0.0f);
  EXPECT_EQ(cam.ProjectPoint(&wide), 0);
  EXPECT_EQ(wide.screenX, 7 + 320 + 640.0f);

  // In the fourth case 2 exceeds the depth 1.5 on both axes and 1.5 exceeds 1, so three codes
  // combine. In the last, 0.0005 lies below the near limit 1 / 1024, about 0.00098.
  struct Case {
    Point p;
    int32_t code;
  } cases[] = {
      {ViewPoint(-0.6f, 0.5f, 0.0f), Point::kClipLeft},
      {ViewPoint(0.0f, 0.5f, -0.6f), Point::kClipBelow},
      {ViewPoint(0.0f, 0.5f, 0.6f), Point::kClipAbove},
      {ViewPoint(2.0f, 1.5f, -2.0f), Point::kClipFar | Point::kClipRight | Point::kClipBelow},
      {ViewPoint(0.0f, 0.0005f, 0.0f), Point::kClipNear},
  };
  for (Case& c : cases) {
    cam.ProjectPoint(&c.p);
    EXPECT_EQ(c.p.clipCode, c.code);
  }

  // ProjectNoClip leaves clipCode alone. z / y is -2 and screen y runs downwards, so 240 - 240 *
  // -2 = 720 before the origin's 9 is added.
  Point free = ViewPoint(0.5f, 0.25f, -0.5f);
  free.clipCode = 1234;
  cam.ProjectNoClip(&free);
  EXPECT_EQ(free.screenX, 7 + 320 + 640.0f);
  EXPECT_EQ(free.screenY, 9 + 240 + 480.0f);
  EXPECT_EQ(free.clipCode, 1234);

  Vec n;
  // The viewport origin is not subtracted: 480 gives (480 - 320) / 320 = 0.5 although the origin
  // is (7, 9), so callers pass coordinates relative to the viewport. The depth is 1, the far
  // plane, in perspective and 0 in orthographic.
  cam.ScreenToNormalised(n, 480, 120);
  ExpectVecNear(n, Vec(0.5f, 1.0f, 0.5f), 0);
  cam.SetProjectionKind(1);
  cam.ScreenToNormalised(n, 0, 480);
  ExpectVecNear(n, Vec(-1.0f, 0.0f, -1.0f), 0);
}

TEST(ViewTransformProject, WindowPlanesCode) {
  ViewTransform cam(Vec(0, 0, 0), Vec(0, 0, 0), 0, 1.0f, 320, 240);
  // These planes are in view coordinates, with the inside where the normal's dot product with the
  // point reaches the distance. planes[0] relies on a default distance of 0, which the slot 13
  // check confirms.
  Plane planes[3];
  planes[0].normal = Vec(1, 0, 0);   // x >= 0
  planes[1].normal = Vec(0, 0, 1);   // z >= 0.1
  planes[1].distance = 0.1f;
  planes[2].normal = Vec(0, 1, 0);   // y >= 0.2
  planes[2].distance = 0.2f;
  ASSERT_EQ(cam.SetClipPlanes(planes, 3), 1);
  // A near and a far plane are counted along with the three given.
  EXPECT_EQ(cam.GetClipPlaneCount(), 5);
  EXPECT_TRUE(cam.HasWindowPlanes());
  // Plane i is stored in slot 13 - i, and the slot number is also the bit it sets in clipCode.
  // Planes 0, 1 and 2 therefore answer as 0x2000, 0x1000 and 0x0800.
  EXPECT_EQ(cam.GetClipPlanes()[13][3], 0.0f);
  EXPECT_EQ(cam.GetClipPlanes()[12][2], 1.0f);
  EXPECT_EQ(cam.GetClipPlanes()[11][3], 0.2f);

  Point p = ViewPoint(-0.1f, 0.5f, 0.0f);
  p.screenX = 99;
  EXPECT_EQ(cam.ProjectPoint(&p), 0);
  EXPECT_EQ(p.clipCode, 0x2000 | 0x1000);
  EXPECT_EQ(p.screenX, 99);  // not written for clipped points
  p = ViewPoint(0.1f, 1.5f, 0.2f);
  cam.ProjectPoint(&p);
  EXPECT_EQ(p.clipCode, Point::kClipWindowFar);
  p = ViewPoint(0.1f, 0.1f, 0.2f);
  cam.ProjectPoint(&p);
  EXPECT_EQ(p.clipCode, 0x0800);
  // A depth of -1 fails planes[2] as well, yet only kClipWindowNear is set: near replaces the
  // other codes here too.
  p = ViewPoint(0.1f, -1.0f, 0.2f);
  cam.ProjectPoint(&p);
  EXPECT_EQ(p.clipCode, Point::kClipWindowNear);
  // Inside within the margin.
  p = ViewPoint(-5e-7f, 0.5f, 0.2f);
  EXPECT_EQ(cam.ProjectPoint(&p), 1);
  EXPECT_EQ(p.clipCode, 0);
  EXPECT_EQ(p.screenX, 320 + 320 * (-5e-7f / 0.5f));

  cam.ClearClipPlanes();
  EXPECT_EQ(cam.GetClipPlaneCount(), 0);
  EXPECT_FALSE(cam.HasWindowPlanes());
  p = ViewPoint(-0.1f, 0.5f, 0.0f);
  // Without the window the ordinary side tests apply again, and -0.1 is well inside -0.5, so the
  // point clipped above is visible.
  EXPECT_EQ(cam.ProjectPoint(&p), 1);

  // Refused: too few, too many, orthographic.
  Plane many[15];
  EXPECT_EQ(cam.SetClipPlanes(many, 2), 0);
  EXPECT_EQ(cam.SetClipPlanes(many, 15), 0);
  // Fourteen planes fill slots 13 down to 0, and near and far bring the count to 16.
  EXPECT_EQ(cam.SetClipPlanes(many, 14), 1);
  EXPECT_EQ(cam.GetClipPlaneCount(), 16);
  cam.ClearClipPlanes();
  cam.SetProjectionKind(1);
  EXPECT_EQ(cam.SetClipPlanes(planes, 3), 0);
  EXPECT_FALSE(cam.HasWindowPlanes());
}

// ---- Frustum ------------------------------------------------------------------------------

TEST(ViewTransformFrustum, CornersBoundsAndInwardPlanes) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int camera = 0; camera < 20; ++camera) {
    SCOPED_TRACE(camera);
    const Vec p(unit(rng) * 300, unit(rng) * 300, unit(rng) * 50);
    const Vec a(unit(rng) * 180, unit(rng) * 80, unit(rng) * 180);
    ViewTransform cam(p, a, 0, 1.0f + unit(rng) * 0.5f, 320, 200);
    cam.SetNearFar(2.0f, 600.0f);
    cam.RebuildView();
    // Corner 4 is the tip of the pyramid, the camera position itself, so it must match exactly.
    ExpectVecNear(cam.corners[4], p, 0);
    // The far corners map back to (-+1, 1, +-1) in the order top-left, bottom-left,
    // bottom-right, top-right.
    const Vec far[4] = {Vec(-1, 1, 1), Vec(-1, 1, -1), Vec(1, 1, -1), Vec(1, 1, 1)};
    for (int i = 0; i < 4; ++i) {
      Vec v;
      cam.TransformPoint(cam.corners[i], v);
      ExpectVecNear(v, far[i], 1e-4f);
    }
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(cam.boundsMin.x <= cam.corners[i].x && cam.corners[i].x <= cam.boundsMax.x);
      EXPECT_TRUE(cam.boundsMin.y <= cam.corners[i].y && cam.corners[i].y <= cam.boundsMax.y);
      EXPECT_TRUE(cam.boundsMin.z <= cam.corners[i].z && cam.corners[i].z <= cam.boundsMax.z);
    }
    // Interior points are in front of all five planes; a point just past one side of the
    // volume is behind exactly that plane (top, left, bottom, right, far).
    for (int i = 0; i < 30; ++i) {
      // Depth runs from 0.05 to 0.95, and x and z stay within 0.9 of it. This keeps the points
      // clear of the tip, where the side planes meet and rounding could decide the sign.
      const float y = 0.05f + 0.9f * (unit(rng) + 1.0f) / 2;
      const float x = 0.9f * y * unit(rng), z = 0.9f * y * unit(rng);
      const Vec inside[1] = {Vec(x, y, z)};
      // The order matches cam.planes, so entry k should fail plane k alone. For the far entry x
      // and z grow along with y: at most 0.9 * 0.95 * 1.1 = 0.94 against a depth of 1.1, still
      // inside the four sides.
      const Vec outside[5] = {Vec(x, y, 1.1f * y), Vec(-1.1f * y, y, z), Vec(x, y, -1.1f * y),
                              Vec(1.1f * y, y, z), Vec(x * 1.1f, 1.1f, z * 1.1f)};
      Vec w;
      cam.ViewToWorld(w, inside[0]);
      for (int k = 0; k < 5; ++k) EXPECT_GT(cam.planes[k].SignedDistance(w), 0.0f);
      for (int side = 0; side < 5; ++side) {
        cam.ViewToWorld(w, outside[side]);
        for (int k = 0; k < 5; ++k) {
          if (k == side) {
            EXPECT_LT(cam.planes[k].SignedDistance(w), 0.0f) << "plane " << k;
          } else {
            EXPECT_GT(cam.planes[k].SignedDistance(w), 0.0f) << "plane " << k;
          }
        }
      }
      // Every interior point lies in the bounds.
      cam.ViewToWorld(w, inside[0]);
      EXPECT_TRUE(w.x >= cam.boundsMin.x && w.x <= cam.boundsMax.x);
      EXPECT_TRUE(w.y >= cam.boundsMin.y && w.y <= cam.boundsMax.y);
      EXPECT_TRUE(w.z >= cam.boundsMin.z && w.z <= cam.boundsMax.z);
    }
  }
}

TEST(ViewTransformFrustum, OrthographicBoxReaches2048BothWays) {
  const Vec p(10, 20, 30);
  ViewTransform cam(p, Vec(0, 0, 0), 1, 1.0f, 160, 100);
  // Half-widths: 1 / scale = 160 / 8 across and 100 / 8 up.
  EXPECT_NEAR(cam.boundsMin.y, p.y - 2048, 1e-3);
  EXPECT_NEAR(cam.boundsMax.y, p.y + 2048, 1e-3);
  EXPECT_NEAR(cam.boundsMin.x, p.x - 20, 1e-4);
  EXPECT_NEAR(cam.boundsMax.x, p.x + 20, 1e-4);
  EXPECT_NEAR(cam.boundsMin.z, p.z - 12.5, 1e-4);
  EXPECT_NEAR(cam.boundsMax.z, p.z + 12.5, 1e-4);
  for (int i = 0; i < 4; ++i) {
    // The orthographic volume is a box with eight corners: 0 to 3 lie ahead of the camera and 4 to
    // 7 behind it, paired by index. In perspective, slot 4 holds the camera position instead.
    EXPECT_NEAR(cam.corners[i].y, p.y + 2048, 1e-3);
    EXPECT_NEAR(cam.corners[4 + i].y, p.y - 2048, 1e-3);
    EXPECT_NEAR(cam.corners[4 + i].x, cam.corners[i].x, 1e-4);
  }
  const Vec centre(p.x + 1, p.y + 100, p.z - 1);
  for (int k = 0; k < 5; ++k) EXPECT_GT(cam.planes[k].SignedDistance(centre), 0.0f);

  // The quarter turns: kind 2 looks down the world's -z, kind 4 along -x.
  ViewTransform down(p, Vec(0, 0, 0), 2, 1.0f, 160, 100);
  Vec v;
  // A point 50 below the camera lands at depth 50, not 50 / far, because the orthographic y scale
  // is 1.
  down.TransformPoint(Vec(p.x, p.y, p.z - 50), v);
  ExpectVecNear(v, Vec(0, 50, 0), 1e-4f);
  EXPECT_NEAR(down.boundsMin.z, p.z - 2048, 1e-3);
  ViewTransform side(p, Vec(0, 0, 0), 4, 1.0f, 160, 100);
  side.TransformPoint(Vec(p.x - 50, p.y, p.z), v);
  ExpectVecNear(v, Vec(0, 50, 0), 1e-4f);
}

// ---- Matrix stack -------------------------------------------------------------------------

TEST(ViewTransformStack, PushesAndPopsRestoreTheElements) {
  ViewTransform cam(Vec(3, 4, 5), Vec(10, 20, 30), 0, 1.0f, 320, 240);
  float saved[16];
  std::memcpy(saved, cam.m, sizeof saved);
  const int32_t savedKind = cam.kind;

  Matrix object;
  object.SetTransform(Vec(5, 6, 7), Vec(100, 200, 300), Vec(2, 2, 2));
  // Copying object and multiplying by cam gives object * cam, the order of PushPreMultiply;
  // expected2 below starts from cam for the opposite order. memcmp wants identical bits, so the
  // operands must be multiplied in just this order.
  Matrix expected(object);
  expected.Multiply(cam);
  ASSERT_EQ(cam.PushPreMultiply(object), 1);
  EXPECT_EQ(std::memcmp(cam.m, expected.m, sizeof saved), 0);
  EXPECT_EQ(cam.flags, 0);  // pushes do not mark the view stale

  Matrix shift;
  shift.MakeTranslation(Vec(1, 1, 1));
  Matrix expected2(cam);
  expected2.Multiply(shift);
  ASSERT_EQ(cam.PushPostMultiply(shift), 1);
  EXPECT_EQ(std::memcmp(cam.m, expected2.m, sizeof saved), 0);
  // stackDepth counts floats, not matrices: two pushes of 16 make 32.
  EXPECT_EQ(cam.stackDepth, 32);

  ASSERT_EQ(cam.PushLoad(shift), 1);
  EXPECT_EQ(std::memcmp(cam.m, shift.m, sizeof saved), 0);
  EXPECT_EQ(cam.kind, Matrix::kTranslation);
  EXPECT_EQ(cam.stackDepth, 48);
  // Storage began at 16 floats, so these pushes had to enlarge it. The pops below also show that
  // the matrices saved earlier survived the growth.
  EXPECT_GE(cam.matrixStack.capacity, 48);

  EXPECT_EQ(cam.PopMatrix(), 1);
  EXPECT_EQ(std::memcmp(cam.m, expected2.m, sizeof saved), 0);
  EXPECT_EQ(cam.kind, Matrix::kTranslation);  // the kind stays as the last operation left it
  EXPECT_EQ(cam.PopMatrix(), 1);
  EXPECT_EQ(cam.PopMatrix(), 1);
  EXPECT_EQ(std::memcmp(cam.m, saved, sizeof saved), 0);
  EXPECT_EQ(cam.stackDepth, 0);
  (void)savedKind;

  // An empty stack refuses the pop and leaves the matrix alone.
  cam.m[1][2] = 42.0f;
  EXPECT_EQ(cam.PopMatrix(), 0);
  EXPECT_EQ(cam.m[1][2], 42.0f);
  EXPECT_EQ(cam.stackDepth, 0);

  // A default camera has no stack storage until the first push.
  ViewTransform bare;
  EXPECT_EQ(bare.PopMatrix(), 0);
  EXPECT_EQ(bare.PushLoad(shift), 1);
  EXPECT_EQ(bare.PopMatrix(), 1);
  EXPECT_EQ(bare.m[3][0], 0.0f);
}

// ---- Record -------------------------------------------------------------------------------

class ViewTransformRecord : public RecordStream {};

TEST_F(ViewTransformRecord, BinaryMatchesIndependentWriter) {
  ViewTransform cam(Vec(1.5f, -2, 3), Vec(10, 20, -30), 2, 1.25f, 320, 240);
  cam.name.Assign("Start");
  cam.SetNearFar(5, 50);  // not part of the record
  // '<' means little-endian with no padding. Position, angles, kind, zoom and centre are followed
  // by the name's length, 5, and its bytes without a terminator.
  const std::string golden = Python(
      "out.write(struct.pack('<6fi3fi', 1.5, -2, 3, 10, 20, -30, 2, 1.25, 320, 240, 5) + "
      "b'Start')");
  EXPECT_EQ(Written(cam), golden);
  EXPECT_EQ(golden.size(), 12u + 12 + 4 + 12 + 4 + 5);

  ViewTransform back;
  back.SetNearFar(3, 300);
  ASSERT_EQ(ReadFrom(back, golden), 1);
  ExpectVecNear(back.position, cam.position, 0);
  ExpectVecNear(back.angles, cam.angles, 0);
  EXPECT_EQ(back.projectionKind, 2);
  EXPECT_EQ(back.zoom, 1.25f);
  EXPECT_EQ(back.inverseZoom, 0.8f);
  EXPECT_EQ(back.centreX, 320.0f);
  EXPECT_EQ(back.centreY, 240.0f);
  EXPECT_TRUE(back.name.Equals("Start"));
  EXPECT_EQ(back.near, 3.0f);  // kept
  // Scales are fresh, the view is marked for rebuilding.
  EXPECT_EQ(back.flags, ViewTransform::kRebuildView);
  EXPECT_FLOAT_EQ(back.scale.x, 8 * 1.25f / 320);
  back.RebuildView();
  Vec v;
  // The rebuilt view must take the camera's own position to the origin, which shows that the
  // position read was used.
  back.TransformPoint(Vec(1.5f, -2, 3), v);
  ExpectVecNear(v, Vec(0, 0, 0), 1e-5f);
}

TEST_F(ViewTransformRecord, TextRoundTripAndFailures) {
  ViewTransform cam(Vec(-7.25f, 8.5f, 0.125f), Vec(0, 45, 90), 0, 2.0f, 160, 100);
  cam.name.Assign("Chase");
  const std::string text = Written(cam, TypeIO::kFormatText);
  // The ten characters are the number with six decimals and a newline. The fractions used here are
  // exact both in binary and in six decimals, so the round trip can demand equality.
  EXPECT_EQ(text.substr(0, 10), "-7.250000\n");
  ViewTransform back;
  ASSERT_EQ(ReadFrom(back, text, TypeIO::kFormatText), 1);
  ExpectVecNear(back.position, cam.position, 0);
  ExpectVecNear(back.angles, cam.angles, 0);
  EXPECT_EQ(back.zoom, 2.0f);
  EXPECT_TRUE(back.name.Equals("Chase"));
  EXPECT_EQ(Written(back, TypeIO::kFormatText), text);

  // Every cut-off record fails; a zero zoom keeps the old inverse.
  const std::string binary = Written(cam);
  // A new camera is used for each length, so fields filled by one failed read cannot help the
  // next. The last cuts fall inside the name, where the stored length promises more bytes than
  // remain.
  for (size_t cut = 0; cut < binary.size(); ++cut) {
    ViewTransform partial;
    EXPECT_EQ(ReadFrom(partial, binary.substr(0, cut)), 0) << cut;
  }
  ViewTransform zero(Vec(0, 0, 0), Vec(0, 0, 0), 0, 0.0f, 10, 10);
  ViewTransform zeroBack;
  // Zoom 4 plants an inverse of 0.25, a recognisable value to look for after the zero zoom has
  // been read.
  zeroBack.SetZoom(4.0f);
  ASSERT_EQ(ReadFrom(zeroBack, Written(zero)), 1);
  EXPECT_EQ(zeroBack.zoom, 0.0f);
  EXPECT_EQ(zeroBack.inverseZoom, 0.25f);
}

TEST_F(ViewTransformRecord, ListKeepsOnlyCleanCameras) {
  ViewTransformList list;
  auto* a = new ViewTransform(Vec(1, 2, 3), Vec(0, 0, 0), 0, 1.0f, 160, 100);
  a->name.Assign("Start");
  auto* b = new ViewTransform(Vec(4, 5, 6), Vec(0, 0, 0), 1, 3.0f, 320, 240);
  b->name.Assign("Top");
  ASSERT_EQ(list.Append(a), 1);
  ASSERT_EQ(list.Append(b), 1);
  const std::string bytes = Written(list);

  ViewTransformList back;
  ASSERT_EQ(ReadFrom(back, bytes), 1);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_TRUE(back.ItemAt(0)->name.Equals("Start"));
  EXPECT_TRUE(back.ItemAt(1)->name.Equals("Top"));
  EXPECT_EQ(back.ItemAt(1)->projectionKind, 1);

  ViewTransformList cut;
  // Two bytes fewer cut into the second camera's record. The read reports failure, yet the first
  // camera stays in the list and the incomplete one is not added.
  EXPECT_EQ(ReadFrom(cut, bytes.substr(0, bytes.size() - 2)), 0);
  EXPECT_EQ(cut.Count(), 1);
}

// Tests of the collision queries: the box test against an analytic slab intersection, the query
// record's segments, spaces and box test, corner segments and sweeps, the object scan with box
// models, sub-scenes, node trees and filters, the touch protocol and list, segments against faces
// and BSP trees, and the point-inside parity count.
#include "scene/collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object3d_model_seams.h"
#include "scene/object_node.h"
#include "scene/smart_solid.h"
#include "tools/lib/bsp_compiler.h"

namespace {

void ExpectVec(const Vec& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

float Get(const Vec& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// ---- Fixtures -----------------------------------------------------------------------------

// A polygon on the model's vertices, in the order given (counter-clockwise seen from its front).
Fac* AddFace(Model3D& m, std::vector<Vec> corners) {
  Fac* face = new Fac(&m.vertices, 0, 0);
  for (const Vec& c : corners) face->vertexIndices.Append(m.InsertVertex(c, -1));
  face->ComputePlane();
  m.InsertFace(face, -1);
  return face;
}

// A wall in the plane x = x0 over y, z in [-5, 5], facing -x.
Fac* AddWall(Model3D& m, float x0) {
  return AddFace(m, {Vec(x0, -5, -5), Vec(x0, -5, 5), Vec(x0, 5, 5), Vec(x0, 5, -5)});
}

// Ground z = z0 over x, y in [-5, 5], facing up.
Fac* AddGround(Model3D& m, float z0) {
  return AddFace(m, {Vec(-5, -5, z0), Vec(5, -5, z0), Vec(5, 5, z0), Vec(-5, 5, z0)});
}

// A behaviour that answers the probe phase with a fixed code and counts what it is told.
class Recorder : public SmartSolid {
public:
  Recorder(Object3D* owner, int answer) : SmartSolid(owner), answer(answer) {}
  int Hit(const Vec& start, const Vec& end, int, Vec& hitPoint, Vec&, Object3D* querying,
          int queryFlags) override {
    lastStart = start;
    lastEnd = end;
    lastPoint = hitPoint;
    lastQuerying = querying;
    lastFlags = queryFlags;
    if (queryFlags & RayIntersectsData::kProbe) {
      ++probes;
      return answer;
    }
    ++notified;
    return -1;
  }
  int answer;
  int probes = 0;
  int notified = 0;
  Vec lastStart, lastEnd, lastPoint;
  Object3D* lastQuerying = nullptr;
  int lastFlags = 0;
};

// A behaviour that answers the owner's segment test itself.
class SelfTester : public SmartSolid {
public:
  SelfTester(Object3D* owner, int answer) : SmartSolid(owner), answer(answer) {}
  int DrawOrTest(int zero, int pass, void* target) override {
    if (answer == -100) return SmartSolid::DrawOrTest(zero, pass, target);
    ++tests;
    return answer;
  }
  int answer;
  int tests = 0;
};

// A world with a library of box models and placed boxes.
struct World {
  Model3D world;

  // A sub-model whose bounds are the box lo..hi, with the given model flags.
  int32_t AddBoxModel(const Vec& lo, const Vec& hi, int32_t modelFlags) {
    Model3D* box = new Model3D(Model3D::kConstructed | modelFlags, &world);
    box->InsertVertex(lo, -1);
    box->InsertVertex(hi, -1);
    return world.InsertSubModel(box, -1);
  }
  // A placed object of sub-model index in model (the world by default).
  Object3D* Place(int32_t index, const Vec& position, const Vec& scale, int32_t objectFlags,
                  Model3D* in = nullptr) {
    Model3D* target = in != nullptr ? in : &world;
    Object3D* object =
        new Object3D(target, objectFlags, nullptr, index, position, Vec(0, 0, 0), scale);
    target->InsertObject(object, -1);
    return object;
  }
  // A unit box model placed as a slab x in [x0, x0 + 0.5], y and z in [-5, 5].
  Object3D* PlaceSlab(float x0, int32_t objectFlags) {
    if (unitBox < 0) unitBox = AddBoxModel(Vec(0, 0, 0), Vec(1, 1, 1), RayIntersectsData::kModelBox);
    return Place(unitBox, Vec(x0, -5, -5), Vec(0.5f, 10, 10), objectFlags);
  }
  int32_t unitBox = -1;
};

// A query of one segment on its own four-point array.
struct OneSegment {
  Vec points[4];
  RayIntersectsData query;
  OneSegment(const Vec& start, const Vec& end, uint32_t flags = 0) {
    points[0] = start;
    points[1] = end;
    query.SetSegments(points, 1);
    query.flags = flags;
  }
};

// ---- SegmentBox against an analytic slab intersection -----------------------------------

struct BoxCase {
  const char* name;
  Vec start, end;
  int32_t code;
  Vec point, normal;
};

TEST(SegmentBox, FacesAndRejections) {
  const Vec lo(0, 0, 0), hi(1, 1, 1);
  const BoxCase cases[] = {
      {"x min face", Vec(-1, .5f, .5f), Vec(2, .5f, .5f), 1, Vec(0, .5f, .5f), Vec(-1, 0, 0)},
      {"x max face", Vec(2, .5f, .5f), Vec(-1, .5f, .5f), 0, Vec(1, .5f, .5f), Vec(1, 0, 0)},
      {"y min face", Vec(.5f, -1, .25f), Vec(.5f, 3, .25f), 3, Vec(.5f, 0, .25f), Vec(0, -1, 0)},
      {"z max face", Vec(.25f, .75f, 4), Vec(.25f, .75f, 0), 4, Vec(.25f, .75f, 1), Vec(0, 0, 1)},
      {"edge: x before y", Vec(-1, -1, .5f), Vec(1, 1, .5f), 1, Vec(0, 0, .5f), Vec(-1, 0, 0)},
      {"start inside", Vec(.5f, .5f, .5f), Vec(3, .5f, .5f), -1, Vec(), Vec()},
      {"ends before the box", Vec(-1, .5f, .5f), Vec(-.5f, .5f, .5f), -1, Vec(), Vec()},
      {"passes beside", Vec(-1, 2, .5f), Vec(2, 2, .5f), -1, Vec(), Vec()},
      {"passes over the corner", Vec(-1, .5f, .5f), Vec(.5f, 2.5f, .5f), -1, Vec(), Vec()},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    Vec point(9, 9, 9), normal(9, 9, 9);
    EXPECT_EQ(SegmentBox(c.start, c.end, point, normal, lo, hi), c.code);
    if (c.code >= 0) {
      ExpectVec(point, c.point.x, c.point.y, c.point.z);
      ExpectVec(normal, c.normal.x, c.normal.y, c.normal.z, 0.0f);
    }
  }
  // Ends that pass the box on both sides of a face line leave a zero hit point.
  Vec point(9, 9, 9), normal;
  EXPECT_EQ(SegmentBox(Vec(-1, .5f, .5f), Vec(.5f, 2.5f, .5f), point, normal, lo, hi), -1);
  ExpectVec(point, 0, 0, 0, 0.0f);
}

// Entry of the line start + t (end - start) into the box: t, the axis and whether it enters
// through the minimum face. False when the line misses the box or enters outside [0, 1].
bool Slab(const Vec& s, const Vec& e, const Vec& lo, const Vec& hi, double& tEnter, int& axis,
          bool& minFace) {
  tEnter = -1e300;
  double tExit = 1e300;
  axis = -1;
  for (int i = 0; i < 3; ++i) {
    const double a = Get(s, i), d = double(Get(e, i)) - a;
    if (std::fabs(d) < 1e-12) {
      if (a < Get(lo, i) || a > Get(hi, i)) return false;
      continue;
    }
    double t0 = (Get(lo, i) - a) / d, t1 = (Get(hi, i) - a) / d;
    const bool enterMin = t0 < t1;
    if (!enterMin) std::swap(t0, t1);
    if (t0 > tEnter) {
      tEnter = t0;
      axis = i;
      minFace = enterMin;
    }
    if (t1 < tExit) tExit = t1;
  }
  return axis >= 0 && tEnter <= tExit && tEnter >= 0.0 && tEnter <= 1.0;
}

bool InsideBox(const Vec& p, const Vec& lo, const Vec& hi, float margin) {
  for (int i = 0; i < 3; ++i) {
    if (!(Get(p, i) > Get(lo, i) + margin && Get(p, i) < Get(hi, i) - margin)) return false;
  }
  return true;
}

TEST(SegmentBox, RandomSegmentsAgreeWithSlabs) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> coord(-3.0f, 4.0f);
  std::uniform_real_distribution<float> size(0.2f, 2.0f);
  const float m = 0.01f;  // cases closer than this to an edge or a tie are not judged
  int hits = 0, misses = 0, insides = 0;
  for (int n = 0; n < 20000; ++n) {
    const Vec lo(coord(rng) * 0.5f, coord(rng) * 0.5f, coord(rng) * 0.5f);
    const Vec hi(lo.x + size(rng), lo.y + size(rng), lo.z + size(rng));
    const Vec s(coord(rng), coord(rng), coord(rng));
    const Vec e(coord(rng), coord(rng), coord(rng));
    Vec point, normal;
    const int32_t code = SegmentBox(s, e, point, normal, lo, hi);
    if (InsideBox(s, lo, hi, m)) {
      EXPECT_EQ(code, -1);
      ++insides;
      continue;
    }
    const Vec grownLo(lo.x - m, lo.y - m, lo.z - m), grownHi(hi.x + m, hi.y + m, hi.z + m);
    if (InsideBox(s, grownLo, grownHi, 0.0f)) continue;
    double t;
    int axis;
    bool minFace;
    if (Slab(s, e, lo, hi, t, axis, minFace)) {
      const Vec p(float(s.x + t * (double(e.x) - s.x)), float(s.y + t * (double(e.y) - s.y)),
                  float(s.z + t * (double(e.z) - s.z)));
      bool clear = std::fabs(Get(e, axis) - Get(p, axis)) > m;
      for (int j = 0; j < 3; ++j) {
        if (j != axis) clear = clear && Get(p, j) > Get(lo, j) + m && Get(p, j) < Get(hi, j) - m;
      }
      if (!clear) continue;
      ASSERT_EQ(code, 2 * axis + (minFace ? 1 : 0)) << n;
      ExpectVec(point, p.x, p.y, p.z, 1e-4f);
      EXPECT_EQ(Get(normal, axis), minFace ? -1.0f : 1.0f);
      ++hits;
    } else {
      double t2;
      int a2;
      bool f2;
      if (Slab(s, e, grownLo, grownHi, t2, a2, f2)) continue;
      EXPECT_EQ(code, -1) << n;
      ++misses;
    }
  }
  EXPECT_GT(hits, 500);
  EXPECT_GT(misses, 500);
  EXPECT_GT(insides, 50);
}

// ---- The query record ---------------------------------------------------------------------

TEST(RayIntersectsData, DefaultsSegmentsAndSpaces) {
  RayIntersectsData query;
  EXPECT_EQ(query.points, nullptr);
  EXPECT_EQ(query.segmentCount, 0);
  EXPECT_EQ(query.nearest, 3.4028235e38f);
  EXPECT_EQ(query.hitIndex, -1);
  EXPECT_EQ(query.hitObject, nullptr);
  EXPECT_EQ(query.Filter(nullptr), RayIntersectsData::kFilterNoHit);
  EXPECT_EQ(query.GetType(), RayIntersectsData::ClassRecord());
  EXPECT_STREQ(RayIntersectsData::ClassRecord()->name, "RayIntersectsData");

  Vec points[8] = {Vec(1, 2, 3), Vec(4, -5, 6), Vec(-1, 0, 2), Vec(0, 7, -3)};
  query.SetSegments(points, 2);
  EXPECT_EQ(query.segmentCount, 2);
  for (int k = 0; k < 4; ++k) ExpectVec(points[4 + k], points[k].x, points[k].y, points[k].z, 0.0f);
  ExpectVec(query.boundsMin, -1, -5, -3, 0.0f);
  ExpectVec(query.boundsMax, 4, 7, 6, 0.0f);

  // A level's space: points mapped by the inverse, and everything put back on leaving.
  Matrix local(Vec(0, 0, 90), Vec(10, 0, 0), Vec(2, 2, 2));
  RayIntersectsData::SavedSpace space;
  query.EnterSpace(local, space);
  query.TransformSegments();
  query.RecomputeBounds();
  for (int k = 0; k < 4; ++k) {
    Vec back;
    local.TransformPoint(points[4 + k], back);
    ExpectVec(back, points[k].x, points[k].y, points[k].z, 1e-4f);
  }
  query.LeaveSpace(space);
  ExpectVec(query.boundsMin, -1, -5, -3, 0.0f);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(query.matrix.m[r][c], r == c ? 1.0f : 0.0f);
  }
  // A matrix set directly is inverted afresh.
  query.matrix = Matrix(Vec(0, 0, 0), Vec(0, 0, 5), Vec(1, 1, 1));
  query.TransformSegments();
  ExpectVec(points[4], 1, 2, -2, 1e-5f);

  RayIntersectsData empty;
  empty.SetSegments(nullptr, 3);
  EXPECT_EQ(empty.segmentCount, 0);
  EXPECT_FALSE(empty.BoundsOverlap(Vec(-1e30f, -1e30f, -1e30f), Vec(1e30f, 1e30f, 1e30f)));
}

TEST(RayIntersectsData, SegmentsVsBoxTakesHitsOnlyWithinEachSegment) {
  const Vec lo(0, 0, 0), hi(1, 1, 1);
  {
    OneSegment one(Vec(-1, .5f, .5f), Vec(2, .5f, .5f));
    EXPECT_EQ(one.query.SegmentsVsBox(lo, hi), 1);
    EXPECT_FLOAT_EQ(one.query.nearest, 1.0f / 3.0f);
    ExpectVec(one.query.hitPoint, 0, .5f, .5f);
    ExpectVec(one.query.hitNormal, -1, 0, 0, 0.0f);
    EXPECT_EQ(one.query.hitIndex, 1);
  }
  struct Case {
    const char* name;
    Vec start, end;
    int32_t code;
  } cases[] = {
      {"ends short of the face", Vec(-1, .5f, .5f), Vec(-.01f, .5f, .5f), -1},
      {"ends within the tolerance", Vec(-1, .5f, .5f), Vec(-.0005f, .5f, .5f), 1},
      {"starts inside", Vec(.5f, .5f, .5f), Vec(.5f, .5f, 3), -1},
      {"max face of z", Vec(.5f, .5f, 2), Vec(.5f, .5f, -2), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second segment far off widens the query's bounds over the box.
    Vec points[8] = {c.start, c.end, Vec(-3, -3, -3), Vec(4, -3, -3)};
    RayIntersectsData query;
    query.SetSegments(points, 2);
    EXPECT_EQ(query.SegmentsVsBox(lo, hi), c.code);
  }
  // Later segments must beat the nearest fraction.
  Vec points[8] = {Vec(-1, .5f, .5f), Vec(1, .5f, .5f), Vec(.5f, -3, .5f), Vec(.5f, 1, .5f)};
  RayIntersectsData query;
  query.SetSegments(points, 2);
  EXPECT_EQ(query.SegmentsVsBox(lo, hi), 1);
  EXPECT_FLOAT_EQ(query.nearest, 0.5f);
  ExpectVec(query.hitPoint, 0, .5f, .5f);
  // The box beyond the bounds is not looked at.
  EXPECT_EQ(query.SegmentsVsBox(Vec(5, 5, 5), Vec(6, 6, 6)), -1);
}

// ---- Corner segments and sweeps ---------------------------------------------------------

TEST(Sweep, CornerSegmentsInTheirOrder) {
  Vec points[16];
  BuildCornerSegments(Vec(1, 2, 3), Vec(2, 2, 5), 0.5f, points);
  const float c[8][3] = {{.5f, 1.5f, 2.5f}, {1.5f, 1.5f, 2.5f}, {1.5f, 2.5f, 2.5f},
                         {.5f, 2.5f, 2.5f}, {.5f, 2.5f, 3.5f}, {.5f, 1.5f, 3.5f},
                         {1.5f, 1.5f, 3.5f}, {1.5f, 2.5f, 3.5f}};
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    ExpectVec(points[2 * k], c[k][0], c[k][1], c[k][2], 0.0f);
    ExpectVec(points[2 * k + 1], c[k][0] + 1, c[k][1], c[k][2] + 2, 0.0f);
  }
}

TEST(Sweep, RadiusMakesACornerHitAWall) {
  World w;
  AddWall(w.world, 2.0f);
  // The centre line passes beside the wall's edge at y = 5; the box's corners do not.
  Vec point, normal;
  EXPECT_EQ(w.world.SweepQuery(Vec(0, 5.3f, 0), Vec(3, 5.3f, 0), 0.0f, point, normal, nullptr, 0),
            nullptr);
  Type* hit = w.world.SweepQuery(Vec(0, 5.3f, 0), Vec(3, 5.3f, 0), 0.5f, point, normal, nullptr, 0);
  EXPECT_EQ(hit, &w.world);
  ExpectVec(point, 2, 4.8f, -.5f);
  ExpectVec(normal, -1, 0, 0);
  EXPECT_EQ(TouchList::InUse(), 0);
}

// ---- The object scan ----------------------------------------------------------------------

TEST(QueryObjects, BoxObjectsInWorldSpace) {
  World w;
  Object3D* slab = w.PlaceSlab(3.0f, Object3D::kCollidable);
  OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1));
  EXPECT_EQ(w.world.QueryObjects(one.query), 1);
  EXPECT_EQ(one.query.hitObject, slab);
  ExpectVec(one.query.hitPoint, 3, 1, 1, 1e-4f);
  ExpectVec(one.query.hitNormal, -1, 0, 0);
  EXPECT_FLOAT_EQ(one.query.nearest, 0.3f);
  // The query is back in the caller's space.
  ExpectVec(one.query.boundsMin, 0, 1, 1, 0.0f);
  ExpectVec(one.query.boundsMax, 10, 1, 1, 0.0f);

  // A moved object is met where it is now, though its matrix lives at the same place.
  slab->SetPosition(Vec(6, -5, -5));
  OneSegment again(Vec(0, 1, 1), Vec(10, 1, 1));
  EXPECT_EQ(w.world.QueryObjects(again.query), 1);
  ExpectVec(again.query.hitPoint, 6, 1, 1, 1e-4f);
}

TEST(QueryObjects, WhichObjectsTakePart) {
  struct Case {
    const char* name;
    int32_t objectFlags;
    bool clearConstructed;
    uint32_t queryFlags;
    bool ignored;
    bool hit;
  } cases[] = {
      {"collidable", Object3D::kCollidable, false, 0, false, true},
      {"neither collidable nor trigger", 0, false, 0, false, false},
      {"ignored", Object3D::kCollidable, false, 0, true, false},
      {"query 0x1 skips unconstructed", Object3D::kCollidable, true,
       RayIntersectsData::kOnlyConstructed, false, false},
      {"unconstructed without 0x1", Object3D::kCollidable, true, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    Object3D* slab = w.PlaceSlab(3.0f, c.objectFlags);
    if (c.clearConstructed) slab->flags &= ~Object3D::kConstructed;
    OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1), c.queryFlags);
    if (c.ignored) one.query.ignore = slab;
    EXPECT_EQ(w.world.QueryObjects(one.query) >= 0, c.hit);
    EXPECT_EQ(one.query.hitObject == slab, c.hit);
  }
}

TEST(QueryObjects, NearerHitsKeepTheirFields) {
  // The world's wall at x = 2 comes first; the farther box does not overwrite it.
  World w;
  Fac* wall = AddWall(w.world, 2.0f);
  w.PlaceSlab(5.0f, Object3D::kCollidable);
  OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1));
  EXPECT_EQ(w.world.QueryObjects(one.query), 0);
  EXPECT_EQ(one.query.hitObject, &w.world);
  EXPECT_EQ(one.query.hitIndex, w.world.faces.IndexOf(wall));
  ExpectVec(one.query.hitPoint, 2, 1, 1, 1e-4f);
}

TEST(QueryObjects, ASubSceneHitOnlyWhenItFoundSomethingNearer) {
  // A sub-scene holding one trigger that lets rays pass: its scan answers -2 without a hit.
  World w;
  AddWall(w.world, 6.0f);
  const int32_t box = w.AddBoxModel(Vec(0, 0, 0), Vec(1, 1, 1), RayIntersectsData::kModelBox);
  Model3D* scene = new Model3D(Model3D::kConstructed | RayIntersectsData::kModelSubScene, &w.world);
  Object3D* trigger =
      w.Place(box, Vec(0, -5, -5), Vec(0.5f, 10, 10), Object3D::kTriggerParticipant, scene);
  Recorder* recorder = new Recorder(trigger, RayIntersectsData::kTouchPass);
  trigger->behaviour = recorder;
  const int32_t sceneIndex = w.world.InsertSubModel(scene, -1);
  // Placed at x = 2, scaled: a mapping of the wall's hit by this object would move it.
  Object3D* holder = w.Place(sceneIndex, Vec(2, 0, 0), Vec(2, 2, 2), Object3D::kCollidable);

  OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1), RayIntersectsData::kProbe);
  EXPECT_EQ(w.world.QueryObjects(one.query), 0);  // the wall's face
  EXPECT_EQ(one.query.hitObject, &w.world);
  ExpectVec(one.query.hitPoint, 6, 1, 1, 1e-4f);
  ExpectVec(one.query.hitNormal, -1, 0, 0);
  EXPECT_EQ(recorder->probes, 1);
  // The touch lay nearer than the wall: told by the sub-scene's own scan.
  EXPECT_EQ(recorder->notified, 1);
  EXPECT_EQ(TouchList::InUse(), 0);

  // A box in the sub-scene that is nearer than the wall is the holder's hit, in world space.
  Object3D* inner = w.Place(box, Vec(0.5f, -1, -1), Vec(1, 2, 2), Object3D::kCollidable, scene);
  (void)inner;
  scene->ComputeBounds(0);
  holder->UpdateBounds();
  OneSegment two(Vec(0, 1, 1), Vec(10, 1, 1), RayIntersectsData::kProbe);
  EXPECT_EQ(w.world.QueryObjects(two.query), 0);
  EXPECT_EQ(two.query.hitObject, holder);
  ExpectVec(two.query.hitPoint, 3, 1, 1, 1e-4f);
  ExpectVec(two.query.hitNormal, -1, 0, 0);
}

TEST(QueryObjects, ASceneInsideItselfEnds) {
  World w;
  Model3D* scene = new Model3D(Model3D::kConstructed | RayIntersectsData::kModelSubScene, &w.world);
  AddWall(*scene, 4.0f);
  const int32_t index = w.world.InsertSubModel(scene, -1);
  w.Place(index, Vec(0, 0, 0), Vec(1, 1, 1), Object3D::kCollidable, scene);
  w.Place(index, Vec(0, 0, 0), Vec(1, 1, 1), Object3D::kCollidable);
  scene->ComputeBounds(0);
  OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1));
  EXPECT_EQ(w.world.QueryObjects(one.query), 0);
  ExpectVec(one.query.hitPoint, 4, 1, 1, 1e-4f);
  EXPECT_EQ(one.query.sceneDepth, 0);
}

// Answers a fixed filter code for one thing and lets everything else through.
class OneFilter : public RayIntersectsData {
public:
  int Filter(Type* item) override { return item == target ? answer : 0; }
  Type* target = nullptr;
  int answer = 0;
};

TEST(QueryObjects, FilterDecidesAtEveryLevel) {
  World w;
  Object3D* near = w.PlaceSlab(3.0f, Object3D::kCollidable);
  Object3D* far = w.PlaceSlab(6.0f, Object3D::kCollidable);
  Vec points[4] = {Vec(0, 1, 1), Vec(10, 1, 1)};
  {
    OneFilter query;
    query.SetSegments(points, 1);
    query.flags = RayIntersectsData::kUseFilter;
    query.target = near;
    query.answer = RayIntersectsData::kFilterNoHit;
    EXPECT_EQ(w.world.QueryObjects(query), 1);
    EXPECT_EQ(query.hitObject, far);
  }
  {
    OneFilter query;
    query.SetSegments(points, 1);
    query.flags = RayIntersectsData::kUseFilter;
    query.target = &w.world;
    query.answer = RayIntersectsData::kFilterHitNow;
    EXPECT_EQ(w.world.QueryObjects(query), 0);
    EXPECT_EQ(query.hitObject, nullptr);
  }
  {
    // The base filter answers "no hit" everywhere.
    RayIntersectsData query;
    query.SetSegments(points, 1);
    query.flags = RayIntersectsData::kUseFilter;
    EXPECT_EQ(w.world.QueryObjects(query), -1);
  }
}

// ---- Touch protocol -----------------------------------------------------------------------

struct TouchScene {
  World w;
  Object3D* trigger;
  Recorder* recorder;
  Object3D* wall;
  // The trigger at triggerX comes first in the object list, the wall object at wallX second.
  TouchScene(float triggerX, float wallX, int answer) {
    trigger = w.PlaceSlab(triggerX, Object3D::kTriggerParticipant);
    recorder = new Recorder(trigger, answer);
    trigger->behaviour = recorder;
    wall = w.PlaceSlab(wallX, Object3D::kCollidable);
  }
};

TEST(Touch, PassThroughIsToldOnlyWhenTheRayGotThatFar) {
  struct Case {
    const char* name;
    float triggerX, wallX;
    int answer;
    bool toWall;
    int told;
  } cases[] = {
      {"-2, wall behind", 2.0f, 6.0f, RayIntersectsData::kTouchPass, true, 1},
      {"-2, wall in front", 6.0f, 2.0f, RayIntersectsData::kTouchPass, true, 0},
      {"-3 blocks", 2.0f, 6.0f, RayIntersectsData::kTouchBlock, false, 1},
      {"-1 ignores", 2.0f, 6.0f, RayIntersectsData::kNoHit, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TouchScene s(c.triggerX, c.wallX, c.answer);
    Object3D* asking = new Object3D();
    OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1), RayIntersectsData::kProbe);
    one.query.ignore = asking;
    const int32_t rc = s.w.world.QueryObjects(one.query);
    EXPECT_EQ(one.query.hitObject, c.toWall ? s.wall : s.trigger);
    if (c.toWall) {
      EXPECT_EQ(rc, 1);
      ExpectVec(one.query.hitPoint, c.wallX, 1, 1, 1e-4f);
    } else {
      EXPECT_EQ(rc, RayIntersectsData::kTouchBlock);
      ExpectVec(one.query.hitPoint, c.triggerX, 1, 1, 1e-4f);
    }
    EXPECT_EQ(s.recorder->probes, 1);
    EXPECT_EQ(s.recorder->notified, c.told);
    if (c.told > 0) {
      // Told with the probe flag cleared, the first segment and the asking object.
      EXPECT_EQ(s.recorder->lastFlags & RayIntersectsData::kProbe, 0);
      EXPECT_EQ(s.recorder->lastQuerying, asking);
      ExpectVec(s.recorder->lastStart, 0, 1, 1, 0.0f);
      ExpectVec(s.recorder->lastEnd, 10, 1, 1, 0.0f);
    }
    EXPECT_EQ(one.query.flags, RayIntersectsData::kProbe);
    EXPECT_EQ(TouchList::InUse(), 0);
    delete asking;
  }
}

TEST(Touch, ListEntriesAreReused) {
  TouchScene s(2.0f, 6.0f, RayIntersectsData::kTouchPass);
  OneSegment first(Vec(0, 1, 1), Vec(10, 1, 1), RayIntersectsData::kProbe);
  s.w.world.QueryObjects(first.query);
  const int32_t allocated = TouchList::Allocated();
  EXPECT_GE(allocated, 1);
  for (int k = 0; k < 5; ++k) {
    OneSegment again(Vec(0, 1, 1), Vec(10, 1, 1), RayIntersectsData::kProbe);
    s.w.world.QueryObjects(again.query);
  }
  EXPECT_EQ(TouchList::Allocated(), allocated);
  EXPECT_EQ(s.recorder->notified, 6);
}

TEST(Touch, ANestedScanToldOnlyItsOwnTouches) {
  // Trigger A in the world, then a sub-scene holding trigger B, then a wall between the two.
  World w;
  Object3D* a = w.PlaceSlab(5.0f, Object3D::kTriggerParticipant);
  Recorder* ra = new Recorder(a, RayIntersectsData::kTouchPass);
  a->behaviour = ra;
  Model3D* scene = new Model3D(Model3D::kConstructed | RayIntersectsData::kModelSubScene, &w.world);
  Object3D* b = w.Place(w.unitBox, Vec(1, -5, -5), Vec(0.5f, 10, 10), Object3D::kTriggerParticipant,
                        scene);
  Recorder* rb = new Recorder(b, RayIntersectsData::kTouchPass);
  b->behaviour = rb;
  const int32_t sceneIndex = w.world.InsertSubModel(scene, -1);
  w.Place(sceneIndex, Vec(0, 0, 0), Vec(1, 1, 1), Object3D::kCollidable);
  Object3D* wall = w.PlaceSlab(3.0f, Object3D::kCollidable);

  OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1), RayIntersectsData::kProbe);
  EXPECT_EQ(w.world.QueryObjects(one.query), 1);
  EXPECT_EQ(one.query.hitObject, wall);
  EXPECT_EQ(ra->probes, 1);
  EXPECT_EQ(rb->probes, 1);
  // B is told by the sub-scene's scan; A, beyond the wall, is never told (the sub-scene's scan
  // must not tell the outer scan's touches).
  EXPECT_EQ(ra->notified, 0);
  EXPECT_EQ(rb->notified, 1);
  EXPECT_EQ(TouchList::InUse(), 0);
}

TEST(Touch, BehaviourThatTestsItsOwner) {
  struct Case {
    const char* name;
    int answer;
    int32_t rc;
    bool hitsOwner;
  } cases[] = {
      {"own answer", 5, 5, false},
      {"the owner's own geometry", -100, 1, true},
      {"no hit", -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    Object3D* object = w.PlaceSlab(3.0f, Object3D::kCollidable | Object3D::kBehaviourDraws);
    object->behaviour = new SelfTester(object, c.answer);
    OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1));
    EXPECT_EQ(w.world.QueryObjects(one.query), c.rc);
    EXPECT_EQ(one.query.hitObject == object, c.hitsOwner);
  }
  // Without a behaviour such an object is not hit.
  World w;
  w.PlaceSlab(3.0f, Object3D::kCollidable | Object3D::kBehaviourDraws);
  OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1));
  EXPECT_EQ(w.world.QueryObjects(one.query), -1);
}

TEST(Touch, PointTestedObjectsAreProbedWithTheirPoints) {
  World w;
  Object3D* region = w.PlaceSlab(3.0f, Object3D::kTriggerParticipant | Object3D::kPointTested);
  Recorder* recorder = new Recorder(region, RayIntersectsData::kNoHit);
  region->behaviour = recorder;
  // The segment starts inside the region and ends outside it.
  OneSegment one(Vec(3.2f, 1, 1), Vec(10, 1, 1),
                 RayIntersectsData::kProbe | RayIntersectsData::kPointTest);
  w.world.QueryObjects(one.query);
  EXPECT_EQ(recorder->probes, 1);
  ExpectVec(recorder->lastStart, 3.2f, 1, 1, 0.0f);
  EXPECT_NE(recorder->lastFlags & 0x4, 0);
}

// ---- Node trees ---------------------------------------------------------------------------

TEST(NodeTrees, ObjectsWithNodesAreQueriedThroughTheirTree) {
  World w;
  Object3D* slab = w.PlaceSlab(3.0f, Object3D::kCollidable);
  ASSERT_TRUE(slab->EnsureNode());
  ObjectNode* root = slab->GetNode();
  ASSERT_NE(root->GetModel(), nullptr);
  {
    OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1));
    EXPECT_EQ(w.world.QueryObjects(one.query), 1);
    EXPECT_EQ(one.query.hitObject, slab);
    EXPECT_EQ(one.query.hitNode, root);
    ExpectVec(one.query.hitPoint, 3, 1, 1, 1e-4f);
    ExpectVec(one.query.hitNormal, -1, 0, 0);
    EXPECT_TRUE(root->IsCollidable());
  }
  // A child with its own offset and box is hit in world space too.
  ObjectNode* child = new ObjectNode();
  child->flags |= GroupNode::kCollidable;
  ModelBindNode(child, w.unitBox, w.world.GetSubModel(w.unitBox));
  child->SetTranslation(Vec(-2, 0.4f, 0.4f));  // node space of the root: x in [-2, -1]
  ASSERT_EQ(root->AppendChild(child, 0), 1);
  {
    OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1));
    EXPECT_EQ(w.world.QueryObjects(one.query), 1);
    EXPECT_EQ(one.query.hitNode, child);
    ExpectVec(one.query.hitPoint, 2, 1, 1, 1e-4f);
  }
  // Without the object's collidable flag the root takes no part.
  slab->flags &= ~Object3D::kCollidable;
  slab->flags |= Object3D::kTriggerParticipant;
  OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1));
  EXPECT_EQ(w.world.QueryObjects(one.query), -1);
  EXPECT_FALSE(root->IsCollidable());
}

TEST(NodeTrees, SweepsMeetTheBoundModel) {
  World w;
  Object3D* slab = w.PlaceSlab(3.0f, Object3D::kCollidable);
  ASSERT_TRUE(slab->EnsureNode());
  ObjectNode* root = slab->GetNode();
  root->SetCollidable(1);
  Vec point, normal;
  GroupNode* hit = root->SweepQuery(Vec(0, 1, 1), Vec(10, 1, 1), 0.0f, point, normal, nullptr, 0,
                                    nullptr, 0.0f);
  EXPECT_EQ(hit, root);
  // A root maps nothing: the point stays in its own space (the unit box's x min face).
  ExpectVec(point, 0, 0.6f, 0.6f, 1e-4f);
  ExpectVec(normal, -1, 0, 0);
}

TEST(NodeTrees, SweepChoosesTheNearerOfChildAndModel) {
  struct Case {
    const char* name;
    float childX;
    bool childWins;
    float hitX;
  } cases[] = {
      {"child in front", -3.0f, true, -3.0f},
      {"child behind", 3.0f, false, 0.0f},
      {"a tie goes to the model", 0.0f, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    const int32_t box = w.AddBoxModel(Vec(0, 0, 0), Vec(1, 1, 1), RayIntersectsData::kModelBox);
    ObjectNode root;
    root.flags |= GroupNode::kCollidable;
    ModelBindNode(&root, box, w.world.GetSubModel(box));
    ObjectNode* child = new ObjectNode();
    child->flags |= GroupNode::kCollidable;
    ModelBindNode(child, box, w.world.GetSubModel(box));
    child->SetTranslation(Vec(c.childX, 0, 0));
    ASSERT_EQ(root.AppendChild(child, 0), 1);
    Vec point, normal;
    GroupNode* hit = root.SweepQuery(Vec(-10, .5f, .5f), Vec(10, .5f, .5f), 0.0f, point, normal,
                                     nullptr, 0, nullptr, 0.0f);
    EXPECT_EQ(hit, c.childWins ? static_cast<GroupNode*>(child) : &root);
    ExpectVec(point, c.hitX, .5f, .5f, 1e-4f);
    ExpectVec(normal, -1, 0, 0);
  }
}

// ---- Segments against faces and trees --------------------------------------------------

TEST(SegmentsVsModel, FacesAndTheFaceToIgnore) {
  Model3D model;
  Fac* near = AddWall(model, 2.0f);
  Fac* far = AddWall(model, 4.0f);
  OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1));
  EXPECT_EQ(model.SegmentsVsModel(one.query), model.faces.IndexOf(near));
  EXPECT_EQ(one.query.hitObject, &model);
  EXPECT_EQ(one.query.hitNode, nullptr);
  EXPECT_FLOAT_EQ(one.query.nearest, 0.2f);
  OneSegment skip(Vec(0, 1, 1), Vec(10, 1, 1));
  skip.query.ignore = near;
  EXPECT_EQ(model.SegmentsVsModel(skip.query), model.faces.IndexOf(far));
  ExpectVec(skip.query.hitPoint, 4, 1, 1, 1e-5f);
  Vec point, normal;
  EXPECT_EQ(model.SegmentQuery(Vec(0, 1, 1), Vec(10, 1, 1), 3.0f, point, normal, 0), 1);
  ExpectVec(point, 4, 1, 1, 1e-5f);
  Model3D empty;
  OneSegment none(Vec(0, 1, 1), Vec(10, 1, 1));
  EXPECT_EQ(empty.QueryObjects(none.query), -1);
}

TEST(SegmentsVsModel, BSPTreeHitsNameTheModelAndNode) {
  Model3D model;
  BrushWorld brushes;
  brushes.AddBox(Vec(2, -5, -5), Vec(3, 5, 5));
  BSPTree* tree = new BSPTree(&model);
  ASSERT_EQ(CompileBSP(brushes, model.vertices, model.faces, *tree), 1);
  model.bspTree = tree;
  OneSegment one(Vec(0, 1, 1), Vec(10, 1, 1));
  const int32_t code = model.SegmentsVsModel(one.query);
  ASSERT_GE(code, 0);
  EXPECT_EQ(one.query.hitObject, &model);
  ASSERT_NE(one.query.hitNode, nullptr);
  EXPECT_EQ(static_cast<BSPTree*>(one.query.hitNode)->number, code);
  ExpectVec(one.query.hitPoint, 2, 1, 1, 1e-4f);
  Vec point, normal;
  EXPECT_EQ(model.SegmentQuery(Vec(0, 1, 1), Vec(10, 1, 1), 0.0f, point, normal, -1), code);
  EXPECT_EQ(model.IsPointInside(Vec(2.5f, 0, 0)), 1);
  EXPECT_EQ(model.IsPointInside(Vec(1.5f, 0, 0)), 0);
}

// ---- Point inside: parity of the faces below ----------------------------------------------

TEST(IsPointInside, ParityOfTheFacesBelow) {
  // Ground at z = 0 and a shelf at z = -5 over x in [0, 2]; a shelf far below at z = -3000.
  Model3D model;
  AddGround(model, 0.0f);
  AddFace(model, {Vec(0, -1, -5), Vec(2, -1, -5), Vec(2, 1, -5), Vec(0, 1, -5)});
  AddFace(model, {Vec(-5, -5, -3000), Vec(5, -5, -3000), Vec(5, 5, -3000), Vec(-5, 5, -3000)});
  struct Case {
    const char* name;
    Vec point;
    int crossings;
  } cases[] = {
      {"below everything near", Vec(1, 0, -10), 0},
      {"above the ground, off the shelf", Vec(-3, 0, 1), 1},
      {"above the ground and the shelf", Vec(1, 0, 1), 2},
      {"between ground and shelf", Vec(1, 0, -2), 1},
      {"far above: nothing within reach", Vec(1, 0, 2100), 0},
      {"beside the ground", Vec(7, 0, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model.IsPointInside(c.point), c.crossings % 2 == 0 ? 1 : 0);
  }
  // The placed objects' point test reaches it for sub-models marked solid-tested.
  World w;
  Model3D* ground = new Model3D(Model3D::kConstructed | 0x1000, &w.world);
  AddGround(*ground, 0.0f);
  ground->InsertVertex(Vec(0, 0, -1), -1);
  ground->InsertVertex(Vec(0, 0, 1), -1);
  const int32_t index = w.world.InsertSubModel(ground, -1);
  Object3D* object = w.Place(index, Vec(0, 0, 0), Vec(1, 1, 1), 0);
  EXPECT_EQ(object->TestPoint(Vec(0, 0, -0.5f), nullptr, 0), 0);
  EXPECT_EQ(object->TestPoint(Vec(0, 0, 0.5f), nullptr, 0), -1);
}

}  // namespace

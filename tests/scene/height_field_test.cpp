// Tests of the height-field test: the cell triangle test, the walk against a brute force over
// both triangles of every cell on random segments, holes, the grid's boundary, segments along the
// rows, refused images and placements, and a height-field object met by an object scan.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/image.h"
#include "scene/collision.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

void ExpectVec(const Vec& v, float x, float y, float z, float tolerance = 1e-4f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

Vec Add(const Vec& a, const Vec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec Mul(const Vec& a, float s) { return Vec(a.x * s, a.y * s, a.z * s); }

// A terrain image of 32-bit cells: byte 0 the height, byte 1 the material or 255 for a hole.
struct Terrain {
  Image image;
  Matrix placement;

  Terrain(int32_t w, int32_t h) { image.SetFormat(w, h, IPF_8888_ARGB, 1); }
  uint8_t* Pixel(int32_t c, int32_t r) { return image.PixelAddress(c, r); }
  void Fill(uint8_t height) {
    for (int32_t r = 0; r < image.height; ++r) {
      for (int32_t c = 0; c < image.width; ++c) {
        Pixel(c, r)[0] = height;
        Pixel(c, r)[1] = 0;
      }
    }
  }
  void Randomise(std::mt19937& rng, float holeShare) {
    std::uniform_int_distribution<int> height(0, 250);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t r = 0; r < image.height; ++r) {
      for (int32_t c = 0; c < image.width; ++c) {
        Pixel(c, r)[0] = static_cast<uint8_t>(height(rng));
        Pixel(c, r)[1] = unit(rng) < holeShare ? 255 : static_cast<uint8_t>(c % 4);
      }
    }
  }
  // Grid point (c, r) exactly as the walk computes it: T + (Y / W) c + (X / H) r + (Z / 255) b.
  Vec Point(int32_t c, int32_t r) {
    const Vec x = placement.GetAxisX(), y = placement.GetAxisY(), z = placement.GetAxisZ();
    const Vec t = placement.GetTranslation();
    const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    const Vec sc(y.x / w, y.y / w, y.z / w), sr(x.x / h, x.y / h, x.z / h);
    const Vec sb(z.x / 255.0f, z.y / 255.0f, z.z / 255.0f);
    const float b = Pixel(c, r)[0];
    const float fc = static_cast<float>(c), fr = static_cast<float>(r);
    return Vec(t.x + sc.x * fc + sr.x * fr + sb.x * b, t.y + sc.y * fc + sr.y * fr + sb.y * b,
               t.z + sc.z * fc + sr.z * fr + sb.z * b);
  }
  // A world point from grid coordinates (u columns, v rows) and a height in height units.
  Vec At(float u, float v, float height) {
    const Vec x = placement.GetAxisX(), y = placement.GetAxisY(), z = placement.GetAxisZ();
    const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    return Add(placement.GetTranslation(),
               Add(Mul(y, u / w), Add(Mul(x, v / h), Mul(z, height / 255.0f))));
  }
  // Nearest hit over both triangles of every cell that is not a hole; first found on a tie.
  bool Brute(const Vec& start, const Vec& end, Vec& point, Vec& normal) {
    const Vec z = placement.GetAxisZ();
    const Vec sb(z.x / 255.0f, z.y / 255.0f, z.z / 255.0f);
    bool found = false;
    float best = 0.0f;
    for (int32_t c = 0; c + 1 < image.width; ++c) {
      for (int32_t r = 0; r + 1 < image.height; ++r) {
        if (Pixel(c, r)[1] == 255) continue;
        const Plane t1(Point(c + 1, r + 1), Point(c, r + 1), Point(c + 1, r));
        const Plane t2(Point(c, r), Point(c + 1, r), Point(c, r + 1));
        Vec p1, n1, p2, n2;
        const bool h1 = HeightFieldCellTest(start, end, p1, n1, sb, t1) == 0;
        const bool h2 = HeightFieldCellTest(start, end, p2, n2, sb, t2) == 0;
        if (!h1 && !h2) continue;
        const float d1 = h1 ? p1.DistanceSquared(start) : 0.0f;
        const float d2 = h2 ? p2.DistanceSquared(start) : 0.0f;
        const bool first = h1 && (!h2 || d1 <= d2);
        const float d = first ? d1 : d2;
        if (!found || d < best) {
          found = true;
          best = d;
          point = first ? p1 : p2;
          normal = first ? n1 : n2;
        }
      }
    }
    return found;
  }
  // The walk over one segment; true with the recorded hit.
  bool Walk(const Vec& start, const Vec& end, Vec& point, Vec& normal, Object3D* object = nullptr) {
    Vec points[4] = {start, end};
    RayIntersectsData query;
    query.SetSegments(points, 1);
    const int32_t rc = HeightFieldWalk(query, object, placement, image);
    if (rc != 0) return false;
    EXPECT_EQ(query.hitObject, object);
    EXPECT_EQ(query.hitIndex, 0);
    point = query.hitPoint;
    normal = query.hitNormal;
    return true;
  }
};

// ---- The cell test ------------------------------------------------------------------------

TEST(HeightFieldCellTest, TrianglesMetFromAbove) {
  // Triangle at (0,0,0) with edges to (1,0,0) and (0,1,0): the unit grid's triangle 2.
  const Plane triangle(Vec(0, 0, 0), Vec(0, 1, 0), Vec(1, 0, 0));
  ASSERT_NEAR(triangle.normal.z, 1.0f, 1e-6f);
  const Vec up(0, 0, 1.0f / 255.0f);
  struct Case {
    const char* name;
    Vec start, end;
    bool hit;
    Vec point;
  } cases[] = {
      {"down through the inside", Vec(.25f, .25f, 1), Vec(.25f, .25f, -1), true, Vec(.25f, .25f, 0)},
      {"slanted", Vec(0, 0, 1), Vec(.5f, .5f, -1), true, Vec(.25f, .25f, 0)},
      {"up from below", Vec(.25f, .25f, -1), Vec(.25f, .25f, 1), false, Vec()},
      {"stays above", Vec(.25f, .25f, 2), Vec(.25f, .25f, .5f), false, Vec()},
      {"beyond the diagonal", Vec(.75f, .75f, 1), Vec(.75f, .75f, -1), false, Vec()},
      {"on the diagonal", Vec(.5f, .5f, 1), Vec(.5f, .5f, -1), true, Vec(.5f, .5f, 0)},
      {"outside an edge", Vec(-.01f, .5f, 1), Vec(-.01f, .5f, -1), false, Vec()},
      {"ends on the surface", Vec(.25f, .25f, 1), Vec(.25f, .25f, 0), true, Vec(.25f, .25f, 0)},
      {"ends short of it", Vec(.25f, .25f, 1), Vec(.25f, .25f, .01f), false, Vec()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec point, normal;
    const int32_t rc = HeightFieldCellTest(c.start, c.end, point, normal, up, triangle);
    EXPECT_EQ(rc == 0, c.hit);
    if (c.hit) {
      ExpectVec(point, c.point.x, c.point.y, c.point.z, 1e-6f);
      ExpectVec(normal, 0, 0, 1, 1e-6f);
    }
  }
}

// ---- The walk against a brute force ------------------------------------------------------

void CompareOnRandomSegments(Terrain& t, std::mt19937& rng, int count, int& hits) {
  const float w = static_cast<float>(t.image.width), h = static_cast<float>(t.image.height);
  std::uniform_real_distribution<float> u(-0.3f * w, 1.3f * w);
  std::uniform_real_distribution<float> v(-0.3f * h, 1.3f * h);
  std::uniform_real_distribution<float> height(-40.0f, 320.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int n = 0; n < count; ++n) {
    float u0 = u(rng), v0 = v(rng), u1 = u(rng), v1 = v(rng);
    const int kind = n % 5;
    if (kind == 1) u1 = u0;                      // along the rows
    if (kind == 2) v1 = v0;                      // along the columns
    if (kind == 3) {                             // short and steep
      u1 = u0 + (unit(rng) - 0.5f);
      v1 = v0 + (unit(rng) - 0.5f);
    }
    float z0 = height(rng), z1 = height(rng);
    if (z0 < z1) std::swap(z0, z1);
    const Vec start = t.At(u0, v0, z0), end = t.At(u1, v1, z1);
    Vec bp, bn, wp, wn;
    const bool brute = t.Brute(start, end, bp, bn);
    const bool walk = t.Walk(start, end, wp, wn);
    ASSERT_EQ(walk, brute) << "segment " << n << " kind " << kind;
    if (!brute) continue;
    ++hits;
    EXPECT_EQ(wp.x, bp.x);
    EXPECT_EQ(wp.y, bp.y);
    EXPECT_EQ(wp.z, bp.z);
    EXPECT_EQ(wn.x, bn.x);
    EXPECT_EQ(wn.y, bn.y);
    EXPECT_EQ(wn.z, bn.z);
  }
}

TEST(HeightFieldWalk, AgreesWithEveryCellOnRandomSegments) {
  std::mt19937 rng(7);
  struct Layout {
    const char* name;
    int32_t w, h;
    Vec angles, position, scale;
    float holes;
  } layouts[] = {
      {"square, plain", 9, 9, Vec(0, 0, 0), Vec(0, 0, 0), Vec(9, 9, 255), 0.0f},
      {"long, turned, with holes", 13, 6, Vec(0, 0, 30), Vec(10, -4, 2), Vec(8, 12, 3), 0.15f},
      {"tilted", 7, 11, Vec(10, -5, 120), Vec(-3, 5, 1), Vec(20, 5, 10), 0.05f},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    Terrain t(l.w, l.h);
    t.Randomise(rng, l.holes);
    t.placement = Matrix(l.angles, l.position, l.scale);
    int hits = 0;
    CompareOnRandomSegments(t, rng, 3000, hits);
    EXPECT_GT(hits, 300);
  }
}

TEST(HeightFieldWalk, SegmentAlongTheRowsFindsAFarCell) {
  // Cells of one unit: grid point (c, r) at (r, c, b); a flat field at height 50.
  Terrain t(8, 32);
  t.Fill(50);
  t.placement = Matrix(Vec(0, 0, 0), Vec(0, 0, 0), Vec(32, 8, 255));
  Vec point, normal;
  // u stays 3.5 while v runs from 0.5 to 30.5: the ground is met in row 20.
  ASSERT_TRUE(t.Walk(Vec(0.5f, 3.5f, 60), Vec(30.5f, 3.5f, 45), point, normal));
  ExpectVec(point, 20.5f, 3.5f, 50);
  ExpectVec(normal, 0, 0, 1, 1e-6f);
  // And a run along the columns.
  ASSERT_TRUE(t.Walk(Vec(2.5f, 0.5f, 51), Vec(2.5f, 7.5f, 40), point, normal));
  ExpectVec(point, 2.5f, 1.136364f, 50, 1e-3f);
}

TEST(HeightFieldWalk, HolesAndTheBoundary) {
  Terrain t(4, 4);
  t.Fill(100);
  t.placement = Matrix(Vec(0, 0, 0), Vec(0, 0, 0), Vec(4, 4, 255));
  Vec point, normal;
  // Cell (c 1, r 1) covers x in [1, 2], y in [1, 2].
  ASSERT_TRUE(t.Walk(Vec(1.5f, 1.5f, 120), Vec(1.5f, 1.5f, 80), point, normal));
  ExpectVec(point, 1.5f, 1.5f, 100);
  t.Pixel(1, 1)[1] = 255;
  EXPECT_FALSE(t.Walk(Vec(1.5f, 1.5f, 120), Vec(1.5f, 1.5f, 80), point, normal));
  // A slanted segment through the hole goes through; beside it the ground is there.
  EXPECT_FALSE(t.Walk(Vec(1.5f, 1.2f, 101), Vec(1.5f, 1.8f, 99), point, normal));
  ASSERT_TRUE(t.Walk(Vec(1.5f, 1.9f, 101), Vec(1.5f, 2.5f, 99), point, normal));
  ExpectVec(point, 1.5f, 2.2f, 100);
  // A segment from outside the grid is met inside it; one beside the grid is not.
  ASSERT_TRUE(t.Walk(Vec(-3, 2.5f, 103), Vec(1.4f, 2.5f, 99), point, normal));
  ExpectVec(point, 0.3f, 2.5f, 100);
  EXPECT_FALSE(t.Walk(Vec(-3, 2.5f, 110), Vec(-0.5f, 2.5f, 90), point, normal));
  EXPECT_FALSE(t.Walk(Vec(2.5f, 4.5f, 110), Vec(2.5f, 6.0f, 90), point, normal));
  // Edge cells of the last row and column count: 0 <= c <= W - 2, 0 <= r <= H - 2.
  ASSERT_TRUE(t.Walk(Vec(2.9f, 2.9f, 110), Vec(2.9f, 2.9f, 90), point, normal));
  ExpectVec(point, 2.9f, 2.9f, 100);
}

TEST(HeightFieldWalk, RefusedImagesAndPlacements) {
  const Vec start(1.5f, 1.5f, 300), end(1.5f, 1.5f, -10);
  Vec point, normal;
  {
    Terrain t(4, 4);
    t.Fill(100);
    t.placement = Matrix(Vec(0, 0, 0), Vec(0, 0, 0), Vec(4, 4, 255));
    ASSERT_TRUE(t.Walk(start, end, point, normal));
    t.placement.m[0][0] = 0.0f;  // no row axis
    EXPECT_FALSE(t.Walk(start, end, point, normal));
    t.placement = Matrix(Vec(0, 0, 0), Vec(0, 0, 0), Vec(4, 4, 255));
    // Far-off and non-finite segments are passed over.
    EXPECT_FALSE(t.Walk(Vec(1e30f, 1e30f, 1e30f), Vec(-1e30f, -1e30f, -1e30f), point, normal));
    EXPECT_FALSE(t.Walk(Vec(NAN, 1, 1), Vec(1, 1, 1), point, normal));
  }
  struct Case {
    const char* name;
    int32_t w, h, type;
  } cases[] = {
      {"24-bit pixels", 4, 4, IPF_888_RGB},
      {"one column", 1, 4, IPF_8888_ARGB},
      {"one row", 4, 1, IPF_8888_ARGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    image.SetFormat(c.w, c.h, c.type, 1);
    Vec points[4] = {start, end};
    RayIntersectsData query;
    query.SetSegments(points, 1);
    EXPECT_EQ(HeightFieldWalk(query, nullptr, Matrix(Vec(0, 0, 0), Vec(0, 0, 0), Vec(4, 4, 255)),
                              image),
              -1);
    EXPECT_EQ(query.hitIndex, -1);
  }
}

// ---- A height-field object in a world ----------------------------------------------------

TEST(HeightFieldWalk, ObjectScanMeetsAHeightFieldObject) {
  Model3D world;
  Material* material = new Material();
  Image* image = new Image();
  image->SetFormat(4, 4, IPF_8888_ARGB, 1);
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < 4; ++c) image->PixelAddress(c, r)[0] = 100;
  }
  material->images.Append(image);
  ASSERT_EQ(world.InsertMaterial(material, -1), 0);
  Model3D* sub = new Model3D(Model3D::kConstructed, &world);
  ASSERT_EQ(world.InsertSubModel(sub, -1), 0);
  Object3D* field = new Object3D(&world, Object3D::kHeightField | Object3D::kCollidable, nullptr, 0,
                                 Vec(10, 20, 0), Vec(0, 0, 0), Vec(4, 4, 255));
  field->SetMaterial(0);
  world.InsertObject(field, -1);

  Vec points[4] = {Vec(11.5f, 21.5f, 200), Vec(11.5f, 21.5f, 0)};
  RayIntersectsData query;
  query.SetSegments(points, 1);
  EXPECT_EQ(world.QueryObjects(query), 0);
  EXPECT_EQ(query.hitObject, field);
  EXPECT_EQ(query.hitNode, nullptr);
  ExpectVec(query.hitPoint, 11.5f, 21.5f, 100);
  EXPECT_FLOAT_EQ(query.nearest, 0.5f);

  // A material without a usable image takes the object out of the query.
  image->SetFormat(4, 4, IPF_888_RGB, 1);
  RayIntersectsData again;
  again.SetSegments(points, 1);
  EXPECT_EQ(world.QueryObjects(again), -1);
}

}  // namespace

// Tests of the BSP compiler against brute force over its brushes: solid leaves, faces in their
// nodes, the union's surface, and the face records.
#include "tools/lib/bsp_compiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/random.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/vec_array.h"
#include "tests/support/lcg.h"

namespace {

// Compiles small brush worlds and compares the tree and faces with what the brushes themselves
// answer about points, or with counts and areas worked out by hand. The parameterised tests run
// over each world from Worlds(): they build the brushes into a Compiled, call Compile, and then
// walk the tree or the face table. The remaining tests cover merging, recompiling, the empty
// world, refused brushes and the flat face stream. Throughout, a brush is the set of points where
// normal . p <= distance holds for each of its planes, so normals point out of the solid.
Plane MakePlane(const Vec& n, float d) {
  Plane p;
  p.normal = n;
  p.distance = d;
  return p;
}

struct WorldCase {
  std::string name;
  std::function<void(BrushWorld&)> build;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const WorldCase& c, std::ostream* os) { *os << c.name; }

std::vector<WorldCase> Worlds() {
  return {
      {"one box", [](BrushWorld& w) { w.AddBox(Vec(0, 0, 0), Vec(4, 3, 2)); }},
      {"overlapping boxes",
       [](BrushWorld& w) {
         w.AddBox(Vec(0, 0, 0), Vec(4, 4, 4));
         // The two boxes share the block from (2, 1, 1) to (4, 3, 4), so the parts of their faces
         // inside each other must vanish.
         w.AddBox(Vec(2, 1, 1), Vec(7, 3, 6));
       }},
      {"touching boxes",
       [](BrushWorld& w) {
         w.AddBox(Vec(0, 0, 0), Vec(2, 2, 2));
         w.AddBox(Vec(2, 0, 0), Vec(4, 2, 2));
         // Sits across the seam at x = 2, so its bottom covers part of the top of both lower
         // boxes.
         w.AddBox(Vec(1, 0.5f, 2), Vec(3, 1.5f, 3));
       }},
      {"room with pillars",
       [](BrushWorld& w) {
         w.AddBox(Vec(-10, -10, -1), Vec(10, 10, 0));
         w.AddBox(Vec(-10, -10, 8), Vec(10, 10, 9));
         w.AddBox(Vec(-11, -10, -1), Vec(-10, 10, 9));
         w.AddBox(Vec(10, -10, -1), Vec(11, 10, 9));
         w.AddBox(Vec(-10, -11, -1), Vec(10, -10, 9));
         w.AddBox(Vec(-10, 10, -1), Vec(10, 11, 9));
         // This pillar runs from floor to ceiling and has no free end, while the next one stops at
         // z = 5 and keeps its top face.
         w.AddBox(Vec(-5, -5, 0), Vec(-3, -3, 8));
         w.AddBox(Vec(3, 2, 0), Vec(4, 6, 5));
       }},
      {"slanted brushes",
       [](BrushWorld& w) {
         // A tetrahedron and a wedge resting on a slab.
         const float s = 1.0f / std::sqrt(3.0f);
         // The slanted plane is x + y + z <= 3 with both sides scaled by s to keep the normal at
         // unit length. The corners are the origin and 3 along each axis, which puts the whole
         // tetrahedron inside the wedge that follows.
         w.AddConvexBrush({MakePlane(Vec(-1, 0, 0), 0), MakePlane(Vec(0, -1, 0), 0),
                           MakePlane(Vec(0, 0, -1), 0), MakePlane(Vec(s, s, s), 3 * s)},
                          3);
         const float r = 1.0f / std::sqrt(2.0f);
         // Bounded by x >= -5, z >= 0 and x + z <= 8 for y from -4 to 6, so it is 13 high at x =
         // -5 and falls to nothing at x = 8.
         w.AddConvexBrush({MakePlane(Vec(0, 0, -1), 0), MakePlane(Vec(0, -1, 0), 4),
                           MakePlane(Vec(0, 1, 0), 6), MakePlane(Vec(-1, 0, 0), 5),
                           MakePlane(Vec(r, 0, r), 8 * r)},
                          4);
         // The slab's top lies in the same plane as the bottoms of the other two brushes. It
         // starts at x = -2, so the wedge's underside stays exposed from x = -5 to there.
         w.AddBox(Vec(-2, -6, -1), Vec(10, 8, 0), 5);
       }},
      {"random boxes",
       [](BrushWorld& w) {
         Lcg rng(7);
         for (int i = 0; i < 25; ++i) {
           const Vec lo(rng.In(-20, 20), rng.In(-20, 20), rng.In(-5, 5));
           // Sizes start at 0.5, as AddBox refuses a box without extent; the loop index serves as
           // the material.
           w.AddBox(lo, Vec(lo.x + rng.In(0.5f, 8), lo.y + rng.In(0.5f, 8), lo.z + rng.In(0.5f, 6)),
                    i);
         }
       }},
      {"rotated boxes",
       [](BrushWorld& w) {
         Lcg rng(23);
         for (int i = 0; i < 12; ++i) {
           // Orthonormal axes from two random directions.
           Vec a(rng.In(-1, 1), rng.In(-1, 1), rng.In(-1, 1));
           a.Scale(1.0f / a.Length());
           Vec b(rng.In(-1, 1), rng.In(-1, 1), rng.In(-1, 1));
           const float ab = a.x * b.x + a.y * b.y + a.z * b.z;
           // Taking away the part of b along the unit vector a leaves b at right angles to a; it
           // is then scaled to unit length.
           b = Vec(b.x - ab * a.x, b.y - ab * a.y, b.z - ab * a.z);
           b.Scale(1.0f / b.Length());
           // Cross overwrites the vector it is called on, so it works on a copy of a.
           Vec c = a;
           c.Cross(b);
           const Vec centre(rng.In(-8, 8), rng.In(-8, 8), rng.In(-4, 4));
           std::vector<Plane> planes;
           for (const Vec& axis : {a, b, c}) {
             const float h = rng.In(0.5f, 4);
             const float d = axis.x * centre.x + axis.y * centre.y + axis.z * centre.z;
             // Each axis gives a pair of opposite planes that keep points within h of the centre:
             // with d = 3 and h = 2 they allow 1 to 5 along the axis. The second plane has both
             // normal and distance negated.
             planes.push_back(MakePlane(axis, d + h));
             planes.push_back(MakePlane(Vec(-axis.x, -axis.y, -axis.z), -d + h));
           }
           w.AddConvexBrush(planes, i);
         }
       }},
  };
}

// One compile's input and outputs. The table does not own its faces: it points into the face list
// in list order, so a face index from a tree node works for both, and it goes stale when the list
// is compiled again.
struct Compiled {
  BrushWorld world;
  VecArray vertices;
  FacList faces;
  BSPTree tree;
  BSPCompileStats stats;
  std::vector<Fac*> table;
};

// Call once, after the brushes are added. It returns void because ASSERT_EQ needs that; a failed
// assertion leaves only this function, with the table still empty.
void Compile(Compiled& c) {
  ASSERT_EQ(CompileBSP(c.world, c.vertices, c.faces, c.tree, &c.stats), 1);
  for (int32_t i = 0; i < c.faces.Count(); ++i) c.table.push_back(c.faces.ItemAt(i));
}

// Visits a node before its children and counts leaves as nodes too; the null children of a leaf
// end the recursion.
void ForEachNode(BSPTree* node, const std::function<void(BSPTree*)>& visit) {
  if (node == nullptr) return;
  visit(node);
  ForEachNode(node->front, visit);
  ForEachNode(node->back, visit);
}

// The mean of the corners, which for a convex polygon lies inside it, so it can serve as a probe
// point.
Vec Centroid(const Fac& face) {
  Vec c;
  for (int32_t k = 0; k < face.GetVertexCount(); ++k) c.Add(*face.VertexAt(k));
  c.Scale(1.0f / static_cast<float>(face.GetVertexCount()));
  return c;
}

float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Sums the cross products of a triangle fan from corner 0 and halves the length. A unit square
// gives two products of length 1 pointing the same way, hence 2 and an area of 1.
double Area(const Fac& face) {
  Vec sum;
  const Vec& p0 = *face.VertexAt(0);
  for (int32_t k = 1; k + 1 < face.GetVertexCount(); ++k) {
    const Vec& a = *face.VertexAt(k);
    const Vec& b = *face.VertexAt(k + 1);
    Vec e1(a.x - p0.x, a.y - p0.y, a.z - p0.z);
    const Vec e2(b.x - p0.x, b.y - p0.y, b.z - p0.z);
    e1.Cross(e2);
    sum.Add(e1);
  }
  return 0.5 * sum.Length();
}

class CompilerWorlds : public ::testing::TestWithParam<WorldCase> {};

TEST_P(CompilerWorlds, LeafIsSolidExactlyInsideSomeBrush) {
  Compiled c;
  GetParam().build(c.world);
  Compile(c);
  Vec lo;
  Vec hi;
  ASSERT_EQ(c.world.GetBounds(lo, hi), 1);
  Lcg rng(11);
  int tested = 0;
  int inside = 0;
  for (int i = 0; i < 20000; ++i) {
    // Reaching 3 units beyond the bounds samples open space around the brushes as well.
    const Vec p(rng.In(lo.x - 3, hi.x + 3), rng.In(lo.y - 3, hi.y + 3), rng.In(lo.z - 3, hi.z + 3));
    // So close to a brush plane, rounding may put the point on either side, and the two answers
    // could differ without an error.
    if (c.world.DistanceToNearestPlane(p) < 0.01f) continue;
    ++tested;
    const bool expected = c.world.IsInside(p);
    inside += expected;
    BSPTree* leaf = c.tree.FindLeaf(p);
    ASSERT_NE(leaf, nullptr);
    ASSERT_TRUE(leaf->IsLeaf());
    ASSERT_EQ(leaf->IsSolid(), expected) << "point " << p.x << " " << p.y << " " << p.z;
  }
  // Guards against an empty pass: over half of the samples must survive the distance filter, and
  // some must hit solid.
  EXPECT_GT(tested, 10000);
  EXPECT_GT(inside, 0);
}

TEST_P(CompilerWorlds, EveryFaceLiesInTheNodeThatHoldsItOnce) {
  Compiled c;
  GetParam().build(c.world);
  Compile(c);
  // Counts how often each face index turns up in a node's lists; the total must be one for each
  // face after the walk.
  std::vector<int> held(static_cast<size_t>(c.faces.Count()), 0);
  int32_t nodes = 0;
  ForEachNode(&c.tree, [&](BSPTree* node) {
    ++nodes;
    if (node->IsLeaf()) {
      EXPECT_EQ(node->front, nullptr);
      EXPECT_EQ(node->back, nullptr);
      EXPECT_EQ(node->frontFaces.count + node->backFaces.count, 0);
      return;
    }
    EXPECT_NE(node->front, nullptr);
    EXPECT_NE(node->back, nullptr);
    EXPECT_NEAR(Dot(node->plane.normal, node->plane.normal), 1.0f, 1e-5f);
    for (const IntArray* list : {&node->frontFaces, &node->backFaces}) {
      // Front faces look the same way as the node's plane normal and back faces look against it;
      // the list's address tells which is being read.
      const bool sameWay = list == &node->frontFaces;
      for (int32_t i = 0; i < list->count; ++i) {
        const int32_t f = list->data[i];
        ASSERT_GE(f, 0);
        ASSERT_LT(f, c.faces.Count());
        ++held[static_cast<size_t>(f)];
        const Fac& face = *c.table[static_cast<size_t>(f)];
        ASSERT_GE(face.GetVertexCount(), 3);
        for (int32_t k = 0; k < face.GetVertexCount(); ++k)
          EXPECT_NEAR(node->plane.SignedDistance(*face.VertexAt(k)), 0.0f, 0.001f);
        EXPECT_EQ(Dot(face.normal, node->plane.normal) > 0.0f, sameWay);
        // Its own plane computed from the polygon agrees with the stored one.
        Plane computed(*face.VertexAt(0), *face.VertexAt(2), *face.VertexAt(1));
        // Both normals have unit length, so this allows them to differ by about 2.5 degrees; a
        // reversed corner order would give -1.
        EXPECT_GT(Dot(computed.normal, face.normal), 0.999f);
        // The face lies in the node's cell: on the side of every ancestor's plane that leads
        // to the node.
        for (const BSPTree* child = node; child->parent != nullptr; child = child->parent) {
          const int side = child->parent->plane.ClassifyFace(face, 0.001f);
          EXPECT_NE(side, Plane::kSpanning);
          // Only the wrong side is ruled out, since a face may also lie in an ancestor's plane.
          EXPECT_NE(side, child == child->parent->front ? Plane::kBehind : Plane::kInFront);
        }
      }
    }
  });
  for (size_t f = 0; f < held.size(); ++f) EXPECT_EQ(held[f], 1) << "face " << f;
  EXPECT_EQ(nodes, c.stats.nodes);
  // The root carries the highest number when nodes are numbered from 0, so a tree of one leaf has
  // 0.
  EXPECT_EQ(c.tree.number, nodes - 1);
  EXPECT_EQ(c.stats.faces, c.faces.Count());
}

TEST_P(CompilerWorlds, FacesAreTheSurfaceOfTheUnion) {
  Compiled c;
  GetParam().build(c.world);
  Compile(c);
  ASSERT_GT(c.faces.Count(), 0);
  for (const Fac* face : c.table) {
    // Behind a face is solid, in front of it is not. Slivers cut off near an edge are too thin
    // to probe 0.01 away.
    if (Area(*face) < 0.01) continue;
    const Vec centre = Centroid(*face);
    // Scale changes the vector it is called on, so the face's own normal is copied first.
    Vec n = face->normal;
    Vec out = centre;
    out.Add(n.Scale(0.01f));
    Vec in = centre;
    in.Add(Vec(face->normal).Scale(-0.01f));
    EXPECT_FALSE(c.world.IsInside(out)) << GetParam().name << " area " << Area(*face);
    EXPECT_TRUE(c.world.IsInside(in)) << GetParam().name << " area " << Area(*face);
  }
}

INSTANTIATE_TEST_SUITE_P(Worlds, CompilerWorlds, ::testing::ValuesIn(Worlds()),
                         [](const ::testing::TestParamInfo<WorldCase>& info) {
                           // Test names may hold only letters, digits and underscores, so "one
                           // box" becomes "one_box"; the world names must stay distinct.
                           std::string s = info.param.name;
                           for (char& ch : s)
                             if (ch == ' ') ch = '_';
                           return s;
                         });

TEST(CompileBSP, TouchingAndCoplanarFacesAreKeptOnce) {
  // Two unit boxes side by side: the shared wall disappears, the flush tops are not doubled.
  Compiled c;
  c.world.AddBox(Vec(0, 0, 0), Vec(1, 1, 1));
  c.world.AddBox(Vec(1, 0, 0), Vec(2, 1, 1));
  Compile(c);
  double area = 0.0;
  for (const Fac* face : c.table) area += Area(*face);
  // The union is a 2 x 1 x 1 block with area 2 x (2 + 2 + 1) = 10. Keeping the shared wall from
  // both boxes would give 12.
  EXPECT_NEAR(area, 10.0, 1e-4);
}

TEST(CompileBSP, FacesAreOnTheCompiledVertexArrayWithTheirBrushMaterial) {
  Compiled c;
  c.world.AddBox(Vec(0, 0, 0), Vec(1, 1, 1), 7);
  Compile(c);
  EXPECT_EQ(c.faces.Count(), 6);
  EXPECT_EQ(c.vertices.count, 8);  // corners shared between faces
  for (const Fac* face : c.table) {
    EXPECT_EQ(face->vertices, &c.vertices);
    EXPECT_EQ(face->material, 7);
    EXPECT_TRUE(face->IndicesValid());
    EXPECT_GT(face->uAxis.Length(), 0.0f);
  }
  // Compiling again replaces what was there.
  BrushWorld other;
  other.AddBox(Vec(0, 0, 0), Vec(1, 1, 1));
  other.AddBox(Vec(3, 0, 0), Vec(4, 1, 1));
  // The outputs still hold the first world here. Two separate boxes give 12 faces and 16 corners,
  // where adding to the old contents would give 18 and 24. The statistics pointer may be null.
  ASSERT_EQ(CompileBSP(other, c.vertices, c.faces, c.tree, nullptr), 1);
  EXPECT_EQ(c.faces.Count(), 12);
  EXPECT_EQ(c.vertices.count, 16);
}

TEST(CompileBSP, EmptyWorldIsOneEmptyLeaf) {
  Compiled c;
  Compile(c);
  EXPECT_EQ(c.faces.Count(), 0);
  EXPECT_TRUE(c.tree.IsLeaf());
  EXPECT_FALSE(c.tree.IsSolid());
  EXPECT_EQ(c.tree.number, 0);
}

TEST(BrushWorld, RefusesBrushesWithoutAClosedVolume) {
  BrushWorld w;
  // No extent along x, and in the next call the low corner lies beyond the high one.
  EXPECT_EQ(w.AddBox(Vec(0, 0, 0), Vec(0, 1, 1)), 0);
  EXPECT_EQ(w.AddBox(Vec(1, 0, 0), Vec(0, 1, 1)), 0);
  // Three planes bound nothing; four that leave a side open bound no closed volume.
  EXPECT_EQ(w.AddConvexBrush({MakePlane(Vec(1, 0, 0), 1), MakePlane(Vec(-1, 0, 0), 1),
                              MakePlane(Vec(0, 1, 0), 1)}),
            0);
  // These four planes form a square tube that stays open along z.
  EXPECT_EQ(w.AddConvexBrush({MakePlane(Vec(1, 0, 0), 1), MakePlane(Vec(-1, 0, 0), 1),
                              MakePlane(Vec(0, 1, 0), 1), MakePlane(Vec(0, -1, 0), 1)}),
            0);
  // Contradicting planes leave no volume.
  EXPECT_EQ(w.AddConvexBrush({MakePlane(Vec(1, 0, 0), -2), MakePlane(Vec(-1, 0, 0), 1),
                              MakePlane(Vec(0, 1, 0), 1), MakePlane(Vec(0, -1, 0), 1),
                              MakePlane(Vec(0, 0, 1), 1), MakePlane(Vec(0, 0, -1), 1)}),
            0);
  // The first normal has no length, so it has no direction to normalise.
  EXPECT_EQ(w.AddConvexBrush({MakePlane(Vec(0, 0, 0), 1), MakePlane(Vec(-1, 0, 0), 1),
                              MakePlane(Vec(0, 1, 0), 1), MakePlane(Vec(0, -1, 0), 1)}),
            0);
  // A refused brush must leave nothing behind in the world.
  EXPECT_EQ(w.BrushCount(), 0);
  // Normals are normalised on the way in.
  EXPECT_EQ(w.AddConvexBrush({MakePlane(Vec(2, 0, 0), 2), MakePlane(Vec(-1, 0, 0), 1),
                              MakePlane(Vec(0, 1, 0), 1), MakePlane(Vec(0, -1, 0), 1),
                              MakePlane(Vec(0, 0, 1), 1), MakePlane(Vec(0, 0, -1), 1)}),
            1);
  EXPECT_TRUE(w.IsInside(Vec(0.9f, 0, 0)));
  EXPECT_FALSE(w.IsInside(Vec(1.1f, 0, 0)));
  // The last argument asks for a depth inside the brush: 0.9 is only 0.1 away from the plane x =
  // 1, short of 0.2.
  EXPECT_FALSE(w.IsInside(Vec(0.9f, 0, 0), 0.2f));
}

TEST(BuildFaceStream, PerFaceRecordsOfMaterialCountAndIndices) {
  VecArray vertices;
  FacList faces(&vertices);
  // The points lie on one line, as only indices and materials matter to the stream.
  for (int i = 0; i < 5; ++i) vertices.Append(Vec(static_cast<float>(i), 0, 0));
  Fac* a = new Fac(&vertices, 3, 0);
  for (int32_t v : {0, 1, 2, 3}) a->vertexIndices.Append(v);
  Fac* b = new Fac(&vertices, -1, 0);
  for (int32_t v : {4, 2, 1}) b->vertexIndices.Append(v);
  faces.Append(a);
  faces.Append(b);
  IntArray stream;
  IntArray offsets;
  ASSERT_EQ(BuildFaceStream(faces, stream, offsets), 1);
  const std::vector<int32_t> expected = {3, 4, 0, 1, 2, 3, -1, 3, 4, 2, 1};
  ASSERT_EQ(stream.count, static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(stream.data[i], expected[i]);
  ASSERT_EQ(offsets.count, 2);
  // Offsets point at a record's count, with the material one place before it. The first record
  // fills places 0 to 5, so the second has its material at 6 and its count at 7.
  EXPECT_EQ(offsets.data[0], 1);
  EXPECT_EQ(offsets.data[1], 7);
}

}  // namespace

// Tests of BSPTree: records against Python-written bytes, point location against brute-force cell
// membership, view-volume order, range selection, box visibility and traces against bisection
// with FindLeaf, face fix-ups and the splitter choice.
#include "scene/bsp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "render/view_transform.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/model3d.h"
#include "scene/model_change.h"
#include "scene/vec_array.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/lcg.h"
#include "tests/support/python.h"
#include "tools/lib/bsp_compiler.h"

namespace {

float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Along(const Vec& a, const Vec& b, float t) {
  return Vec(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
}

// Hand-built nodes.
void SetPlane(BSPTree* node, const Vec& normal, float distance) {
  node->plane.normal = normal;
  node->plane.distance = distance;
}
BSPTree* Split(BSPTree* node, const Vec& normal, float distance, int32_t frontFlags = 0,
               int32_t backFlags = 0) {
  SetPlane(node, normal, distance);
  node->front = node->NewChild();
  node->back = node->NewChild();
  node->front->flags = frontFlags;
  node->back->flags = backFlags;
  return node;
}
void Fill(IntArray& list, std::initializer_list<int32_t> values) {
  list.count = 0;
  for (int32_t v : values) list.Append(v);
}
std::vector<int32_t> Values(const IntArray& list) {
  return std::vector<int32_t>(list.data, list.data + list.count);
}

void ForEachNode(BSPTree* node, const std::function<void(BSPTree*)>& visit) {
  if (node == nullptr) return;
  visit(node);
  ForEachNode(node->front, visit);
  ForEachNode(node->back, visit);
}

// A compiled world with its face stream.
struct World {
  BrushWorld brushes;
  VecArray vertices;
  FacList faces;
  BSPTree tree;
  IntArray stream;
  IntArray offsets;
  std::vector<Fac*> table;

  void Compile() {
    ASSERT_EQ(CompileBSP(brushes, vertices, faces, tree, nullptr), 1);
    ASSERT_EQ(BuildFaceStream(faces, stream, offsets), 1);
    for (int32_t i = 0; i < faces.Count(); ++i) table.push_back(faces.ItemAt(i));
  }
  BSPModelData Data(int32_t flags = 0) {
    BSPModelData d;
    d.modelFlags = flags;
    d.faces = &faces;
    d.faceStream = stream.data;
    d.streamLength = stream.count;
    d.faceOffsets = offsets.data;
    d.offsetCount = offsets.count;
    return d;
  }
  int32_t MarkCount() const {
    return std::max({vertices.count, faces.Count(), tree.number + 1});
  }
  // A point of empty space at least margin from every brush plane.
  Vec EmptyPoint(Lcg& rng, float margin = 0.05f) {
    Vec lo;
    Vec hi;
    brushes.GetBounds(lo, hi);
    for (;;) {
      const Vec p(rng.In(lo.x, hi.x), rng.In(lo.y, hi.y), rng.In(lo.z, hi.z));
      if (!brushes.IsInside(p) && brushes.DistanceToNearestPlane(p) > margin) return p;
    }
  }
};

// A closed room with pillars and blocks: empty inside, solid walls.
void BuildRoom(BrushWorld& w) {
  w.AddBox(Vec(-20, -20, -1), Vec(20, 20, 0));
  w.AddBox(Vec(-20, -20, 12), Vec(20, 20, 13));
  w.AddBox(Vec(-21, -20, -1), Vec(-20, 20, 13));
  w.AddBox(Vec(20, -20, -1), Vec(21, 20, 13));
  w.AddBox(Vec(-20, -21, -1), Vec(20, -20, 13));
  w.AddBox(Vec(-20, 20, -1), Vec(20, 21, 13));
  Lcg rng(5);
  for (int i = 0; i < 14; ++i) {
    const Vec lo(rng.In(-18, 14), rng.In(-18, 14), rng.In(0, 6));
    w.AddBox(lo, Vec(lo.x + rng.In(0.5f, 4), lo.y + rng.In(0.5f, 4), lo.z + rng.In(0.5f, 6)), i);
  }
}

// The view-space position of a world point.
Vec ViewPoint(const ViewTransform& cam, const Vec& p) {
  Vec v;
  cam.TransformPoint(p, v);
  return v;
}

}  // namespace

// ---- Classes and nodes -------------------------------------------------------------------------

TEST(BSPTreeClasses, RegistryRecordsAndConstruction) {
  BSPTree root;
  EXPECT_STREQ(root.GetType()->name, "BSPTree");
  EXPECT_EQ(root.GetType()->parent, Type::ClassRecord());
  EXPECT_EQ(root.parent, nullptr);
  EXPECT_EQ(root.front, nullptr);
  EXPECT_EQ(root.back, nullptr);
  EXPECT_EQ(root.flags, 0);
  EXPECT_EQ(root.number, -1);
  Type* made = BSPTree::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), BSPTree::ClassRecord());
  delete made;

  BSPTreeList list;
  EXPECT_STREQ(list.GetType()->name, "BSPTreeList");
  EXPECT_EQ(list.GetType()->parent, List::ClassRecord());

  BSPRangeSelectInfo range;
  EXPECT_STREQ(range.GetType()->name, "BSPRangeSelectInfo");
  EXPECT_EQ(range.GetType()->parent, Type::ClassRecord());

  TypeRecord* info = BSPViewVolumeSelectInfo::ClassRecord();
  EXPECT_STREQ(info->name, "BSPViewVolumeSelectInfo");
  EXPECT_EQ(info->parent, nullptr);
  EXPECT_FALSE(IsKindOf(info, Type::ClassRecord()));
  BSPViewVolumeSelectInfo* record = BSPViewVolumeSelectInfo::Create();
  EXPECT_NE(record, nullptr);
  delete record;
}

TEST(BSPTreeClasses, ChildrenShareTheModelAndSetModelReachesEveryNode) {
  Model3D* model = reinterpret_cast<Model3D*>(0x1000);
  BSPTree root(model);
  Split(&root, Vec(1, 0, 0), 0);
  Split(root.front, Vec(0, 1, 0), 0, BSPTree::kEmpty, BSPTree::kSolid);
  EXPECT_EQ(root.front->parent, &root);
  EXPECT_EQ(root.front->front->parent, root.front);
  EXPECT_EQ(root.front->back->model, model);
  root.SetModel(nullptr);
  int nodes = 0;
  ForEachNode(&root, [&](BSPTree* n) {
    EXPECT_EQ(n->model, nullptr);
    ++nodes;
  });
  EXPECT_EQ(nodes, 5);
  EXPECT_EQ(root.CountNodes(), 5);
  // Post order: back subtree, front subtree, the node.
  EXPECT_EQ(root.NumberNodes(0), 5);
  EXPECT_EQ(root.back->number, 0);
  EXPECT_EQ(root.front->back->number, 1);
  EXPECT_EQ(root.front->front->number, 2);
  EXPECT_EQ(root.front->number, 3);
  EXPECT_EQ(root.number, 4);
}

// ---- Record ------------------------------------------------------------------------------------

namespace {

class BSPRecord : public VersionedRecordStream {
protected:
  // Root (plane z = 5, faces 1 2 / 3) with an empty front leaf and a solid back leaf that
  // carries visibility lists.
  static void Sample(BSPTree& root) {
    Fill(root.frontFaces, {1, 2});
    Fill(root.backFaces, {3});
    Fill(root.auxIndices1, {42});
    Split(&root, Vec(0, 0, 1), 5.0f, BSPTree::kEmpty, BSPTree::kSolid | BSPTree::kVisibility);
    Fill(root.back->visibleNodes, {0, 2});
    Fill(root.back->visibleFaces, {2});
    Fill(root.back->auxIndices2, {9, 8});
  }
};

// The node record in Python: old is true for the layouts without revisions.
const char* kPyNode = R"(
def ints(v):
    return struct.pack('<i', len(v)) + struct.pack('<%di' % len(v), *v)
def node(old, back_faces, front, plane, flags, has_front, has_back, aux1, bf, vis=None):
    b = b'' if old else struct.pack('<i', 1)
    b += ints(front)
    if old:
        b += struct.pack('<9f', *plane)
    else:
        b += struct.pack('<i4f', 2, *plane)
    b += struct.pack('<3i', flags, has_front, has_back) + ints(aux1)
    if back_faces:
        b += ints(bf)
    if vis is not None:
        b += ints(vis[0]) + ints(vis[1]) + ints(vis[2])
    return b
)";

}  // namespace

TEST_F(BSPRecord, WritesTheCurrentLayoutAndReadsItBackNumbered) {
  BSPTree root;
  Sample(root);
  const std::string expected = Python(std::string(kPyNode) + R"(
r = node(False, True, [1, 2], [0, 0, 1, 5], 0, 1, 1, [42], [3])
r += node(False, True, [], [0, 0, 0, 0], 8, 0, 0, [], [])
r += node(False, True, [], [0, 0, 0, 0], 5, 0, 0, [], [], ([0, 2], [2], [9, 8]))
out.write(r)
)");
  EXPECT_EQ(Written(root), expected);

  BSPTree back;
  ASSERT_EQ(ReadFrom(back, expected), 1);
  EXPECT_EQ(Values(back.frontFaces), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Values(back.backFaces), (std::vector<int32_t>{3}));
  EXPECT_EQ(Values(back.auxIndices1), (std::vector<int32_t>{42}));
  EXPECT_EQ(back.plane.normal.z, 1.0f);
  EXPECT_EQ(back.plane.distance, 5.0f);
  ASSERT_NE(back.front, nullptr);
  ASSERT_NE(back.back, nullptr);
  EXPECT_EQ(back.front->parent, &back);
  EXPECT_EQ(back.front->flags, BSPTree::kEmpty);
  EXPECT_EQ(back.back->flags, BSPTree::kSolid | BSPTree::kVisibility);
  EXPECT_EQ(Values(back.back->visibleNodes), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Values(back.back->visibleFaces), (std::vector<int32_t>{2}));
  EXPECT_EQ(Values(back.back->auxIndices2), (std::vector<int32_t>{9, 8}));
  // Numbered in post order: the root is the highest.
  EXPECT_EQ(back.back->number, 0);
  EXPECT_EQ(back.front->number, 1);
  EXPECT_EQ(back.number, 2);
  // Text form round trip.
  BSPTree text;
  ASSERT_EQ(ReadFrom(text, Written(root, TypeIO::kFormatText), TypeIO::kFormatText), 1);
  EXPECT_EQ(Written(text), expected);
}

TEST_F(BSPRecord, BackFacesAreAbsentFromTheFiveOldestVersions) {
  struct Case {
    const char* version;
    bool backFaces;
  };
  const Case cases[] = {{kFileVersionV7_7_96, false}, {kFileVersionV6_2_97, false},
                        {kFileVersionV6_17_97, false}, {kFileVersionV6_32_97, false},
                        {kFileVersionV7_5_97, false}, {kFileVersionV7_6_97, true},
                        {kFileVersionV8_1_97, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Old planes are three points; (0,0,5) with axes x and y gives the normal -z... as the
    // record of the plane defines it: normal = normalise(v x u).
    const std::string bytes = Python(std::string(kPyNode) + "bf = " + (c.backFaces ? "True" : "False") + R"(
r = node(True, bf, [4], [0, 0, 5, 1, 0, 0, 0, 1, 0], 0, 1, 1, [], [6])
r += node(True, bf, [], [0, 0, 0, 0, 0, 0, 0, 0, 0], 8, 0, 0, [], [])
r += node(True, bf, [], [0, 0, 0, 0, 0, 0, 0, 0, 0], 4, 0, 0, [], [])
out.write(r)
)");
    fileVersion.Assign(c.version);
    BSPTree tree;
    ASSERT_EQ(ReadFrom(tree, bytes), 1);
    EXPECT_EQ(Values(tree.frontFaces), (std::vector<int32_t>{4}));
    EXPECT_EQ(Values(tree.backFaces), c.backFaces ? std::vector<int32_t>{6} : std::vector<int32_t>{});
    EXPECT_FLOAT_EQ(std::fabs(tree.plane.normal.z), 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(tree.plane.distance), 5.0f);
    ASSERT_NE(tree.back, nullptr);
    EXPECT_EQ(tree.back->flags, BSPTree::kSolid);
    EXPECT_EQ(tree.number, 2);
  }
}

TEST_F(BSPRecord, BadRecordsFailTheRead) {
  struct Case {
    const char* name;
    const char* program;
  };
  const Case cases[] = {
      {"negative front face", "r = node(False, True, [-1], [0,0,1,0], 8, 0, 0, [], [])"},
      {"negative back face", "r = node(False, True, [], [0,0,1,0], 8, 0, 0, [], [-4])"},
      {"negative visible face",
       "r = node(False, True, [], [0,0,0,0], 9, 0, 0, [], [], ([0], [-2], []))"},
      {"node number beyond the tree",
       "r = node(False, True, [], [0,0,0,0], 9, 0, 0, [], [], ([1], [], []))"},
      {"negative node number",
       "r = node(False, True, [], [0,0,0,0], 9, 0, 0, [], [], ([-1], [], []))"},
      {"missing child", "r = node(False, True, [], [0,0,1,0], 0, 1, 0, [], [])"},
      {"cut short", "r = node(False, True, [1, 2], [0,0,1,0], 0, 0, 0, [], [])[:-3]"},
      {"huge count", "r = struct.pack('<ii', 1, 0x7fffffff)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Python(std::string(kPyNode) + c.program + "\nout.write(r)\n");
    ASSERT_FALSE(bytes.empty());
    BSPTree tree;
    EXPECT_EQ(ReadFrom(tree, bytes), 0);
  }
}

TEST_F(BSPRecord, ATreeDeeperThanTheLimitFailsToRead) {
  for (int32_t depth : {BSPTree::kMaxReadDepth, BSPTree::kMaxReadDepth + 1}) {
    BSPTree root;
    BSPTree* node = &root;
    for (int32_t i = 0; i < depth; ++i) {
      SetPlane(node, Vec(0, 0, 1), static_cast<float>(i));
      node->front = node->NewChild();
      node = node->front;
    }
    node->flags = BSPTree::kEmpty;
    const std::string bytes = Written(root);
    BSPTree back;
    EXPECT_EQ(ReadFrom(back, bytes), depth <= BSPTree::kMaxReadDepth ? 1 : 0) << depth;
  }
}

TEST(BSPTreeIndices, CheckIndicesBoundsFacesAndNodes) {
  BSPTree root;
  Split(&root, Vec(1, 0, 0), 0, BSPTree::kEmpty, BSPTree::kSolid);
  Fill(root.frontFaces, {0, 4});
  Fill(root.front->visibleNodes, {2});
  Fill(root.front->visibleFaces, {3});
  EXPECT_EQ(root.CheckIndices(5, 3), 1);
  EXPECT_EQ(root.CheckIndices(-1, 3), 1);
  EXPECT_EQ(root.CheckIndices(4, 3), 0);  // face 4
  EXPECT_EQ(root.CheckIndices(5, 2), 0);  // node 2
  Fill(root.back->backFaces, {-1});
  EXPECT_EQ(root.CheckIndices(-1, 3), 0);
}

TEST_F(BSPRecord, ListOfTreesReadsOnlyWhenEmpty) {
  BSPTreeList list;
  EXPECT_EQ(ReadFrom(list, std::string("\0\0\0\0", 4)), 1);
  BSPTreeList one;
  EXPECT_EQ(ReadFrom(one, Python("out.write(struct.pack('<i', 1) + b'\\0' * 64)")), 0);
}

// ---- Point location ----------------------------------------------------------------------------

TEST(BSPFindLeaf, PointsOnAPlaneGoToTheFrontAndTheWalkStartsAnywhere) {
  BSPTree root;
  Split(&root, Vec(1, 0, 0), 2.0f, BSPTree::kEmpty, BSPTree::kSolid);
  EXPECT_EQ(root.FindLeaf(Vec(2, 0, 0)), root.front);
  EXPECT_EQ(root.FindLeaf(Vec(2.0f - 0.0009f, 0, 0)), root.front);  // within the tolerance
  EXPECT_EQ(root.FindLeaf(Vec(2.0f - 0.0011f, 0, 0)), root.back);
  // From a leaf: up while behind the parent's plane, then down.
  EXPECT_EQ(root.front->FindLeaf(Vec(-5, 0, 0)), root.back);
  EXPECT_EQ(root.front->FindLeaf(Vec(5, 0, 0)), root.front);
  // A point in front of the parent does not leave a back child.
  EXPECT_EQ(root.back->FindLeaf(Vec(5, 0, 0)), root.back);
}

TEST(BSPFindLeaf, AgreesWithBruteForceCellMembership) {
  World w;
  BuildRoom(w.brushes);
  w.Compile();
  // Every leaf with the sides of the planes above it.
  struct Constraint {
    const BSPTree* node;
    bool front;
  };
  std::vector<std::pair<BSPTree*, std::vector<Constraint>>> leaves;
  std::function<void(BSPTree*, std::vector<Constraint>&)> collect =
      [&](BSPTree* node, std::vector<Constraint>& path) {
        if (node->front == nullptr && node->back == nullptr) {
          leaves.emplace_back(node, path);
          return;
        }
        path.push_back({node, true});
        collect(node->front, path);
        path.back().front = false;
        collect(node->back, path);
        path.pop_back();
      };
  std::vector<Constraint> path;
  collect(&w.tree, path);
  std::vector<BSPTree*> internal;
  ForEachNode(&w.tree, [&](BSPTree* n) {
    if (!n->IsLeaf()) internal.push_back(n);
  });

  Lcg rng(3);
  for (int i = 0; i < 3000; ++i) {
    Vec p(rng.In(-25, 25), rng.In(-25, 25), rng.In(-5, 17));
    if (i % 3 == 0) {
      // Onto a node's plane: such points belong to its front side.
      const Plane& q = internal[static_cast<size_t>(rng.Below(static_cast<int32_t>(internal.size())))]->plane;
      const float s = q.SignedDistance(p);
      p = Vec(p.x - s * q.normal.x, p.y - s * q.normal.y, p.z - s * q.normal.z);
    }
    const BSPTree* found = nullptr;
    int matches = 0;
    for (const auto& [leaf, constraints] : leaves) {
      bool inside = true;
      for (const Constraint& c : constraints) {
        const bool behind = c.node->plane.Classify(p) == Plane::kBehind;
        if (behind == c.front) {
          inside = false;
          break;
        }
      }
      if (inside) {
        found = leaf;
        ++matches;
      }
    }
    ASSERT_EQ(matches, 1);
    EXPECT_EQ(w.tree.FindLeaf(p), found);
  }
}

// ---- View-volume selection ---------------------------------------------------------------------

namespace {

// A wall in the plane y = 10 facing -y (towards a camera at the origin looking along +y), with
// face 0 on its front and face 1 on its back, and a solid leaf behind it.
struct WallFixture {
  BSPTree root;
  std::vector<int32_t> stream;
  std::vector<int32_t> offsets;
  uint8_t marks[16];
  int32_t order[4];

  WallFixture() {
    Split(&root, Vec(0, -1, 0), -10.0f, BSPTree::kEmpty, BSPTree::kSolid);
    Fill(root.frontFaces, {0});
    Fill(root.backFaces, {1});
    root.NumberNodes(0);  // back leaf 0, front leaf 1, root 2
    stream = {0, 4, 4, 5, 6, 7, 0, 3, 8, 9, 10};
    offsets = {1, 7};
    std::fill(std::begin(order), std::end(order), 77);
  }
  BSPModelData Data(int32_t flags = 0) const {
    BSPModelData d;
    d.modelFlags = flags;
    d.faceStream = stream.data();
    d.streamLength = static_cast<int32_t>(stream.size());
    d.faceOffsets = offsets.data();
    d.offsetCount = static_cast<int32_t>(offsets.size());
    return d;
  }
  int32_t Select(ViewTransform& cam, int32_t flags = 0) {
    std::memset(marks, 0xEE, sizeof marks);
    return root.SelectViewVolume(nullptr, &cam, marks, sizeof marks, order, Data(flags));
  }
};

}  // namespace

TEST(BSPSelectViewVolume, PlainWalkEmitsEyeFacingFacesAndMarksTheirVertices) {
  WallFixture f;
  ViewTransform cam(Vec(0, 0, 0), Vec(0, 0, 0), 0, 1.0f, 160, 100);
  EXPECT_EQ(f.Select(cam), 1);
  EXPECT_EQ(f.order[0], 0);
  EXPECT_EQ(f.order[1], 77);  // not selected: keeps its old number
  EXPECT_EQ(f.marks[0], BSPTree::kMarkFaceSelected | BSPTree::kMarkNodePlain);  // face 0, leaf 0
  EXPECT_EQ(f.marks[1], BSPTree::kMarkNodePlain);                               // face 1, leaf 1
  EXPECT_EQ(f.marks[2], BSPTree::kMarkNodePlain);                               // the root
  for (int v = 4; v < 8; ++v) EXPECT_EQ(f.marks[v], BSPTree::kMarkVertexUsed) << v;
  for (int v = 8; v < 16; ++v) EXPECT_EQ(f.marks[v], 0) << v;  // cleared
}

TEST(BSPSelectViewVolume, AVolumeWhollyOnOneSideEmitsNoneOfTheNodesFaces) {
  WallFixture f;
  // Far corners at y = -2000 + 1024: the whole volume and the eye in front of the wall.
  ViewTransform cam(Vec(0, -2000, 0), Vec(0, 0, 0), 0, 1.0f, 160, 100);
  EXPECT_EQ(f.Select(cam), 0);
  EXPECT_EQ(f.marks[0] & BSPTree::kMarkFaceSelected, 0);
  EXPECT_EQ(f.marks[0] & BSPTree::kMarkNodePlain, 0);  // the back leaf is not walked
  EXPECT_EQ(f.marks[1], BSPTree::kMarkNodePlain);
}

TEST(BSPSelectViewVolume, AnEyeOnThePlaneEmitsNothingThereAndWalksTheFrontFirst) {
  // Root plane y = 10; a node on each side holding one eye-facing face.
  BSPTree root;
  Split(&root, Vec(0, 1, 0), 10.0f);
  Split(root.front, Vec(0, 0, 1), -5.0f, BSPTree::kEmpty, BSPTree::kSolid);
  Split(root.back, Vec(0, 0, -1), -5.0f, BSPTree::kEmpty, BSPTree::kSolid);
  Fill(root.frontFaces, {2});
  Fill(root.front->frontFaces, {0});
  Fill(root.back->frontFaces, {1});
  root.NumberNodes(0);
  const std::vector<int32_t> stream = {0, 1, 0, 0, 1, 1, 0, 1, 2};
  const std::vector<int32_t> offsets = {1, 4, 7};
  BSPModelData data;
  data.faceStream = stream.data();
  data.streamLength = static_cast<int32_t>(stream.size());
  data.faceOffsets = offsets.data();
  data.offsetCount = 3;
  uint8_t marks[8];
  int32_t order[3] = {-1, -1, -1};
  struct Case {
    float eyeY;
    int32_t first, second;  // faces in the order emitted
  };
  for (const Case& c : {Case{10.0f, 0, 1}, Case{11.0f, 0, 1}, Case{9.0f, 1, 0}}) {
    SCOPED_TRACE(c.eyeY);
    // Looking along the x axis so the volume reaches both sides of every plane.
    ViewTransform cam(Vec(0, c.eyeY, 0), Vec(0, 0, -90), 0, 1.0f, 160, 100);
    std::fill(std::begin(order), std::end(order), -1);
    const int32_t n = root.SelectViewVolume(nullptr, &cam, marks, sizeof marks, order, data);
    EXPECT_LT(order[c.first], order[c.second]);
    EXPECT_GE(order[c.first], 0);
    if (c.eyeY == 10.0f) {
      EXPECT_EQ(n, 2);
      EXPECT_EQ(order[2], -1);  // the eye's own plane emits nothing
    }
  }
}

TEST(BSPSelectViewVolume, OrdersFacesEyeSideFirstAndMissesNoVisibleFace) {
  World w;
  BuildRoom(w.brushes);
  w.Compile();
  const int32_t markCount = w.MarkCount();
  std::vector<uint8_t> marks(static_cast<size_t>(markCount));
  std::vector<int32_t> order(static_cast<size_t>(w.faces.Count()));
  Lcg rng(17);
  for (int trial = 0; trial < 40; ++trial) {
    const Vec eye = w.EmptyPoint(rng);
    const Vec angles(rng.In(-30, 30), rng.In(-30, 30), rng.In(-180, 180));
    ViewTransform cam(eye, angles, trial % 5 == 4 ? 1 : 0, 1.0f, 160, 100);
    std::fill(order.begin(), order.end(), -1);
    const int32_t n = w.tree.SelectViewVolume(w.tree.FindLeaf(eye), &cam, marks.data(), markCount,
                                             order.data(), w.Data());
    ASSERT_GT(n, 0);
    // The walk's eye is the point after the volume's corners: the camera in perspective, the
    // last corner (far behind the camera) in the orthographic kinds.
    const Vec walkEye = cam.corners[cam.projectionKind != 0 ? 7 : 4];
    // Numbers are 0 .. n-1, once each, exactly on the marked faces.
    std::set<int32_t> numbers;
    for (int32_t f = 0; f < w.faces.Count(); ++f) {
      const bool selected = (marks[f] & BSPTree::kMarkFaceSelected) != 0;
      EXPECT_EQ(selected, order[f] >= 0);
      if (selected) numbers.insert(order[f]);
    }
    EXPECT_EQ(static_cast<int32_t>(numbers.size()), n);
    EXPECT_EQ(*numbers.rbegin(), n - 1);

    // Every pair of selected faces on the two sides of a node, or on the node and beyond it,
    // is numbered eye side first.
    std::function<void(BSPTree*, std::vector<int32_t>&)> faces =
        [&](BSPTree* node, std::vector<int32_t>& out) {
          if (node == nullptr) return;
          for (const IntArray* l : {&node->frontFaces, &node->backFaces})
            for (int32_t i = 0; i < l->count; ++i)
              if (order[l->data[i]] >= 0) out.push_back(order[l->data[i]]);
          faces(node->front, out);
          faces(node->back, out);
        };
    ForEachNode(&w.tree, [&](BSPTree* node) {
      if (node->IsLeaf()) return;
      std::vector<int32_t> near;
      std::vector<int32_t> far;
      std::vector<int32_t> own;
      const bool eyeFront = node->plane.Classify(walkEye) != Plane::kBehind;
      faces(eyeFront ? node->front : node->back, near);
      faces(eyeFront ? node->back : node->front, far);
      for (const IntArray* l : {&node->frontFaces, &node->backFaces})
        for (int32_t i = 0; i < l->count; ++i)
          if (order[l->data[i]] >= 0) own.push_back(order[l->data[i]]);
      own.insert(own.end(), far.begin(), far.end());
      if (!near.empty() && !own.empty()) {
        EXPECT_LT(*std::max_element(near.begin(), near.end()),
                  *std::min_element(own.begin(), own.end()));
      }
      if (!far.empty() && !own.empty() && own.size() > far.size()) {
        const int32_t ownMax =
            *std::max_element(own.begin(), own.end() - static_cast<std::ptrdiff_t>(far.size()));
        EXPECT_LT(ownMax, *std::min_element(far.begin(), far.end()));
      }
    });

    // A perspective camera selects every face facing the eye with a corner well inside its
    // view volume, and marks that face's vertices.
    if (cam.projectionKind != 0) continue;
    for (int32_t f = 0; f < w.faces.Count(); ++f) {
      const Fac& face = *w.table[static_cast<size_t>(f)];
      if (face.SignedDistance(eye) < 0.01f) continue;
      bool inView = false;
      for (int32_t k = 0; k < face.GetVertexCount() && !inView; ++k) {
        const Vec v = ViewPoint(cam, *face.VertexAt(k));
        inView = v.y > 0.001f && v.y < 0.99f && std::fabs(v.x) < v.y * 0.99f &&
                 std::fabs(v.z) < v.y * 0.99f;
      }
      if (!inView) continue;
      EXPECT_GE(order[f], 0) << "face " << f;
      for (int32_t k = 0; k < face.GetVertexCount(); ++k)
        EXPECT_TRUE(marks[face.vertexIndices.data[k]] & BSPTree::kMarkVertexUsed);
    }
  }
}

TEST(BSPSelectViewVolume, VisibilityWalkKeepsToTheEyeLeafsLists) {
  World w;
  BuildRoom(w.brushes);
  w.Compile();
  const int32_t markCount = w.MarkCount();
  std::vector<uint8_t> plainMarks(static_cast<size_t>(markCount));
  std::vector<uint8_t> marks(static_cast<size_t>(markCount));
  std::vector<int32_t> plainOrder(static_cast<size_t>(w.faces.Count()));
  std::vector<int32_t> order(static_cast<size_t>(w.faces.Count()));
  std::vector<BSPTree*> leaves;
  ForEachNode(&w.tree, [&](BSPTree* n) {
    if (n->IsLeaf()) leaves.push_back(n);
  });
  Lcg rng(29);
  for (int trial = 0; trial < 10; ++trial) {
    const Vec eye = w.EmptyPoint(rng);
    ViewTransform cam(eye, Vec(0, 0, rng.In(-180, 180)), 0, 1.0f, 160, 100);
    BSPTree* eyeLeaf = w.tree.FindLeaf(eye);
    eyeLeaf->flags |= BSPTree::kVisibility;
    eyeLeaf->visibleFaces.count = 0;
    eyeLeaf->visibleNodes.count = 0;
    for (int32_t f = trial % 2; f < w.faces.Count(); f += 2) eyeLeaf->visibleFaces.Append(f);
    std::set<const BSPTree*> seen;
    for (BSPTree* leaf : leaves) {
      if (rng.Next() < 0.7f || leaf == eyeLeaf) {
        eyeLeaf->visibleNodes.Append(leaf->number);
        seen.insert(leaf);
      }
    }
    std::fill(plainOrder.begin(), plainOrder.end(), -1);
    std::fill(order.begin(), order.end(), -1);
    w.tree.SelectViewVolume(eyeLeaf, &cam, plainMarks.data(), markCount, plainOrder.data(), w.Data());
    w.tree.SelectViewVolume(eyeLeaf, &cam, marks.data(), markCount, order.data(),
                            w.Data(BSPTree::kModelVisibility));
    // Only faces of the list, only leaves of the list, nodes visited with 0x40 and never 0x20
    // set by the walk itself.
    for (int32_t f = 0; f < w.faces.Count(); ++f) {
      if (order[f] < 0) continue;
      EXPECT_EQ(f % 2, trial % 2);
      EXPECT_TRUE(marks[f] & BSPTree::kMarkFaceVisible);
    }
    for (BSPTree* leaf : leaves) {
      const uint8_t m = marks[leaf->number];
      if ((m & BSPTree::kMarkNodeVisited) != 0) {
        EXPECT_TRUE(seen.count(leaf));
      }
    }
    EXPECT_TRUE(marks[w.tree.number] & BSPTree::kMarkNodeVisited);
    // Visibility keeps the plain walk's order among the faces it keeps.
    std::vector<std::pair<int32_t, int32_t>> both;
    for (int32_t f = 0; f < w.faces.Count(); ++f)
      if (order[f] >= 0 && plainOrder[f] >= 0) both.emplace_back(plainOrder[f], order[f]);
    std::sort(both.begin(), both.end());
    for (size_t i = 1; i < both.size(); ++i) EXPECT_LT(both[i - 1].second, both[i].second);
    eyeLeaf->flags &= ~BSPTree::kVisibility;
    eyeLeaf->visibleFaces.Clear();
    eyeLeaf->visibleNodes.Clear();
  }
}

TEST(BSPSelectViewVolume, BadIndicesInTheTreeOrStreamArePassedOver) {
  WallFixture f;
  Fill(f.root.frontFaces, {0, 99, -3, 1});
  f.offsets[1] = 9;  // face 1's count runs past the stream
  ViewTransform cam(Vec(0, 0, 0), Vec(0, 0, 0), 0, 1.0f, 160, 100);
  EXPECT_EQ(f.Select(cam), 1);
  EXPECT_EQ(f.order[0], 0);
  EXPECT_EQ(f.order[1], 77);
}

// ---- Box visibility ----------------------------------------------------------------------------

TEST(BSPIsBoxVisible, PlainSelectionLeavesEveryBoxVisible) {
  WallFixture f;
  ViewTransform cam(Vec(0, 0, 0), Vec(0, 0, 0), 0, 1.0f, 160, 100);
  f.Select(cam);
  const Vec solidBox[8] = {Vec(0, 20, 0), Vec(1, 20, 0), Vec(1, 21, 0), Vec(0, 21, 0),
                           Vec(0, 20, 1), Vec(1, 20, 1), Vec(1, 21, 1), Vec(0, 21, 1)};
  EXPECT_EQ(f.root.IsBoxVisible(f.marks, solidBox), 1);
  // Without any selection nothing was visited.
  uint8_t none[16] = {};
  EXPECT_EQ(f.root.IsBoxVisible(none, solidBox), 0);
}

TEST(BSPIsBoxVisible, AfterAVisibilitySelectionOnlyVisitedEmptyLeavesShowBoxes) {
  WallFixture f;
  f.root.front->flags |= BSPTree::kVisibility;
  Fill(f.root.front->visibleNodes, {1});
  Fill(f.root.front->visibleFaces, {0});
  ViewTransform cam(Vec(0, 0, 0), Vec(0, 0, 0), 0, 1.0f, 160, 100);
  std::memset(f.marks, 0, sizeof f.marks);
  f.root.SelectViewVolume(f.root.front, &cam, f.marks, sizeof f.marks, f.order,
                          f.Data(BSPTree::kModelVisibility));
  EXPECT_EQ(f.order[0], 0);
  auto box = [](float y0) {
    std::vector<Vec> c;
    for (int i = 0; i < 8; ++i)
      c.push_back(Vec(static_cast<float>(i & 1), y0 + static_cast<float>((i >> 1) & 1),
                      static_cast<float>(i >> 2)));
    return c;
  };
  EXPECT_EQ(f.root.IsBoxVisible(f.marks, box(3).data()), 1);    // empty front leaf
  EXPECT_EQ(f.root.IsBoxVisible(f.marks, box(20).data()), 0);   // solid back leaf
  EXPECT_EQ(f.root.IsBoxVisible(f.marks, box(9.5f).data()), 1); // across the wall
  // A leaf the eye leaf cannot see is not entered and shows nothing.
  f.root.front->flags = BSPTree::kEmpty;
  f.root.back->flags = BSPTree::kEmpty | BSPTree::kVisibility;
  Fill(f.root.back->visibleNodes, {0});
  f.root.SelectViewVolume(f.root.back, &cam, f.marks, sizeof f.marks, f.order,
                          f.Data(BSPTree::kModelVisibility));
  EXPECT_EQ(f.root.IsBoxVisible(f.marks, box(3).data()), 0);
  EXPECT_EQ(f.root.IsBoxVisible(f.marks, box(20).data()), 1);
}

// ---- Range selection ---------------------------------------------------------------------------

namespace {

class Collect : public BSPRangeSelectInfo {
public:
  void Visit(const IntArray& faces) override {
    lists.push_back(&faces);
    for (int32_t i = 0; i < faces.count; ++i) visited.insert(faces.data[i]);
  }
  std::vector<const IntArray*> lists;
  std::set<int32_t> visited;
};

}  // namespace

TEST(BSPSelectRange, ARadiusEqualToTheDistanceDropsThePlaneAndTheFarSide) {
  BSPTree root;
  Split(&root, Vec(1, 0, 0), 0.0f, BSPTree::kEmpty, BSPTree::kEmpty);
  Fill(root.frontFaces, {0});
  Fill(root.backFaces, {1});
  Fill(root.back->frontFaces, {2});  // would show if the back side were visited
  const Vec centre(5, 0, 0);
  Collect exact;
  exact.centre = &centre;
  exact.radius = 5.0f;
  root.SelectRange(exact);
  EXPECT_TRUE(exact.visited.empty());
  ASSERT_EQ(exact.lists.size(), 2u);  // the front leaf's two lists
  EXPECT_EQ(exact.lists[0], &root.front->frontFaces);

  Collect wider;
  wider.centre = &centre;
  wider.radius = 5.01f;
  root.SelectRange(wider);
  EXPECT_EQ(wider.visited, (std::set<int32_t>{0, 2}));

  // A centre on the plane reaches both sides' lists.
  const Vec on(0.0005f, 0, 0);
  Collect both;
  both.centre = &on;
  both.radius = 1.0f;
  root.SelectRange(both);
  EXPECT_EQ(both.visited, (std::set<int32_t>{0, 1, 2}));
}

TEST(BSPSelectRange, ReachesEveryFaceFacingTheCentreWithinTheRadius) {
  World w;
  BuildRoom(w.brushes);
  w.Compile();
  Lcg rng(41);
  for (int trial = 0; trial < 30; ++trial) {
    const Vec centre = w.EmptyPoint(rng);
    Collect info;
    info.centre = &centre;
    info.radius = rng.In(1, 20);
    w.tree.SelectRange(info);
    for (int32_t f = 0; f < w.faces.Count(); ++f) {
      const Fac& face = *w.table[static_cast<size_t>(f)];
      const float s = face.SignedDistance(centre);
      bool near = false;
      for (int32_t k = 0; k < face.GetVertexCount(); ++k)
        near |= face.VertexAt(k)->Distance(centre) < info.radius - 0.01f;
      if (near && s > 0.01f) {
        EXPECT_TRUE(info.visited.count(f)) << "face " << f;
      }
      // Faces are visited only when their plane lies within the radius.
      if (info.visited.count(f)) {
        EXPECT_LT(std::fabs(s), info.radius + 0.002f);
      }
    }
  }
}

// ---- Segment traces ----------------------------------------------------------------------------

namespace {

// The first point of the segment in a solid leaf by sampling and bisection with FindLeaf, as a
// fraction; -1 when none.
float FirstSolid(BSPTree& tree, const Vec& a, const Vec& b) {
  const int steps = 4000;
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / steps;
    if (!tree.FindLeaf(Along(a, b, t))->IsSolid()) continue;
    float lo = static_cast<float>(i - 1) / steps;
    float hi = t;
    for (int k = 0; k < 30; ++k) {
      const float mid = 0.5f * (lo + hi);
      (tree.FindLeaf(Along(a, b, mid))->IsSolid() ? hi : lo) = mid;
    }
    return hi;
  }
  return -1.0f;
}

Vec dirOf(const Vec& a, const Vec& b) {
  Vec d(b.x - a.x, b.y - a.y, b.z - a.z);
  return d.Scale(1.0f / d.Length());
}

struct FakeQuery {
  Vec* points = nullptr;
  int32_t segmentCount = 0;
  float nearest = 3.4028235e38f;
  void* hitObject = nullptr;
  void* hitNode = nullptr;
  int32_t hitIndex = -1;
  Vec hitPoint;
  Vec hitNormal;
};

}  // namespace

TEST(BSPTrace, HitsWhereBisectionWithFindLeafFindsSolid) {
  World w;
  BuildRoom(w.brushes);
  w.Compile();
  Lcg rng(53);
  int hits = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const Vec start = w.EmptyPoint(rng);
    const Vec end(start.x + rng.In(-30, 30), start.y + rng.In(-30, 30), start.z + rng.In(-10, 10));
    const float length = start.Distance(end);
    const float expected = FirstSolid(w.tree, start, end);

    Vec point;
    Vec normal;
    BSPTree* hit = w.tree.TraceSegment(start, end, point, normal, nullptr);
    Vec solid;
    const bool found = BSPTree::FindSolidHit(&w.tree, start, end, solid);
    if (expected < 0.0f) {
      EXPECT_EQ(hit, nullptr);
      EXPECT_FALSE(found);
      continue;
    }
    ++hits;
    ASSERT_NE(hit, nullptr) << trial;
    const Vec want = Along(start, end, expected);
    // FindLeaf takes points within 0.001 of a plane to its front: at a grazing angle that band
    // is long along the segment.
    const Vec unit(dirOf(start, end));
    const float slack = 0.002f + 0.0005f * length +
                        0.0011f / std::max(std::fabs(Dot(unit, hit->plane.normal)), 1e-3f);
    EXPECT_LT(point.Distance(want), slack) << trial;
    EXPECT_NEAR(hit->plane.SignedDistance(point), 0.0f, 0.001f);
    EXPECT_NEAR(normal.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(Dot(normal, hit->plane.normal)), 1.0f, 1e-5f);
    const Vec dir(end.x - start.x, end.y - start.y, end.z - start.z);
    EXPECT_LT(Dot(normal, dir), 0.0f);  // faces the start
    ASSERT_TRUE(found);
    EXPECT_LT(solid.Distance(want), slack) << trial;

    Vec p2;
    Vec n2;
    EXPECT_EQ(w.tree.TraceSegmentNumber(start, end, p2, n2), hit->number);
    const int32_t face = w.tree.TraceSegmentToFace(start, end, p2, n2, &w.faces);
    ASSERT_GE(face, 0);
    EXPECT_TRUE(w.table[static_cast<size_t>(face)]->ContainsPoint(point, 0.01f)) << trial;
    EXPECT_TRUE(std::count(hit->frontFaces.data, hit->frontFaces.data + hit->frontFaces.count, face) +
                std::count(hit->backFaces.data, hit->backFaces.data + hit->backFaces.count, face));
  }
  EXPECT_GT(hits, 100);
}

TEST(BSPTrace, SegmentsEndingOnAPlaneOrInsideOneSolidLeafHitNothing) {
  BSPTree root;
  Split(&root, Vec(1, 0, 0), 0.0f, BSPTree::kEmpty, BSPTree::kEmpty);
  Vec p;
  Vec n;
  EXPECT_EQ(root.TraceSegment(Vec(5, 0, 0), Vec(0, 0, 0), p, n, nullptr), nullptr);
  root.back->flags = BSPTree::kSolid;
  EXPECT_EQ(root.TraceSegment(Vec(-5, 0, 0), Vec(-3, 0, 0), p, n, nullptr), nullptr);
  Vec solid;
  EXPECT_FALSE(BSPTree::FindSolidHit(&root, Vec(5, 0, 0), Vec(0.5f, 0, 0), solid));
  EXPECT_TRUE(BSPTree::FindSolidHit(&root, Vec(-5, 0, 0), Vec(-3, 0, 0), solid));
  EXPECT_EQ(solid.x, -5.0f);
  // Into the solid side: the crossing point with the plane's normal.
  BSPTree* hit = root.TraceSegment(Vec(5, 1, 0), Vec(-5, 1, 0), p, n, nullptr);
  EXPECT_EQ(hit, &root);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 1.0f);
  EXPECT_EQ(n.x, 1.0f);
  EXPECT_EQ(root.TraceSegmentNumber(Vec(5, 1, 0), Vec(-5, 1, 0), p, n), root.number);
  EXPECT_EQ(root.TraceSegmentNumber(Vec(5, 1, 0), Vec(3, 1, 0), p, n), -1);
  EXPECT_EQ(p.x, 3.0f);  // the end when nothing is hit
}

TEST(BSPTrace, EntersTheFrontSideThroughBackFacesWithTheNormalTowardsTheStart) {
  BSPTree root;
  Split(&root, Vec(1, 0, 0), 0.0f, BSPTree::kSolid, BSPTree::kEmpty);
  Vec p;
  Vec n;
  // Without back faces the plane is no surface from behind: nothing crossed, nothing hit.
  EXPECT_EQ(root.TraceSegment(Vec(-5, 0, 0), Vec(5, 0, 0), p, n, nullptr), nullptr);
  Fill(root.backFaces, {0});
  EXPECT_EQ(root.TraceSegment(Vec(-5, 0, 0), Vec(5, 0, 0), p, n, nullptr), &root);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(n.x, -1.0f);
}

TEST(BSPTrace, EndsWithinTheBandOnOneSideNeverSplitBeyondTheSegment) {
  // Plane z = 0; in front a wall at x = 7 (solid beyond it), behind nothing solid. The segment
  // runs in front of z = 0 within 0.0001 of it and ends at x = 5, short of the wall: the split
  // point B / (B - D) lies beyond its end.
  BSPTree root;
  Split(&root, Vec(0, 0, 1), 0.0f, 0, BSPTree::kEmpty);
  Split(root.front, Vec(-1, 0, 0), -7.0f, BSPTree::kEmpty, BSPTree::kSolid);
  Fill(root.front->frontFaces, {0});
  root.NumberNodes(0);
  Vec p;
  Vec n;
  const Vec start(0, 0, 0.00005f);
  const Vec end(5, 0, 0.00002f);
  EXPECT_EQ(root.TraceSegment(start, end, p, n, nullptr), nullptr);
  EXPECT_EQ(root.TraceSegmentNumber(start, end, p, n), -1);
  EXPECT_EQ(p.x, end.x);
  Vec solid;
  EXPECT_FALSE(BSPTree::FindSolidHit(&root, start, end, solid));
  const Vec behindStart(0, 0, -0.00005f);
  const Vec behindEnd(5, 0, -0.00002f);
  EXPECT_EQ(root.TraceSegment(behindStart, behindEnd, p, n, nullptr), nullptr);
  // Long enough to reach the wall it still hits it, on the segment.
  EXPECT_EQ(root.TraceSegment(start, Vec(9, 0, 0.00002f), p, n, nullptr), root.front);
  EXPECT_NEAR(p.x, 7.0f, 1e-4f);
}

TEST(BSPTrace, ParallelSegmentsTakeTheNearerHitOfBothSides) {
  // Plane y = 0 with solid walls on both sides at different distances along x.
  BSPTree root;
  Split(&root, Vec(0, 1, 0), 0.0f);
  Split(root.front, Vec(-1, 0, 0), -6.0f, BSPTree::kEmpty, BSPTree::kSolid);
  Split(root.back, Vec(-1, 0, 0), -4.0f, BSPTree::kEmpty, BSPTree::kSolid);
  Vec p;
  Vec n;
  // In the plane: only the front side is asked (both distances >= 0).
  EXPECT_EQ(root.TraceSegment(Vec(0, 0, 0), Vec(10, 0, 0), p, n, nullptr), root.front);
  EXPECT_NEAR(p.x, 6.0f, 1e-5f);
  // Just behind it, within the band: both sides, the nearer wall wins.
  EXPECT_EQ(root.TraceSegment(Vec(0, -0.00005f, 0), Vec(10, -0.00005f, 0), p, n, nullptr),
            root.back);
  EXPECT_NEAR(p.x, 4.0f, 1e-5f);
  Vec solid;
  ASSERT_TRUE(BSPTree::FindSolidHit(&root, Vec(0, 0, 0), Vec(10, 0, 0), solid));
  EXPECT_NEAR(solid.x, 4.0f, 1e-5f);
}

TEST(BSPTrace, FindSolidHitFromAPointOnASurfaceAsksTheBackFirst) {
  // A start on a solid surface heading out: the short piece behind the plane is solid.
  BSPTree root;
  Split(&root, Vec(0, 0, 1), 0.0f, BSPTree::kEmpty, BSPTree::kSolid);
  Vec solid;
  ASSERT_TRUE(BSPTree::FindSolidHit(&root, Vec(1, 1, 0), Vec(1, 1, 10), solid));
  EXPECT_EQ(solid.z, 0.0f);
}

TEST(BSPTrace, TraceSegmentsRecordsOnlyNearerHits) {
  BSPTree root;
  Split(&root, Vec(1, 0, 0), 0.0f, BSPTree::kEmpty, BSPTree::kSolid);
  root.NumberNodes(0);
  Vec points[8] = {Vec(), Vec(), Vec(), Vec(),
                   // mapped copies: a miss, then a hit at fraction 0.5
                   Vec(5, 0, 0), Vec(1, 0, 0), Vec(4, 2, 0), Vec(-4, 2, 0)};
  FakeQuery q;
  q.points = points;
  q.segmentCount = 2;
  EXPECT_EQ(root.TraceSegments(q), root.number);
  EXPECT_FLOAT_EQ(q.nearest, 0.5f);
  EXPECT_EQ(q.hitObject, &root);
  EXPECT_EQ(q.hitNode, &root);
  EXPECT_EQ(q.hitIndex, root.number);
  EXPECT_EQ(q.hitPoint.x, 0.0f);
  EXPECT_EQ(q.hitPoint.y, 2.0f);
  EXPECT_EQ(q.hitNormal.x, 1.0f);
  FakeQuery nearer;
  nearer.points = points;
  nearer.segmentCount = 2;
  nearer.nearest = 0.25f;
  EXPECT_EQ(root.TraceSegments(nearer), -1);
  EXPECT_EQ(nearer.hitObject, nullptr);
}

// ---- Face fix-ups ------------------------------------------------------------------------------

TEST(BSPOnFaceListChanged, ShiftsTheFaceListsOfEveryNode) {
  BSPTree root;
  Split(&root, Vec(1, 0, 0), 0.0f, BSPTree::kEmpty, BSPTree::kEmpty);
  Fill(root.frontFaces, {1, 3, 5});
  Fill(root.backFaces, {3});
  Fill(root.front->visibleFaces, {2, 3, 4});
  Fill(root.front->visibleNodes, {3});
  Fill(root.back->auxIndices1, {3});

  EXPECT_EQ(root.OnFaceListChanged(3, ModelChange::kFaces, ModelChange::kAdded), 1);
  EXPECT_EQ(Values(root.frontFaces), (std::vector<int32_t>{1, 4, 6}));
  EXPECT_EQ(Values(root.backFaces), (std::vector<int32_t>{4}));
  EXPECT_EQ(Values(root.front->visibleFaces), (std::vector<int32_t>{2, 4, 5}));
  EXPECT_EQ(Values(root.front->visibleNodes), (std::vector<int32_t>{3}));  // nodes are not faces
  EXPECT_EQ(Values(root.back->auxIndices1), (std::vector<int32_t>{3}));

  EXPECT_EQ(root.OnFaceListChanged(4, ModelChange::kFaces, ModelChange::kRemoved), 1);
  EXPECT_EQ(Values(root.frontFaces), (std::vector<int32_t>{1, 4, 5}));
  EXPECT_EQ(Values(root.front->visibleFaces), (std::vector<int32_t>{2, 4, 4}));

  EXPECT_EQ(root.OnFaceListChanged(9, ModelChange::kFaces, ModelChange::kAdded), 0);
  EXPECT_EQ(root.OnFaceListChanged(0, ModelChange::kVertices, ModelChange::kAdded), 0);
  EXPECT_EQ(root.OnFaceListChanged(-1, ModelChange::kEverything, ModelChange::kRemoved), 0);
  EXPECT_EQ(Values(root.frontFaces), (std::vector<int32_t>{1, 4, 5}));

  // A stored list may name the largest index: it stays where it is instead of overflowing.
  Fill(root.backFaces, {INT32_MAX, 0});
  EXPECT_EQ(root.OnFaceListChanged(0, ModelChange::kFaces, ModelChange::kAdded), 1);
  EXPECT_EQ(Values(root.backFaces), (std::vector<int32_t>{INT32_MAX, 1}));
}

// ---- Splitter choice ---------------------------------------------------------------------------

namespace {

struct SplitterFixture {
  VecArray vertices;
  std::vector<std::unique_ptr<Fac>> owned;
  std::vector<Fac*> table;

  // A face through the given points in order, its plane from them.
  int32_t Add(std::initializer_list<Vec> points) {
    auto face = std::make_unique<Fac>(&vertices, 0, 0);
    for (const Vec& p : points) {
      face->vertexIndices.Append(vertices.count);
      vertices.Append(p);
    }
    face->ComputePlane();
    table.push_back(face.get());
    owned.push_back(std::move(face));
    return static_cast<int32_t>(table.size() - 1);
  }
  // A 2 x 2 square at x = a, centred on (y, z), facing +x (or -x when flipped).
  int32_t WallX(float a, float y = 0, float z = 0, bool flip = false) {
    if (flip)
      return Add({Vec(a, y - 1, z - 1), Vec(a, y - 1, z + 1), Vec(a, y + 1, z + 1), Vec(a, y + 1, z - 1)});
    return Add({Vec(a, y - 1, z - 1), Vec(a, y + 1, z - 1), Vec(a, y + 1, z + 1), Vec(a, y - 1, z + 1)});
  }
  int32_t Choose(BSPTree& node, Plane& out) {
    node.frontFaces.count = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(table.size()); ++i) node.frontFaces.Append(i);
    return node.ChooseSplitterIn(out, table.data(), static_cast<int32_t>(table.size()));
  }
};

}  // namespace

TEST(BSPChooseSplitter, PrefersAPlaneThatSplitsNothing) {
  SplitterFixture f;
  // A floor z = 0 that the two walls cross, then walls at x = 6 and x = 8 beside it.
  f.Add({Vec(-5, -5, 0), Vec(5, -5, 0), Vec(5, 5, 0), Vec(-5, 5, 0)});
  f.WallX(6);
  f.WallX(8);
  BSPTree node;
  Plane out;
  EXPECT_EQ(f.Choose(node, out), 1);
  // The candidate plane goes through vertices 0, 2 and 1, so it faces the way the face does.
  EXPECT_NEAR(out.normal.x, 1.0f, 1e-6f);
  EXPECT_NEAR(out.distance, 6.0f, 1e-5f);
  EXPECT_EQ(f.table[1]->normal.x, 1.0f);
  // Skipped when an ancestor already splits by that very plane.
  BSPTree root;
  root.plane = out;
  root.front = root.NewChild();
  EXPECT_EQ(f.Choose(*root.front, out), 2);
}

TEST(BSPChooseSplitter, CoplanarFacesNeedNoSplitUnlessOneFacesTheOtherWay) {
  BSPTree node;
  Plane out;
  {
    SplitterFixture f;
    f.WallX(1, 0, 0);
    f.WallX(1, 5, 0);
    f.WallX(1, 0, 5);
    EXPECT_EQ(f.Choose(node, out), -1);
  }
  {
    SplitterFixture f;
    f.WallX(1, 0, 0);
    f.WallX(1, 5, 0, true);
    EXPECT_EQ(f.Choose(node, out), 0);
  }
  {
    SplitterFixture f;
    f.WallX(1);
    EXPECT_EQ(f.Choose(node, out), 0);  // a single face is its own splitter
  }
}

TEST(BSPChooseSplitter, DegenerateCandidatesAreSkipped) {
  SplitterFixture f;
  f.Add({Vec(7, 0, 0), Vec(7, 1, 0), Vec(7, 2, 0)});  // collinear
  f.WallX(6);
  f.WallX(8);
  BSPTree node;
  Plane out;
  EXPECT_EQ(f.Choose(node, out), 1);
}

// ---- Queries through the owning model ----------------------------------------------------------

TEST(BSPModelQueries, TheTreeReadsFlagsFacesAndStreamFromItsModel) {
  Model3D model;
  BrushWorld brushes;
  BuildRoom(brushes);
  BSPTree tree(&model);
  ASSERT_EQ(CompileBSP(brushes, model.vertices, model.faces, tree, nullptr), 1);
  ASSERT_EQ(BuildFaceStream(model.faces, model.GetFaceStream(), model.GetFaceOffsets()), 1);
  tree.SetModel(&model);

  const BSPModelData data = tree.ModelData();
  EXPECT_EQ(data.faces, &model.faces);
  EXPECT_EQ(data.offsetCount, model.faces.Count());
  const int32_t markCount = std::max({model.vertices.count, model.faces.Count(), tree.number + 1});
  std::vector<uint8_t> marksA(static_cast<size_t>(markCount));
  std::vector<uint8_t> marksB(static_cast<size_t>(markCount));
  std::vector<int32_t> orderA(static_cast<size_t>(model.faces.Count()), -1);
  std::vector<int32_t> orderB(orderA);
  ViewTransform cam(Vec(0, 0, 8), Vec(0, 0, 30), 0, 1.0f, 160, 100);
  const int32_t n = tree.SelectViewVolume(tree.FindLeaf(cam.position), &cam, marksA.data(), markCount,
                                          orderA.data());
  EXPECT_GT(n, 0);
  EXPECT_EQ(tree.SelectViewVolume(nullptr, &cam, marksB.data(), markCount, orderB.data(), data), n);
  EXPECT_EQ(marksA, marksB);
  EXPECT_EQ(orderA, orderB);
  // The model's flag 0x80 turns on the visibility walk: without lists nothing is selected.
  model.flags |= BSPTree::kModelVisibility;
  EXPECT_EQ(tree.SelectViewVolume(tree.FindLeaf(cam.position), &cam, marksA.data(), markCount,
                                  orderA.data()),
            0);
  model.flags &= ~BSPTree::kModelVisibility;

  Vec p;
  Vec nrm;
  const int32_t face = tree.TraceSegmentToFace(Vec(0, 0, 8), Vec(0, 0, -5), p, nrm);
  EXPECT_EQ(face, tree.TraceSegmentToFace(Vec(0, 0, 8), Vec(0, 0, -5), p, nrm, &model.faces));
  ASSERT_GE(face, 0);
  EXPECT_NEAR(p.z, 0.0f, 1e-4f);

  // The splitter choice over the model's faces.
  BSPTree fresh(&model);
  for (int32_t f = 0; f < model.faces.Count(); ++f) fresh.frontFaces.Append(f);
  Plane out;
  const int32_t choice = fresh.ChooseSplitter(out);
  std::vector<Fac*> table;
  for (int32_t f = 0; f < model.faces.Count(); ++f) table.push_back(model.faces.ItemAt(f));
  Plane same;
  EXPECT_EQ(choice, fresh.ChooseSplitterIn(same, table.data(), static_cast<int32_t>(table.size())));
  EXPECT_GE(choice, 0);
}

TEST_F(BSPRecord, FaceIndicesBeyondTheModelsFacesFailTheRead) {
  BSPTree written;
  Sample(written);  // names faces up to 3
  const std::string bytes = Written(written);
  Model3D model;
  for (int32_t count : {3, 4}) {
    while (model.faces.Count() < count) model.faces.Append(new Fac(&model.vertices, 0, 0));
    BSPTree tree(&model);
    EXPECT_EQ(ReadFrom(tree, bytes), count > 3 ? 1 : 0) << count;
  }
}

// Tests of the scene-node tree: bounds, world-keeping insertion, fix-ups, sweeps and records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file_io.h"
#include "core/list.h"
#include "core/matrix.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "render/view_transform.h"
#include "scene/animation_set_node.h"
#include "scene/group_node.h"
#include "scene/lod_node.h"
#include "scene/model_change.h"
#include "scene/node_list.h"
#include "scene/object_node.h"
#include "tests/support/stream_fixture.h"

namespace {

// Runs a Python program (struct imported, out = binary stdout) and returns what it printed.
std::string Python(const std::string& program) {
  // The program goes through a temporary script file, and its output comes back through a pipe.
  // mkstemp replaces the six X characters in place, so the name has to be a writable array and not
  // a literal pointer.
  char name[] = "/tmp/crf_node_py_XXXXXX";
  const int fd = mkstemp(name);
  // A failure is returned as text that matches no record, so the comparison in the test fails and
  // shows the reason.
  if (fd < 0) return "<no temp file>";
  FILE* f = fdopen(fd, "w");
  // Every program relies on this preamble: the tests use struct and out without defining them.
  std::fputs("import struct, sys\nout = sys.stdout.buffer\n", f);
  std::fputs(program.c_str(), f);
  // Closing flushes the script and also closes the descriptor that fdopen took over. The
  // interpreter must not start before this, or it could read an incomplete program.
  std::fclose(f);
  std::string result;
  FILE* p = popen((std::string("/usr/bin/python3 ") + name).c_str(), "r");
  if (p != nullptr) {
    // Output is appended by length, because records contain zero bytes that would end a C string.
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) result.append(buffer, n);
    pclose(p);
  }
  std::remove(name);
  return result;
}

// Python helpers for node records, little-endian as the binary stream writes them.
const char* kPyHelpers = R"(
def i(*v): return struct.pack('<%di' % len(v), *v)
def f(*v): return struct.pack('<%df' % len(v), *v)
def s(t): return i(len(t)) + t.encode()
IDENT = [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]
def mat(kind, m): return i(0, kind) + f(*m)
)";

// A node box in its own space, measured (not empty).
void SetBox(GroupNode& node, const Vec& lo, const Vec& hi) {
  // The fields are written directly, so no ancestor learns of the new box. It has to be set before
  // the node is inserted, and clearing the empty flag is what makes the box count.
  node.boundsMin = lo;
  node.boundsMax = hi;
  node.flags &= ~GroupNode::kBoundsEmpty;
}

// Returns a heap node, which the tests hand to a parent. A zero offset skips SetTranslation, so
// such a node keeps no matrix of its own and its record contains none.
GroupNode* BoxNode(const Vec& lo, const Vec& hi, const Vec& offset = Vec()) {
  GroupNode* node = new GroupNode();
  SetBox(*node, lo, hi);
  if (offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f) node->SetTranslation(offset);
  return node;
}

// The default tolerance suits a single transform. Tests that chain or invert several matrices pass
// a wider one.
void ExpectVec(const Vec& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// A point mapped from a node's space up to the root's parent space.
Vec ToWorld(const GroupNode* node, Vec p) {
  // Applies the node's own matrix first and then each ancestor's, the root's included. Nodes
  // without the matrix flag are skipped. The point is transformed in place, with the same vector
  // as input and output.
  for (; node != nullptr; node = node->parent) {
    if (node->flags & GroupNode::kOwnMatrix) node->matrix.TransformPoint(p, p);
  }
  return p;
}

// A test node with its own content: the plane x = wallX (node space) is hit by any sweep that
// crosses it. Every segment it was asked about is recorded.
class WallNode : public GroupNode {
public:
  // The node has to be collidable and needs a measured box, since sweeps test both. The box is a
  // slab 0.5 thick that reaches 100 units to each side in y and z.
  explicit WallNode(float x) : wallX(x) {
    flags |= kCollidable;
    SetBox(*this, Vec(x, -100, -100), Vec(x + 0.5f, 100, 100));
  }
  GroupNode* SweepQuery(const Vec& start, const Vec& end, float, Vec& outPoint, Vec& outNormal,
                        Type*, uint32_t, AnimationSetNode*, float) override {
    // The end point is recorded before the hit is decided, so misses are seen too. Tests use it to
    // check how far a sweep still reached when it came to this node.
    asked.push_back(end);
    // A positive product means that both ends lie on the same side of the wall. An end exactly on
    // the wall gives 0 and counts as a hit. The second condition keeps the division below from
    // dividing by zero.
    if ((start.x - wallX) * (end.x - wallX) > 0.0f || start.x == end.x) return nullptr;
    // The fraction of the segment at which it meets the wall: from x 0 to 10 with the wall at 3 it
    // is 3 / 10 = 0.3. The same fraction gives y and z.
    const float t = (wallX - start.x) / (end.x - start.x);
    outPoint = Vec(wallX, start.y + t * (end.y - start.y), start.z + t * (end.z - start.z));
    // The normal points back to the side the segment started on.
    outNormal = Vec(start.x < wallX ? -1.0f : 1.0f, 0, 0);
    return this;
  }
  float wallX;
  std::vector<Vec> asked;
};

class SceneNodeStream : public RecordStream {
protected:
  // The bytes object.Write leaves in a fresh file: its result is checked, not the stream's state.
  std::string Written(Type& object, int format = TypeIO::kFormatBinary, int expected = 1) {
    // An earlier record under the same name is removed first. The file is closed before its bytes
    // are fetched, so that everything written has reached it.
    files.Remove("out.dat");
    FileIO io("out.dat");
    EXPECT_EQ(io.Open(format, TypeIO::kWrite), 1);
    EXPECT_EQ(object.Write(io), expected);
    io.Close();
    std::string bytes;
    files.GetFile("out.dat", &bytes);
    return bytes;
  }
};

// ---- Defaults and flags ------------------------------------------------------------------

TEST(SceneNode, DefaultsOfEveryKind) {
  // A new node shows its own content but not its children, and it has no child list: the pointer
  // stays null until something is inserted.
  GroupNode group;
  EXPECT_EQ(group.flags, 0x20000010u);
  EXPECT_TRUE(group.IsVisible());
  EXPECT_FALSE(group.AreChildrenVisible());
  EXPECT_EQ(group.parent, nullptr);
  EXPECT_EQ(group.children, nullptr);
  EXPECT_EQ(group.matrix.kind, 0);

  ObjectNode object;
  EXPECT_EQ(object.flags, 0x20000010u);
  EXPECT_EQ(object.nodeFlags, 0x400u);
  EXPECT_EQ(object.modelIndex, 0);
  // -1 stands for no override, since 0 is already a valid material index.
  EXPECT_EQ(object.materialOverride, -1);
  EXPECT_EQ(object.model, nullptr);
  EXPECT_EQ(object.keyFramePosition, 0.0f);
  EXPECT_EQ(object.vertexColours.count, 0);

  LODNode lod;
  EXPECT_EQ(lod.GetNearDistance(), 0.0f);
  EXPECT_EQ(lod.GetFarDistance(), 0.0f);

  // The registry creates each kind by name, with the described parents.
  for (const char* name : {"GroupNode", "ObjectNode", "LODNode", "AnimationSetNode"}) {
    TypeRecord* record = nullptr;
    // The class is looked up by name in the linked registry. Create must then give an object whose
    // GetType is this very record, which a constructor inherited from a parent class would not
    // satisfy.
    for (TypeRecord* r = typeRegistry; r != nullptr; r = r->next) {
      if (std::string(r->name) == name) record = r;
    }
    ASSERT_NE(record, nullptr) << name;
    EXPECT_TRUE(IsKindOf(record, GroupNode::ClassRecord())) << name;
    Type* made = record->Create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), record);
    delete made;
  }
  EXPECT_TRUE(IsKindOf(NodeList::ClassRecord(), List::ClassRecord()));
}

TEST(SceneNode, ScaleFlagFollowsExactUnitScale) {
  GroupNode node;
  node.SetTranslation(Vec(1, 2, 3));
  node.SetRotation(Vec(0, 0, 30));
  // The comparison with 1 is exact: 1.0001 on one axis is enough to mark the node as scaled, and
  // only a scale of exactly 1 on all axes clears the mark again.
  node.SetScale(Vec(1, 1, 1.0001f));
  EXPECT_TRUE(node.flags & GroupNode::kScaled);
  EXPECT_TRUE(node.flags & GroupNode::kOwnMatrix);
  // Setting the scale rebuilds the matrix but must keep the translation and the 30 degree turn
  // that were set before it.
  ExpectVec(node.GetTranslation(), 1, 2, 3);
  ExpectVec(node.GetRotation(), 0, 0, 30, 1e-3f);
  node.SetScale(Vec(1, 1, 1));
  EXPECT_FALSE(node.flags & GroupNode::kScaled);
  ExpectVec(node.matrix.GetScale(), 1, 1, 1);
  // Rotation keeps scale and translation.
  node.SetScale(Vec(2, 2, 2));
  node.SetRotation(Vec(10, 0, 0));
  ExpectVec(node.matrix.GetScale(), 2, 2, 2);
  ExpectVec(node.GetTranslation(), 1, 2, 3);
}

TEST(SceneNode, FlagSetters) {
  GroupNode node;
  node.SetCollidable(1);
  EXPECT_TRUE(node.IsCollidable());
  // The two collision flags are independent. A node takes part in queries if it has either of
  // them, so clearing the first here leaves it out.
  EXPECT_FALSE(node.IsCollidableSecondary());
  node.SetCollidable(0);
  EXPECT_FALSE(node.TakesPartInQueries());
  node.SetChildrenVisible(1);
  EXPECT_TRUE(node.AreChildrenVisible());
  node.SetVisible(0);
  EXPECT_FALSE(node.IsVisible());
  ObjectNode object;
  object.SetFullBright(1);
  EXPECT_TRUE(object.IsFullBright());
  object.SetFullBright(0);
  EXPECT_FALSE(object.IsFullBright());
}

// ---- Bounds -----------------------------------------------------------------------------

TEST(SceneNode, InsertedChildrenGrowTheParentBox) {
  GroupNode root;
  // The child's box is moved into the parent's space before it is merged: -1 to 1 with an offset
  // of 10 becomes 9 to 11. An empty parent takes over that box without mixing in its own zeros.
  ASSERT_EQ(root.AppendChild(BoxNode(Vec(-1, -1, -1), Vec(1, 1, 1), Vec(10, 0, 0)), 0), 1);
  EXPECT_FALSE(root.flags & GroupNode::kBoundsEmpty);
  EXPECT_TRUE(root.flags & GroupNode::kHasChildren);
  ExpectVec(root.boundsMin, 9, -1, -1);
  ExpectVec(root.boundsMax, 11, 1, 1);

  // A rotated child contributes the box around its eight mapped corners.
  GroupNode* turned = BoxNode(Vec(0, 0, 0), Vec(2, 1, 1));
  // A quarter turn maps (x, y) to (-y, x), so the box 0 to 2 by 0 to 1 covers x from -1 to 0 and y
  // from 0 to 2. Merged with the first child's box this gives x from -1 to 11 and y up to 2.
  turned->SetRotation(Vec(0, 0, 90));
  ASSERT_EQ(root.AppendChild(turned, 0), 1);
  ExpectVec(root.boundsMin, -1, -1, -1);
  ExpectVec(root.boundsMax, 11, 2, 1);
  EXPECT_EQ(root.ChildCount(), 2);
  EXPECT_EQ(root.ChildAt(1), turned);
  EXPECT_EQ(turned->GetParent(), &root);
}

TEST(SceneNode, DegenerateChildLeavesTheParentBox) {
  // A fresh parent stays at its zero box.
  GroupNode fresh;
  // The child's box is marked as measured, but its minimum equals its maximum. A box without any
  // extent adds nothing to the parent.
  fresh.AppendChild(BoxNode(Vec(5, 5, 5), Vec(5, 5, 5)), 0);
  ExpectVec(fresh.boundsMin, 0, 0, 0);
  ExpectVec(fresh.boundsMax, 0, 0, 0);
  // A measured parent keeps its box, also for a point outside it.
  GroupNode parent;
  parent.AppendChild(BoxNode(Vec(0, 0, 0), Vec(1, 1, 1)), 0);
  parent.AppendChild(BoxNode(Vec(7, 7, 7), Vec(7, 7, 7)), 0);
  ExpectVec(parent.boundsMin, 0, 0, 0);
  ExpectVec(parent.boundsMax, 1, 1, 1);
}

TEST(SceneNode, RemovingTheDefiningChildShrinksTheBox) {
  GroupNode root;
  root.AppendChild(BoxNode(Vec(0, 0, 0), Vec(1, 1, 1)), 0);
  root.AppendChild(BoxNode(Vec(0, 0, 0), Vec(5, 2, 1)), 0);
  ExpectVec(root.boundsMax, 5, 2, 1);
  // A box cannot be shrunk by subtraction, so the parent is measured again from the children that
  // remain: 5, 2, 1 falls back to 1, 1, 1.
  ASSERT_EQ(root.DeleteChild(1), 1);
  ExpectVec(root.boundsMax, 1, 1, 1);
  // One child is left after the deletion, so index 1 is already out of range and is refused like
  // -1.
  EXPECT_EQ(root.DeleteChild(1), 0);
  EXPECT_EQ(root.DeleteChild(-1), 0);
  // An inner child that does not define the box leaves it as it is.
  root.AppendChild(BoxNode(Vec(2, 0, 0), Vec(3, 1, 1)), 0);
  root.AppendChild(BoxNode(Vec(0.2f, 0.2f, 0.2f), Vec(0.5f, 0.5f, 0.5f)), 0);
  ASSERT_EQ(root.DeleteChild(2), 1);
  ExpectVec(root.boundsMin, 0, 0, 0);
  ExpectVec(root.boundsMax, 3, 1, 1);
}

TEST(SceneNode, ChangesTravelUpTheChainUntilAFrozenBox) {
  GroupNode root;
  GroupNode* middle = new GroupNode();
  // The middle node goes in while it is still empty. The leaf added below it must therefore update
  // two levels of boxes.
  ASSERT_EQ(root.AppendChild(middle, 0), 1);
  GroupNode* leaf = BoxNode(Vec(0, 0, 0), Vec(1, 1, 1));
  ASSERT_EQ(middle->AppendChild(leaf, 0), 1);
  ExpectVec(root.boundsMax, 1, 1, 1);
  // Both ends of the box follow the move: x runs from 4 to 5 and not from 0 to 5. Merging the new
  // position into the old box would keep the stale minimum.
  leaf->SetTranslation(Vec(4, 0, 0));
  ExpectVec(middle->boundsMin, 4, 0, 0);
  ExpectVec(root.boundsMax, 5, 1, 1);
  ExpectVec(root.boundsMin, 4, 0, 0);

  // Hiding the only child leaves a zero box on its parent.
  leaf->SetVisible(0);
  ExpectVec(middle->boundsMin, 0, 0, 0);
  ExpectVec(middle->boundsMax, 0, 0, 0);
  leaf->SetVisible(1);
  ExpectVec(middle->boundsMax, 5, 1, 1);
  // A child whose own content is hidden still counts while its children are enabled.
  leaf->SetChildrenVisible(1);
  leaf->SetVisible(0);
  ExpectVec(middle->boundsMax, 5, 1, 1);

  // A frozen box keeps its value and also stops the change from going further up. Otherwise the
  // leaf at x 9 would bring both maxima to 10.
  middle->flags |= GroupNode::kBoundsFrozen;
  leaf->SetTranslation(Vec(9, 0, 0));
  ExpectVec(middle->boundsMax, 5, 1, 1);
  ExpectVec(root.boundsMax, 5, 1, 1);
}

TEST(SceneNode, ObjectNodeBoxStartsFromTheSubModelBox) {
  ObjectNode node;
  node.modelMin = Vec(-1, -1, -1);
  node.modelMax = Vec(1, 1, 1);
  // The sub-model's box is the starting value, and children can only extend it. The child added
  // next reaches 3 in x but just 0.5 in y and z, so only the x maximum changes.
  node.RecomputeBounds(1);
  EXPECT_FALSE(node.flags & GroupNode::kBoundsEmpty);
  ExpectVec(node.boundsMax, 1, 1, 1);
  node.AppendChild(BoxNode(Vec(0, 0, 0), Vec(3, 0.5f, 0.5f)), 0);
  ExpectVec(node.boundsMin, -1, -1, -1);
  ExpectVec(node.boundsMax, 3, 1, 1);
  // Without a sub-model box the group rule applies.
  ObjectNode bare;
  // The result starts at 2 and not at 0, which shows that an unset sub-model box is left out
  // instead of being merged as a point at the origin.
  bare.AppendChild(BoxNode(Vec(2, 2, 2), Vec(3, 3, 3)), 0);
  ExpectVec(bare.boundsMin, 2, 2, 2);
}

// ---- Tree and transforms -------------------------------------------------------------------

TEST(SceneNode, InsertionKeepsTheWorldTransformWhenAsked) {
  GroupNode root;
  root.SetMatrix(Matrix(Vec(10, 20, 30), Vec(1, 2, 3), Vec(2, 2, 2)));
  GroupNode* middle = new GroupNode();
  middle->SetMatrix(Matrix(Vec(0, 45, 0), Vec(-4, 0, 1), Vec(1, 1, 1)));
  ASSERT_EQ(root.AppendChild(middle, 0), 1);
  GroupNode* plain = new GroupNode();  // no matrix: skipped
  ASSERT_EQ(middle->AppendChild(plain, 0), 1);

  GroupNode* child = new GroupNode();
  // The child is turned, moved and scaled unevenly, under parents that are turned and scaled too,
  // so an adjustment that handled only the translation would be noticed.
  child->SetMatrix(Matrix(Vec(5, 0, -20), Vec(7, 8, 9), Vec(1, 3, 1)));
  const Vec p(0.5f, -2, 3);
  // The child has no parent yet, so this is just its own matrix applied to the point. After
  // insertion the same call runs through the whole chain, and the two results have to agree.
  const Vec before = ToWorld(child, p);
  ASSERT_EQ(plain->AppendChild(child, 1), 1);
  const Vec after = ToWorld(child, p);
  ExpectVec(after, before.x, before.y, before.z, 1e-3f);

  // Without keepWorld the matrix stays and the world position moves.
  GroupNode* other = new GroupNode();
  other->SetTranslation(Vec(1, 0, 0));
  ASSERT_EQ(plain->AppendChild(other, 0), 1);
  ExpectVec(other->GetTranslation(), 1, 0, 0);

  // WorldToLocal undoes the chain.
  Vec points[2] = {after, ToWorld(other, Vec(0, 0, 0))};
  // The points are replaced in place, and the second argument is how many to convert. The first
  // call has to give back the original probe point, the second the origin of the other node.
  child->WorldToLocal(points, 1);
  ExpectVec(points[0], p.x, p.y, p.z, 1e-3f);
  other->WorldToLocal(points + 1, 1);
  ExpectVec(points[1], 0, 0, 0, 1e-3f);
}

TEST(SceneNode, SetParentMovesANodeKeepingItsWorldTransform) {
  GroupNode a, b;
  a.SetMatrix(Matrix(Vec(0, 0, 90), Vec(5, 0, 0), Vec(1, 1, 1)));
  b.SetMatrix(Matrix(Vec(30, 0, 0), Vec(0, -3, 2), Vec(0.5f, 0.5f, 0.5f)));
  GroupNode* node = BoxNode(Vec(0, 0, 0), Vec(1, 1, 1), Vec(1, 1, 1));
  ASSERT_EQ(a.AppendChild(node, 0), 1);
  const Vec before = ToWorld(node, Vec(0.25f, 0.5f, 0.75f));
  // The node leaves the old parent's list and joins the new one in a single call. Its matrix is
  // rewritten to make up for the change from a 90 degree turn to a tilted parent at half size.
  ASSERT_EQ(node->SetParent(&b, 1), 1);
  EXPECT_EQ(node->parent, &b);
  EXPECT_EQ(a.ChildCount(), 0);
  EXPECT_EQ(b.ChildCount(), 1);
  const Vec after = ToWorld(node, Vec(0.25f, 0.5f, 0.75f));
  ExpectVec(after, before.x, before.y, before.z, 1e-4f);
  // Detaching only: the caller owns the node again.
  ASSERT_EQ(node->SetParent(nullptr, 0), 1);
  EXPECT_EQ(b.ChildCount(), 0);
  EXPECT_EQ(node->parent, nullptr);
  delete node;
}

TEST(SceneNode, RefusedInsertionsLeaveTheChildToTheCaller) {
  GroupNode root;
  GroupNode* child = new GroupNode();
  ASSERT_EQ(root.AppendChild(child, 0), 1);
  GroupNode* grandchild = new GroupNode();
  ASSERT_EQ(child->AppendChild(grandchild, 0), 1);

  // Whenever an insertion returns 0, the node stays where it was and still belongs to whoever
  // owned it. The parent checks after the refused calls rely on this.
  EXPECT_EQ(root.AppendChild(nullptr, 0), 0);
  EXPECT_EQ(root.AppendChild(&root, 0), 0);
  EXPECT_EQ(grandchild->SetParent(grandchild, 0), 0);
  // A node already in a tree, or an ancestor placed below its descendant.
  EXPECT_EQ(root.AppendChild(grandchild, 0), 0);
  // Accepting this would close a loop between parent and child, and a walk up the parents would
  // then not end.
  EXPECT_EQ(child->SetParent(grandchild, 0), 0);
  EXPECT_EQ(child->parent, &root);

  GroupNode* loose = new GroupNode();
  // The root has one child, so 5 is beyond the end of its list and is refused.
  EXPECT_EQ(root.InsertChild(loose, 5, 0), 0);
  EXPECT_EQ(loose->parent, nullptr);

  // No list node to be had: the child is not destroyed.
  List drain;
  GroupNode token;
  listNodeAllocFails = true;
  // The failure switch alone does not stop appends while list nodes are still in reserve, so the
  // loop uses them up first. AppendRef only refers to the token, which lives on the stack and must
  // not be destroyed by the list.
  while (drain.AppendRef(&token)) {
  }
  EXPECT_EQ(root.InsertChild(loose, 0, 0), 0);
  // The switch is global and has to be reset before anything else uses a list. Clearing the drain
  // list then releases the nodes it held.
  listNodeAllocFails = false;
  drain.Clear();
  EXPECT_EQ(loose->parent, nullptr);
  // The same node can be inserted after the refusal, which shows that it was left intact. Position
  // 0 moves the existing child to 1.
  ASSERT_EQ(root.InsertChild(loose, 0, 0), 1);
  EXPECT_EQ(root.ChildAt(0), loose);
  EXPECT_EQ(root.ChildAt(1), child);
}

TEST(SceneNode, DestroyingANodeLeavesItsParent) {
  GroupNode root;
  GroupNode* a = new GroupNode();
  GroupNode* b = new GroupNode();
  root.AppendChild(a, 0);
  root.AppendChild(b, 0);
  a->AppendChild(new ObjectNode(), 0);
  // The destructor has to take the node out of its parent's list. Otherwise the root would keep a
  // dangling pointer and destroy the node a second time.
  delete a;  // its child goes with it
  EXPECT_EQ(root.ChildCount(), 1);
  EXPECT_EQ(root.ChildAt(0), b);
}

TEST(SceneNode, RenderTransformPushesAndPops) {
  ViewTransform camera(Vec(0, -10, 0), Vec(0, 0, 0), ViewTransform::kPerspective, 1, 160, 100);
  // A plain copy of the camera matrix from before the push. It serves as the reference for the
  // combined transform and for what the pop must restore.
  Matrix view(camera);
  GroupNode node;
  node.SetTranslation(Vec(1, 2, 3));
  ASSERT_EQ(node.PushRenderTransform(camera), 1);
  Vec viaCamera, expected, moved;
  camera.TransformPoint(Vec(0, 0, 0), viaCamera);
  // The pushed camera must do in one step what two steps do here: from the node to its parent,
  // then through the original view.
  node.LocalToParent(Vec(0, 0, 0), moved);
  view.TransformPoint(moved, expected);
  ExpectVec(viaCamera, expected.x, expected.y, expected.z);
  ASSERT_EQ(node.PopRenderTransform(camera), 1);
  // All sixteen elements are compared exactly, so the pop has to bring back a saved matrix.
  // Multiplying by an inverse would leave rounding errors.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(camera.m[r][c], view.m[r][c]);

  node.flags |= GroupNode::kCameraFixed;
  // A camera-fixed node replaces the view instead of adding to it: only the camera's scale remains
  // on the diagonal, and the translation row is zero. The pop works the same way as for other
  // nodes.
  ASSERT_EQ(node.PushRenderTransform(camera), 1);
  EXPECT_EQ(camera.m[0][0], camera.scale.x);
  EXPECT_EQ(camera.m[1][1], camera.scale.y);
  EXPECT_EQ(camera.m[2][2], camera.scale.z);
  EXPECT_EQ(camera.m[3][0], 0.0f);
  node.PopRenderTransform(camera);
  EXPECT_EQ(camera.m[3][1], view.m[3][1]);

  Vec back;
  GroupNode plain;
  plain.SetMatrix(Matrix(Vec(0, 0, 30), Vec(4, 5, 6), Vec(1, 1, 1)));
  plain.LocalToParent(Vec(1, 2, 3), moved);
  plain.ParentToLocal(moved, back);
  ExpectVec(back, 1, 2, 3);
}

// ---- Copies -------------------------------------------------------------------------------

// A node class without a kind code.
class ForeignNode : public GroupNode {
public:
  // The record is a function-local static, so each call returns the same address, and classes are
  // compared by that address. It names GroupNode as parent, so the class is a proper node type in
  // spite of having no kind code.
  static TypeRecord* ClassRecord() {
    static TypeRecord record{nullptr, nullptr, "ForeignNode", GroupNode::ClassRecord()};
    return &record;
  }
  TypeRecord* GetType() override { return ClassRecord(); }
};

TEST(SceneNode, CopiesAreDeepAndLinked) {
  ObjectNode source;
  source.SetTranslation(Vec(1, 2, 3));
  source.name = new Str("wheel");
  source.flags |= GroupNode::kNamed;
  source.materialOverride = 4;
  source.keyFramePosition = 1.5f;
  source.vertexColours.Append(0x123456);
  AnimationSetPosition position;
  source.animation = &position;
  GroupNode* child = BoxNode(Vec(0, 0, 0), Vec(1, 1, 1));
  source.AppendChild(child, 0);
  LODNode* lod = new LODNode();
  lod->centre = Vec(1, 1, 1);
  lod->farDistance = 50;
  source.AppendChild(lod, 0);
  source.AppendChild(new ForeignNode(), 0);

  // Called on an ObjectNode, this still gives a plain GroupNode: the group part is copied and the
  // object's own fields are dropped. Children, by contrast, keep their class, as the LOD node
  // below shows.
  GroupNode* copy = source.NewGroupCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetType(), GroupNode::ClassRecord());
  EXPECT_EQ(copy->flags, source.flags);
  EXPECT_EQ(copy->animation, nullptr);
  EXPECT_EQ(copy->parent, nullptr);
  ASSERT_NE(copy->name, nullptr);
  // The name has to be a separate string with the same text, since the copy is deleted further
  // down while the source goes on using its own.
  EXPECT_NE(copy->name, source.name);
  EXPECT_TRUE(copy->name->Equals("wheel"));
  ExpectVec(copy->GetTranslation(), 1, 2, 3);
  ASSERT_EQ(copy->ChildCount(), 2);  // the foreign node is skipped
  EXPECT_NE(copy->ChildAt(0), child);
  EXPECT_EQ(copy->ChildAt(0)->parent, copy);
  ASSERT_EQ(copy->ChildAt(1)->GetType(), LODNode::ClassRecord());
  EXPECT_EQ(static_cast<LODNode*>(copy->ChildAt(1))->GetFarDistance(), 50.0f);
  delete copy;

  // The copy constructor keeps the class and the object fields. The colours are compared by value
  // and then by address, to be sure that the two nodes do not share storage.
  ObjectNode objectCopy(source);
  EXPECT_EQ(objectCopy.materialOverride, 4);
  EXPECT_EQ(objectCopy.keyFramePosition, 1.5f);
  ASSERT_EQ(objectCopy.vertexColours.count, 1);
  EXPECT_EQ(objectCopy.vertexColours.data[0], 0x123456);
  EXPECT_NE(objectCopy.vertexColours.data, source.vertexColours.data);
  EXPECT_EQ(objectCopy.processor, nullptr);
}

// ---- Notifications --------------------------------------------------------------------------

TEST(SceneNode, MaterialAndSubModelIndicesFollowTheirLibraries) {
  struct Case {
    int32_t kind, op, index, before, after;
  };
  const Case cases[] = {
      {ModelChange::kMaterials, ModelChange::kRemoved, 5, 3, 3},
      {ModelChange::kMaterials, ModelChange::kRemoved, 5, 5, -1},
      {ModelChange::kMaterials, ModelChange::kRemoved, 5, 7, 6},
      {ModelChange::kMaterials, ModelChange::kRemoved, 5, -1, -1},
      {ModelChange::kMaterials, ModelChange::kAdded, 5, 4, 4},
      {ModelChange::kMaterials, ModelChange::kAdded, 5, 5, 6},
      {ModelChange::kMaterials, ModelChange::kAdded, 0, -1, -1},
      {ModelChange::kMaterials, ModelChange::kModified, 5, 5, 5},
      {ModelChange::kSubModels, ModelChange::kRemoved, 2, 1, 1},
      {ModelChange::kSubModels, ModelChange::kRemoved, 2, 4, 3},
      {ModelChange::kSubModels, ModelChange::kAdded, 2, 2, 3},
      {ModelChange::kSubModels, ModelChange::kAdded, 2, 1, 1},
      // The removed sub-model unbinds the node: index 0, bounds empty.
      {ModelChange::kSubModels, ModelChange::kRemoved, 2, 2, 0},
      // Indices a file stored may be the largest there are: shifting them never overflows.
      {ModelChange::kSubModels, ModelChange::kAdded, 0, INT32_MAX, INT32_MAX},
      {ModelChange::kMaterials, ModelChange::kAdded, 0, INT32_MAX, INT32_MAX},
      {ModelChange::kSubModels, ModelChange::kRemoved, 0, INT32_MAX, INT32_MAX - 1},
  };
  // Two object nodes, one below the other, get the same index. Both must change, so a notification
  // that stopped at the first level would fail.
  for (const Case& c : cases) {
    GroupNode root;
    ObjectNode* node = new ObjectNode();
    ObjectNode* inner = new ObjectNode();
    root.AppendChild(node, 0);
    node->AppendChild(inner, 0);
    // The flag is cleared so that the case which removes the bound sub-model has something to set
    // again.
    node->flags &= ~GroupNode::kBoundsEmpty;
    for (ObjectNode* n : {node, inner}) {
      if (c.kind == ModelChange::kMaterials) n->materialOverride = c.before;
      if (c.kind == ModelChange::kSubModels) n->modelIndex = c.before;
    }
    // Removing entry 5 turns 7 into 6, makes 5 unbound and leaves 3 alone. Adding at 5 moves 5 to
    // 6 and leaves 4. The value -1 is not an index and stays as it is.
    root.OnListChanged(c.index, c.kind, c.op, nullptr);
    for (ObjectNode* n : {node, inner}) {
      const int32_t got = c.kind == ModelChange::kMaterials ? n->materialOverride : n->modelIndex;
      EXPECT_EQ(got, c.after) << "kind " << c.kind << " op " << c.op << " before " << c.before;
    }
    // Only the case in which sub-model 2 is removed from a node bound to 2 meets this condition.
    if (c.kind == ModelChange::kSubModels && c.after == 0 && c.before == c.index) {
      EXPECT_TRUE(node->flags & GroupNode::kBoundsEmpty);
      EXPECT_EQ(node->model, nullptr);
    }
  }
}

TEST(SceneNode, UsesAndLightingMarks) {
  GroupNode root;
  ObjectNode* a = new ObjectNode();
  ObjectNode* b = new ObjectNode();
  root.AppendChild(a, 0);
  a->AppendChild(b, 0);
  a->materialOverride = 2;
  a->modelIndex = 1;
  b->materialOverride = 9;
  b->modelIndex = 4;
  // Uses searches the whole subtree and looks only at the kind asked for. Index 4 is in use as a
  // sub-model but not as a material, and 9 is found one level further down.
  EXPECT_EQ(root.Uses(2, ModelChange::kMaterials), 1);
  EXPECT_EQ(root.Uses(9, ModelChange::kMaterials), 1);
  EXPECT_EQ(root.Uses(4, ModelChange::kSubModels), 1);
  EXPECT_EQ(root.Uses(4, ModelChange::kMaterials), 0);
  EXPECT_EQ(root.Uses(3, ModelChange::kSubModels), 0);

  // Lights mark only statically lit nodes; LightingChanged marks the whole subtree.
  b->nodeFlags |= ObjectNode::kStaticLighting;
  root.OnListChanged(0, ModelChange::kLights, ModelChange::kAdded, nullptr);
  EXPECT_FALSE(a->IsLightingStale());
  EXPECT_TRUE(b->IsLightingStale());
  EXPECT_TRUE(b->HasStaticLighting());
  root.LightingChanged();
  EXPECT_TRUE(a->IsLightingStale());
  root.Bind(nullptr, 0);
  EXPECT_EQ(a->model, nullptr);
}

TEST(SceneNode, KeyFramePositionIsCheckedAgainstTheFrameCount) {
  struct Case {
    float position;
    int32_t count, frame;
  };
  // Infinity, NaN and huge positions have to be ruled out before the conversion to an integer,
  // because C++ leaves converting a float outside the integer's range undefined.
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {2.25f, 4, 2}, {3.9f, 4, 3}, {4.0f, 4, -1}, {0.0f, 1, 0}, {0.0f, 0, -1},
      {-0.5f, 4, 0}, {-1.0f, 4, -1}, {1e30f, 4, -1}, {-1e30f, 4, -1}, {inf, 4, -1},
      {std::nanf(""), 4, -1}, {16777216.0f, 16777216, -1}, {16777215.0f, 16777216, 16777215},
  };
  for (const Case& c : cases) {
    ObjectNode node;
    node.SetKeyFramePosition(c.position);
    // The fraction is cut off toward zero, so 2.25 gives 2 and -0.5 gives 0, while -1 is refused.
    // The result must stay below the count: 4.0 of 4 frames gives -1. The pair around 16777216
    // checks this where neighbouring floats are a whole unit or more apart.
    EXPECT_EQ(node.KeyFrameIndex(c.count), c.frame) << c.position << " of " << c.count;
  }
  ObjectNode node;
  node.SetKeyFramePosition(2.25f);
  // The blend factor is the fractional part, 2.25 - 2 = 0.25. For NaN it is 0, so that NaN does
  // not get into the blending.
  EXPECT_EQ(node.KeyFrameBlend(), 0.25f);
  node.SetKeyFramePosition(std::nanf(""));
  EXPECT_EQ(node.KeyFrameBlend(), 0.0f);
}

// ---- Sweeps -------------------------------------------------------------------------------

TEST(SceneNode, LaterChildrenAreSweptOnlyUpToTheNearestHit) {
  GroupNode root;
  // Without a query flag on the root the sweep would end there and no wall would be asked.
  root.SetCollidable(1);
  WallNode* first = new WallNode(3);
  WallNode* second = new WallNode(7);
  root.AppendChild(first, 0);
  root.AppendChild(second, 0);
  Vec point, normal;
  // The first wall is hit at x = 3, and that point becomes the end of the segment for the next
  // child. The wall at 7 is asked once, with the shortened segment, and misses.
  GroupNode* hit = root.SweepQuery(Vec(0, 0, 0), Vec(10, 0, 0), 0, point, normal, nullptr, 0,
                                   nullptr, 0);
  EXPECT_EQ(hit, first);
  ExpectVec(point, 3, 0, 0);
  ExpectVec(normal, -1, 0, 0);
  ASSERT_EQ(second->asked.size(), 1u);
  ExpectVec(second->asked[0], 3, 0, 0);  // the farther wall is never reached

  // A nearer later child wins.
  WallNode* nearer = new WallNode(1);
  // The nearest wall is the last child. The segment already ends at x = 3 when it is asked, and
  // its hit at 1 replaces the earlier answer, point and normal included.
  root.AppendChild(nearer, 0);
  hit = root.SweepQuery(Vec(0, 0, 0), Vec(10, 0, 0), 0, point, normal, nullptr, 0, nullptr, 0);
  EXPECT_EQ(hit, nearer);
  ExpectVec(point, 1, 0, 0);

  // A segment outside the box, or a node without query flags, tests no child.
  first->asked.clear();
  // The walls' boxes end at y = 100, so a segment at y = 200 misses the root's box and no child is
  // asked.
  EXPECT_EQ(root.SweepQuery(Vec(0, 200, 0), Vec(10, 200, 0), 0, point, normal, nullptr, 0,
                            nullptr, 0),
            nullptr);
  EXPECT_TRUE(first->asked.empty());
  first->SetCollidable(0);
  // The child still has a query flag and lies on the segment, so an empty record shows that the
  // root's missing flags alone ended the sweep.
  first->flags |= GroupNode::kCollidableSecondary;
  root.SetCollidable(0);
  EXPECT_EQ(root.SweepQuery(Vec(0, 0, 0), Vec(10, 0, 0), 0, point, normal, nullptr, 0, nullptr, 0),
            nullptr);
  EXPECT_TRUE(first->asked.empty());
}

TEST(SceneNode, SweepsRunInLocalSpaceAndMapHitsBack) {
  GroupNode root;
  root.SetCollidable(1);
  root.SetTranslation(Vec(10, 0, 0));
  ObjectNode* turned = new ObjectNode();
  turned->SetCollidable(1);
  // Scale, turn and move take (x, y) to (-2y, 2x + 5). The wall at x = 1 therefore becomes the
  // line y = 7.
  turned->SetMatrix(Matrix(Vec(0, 0, 90), Vec(0, 5, 0), Vec(2, 2, 2)));
  root.AppendChild(turned, 0);
  WallNode* wall = new WallNode(1);
  turned->AppendChild(wall, 0);

  // In the turned node's space the wall x = 1 is the line y = 5 + 2 in root space.
  Vec point, normal;
  // The root's translation of 10 is taken off first, so the segment runs from (0,0,0) to (0,20,0)
  // in its space. In the turned node it goes from x = -2.5 to 7.5 and crosses the wall at 1.
  GroupNode* hit = root.SweepQuery(Vec(10, 0, 0), Vec(10, 20, 0), 0, point, normal, nullptr, 0,
                                   nullptr, 0);
  ASSERT_EQ(hit, wall);
  // The root has no parent: its answer stays in its own space.
  ExpectVec(point, 0, 7, 0, 1e-4f);
  // The wall's normal (-1,0,0) turns into (0,-1,0). It has unit length although the node scales by
  // 2, so the scale must not remain in it.
  ExpectVec(normal, 0, -1, 0, 1e-5f);
}

TEST(SceneNode, SweepsEvaluateTheAnimationOfEachChild) {
  GroupNode root;
  root.SetCollidable(1);
  GroupNode* moving = new GroupNode();
  moving->SetCollidable(1);
  root.AppendChild(moving, 0);
  // Only children that take part in queries use up an entry of the animation set. If this one did,
  // it would get the second animation, and the node after it would not move.
  GroupNode* still = new GroupNode();  // takes no part: not paired with a set
  root.AppendChild(still, 0);
  GroupNode* second = new GroupNode();
  second->SetCollidable(1);
  root.AppendChild(second, 0);
  moving->AppendChild(new WallNode(0), 0);
  second->AppendChild(new WallNode(50), 0);

  // A set for the root with two children: the first moves its node from x 2 to x 6.
  AnimationSetNode set;
  AnimationSetNode* first = new AnimationSetNode();
  first->layoutFlags = AnimationSetNode::kKeyTranslation;
  // Two keys of three floats each, a translation from x 2 to x 6. At time 0.5 the node is halfway,
  // at x = 4.
  for (float v : {2.0f, 0.0f, 0.0f, 6.0f, 0.0f, 0.0f}) first->keys.Append(v);
  set.AppendChild(first, 0);
  AnimationSetNode* other = new AnimationSetNode();
  other->layoutFlags = AnimationSetNode::kKeyTranslation;
  // Both keys are the same, so the node stands at x = -40 at any time between them, and its wall
  // at 50 comes to 10.
  for (float v : {-40.0f, 0.0f, 0.0f, -40.0f, 0.0f, 0.0f}) other->keys.Append(v);
  set.AppendChild(other, 0);

  Vec point, normal;
  GroupNode* hit = root.SweepQuery(Vec(-100, 0, 0), Vec(100, 0, 0), 0, point, normal, nullptr, 0,
                                   &set, 0.5f);
  ASSERT_NE(hit, nullptr);
  // The second child's wall moved to x = 10, the first's to x = 4: the nearer one wins.
  ExpectVec(point, 4, 0, 0, 1e-4f);
  // The sweep leaves the evaluated translation in the nodes; it does not put the old matrix back.
  // The matrix flag has to be set as well, since this node had no matrix before.
  ExpectVec(moving->GetTranslation(), 4, 0, 0);
  ExpectVec(second->GetTranslation(), -40, 0, 0);
  EXPECT_TRUE(moving->flags & GroupNode::kOwnMatrix);

  // A node's own animation position overrides the set it is given.
  AnimationSetPosition own;
  // The node's own position is at time 0, the first key, so x is 2 although the sweep is given
  // 0.5.
  own.set = first;
  own.time = 0.0f;
  moving->animation = &own;
  root.SweepQuery(Vec(-100, 0, 0), Vec(100, 0, 0), 0, point, normal, nullptr, 0, &set, 0.5f);
  ExpectVec(moving->GetTranslation(), 2, 0, 0);
  // The position object is local to this test, so the node lets go of it before it goes out of
  // scope.
  moving->animation = nullptr;
}

// ---- Records ------------------------------------------------------------------------------

TEST_F(SceneNodeStream, GroupRecordMatchesAnIndependentWriter) {
  GroupNode node;
  node.SetMatrix(Matrix(Vec(0, 0, 0), Vec(1, 2, 3), Vec(1, 1, 1)));
  node.name = new Str("hub");
  node.flags |= GroupNode::kNamed | GroupNode::kCollidable;
  node.AppendChild(BoxNode(Vec(0, 0, 0), Vec(1, 1, 1)), 0);
  // The child's flags are set to one plain value, so its record is just the revision, the flags
  // and the box, without any optional part.
  node.ChildAt(0)->flags = 0x10;
  // The matrix, name and child list follow the fixed part in this order. Each child entry starts
  // with two integers, the second of which is its kind code. The translation sits in elements 12
  // to 14 of the matrix.
  const std::string expected = Python(std::string(kPyHelpers) + R"(
child = i(0, 1) + i(1, 0x10) + f(0,0,0, 1,1,1)
flags = 0x1 | 0x10 | 0x40 | 0x100000 | 0x40000000
m = IDENT[:]; m[12:15] = [1, 2, 3]
out.write(i(1, flags) + f(0,0,0, 1,1,1) + mat(2, m) + s('hub') + i(1) + child)
)");
  // Confirms that the node has exactly the flags the Python text assumes. If they differ, this
  // fails with a clearer message than a comparison of bytes.
  ASSERT_EQ(node.flags, 0x1u | 0x10 | 0x40 | 0x100000 | 0x40000000);
  ExpectVec(node.boundsMax, 1, 1, 1);
  EXPECT_EQ(Written(node), expected);

  GroupNode back;
  ASSERT_EQ(ReadFrom(back, expected), 1);
  EXPECT_EQ(back.flags, node.flags);
  ASSERT_NE(back.name, nullptr);
  EXPECT_TRUE(back.name->Equals("hub"));
  ExpectVec(back.GetTranslation(), 1, 2, 3);
  ASSERT_EQ(back.ChildCount(), 1);
  // The link to the parent is not stored, so the read has to set it to the node that is being
  // filled.
  EXPECT_EQ(back.ChildAt(0)->parent, &back);
  EXPECT_EQ(back.ChildAt(0)->flags, 0x10u);

  // A revision-0 record takes part in queries; a record without a matrix has the identity.
  const std::string old = Python(std::string(kPyHelpers) + "out.write(i(0, 0x10) + f(0,0,0,1,1,1))");
  GroupNode fromOld;
  // The node has a translation before the read, so the test shows that a record without a matrix
  // resets it and does not just leave it alone.
  fromOld.SetTranslation(Vec(5, 5, 5));
  ASSERT_EQ(ReadFrom(fromOld, old), 1);
  EXPECT_EQ(fromOld.flags, 0x100010u);
  ExpectVec(fromOld.GetTranslation(), 0, 0, 0);
}

TEST_F(SceneNodeStream, ObjectRecordOfEveryRevision) {
  ObjectNode node;
  node.SetTranslation(Vec(1, 0, 0));
  node.nodeFlags = ObjectNode::kStaticLighting;
  node.modelIndex = 3;
  node.materialOverride = 2;
  node.modelMin = Vec(-1, -1, -1);
  node.modelMax = Vec(1, 1, 1);
  node.keyFramePosition = 2.5f;
  node.vertexColours.Append(0x00FF0000);
  node.vertexColours.Append(0x0000FF00);
  // The object's revision 4 comes first, then a complete group record with its own revision 1.
  // Flags, sub-model index, material, sub-model box, key-frame position and the counted colours
  // follow.
  const std::string current = Python(std::string(kPyHelpers) + R"(
m = IDENT[:]; m[12] = 1
group = i(1, 0x20000011) + f(0,0,0,0,0,0) + mat(2, m)
out.write(i(4) + group + i(0x100000, 3, 2) + f(-1,-1,-1, 1,1,1) + f(2.5) + i(2, 0xFF0000, 0xFF00))
)");
  EXPECT_EQ(Written(node), current);
  ObjectNode back;
  ASSERT_EQ(ReadFrom(back, current), 1);
  EXPECT_EQ(back.nodeFlags, 0x100000u);
  EXPECT_EQ(back.modelIndex, 3);
  EXPECT_EQ(back.materialOverride, 2);
  ExpectVec(back.modelMax, 1, 1, 1);
  EXPECT_EQ(back.keyFramePosition, 2.5f);
  ASSERT_EQ(back.vertexColours.count, 2);
  EXPECT_EQ(back.vertexColours.data[1], 0xFF00);

  // Revision 3 has no key-frame position, revision 2 no colours either.
  const std::string rev3 = Python(std::string(kPyHelpers) + R"(
group = i(1, 0x10) + f(0,0,0,1,1,1)
out.write(i(3) + group + i(0, 1, -1) + f(0,0,0,2,2,2) + i(1, 0x123))
)");
  ObjectNode three;
  ASSERT_EQ(ReadFrom(three, rev3), 1);
  // The colour list comes directly after the box in this revision. Looking for a key-frame
  // position there would take the colour count for a float.
  EXPECT_EQ(three.keyFramePosition, 0.0f);
  ASSERT_EQ(three.vertexColours.count, 1);
  EXPECT_EQ(three.vertexColours.data[0], 0x123);
  const std::string rev2 = Python(std::string(kPyHelpers) + R"(
out.write(i(2) + i(1, 0x10) + f(0,0,0,1,1,1) + i(0, 1, -1) + f(0,0,0,2,2,2))
)");
  ObjectNode two;
  // Starts false, so the read has to report a good stream. An attempt to read the colours this
  // revision lacks would run past the end of the record.
  bool good = false;
  ASSERT_EQ(ReadFrom(two, rev2, TypeIO::kFormatBinary, &good), 1);
  EXPECT_TRUE(good);
  EXPECT_EQ(two.vertexColours.count, 0);
}

TEST_F(SceneNodeStream, OldLayoutObjectRecords) {
  struct Case {
    int32_t revision;
    uint32_t nodeFlags;
    const char* vectors;  // translation, scale, angles
    bool ownMatrix;
  };
  const Case cases[] = {
      {0, 0, "f(0,0,0, 1,1,1, 0,0,0)", false},
      {0, 0x1, "f(1,2,3, 1,1,1, 0,0,0)", true},
      {1, 0x4000, "f(0,0,0, 2,2,2, 0,0,0)", true},
      {1, 0x4001, "f(0,0,0, 1,1,1, 0,90,0)", true},
  };
  for (const Case& c : cases) {
    // These layouts have no embedded group record: translation, scale and angles are separate
    // vectors. Revision 1 adds a second box, flag 0x1 three more floats and flag 0x4000 a child
    // list, so each case has a different length.
    std::string program = std::string(kPyHelpers) + "rev, nf = " + std::to_string(c.revision) +
                          ", " + std::to_string(c.nodeFlags) + "\n" +
                          "b = i(rev, nf, 7) + f(-1,-1,-1, 1,1,1) + " + c.vectors + "\n" + R"(
if rev == 1: b += f(-2,-2,-2, 2,2,2)
if nf & 0x1: b += f(9,9,9)
if nf & 0x4000: b += i(1) + i(0, 1) + i(1, 0x10) + f(0,0,0,1,1,1)
out.write(b + i(0x7777))
)";
    const std::string bytes = Python(program);
    ObjectNode node;
    // The file is read here without the helper, because the test goes on reading from the same
    // stream after the record.
    files.Remove("in.dat");
    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    ASSERT_EQ(node.Read(io), 1) << c.revision << " " << c.nodeFlags;
    int32_t marker = 0;
    io.ReadInt(marker);
    // The marker is only found if each optional part was consumed in full, even where nothing of
    // it is kept in the node.
    EXPECT_EQ(marker, 0x7777) << "the record's end";
    EXPECT_EQ(node.modelIndex, 7);
    EXPECT_EQ(node.materialOverride, -1);
    EXPECT_EQ(node.nodeFlags, c.nodeFlags);
    // The first case has zero translation, unit scale and no turn, so no matrix is needed. Any one
    // of the three that differs, as in the other cases, gives the node its own matrix.
    EXPECT_EQ((node.flags & GroupNode::kOwnMatrix) != 0, c.ownMatrix);
    EXPECT_EQ((node.flags & GroupNode::kCollidable) != 0, c.revision == 0);
    // For revision 1 the node's bounds come from the second box, -2 to 2, and not from the
    // sub-model box of -1 to 1 that precedes it.
    if (c.revision == 1) ExpectVec(node.boundsMax, 2, 2, 2);
    if (c.nodeFlags & 0x4000) {
      EXPECT_TRUE(node.flags & GroupNode::kHasChildren);
      ASSERT_EQ(node.ChildCount(), 1);
      EXPECT_EQ(node.ChildAt(0)->parent, &node);
    }
  }
  // The matrix is built as scale, rotation, translation.
  const std::string bytes = Python(std::string(kPyHelpers) +
                                   "out.write(i(0, 0, 0) + f(0,0,0,0,0,0) + f(1,2,3, 2,2,2, 0,0,90))");
  ObjectNode node;
  ASSERT_EQ(ReadFrom(node, bytes), 1);
  Vec p;
  node.LocalToParent(Vec(1, 0, 0), p);
  // (1,0,0) is scaled to (2,0,0), turned to (0,2,0) and moved by (1,2,3) to (1,4,3). Another order
  // of the steps would give a different point.
  ExpectVec(p, 1, 4, 3, 1e-5f);
}

TEST_F(SceneNodeStream, TreesOfEveryKindRoundTripInBothEncodings) {
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    ObjectNode root;
    root.modelIndex = 2;
    root.SetRotation(Vec(10, 20, 30));
    LODNode* lod = new LODNode();
    lod->centre = Vec(1, 2, 3);
    lod->nearDistance = 0.5f;
    lod->farDistance = 100;
    root.AppendChild(lod, 0);
    AnimationSetNode* set = new AnimationSetNode();
    set->layoutFlags = AnimationSetNode::kKeyScale;
    set->userValue = 77;
    // Scale keys take three floats each, so these six values are the two keys that KeyCount
    // reports after the read.
    for (float v : {1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f}) set->keys.Append(v);
    lod->AppendChild(set, 0);
    GroupNode* group = BoxNode(Vec(0, 0, 0), Vec(1, 1, 1));
    lod->AppendChild(group, 0);
    const std::string bytes = Written(root, format);

    ObjectNode back;
    ASSERT_EQ(ReadFrom(back, bytes, format), 1) << format;
    EXPECT_EQ(back.modelIndex, 2);
    // Angles are not stored but worked out from the matrix, so they are compared with a tolerance,
    // unlike the plain fields.
    ExpectVec(back.GetRotation(), 10, 20, 30, 1e-3f);
    ASSERT_EQ(back.ChildCount(), 1);
    ASSERT_EQ(back.ChildAt(0)->GetType(), LODNode::ClassRecord());
    LODNode* lodBack = static_cast<LODNode*>(back.ChildAt(0));
    ExpectVec(lodBack->GetCentre(), 1, 2, 3);
    EXPECT_EQ(lodBack->GetNearDistance(), 0.5f);
    EXPECT_EQ(lodBack->GetFarDistance(), 100.0f);
    ASSERT_EQ(lodBack->ChildCount(), 2);
    ASSERT_EQ(lodBack->ChildAt(0)->GetType(), AnimationSetNode::ClassRecord());
    const AnimationSetNode* setBack = static_cast<AnimationSetNode*>(lodBack->ChildAt(0));
    EXPECT_EQ(setBack->userValue, 77);
    EXPECT_EQ(setBack->KeyCount(), 2);
    EXPECT_EQ(setBack->parent, lodBack);
    EXPECT_EQ(lodBack->ChildAt(1)->GetType(), GroupNode::ClassRecord());
    // A second write with the same bytes also covers the fields that are not checked one by one,
    // in each node of the tree.
    EXPECT_EQ(Written(back, format), bytes);
  }
}

TEST_F(SceneNodeStream, LODRecordMatchesAnIndependentWriter) {
  LODNode lod;
  lod.centre = Vec(1, 2, 3);
  lod.nearDistance = 4;
  lod.farDistance = 5;
  const std::string expected =
      Python(std::string(kPyHelpers) + "out.write(i(0) + i(1, 0x20000010) + f(0,0,0,0,0,0) + f(1,2,3,4,5))");
  EXPECT_EQ(Written(lod), expected);
}

TEST_F(SceneNodeStream, NodeListRefusesUnknownKinds) {
  // Writing a node without kind code fails.
  NodeList list;
  list.Append(new ForeignNode());
  // The last argument makes the helper expect a failed write. The bytes it returns are of no
  // interest here.
  Written(list, TypeIO::kFormatBinary, 0);

  // Reading a kind code outside 0..3 fails and marks the stream.
  for (int kind : {4, -1, 1000}) {
    // The list announces two nodes, and both entries are well formed except for the second kind
    // code, so only that code can make the read fail.
    const std::string bytes = Python(std::string(kPyHelpers) + "out.write(i(2) + i(0, 1) + i(1, 0x10) + f(0,0,0,1,1,1) + i(0, " +
                                     std::to_string(kind) + ") + i(1, 0x10) + f(0,0,0,1,1,1))");
    NodeList read;
    bool good = true;
    EXPECT_EQ(ReadFrom(read, bytes, TypeIO::kFormatBinary, &good), 0) << kind;
    EXPECT_FALSE(good);
    EXPECT_EQ(read.Count(), 1);  // the node before it stays
  }
  // A short stream fails inside a node; the partly read tree is destroyed with its owner.
  ObjectNode root;
  root.AppendChild(new ObjectNode(), 0);
  root.ChildAt(0)->AppendChild(new GroupNode(), 0);
  std::string bytes = Written(root);
  // The cuts fall near the start, in the middle and one byte before the end, so the read fails
  // with different amounts of the tree already built.
  for (size_t cut : {size_t{10}, bytes.size() / 2, bytes.size() - 1}) {
    ObjectNode back;
    EXPECT_EQ(ReadFrom(back, bytes.substr(0, cut)), 0) << cut;
  }
}

TEST_F(SceneNodeStream, DeepTreesFailTheRead) {
  // Tests the limit itself, which must still be read, and one level more, which must fail.
  for (int depth : {NodeList::kMaxReadDepth, NodeList::kMaxReadDepth + 1}) {
    GroupNode root;
    GroupNode* tip = &root;
    for (int level = 0; level < depth; ++level) {
      // Groups and objects alternate, so the depth has to be counted across both classes. A
      // separate count for each would reach only about half the limit.
      GroupNode* next = level % 2 ? static_cast<GroupNode*>(new ObjectNode()) : new GroupNode();
      ASSERT_EQ(tip->AppendChild(next, 0), 1);
      tip = next;
    }
    const std::string bytes = Written(root);
    GroupNode back;
    bool good = true;
    const int expected = depth <= NodeList::kMaxReadDepth ? 1 : 0;
    EXPECT_EQ(ReadFrom(back, bytes, TypeIO::kFormatBinary, &good), expected) << depth;
    EXPECT_EQ(good, expected == 1);
    // A later read starts from the top again.
    GroupNode small;
    small.AppendChild(new GroupNode(), 0);
    GroupNode smallBack;
    // The depth count must return to zero after a failed read as well. If levels from the refused
    // tree remained counted, this small tree would be refused too.
    EXPECT_EQ(ReadFrom(smallBack, Written(small)), 1);
  }
}

}  // namespace

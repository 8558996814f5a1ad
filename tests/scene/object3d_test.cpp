// Tests of placed objects without a model: construction, identities, behaviours, copies, the
// transform and node tree, list-change fix-ups, uses, lighting marks, the point test, the
// object list, and the record of every revision checked against bytes written by Python.
#include "scene/object3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/image.h"
#include "core/str.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"
#include "scene/key_frame.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/model_change.h"
#include "scene/object_node.h"
#include "scene/smart_solid.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"

namespace {

// ---- A behaviour with data of its own -------------------------------------------------------

class TestBehaviour : public SmartSolid {
public:
  // Counts this instance in and the destructor counts it out, so live equals the number of
  // behaviours that exist now. The fixture's TearDown expects 0, which turns a leaked or doubly
  // deleted behaviour into a test failure.
  explicit TestBehaviour(Object3D* owner) : SmartSolid(owner) { ++live; }
  ~TestBehaviour() override { --live; }
  // Takes a single int, the one Write puts out. In the stream this data comes straight after the
  // owner's record, so taking more or less here would shift whatever follows, such as the sentinel
  // that ReadFrom checks.
  int Read(TypeIO& s) override {
    s.ReadInt(data);
    return s.Good();
  }
  int Write(TypeIO& s) override {
    s.WriteInt(data);
    return s.Good();
  }
  int Reset() override {
    ++resets;
    return 1;
  }
  int Update(float) override {
    ++updates;
    return 1;
  }
  // The start value differs from the values the record tests store (0x1234, -77, 321, 5), so a
  // read that never reached the behaviour shows up as 0x0BEE.
  int32_t data = 0x0BEE;
  int resets = 0;
  int updates = 0;
  static int live;
};
int TestBehaviour::live = 0;

constexpr const char* kTestType = "Test Behaviour";

class TestCreator : public SmartSolidCreator {
public:
  TestCreator() : SmartSolidCreator(kTestType, "Tests", 1) {}
  // The nothrow form of new returns null when memory runs out instead of throwing, so a failed
  // creation reaches the caller as a null behaviour.
  SmartSolid* Create(Object3D* owner) override { return new (std::nothrow) TestBehaviour(owner); }
};

// May be called before each test, yet registers once per process, because the initialiser of a
// local static runs a single time. The comma expression gives the static a value of true whatever
// the registration returns. The creator is static too, so the address handed over stays valid
// after this function returns.
void RegisterTestCreator() {
  static TestCreator creator;
  static bool registered = (RegisterSmartSolidCreator(&creator), true);
  (void)registered;
}

// The cast is unchecked: it holds just for a behaviour made by TestCreator. With no behaviour it
// yields null, so a test sets kTestType or asserts on the behaviour before it uses the result.
TestBehaviour* BehaviourOf(const Object3D& o) { return static_cast<TestBehaviour*>(o.behaviour); }

// A class derived from Object3D, which the object list must refuse.
class DerivedObject : public Object3D {
public:
  // The record's address is what identifies the class, so one static record is returned on each
  // call. Its parent is the record of Object3D, which makes this a true descendant and the list's
  // refusal a test of exact class.
  static TypeRecord* ClassRecord() {
    static TypeRecord record = {nullptr, nullptr, "DerivedObject", Object3D::ClassRecord()};
    return &record;
  }
  TypeRecord* GetType() override { return ClassRecord(); }
};

// ---- Helpers ---------------------------------------------------------------------------

// Writers of the object record and its parts. gates: 0 for the two oldest versions (no
// overrides, no stored vertices), 1 for "V6.17.97" (overrides), 2 for newer ones (both).
const char* kPyRecords = R"PY(
def i32(*v): return struct.pack('<%dI' % len(v), *[x & 0xFFFFFFFF for x in v])
def f32(*v): return struct.pack('<%df' % len(v), *v)
def s(t): b = t.encode(); return i32(len(b)) + b
def arr(*v): return i32(len(v)) + (i32(*v) if v else b'')
def strs(*t): return i32(len(t)) + b''.join(s(x) for x in t)
def vecs(*v): return i32(len(v)) + b''.join(f32(*x) for x in v)
def ovr(*o, intb=True):
  return i32(len(o)) + b''.join(i32(a, m, x) + f32(*fl) + (i32(b) if intb else b'')
                                for (a, m, x, fl, b) in o)
def objnode(nodeflags=0x400, model=0, override=-1, kf=0.0, colours=()):
  group = i32(1, 0x20000010) + f32(0, 0, 0, 0, 0, 0)
  return (i32(4) + group + i32(nodeflags, model, override) + f32(0, 0, 0, 0, 0, 0) + f32(kf) +
          arr(*colours))
def obj(rev=7, name='Tree', flags=0x41, users=(), btype='', oldtype=None, sub=0, mat=-1,
        angles=(0, 0, 0), scale=(1, 1, 1), pos=(0, 0, 0), colours=(), lines=(), overrides=(),
        legacy=(), gates=2, intb=True, kf=None, node=b'', bounds=None):
  r = (i32(rev) if rev is not None else b'') + s(name) + i32(flags) + arr(*users)
  r += s(btype) if oldtype is None else i32(oldtype)
  r += i32(sub, mat) + f32(*angles) + f32(*scale) + f32(*pos) + arr(*colours) + strs(*lines)
  if gates >= 1: r += ovr(*overrides, intb=intb)
  if gates >= 2: r += vecs(*legacy)
  if kf is not None: r += f32(kf)
  r += node
  if bounds is not None: r += f32(*bounds[0]) + f32(*bounds[1])
  return r
)PY";

// The Python bodies spell this value out as i32(0x5A5A), so a change here has to be made in those
// strings as well.
constexpr int32_t kSentinel = 0x5A5A;

// Puts the record helpers before the body and runs both as one script. The body therefore starts
// at the left margin, can call obj, objnode, i32 and the rest, and produces its bytes with
// out.write.
std::string Py(const std::string& body) { return Python(std::string(kPyRecords) + body); }

std::vector<int32_t> Ints(const IntArray& a) {
  return std::vector<int32_t>(a.data, a.data + a.count);
}

// A null text becomes "<null>", since a std::string cannot be built from a null pointer. This also
// keeps a null line distinct from an empty one when two lists are compared.
std::vector<std::string> Lines(StrList& lines) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const char* t = lines.ItemAt(i)->Text();
    out.push_back(t != nullptr ? t : "<null>");
  }
  return out;
}

// With the default tolerance of 0 the values have to be equal, because EXPECT_NEAR accepts a
// difference no larger than the tolerance. A NaN fails at any tolerance.
void ExpectVec(const Vec& v, float x, float y, float z, float tolerance = 0.0f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

void ExpectSameMatrix(const Matrix& a, const Matrix& b, float tolerance = 0.0f) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
  }
}

// The override is allocated here and, once appended, is left to the object's list; no test deletes
// it. The returned pointer lets the caller set the other fields, as Fill does.
BrushSurfaceOverride* AddOverride(Object3D& o, int32_t surface, int32_t material) {
  BrushSurfaceOverride* b = new BrushSurfaceOverride();
  b->surfaceIndex = surface;
  b->materialIndex = material;
  o.surfaceOverrides.Append(b);
  return b;
}

std::vector<int32_t> OverrideMaterials(Object3D& o) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < o.surfaceOverrides.Count(); ++i) {
    out.push_back(o.surfaceOverrides.ItemAt(i)->materialIndex);
  }
  return out;
}

// An object with something in every field that a record carries.
void Fill(Object3D& o) {
  o.name.Assign("Gate 3");
  // The flags are assigned whole, not added to, so the written record has a known value:
  // WriteGivesTheCurrentLayout expects 0x80100041. The assignment would also erase kHasNode, so a
  // test that wants a node calls EnsureNode after Fill.
  o.flags = Object3D::kActive | Object3D::kConstructed | Object3D::kShared | 0x100000;
  o.userInts.Append(7);
  // A negative value checks that the sign survives. The Python side masks it to 32 bits before
  // packing, so -9 is compared as its two's complement bytes.
  o.userInts.Append(-9);
  o.subModelIndex = 4;
  o.materialIndex = 2;
  o.SetAngles(Vec(10.0f, 20.0f, 30.0f), 0);
  o.SetScale(Vec(2.0f, 3.0f, 4.0f), 0);
  o.SetPosition(Vec(-5.0f, 6.5f, 100.0f));
  o.vertexColours.Append(0x112233);
  o.vertexColours.Append(0x00FFFFFF);
  o.parameterLines.Append(new Str("speed 12 [units per second]"));
  o.parameterLines.Append(new Str("loop on"));
  BrushSurfaceOverride* b = AddOverride(o, 5, 1);
  b->intA = 3;
  b->intB = -4;
  b->floats[0] = 0.5f;
  b->floats[1] = 1.5f;
  b->floats[2] = -2.0f;
  o.legacyVertices.Append(Vec(1.0f, 2.0f, 3.0f));
  // 2.25, like the other fractions set here, is exact in binary floating point, so records and
  // copies can be compared with no tolerance.
  o.keyFramePosition = 2.25f;
  o.boundsMin = Vec(-1.0f, -2.0f, -3.0f);
  o.boundsMax = Vec(1.0f, 2.0f, 3.0f);
}

// Compares what a record or a copy carries. The network identity and the model are not compared,
// and for the node just its presence is, so callers check the contents of a tree themselves. An
// ASSERT that fails here leaves this helper but not the test that called it.
void ExpectSameContent(Object3D& a, Object3D& b) {
  EXPECT_STREQ(a.name.Text(), b.name.Text());
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(Ints(a.userInts), Ints(b.userInts));
  EXPECT_EQ(a.subModelIndex, b.subModelIndex);
  EXPECT_EQ(a.materialIndex, b.materialIndex);
  ExpectVec(a.angles, b.angles.x, b.angles.y, b.angles.z);
  ExpectVec(a.scale, b.scale.x, b.scale.y, b.scale.z);
  ExpectVec(a.position, b.position.x, b.position.y, b.position.z);
  ExpectSameMatrix(a.matrix, b.matrix);
  EXPECT_EQ(Ints(a.vertexColours), Ints(b.vertexColours));
  EXPECT_EQ(Lines(a.parameterLines), Lines(b.parameterLines));
  // The counts have to match before the loop runs, otherwise ItemAt would be asked for an item
  // that b does not have.
  ASSERT_EQ(a.surfaceOverrides.Count(), b.surfaceOverrides.Count());
  for (int32_t i = 0; i < a.surfaceOverrides.Count(); ++i) {
    BrushSurfaceOverride* x = a.surfaceOverrides.ItemAt(i);
    BrushSurfaceOverride* y = b.surfaceOverrides.ItemAt(i);
    EXPECT_EQ(x->surfaceIndex, y->surfaceIndex);
    EXPECT_EQ(x->materialIndex, y->materialIndex);
    EXPECT_EQ(x->intA, y->intA);
    EXPECT_EQ(x->intB, y->intB);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(x->floats[k], y->floats[k]);
  }
  ASSERT_EQ(a.legacyVertices.count, b.legacyVertices.count);
  for (int32_t i = 0; i < a.legacyVertices.count; ++i) {
    ExpectVec(a.legacyVertices.data[i], b.legacyVertices.data[i].x, b.legacyVertices.data[i].y,
              b.legacyVertices.data[i].z);
  }
  EXPECT_EQ(a.keyFramePosition, b.keyFramePosition);
  ExpectVec(a.boundsMin, b.boundsMin.x, b.boundsMin.y, b.boundsMin.z);
  ExpectVec(a.boundsMax, b.boundsMax.x, b.boundsMax.y, b.boundsMax.z);
  EXPECT_STREQ(a.behaviourType.Text(), b.behaviourType.Text());
  EXPECT_EQ(a.node != nullptr, b.node != nullptr);
}

// Base of the tests below. It takes the in-memory files, the file version and the Written helper
// from VersionedRecordStream, and adds the test creator, the reader with its sentinel check and
// the behaviour count.
class ObjectTest : public VersionedRecordStream {
protected:
  void SetUp() override {
    RegisterTestCreator();
    VersionedRecordStream::SetUp();
  }
  void TearDown() override {
    VersionedRecordStream::TearDown();
    // Objects local to a test body are destroyed before TearDown runs, so a count above 0 means a
    // behaviour outlived its owner. A derived fixture has to delete its own objects before it
    // calls this.
    EXPECT_EQ(TestBehaviour::live, 0);
  }

  // Reads the object from the bytes; when it succeeds, the sentinel that follows the record
  // must come next, so that a reader that takes too much or too little is caught.
  int ReadFrom(Type& object, const std::string& bytes, bool sentinel = true,
               int format = TypeIO::kFormatBinary) {
    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    EXPECT_EQ(io.Open(format, TypeIO::kRead), 1);
    const int result = object.Read(io);
    // After a failed read the position in the stream means nothing, so the sentinel is looked for
    // on success alone. Callers also pass false when the bytes hold no sentinel.
    if (result && sentinel) {
      int32_t next = 0;
      io.ReadInt(next);
      EXPECT_TRUE(io.Good());
      EXPECT_EQ(next, kSentinel);
    }
    lastGood = io.Good();
    return result;
  }

  // State of the stream after the last ReadFrom. It separates two kinds of failure: a result of 0
  // with a good stream means the record was refused for its content, while a bad stream means the
  // bytes ran out or could not be read.
  int lastGood = 0;
};

// ---- Registration and construction --------------------------------------------------------

TEST_F(ObjectTest, ClassRecordsAndFactories) {
  EXPECT_STREQ(Object3D::ClassRecord()->name, "Object3D");
  EXPECT_EQ(Object3D::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_STREQ(Object3DList::ClassRecord()->name, "Object3DList");
  EXPECT_EQ(Object3DList::ClassRecord()->parent, List::ClassRecord());

  Type* made = Object3D::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), Object3D::ClassRecord());
  EXPECT_EQ(static_cast<Object3D*>(made)->model, nullptr);
  // An object made through its class record belongs to the caller, who deletes it through the base
  // pointer.
  delete made;
  Type* list = Object3DList::ClassRecord()->Create();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetType(), Object3DList::ClassRecord());
  delete list;
}

TEST_F(ObjectTest, DefaultObject) {
  Object3D o;
  // 0x41; setting sub-model 0 on the new active object marks its lighting stale.
  EXPECT_EQ(o.flags, Object3D::kDefaultFlags | Object3D::kLightingStale);
  ExpectVec(o.angles, 0, 0, 0);
  ExpectVec(o.position, 0, 0, 0);
  ExpectVec(o.scale, 1, 1, 1);
  ExpectSameMatrix(o.matrix, Matrix());
  EXPECT_EQ(o.subModelIndex, 0);
  EXPECT_EQ(o.materialIndex, -1);
  EXPECT_EQ(o.node, nullptr);
  EXPECT_EQ(o.geometryProcessor, nullptr);
  EXPECT_EQ(o.behaviour, nullptr);
  // A null type and an empty one are kept apart: a new object has null, while SetBehaviourType("")
  // or a record with an empty name leaves an empty, non-null text.
  EXPECT_TRUE(o.behaviourType.IsNull());
  EXPECT_EQ(o.keyFramePosition, 0.0f);
  EXPECT_EQ(o.GetModel(), nullptr);
  EXPECT_EQ(o.GetSubModel(), nullptr);
  EXPECT_NE(o.GetNetworkId(), 0u);
}

TEST_F(ObjectTest, FullConstructor) {
  // The two constructors take these in different orders: Object3D wants position, angles, scale
  // and Matrix wants angles, position, scale. All are of type Vec, so a swap would compile.
  const Vec pos(1.0f, 2.0f, 3.0f), ang(0.0f, 0.0f, 90.0f), scl(2.0f, 2.0f, 2.0f);
  Object3D o(nullptr, Object3D::kActive | Object3D::kHeightField, kTestType, 3, pos, ang, scl);
  // kConstructed is not among the flags passed in, so this also checks that the constructor adds
  // it. The stale mark is masked out here and looked at on the inactive object below.
  EXPECT_EQ(o.flags & ~Object3D::kLightingStale,
            Object3D::kActive | Object3D::kHeightField | Object3D::kConstructed);
  ExpectVec(o.position, 1, 2, 3);
  ExpectVec(o.angles, 0, 0, 90);
  ExpectVec(o.scale, 2, 2, 2);
  ExpectSameMatrix(o.matrix, Matrix(ang, pos, scl));
  EXPECT_EQ(o.subModelIndex, 3);
  EXPECT_EQ(o.materialIndex, -1);
  ASSERT_NE(o.behaviour, nullptr);
  EXPECT_STREQ(o.GetBehaviourType(), kTestType);
  EXPECT_EQ(o.behaviour->GetOwner(), &o);

  Object3D plain(nullptr, 0, nullptr, 0, Vec(), Vec(), Vec(1, 1, 1));
  EXPECT_EQ(plain.flags, Object3D::kConstructed);  // inactive: not marked stale
  EXPECT_EQ(plain.behaviour, nullptr);
}

TEST_F(ObjectTest, NetworkIdsAreUniqueSmallValues) {
  std::set<uint32_t> seen;
  // All 200 objects stay alive until the end, so no identity can be a reused one. The insert
  // reports false in its second member when the value has been seen before.
  std::vector<Object3D*> objects;
  for (int i = 0; i < 200; ++i) {
    objects.push_back(new Object3D());
    EXPECT_TRUE(seen.insert(objects.back()->GetNetworkId()).second);
  }
  // Copies are objects of their own.
  Object3D copy(*objects[0], nullptr);
  EXPECT_TRUE(seen.insert(copy.GetNetworkId()).second);
  // A reused object keeps its identity; a client sets the host's.
  const uint32_t before = objects[1]->GetNetworkId();
  objects[1]->CopyFrom(*objects[2]);
  EXPECT_EQ(objects[1]->GetNetworkId(), before);
  objects[1]->SetNetworkId(0xDEADBEEFu);
  EXPECT_EQ(objects[1]->GetNetworkId(), 0xDEADBEEFu);
  for (Object3D* o : objects) delete o;
}

// ---- Behaviours ----------------------------------------------------------------------------

TEST_F(ObjectTest, BehaviourSeesItsOwner) {
  Object3D o;
  // The parameter lines are held by the object, and the behaviour looks them up through its owner.
  // The key matches without regard to case, and the integer form stops at the number: "12 [units
  // per second]" gives 12, while the string form keeps the bracketed text.
  o.parameterLines.Append(new Str("speed 12 [units per second]"));
  o.SetBehaviourType(kTestType);
  ASSERT_NE(o.behaviour, nullptr);
  SmartSolid* b = o.behaviour;
  EXPECT_EQ(b->GetOwner(), &o);
  EXPECT_EQ(b->GetModel(), nullptr);
  EXPECT_EQ(b->GetServer(), nullptr);
  EXPECT_EQ(b->GetParamInt("SPEED", 0), 12);
  EXPECT_STREQ(b->GetParamString("speed", nullptr), "12 [units per second]");
  EXPECT_EQ(b->GetParamInt("missing", -4), -4);

  // The two pass flags exclude each other: moving to one pass sets its bit and clears the other's,
  // and leaves kActive as it was. Assigning the flags first removes the marks left by
  // construction, so the whole value can be compared.
  o.flags = Object3D::kActive | Object3D::kSecondPass;
  b->RunInFirstPass();
  EXPECT_EQ(o.flags, Object3D::kActive | Object3D::kFirstPass);
  b->RunInSecondPass();
  EXPECT_EQ(o.flags, Object3D::kActive | Object3D::kSecondPass);
  // The first argument is the set of bits to add and the second the set to remove: from kActive
  // and kSecondPass, adding kTriggerParticipant and removing kActive leaves kSecondPass and
  // kTriggerParticipant.
  b->ModifyOwnerFlags(Object3D::kTriggerParticipant, Object3D::kActive);
  EXPECT_EQ(o.flags, Object3D::kSecondPass | Object3D::kTriggerParticipant);

  EXPECT_TRUE(o.UpdateBehaviour(0.1f));
  EXPECT_EQ(BehaviourOf(o)->updates, 1);
  // Setting the model resets the behaviour even when the model is null, so resets goes from 0 to
  // 1.
  o.SetModel(nullptr);
  EXPECT_EQ(BehaviourOf(o)->resets, 1);
}

TEST_F(ObjectTest, SetBehaviourType) {
  Object3D o;
  EXPECT_FALSE(o.UpdateBehaviour(0.1f));
  o.SetBehaviourType(kTestType);
  SmartSolid* first = o.behaviour;
  ASSERT_NE(first, nullptr);
  // The same name keeps the behaviour.
  Str same(kTestType);
  o.SetBehaviourType(same.Text());
  EXPECT_EQ(o.behaviour, first);
  EXPECT_EQ(TestBehaviour::live, 1);

  // The cases run on one object in this order, so each also tests leaving the type before it; the
  // first one removes the behaviour made above. Names are case sensitive: "Polygon Mesh" counts as
  // needing no behaviour, whereas "polygon mesh" is an unknown name, which the object keeps and
  // reports through LacksBehaviour.
  struct Case {
    const char* name;
    bool behaviour;
    bool lacks;
  } cases[] = {
      {nullptr, false, false},          {"", false, false},
      {"Polygon Mesh", false, false},   {"polygon mesh", false, true},
      {"No Such Behaviour", false, true}, {"test behaviour", false, true},
      {kTestType, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "<null>");
    o.SetBehaviourType(c.name);
    EXPECT_EQ(o.behaviour != nullptr, c.behaviour);
    EXPECT_EQ(o.LacksBehaviour(), c.lacks);
    if (c.name == nullptr) {
      EXPECT_TRUE(o.behaviourType.IsNull());
    } else {
      EXPECT_STREQ(o.GetBehaviourType(), c.name);
    }
    EXPECT_EQ(TestBehaviour::live, c.behaviour ? 1 : 0);
  }
  // Passing the object's own text is safe.
  o.SetBehaviourType(o.behaviourType.Text());
  EXPECT_STREQ(o.GetBehaviourType(), kTestType);
}

// ---- Copies ------------------------------------------------------------------------------

TEST_F(ObjectTest, CopyConstructorCopiesEverything) {
  Object3D o;
  Fill(o);
  o.SetBehaviourType(kTestType);
  // The node is made after Fill, because Fill assigns the flags whole and would drop kHasNode.
  ASSERT_TRUE(o.EnsureNode());
  o.node->materialOverride = 6;

  Object3D copy(o, nullptr);
  ExpectSameContent(copy, o);
  EXPECT_EQ(copy.centreOffset.x, o.centreOffset.x);
  EXPECT_EQ(copy.localCentreZ, o.localCentreZ);
  EXPECT_EQ(copy.model, o.model);
  // New records, a new behaviour and a deep copy of the tree.
  EXPECT_NE(copy.surfaceOverrides.ItemAt(0), o.surfaceOverrides.ItemAt(0));
  EXPECT_NE(copy.parameterLines.ItemAt(0), o.parameterLines.ItemAt(0));
  // The text buffers have to differ as well as the Str objects; a shared buffer would let a change
  // to one object's line show in the other.
  EXPECT_NE(copy.parameterLines.ItemAt(0)->Text(), o.parameterLines.ItemAt(0)->Text());
  ASSERT_NE(copy.behaviour, nullptr);
  EXPECT_NE(copy.behaviour, o.behaviour);
  EXPECT_EQ(copy.behaviour->GetOwner(), &copy);
  ASSERT_NE(copy.node, nullptr);
  EXPECT_NE(copy.node, o.node);
  EXPECT_EQ(copy.node->materialOverride, 6);
  EXPECT_NE(copy.flags & Object3D::kHasNode, 0);
  EXPECT_EQ(TestBehaviour::live, 2);
}

TEST_F(ObjectTest, CopyFromReplacesTheOldContent) {
  Object3D source;
  Fill(source);
  source.SetBehaviourType(kTestType);

  // The target starts with two overrides and two stored vertices against the source's one of each,
  // so a copy that appends without clearing, or that leaves a surplus item behind, fails on the
  // counts.
  Object3D target;
  target.name.Assign("Old");
  AddOverride(target, 1, 1);
  AddOverride(target, 2, 2);
  target.parameterLines.Append(new Str("old 1"));
  target.legacyVertices.Append(Vec(9, 9, 9));
  target.legacyVertices.Append(Vec(8, 8, 8));
  target.userInts.Append(1);
  target.SetBehaviourType(kTestType);
  SmartSolid* oldBehaviour = target.behaviour;
  ASSERT_TRUE(target.EnsureNode());

  target.CopyFrom(source);
  ExpectSameContent(target, source);
  // The node tree follows the template: it had none.
  EXPECT_EQ(target.node, nullptr);
  EXPECT_EQ(target.flags & Object3D::kHasNode, 0);
  ASSERT_NE(target.behaviour, nullptr);
  EXPECT_EQ(target.behaviour->GetOwner(), &target);
  (void)oldBehaviour;  // deleted; a new one was made
  EXPECT_EQ(TestBehaviour::live, 2);

  // An existing tree is replaced by a copy of the template's.
  ASSERT_TRUE(source.EnsureNode());
  source.node->materialOverride = 9;
  target.CopyFrom(source);
  ASSERT_NE(target.node, nullptr);
  EXPECT_NE(target.node, source.node);
  EXPECT_EQ(target.node->materialOverride, 9);

  target.CopyFrom(target);  // copying onto itself changes nothing
  ExpectSameContent(target, source);
}

// ---- Transform, bounds and the node tree -------------------------------------------------

TEST_F(ObjectTest, SetMatrixTakesThePlacementApart) {
  Object3D o;
  // The middle angle, 35, stays well away from 90. At 90 the first and last rotations act about
  // the same axis, and the angles could no longer be told apart from the matrix.
  const Vec ang(20.0f, 35.0f, -50.0f), pos(1.0f, -2.0f, 3.5f), scl(2.0f, 3.0f, 5.0f);
  const Matrix m(ang, pos, scl);
  ASSERT_TRUE(o.EnsureNode());
  // The matrix is stored as given and its translation is the position, so both are compared
  // exactly. The scale and the angles are worked back out of the rotated axes, which costs some
  // rounding, hence their tolerances.
  o.SetMatrix(m);
  ExpectSameMatrix(o.matrix, m);
  ExpectVec(o.position, 1.0f, -2.0f, 3.5f);
  ExpectVec(o.scale, 2.0f, 3.0f, 5.0f, 1e-5f);
  ExpectVec(o.angles, 20.0f, 35.0f, -50.0f, 1e-3f);
  ExpectSameMatrix(o.node->matrix, m);
}

TEST_F(ObjectTest, SettersReachTheNode) {
  Object3D o;
  // These values are set while there is no node, so EnsureNode has to hand them on. The checks
  // after it cover the material, the matrix and the scaled flag; the setters called later have to
  // reach the existing node themselves.
  o.SetMaterial(4);
  o.SetKeyFramePosition(1.5f, 1);
  o.SetScale(Vec(2, 2, 2), 0);
  o.SetAngles(Vec(0, 0, 90), 0);
  o.SetPosition(Vec(5, 6, 7));
  ASSERT_TRUE(o.EnsureNode());
  ObjectNode* n = o.node;
  EXPECT_TRUE(o.EnsureNode());  // already there
  EXPECT_EQ(o.node, n);
  EXPECT_NE(o.flags & Object3D::kHasNode, 0);
  EXPECT_EQ(n->materialOverride, 4);
  EXPECT_EQ(n->modelIndex, 0);
  // No model yet: the node waits for its sub-model.
  EXPECT_EQ(n->model, nullptr);
  EXPECT_NE(n->nodeFlags & ObjectNode::kUnbound, 0u);
  EXPECT_NE(n->flags & GroupNode::kScaled, 0u);
  ExpectSameMatrix(n->matrix, o.matrix);

  o.SetPosition(Vec(-1, -2, -3));
  o.SetAngles(Vec(10, 0, 0), 1);
  o.SetScale(Vec(1, 1, 1), 1);
  ExpectSameMatrix(n->matrix, o.matrix, 1e-6f);
  // Going back to a scale of 1 has to clear kScaled as well as change the matrix, so the flag
  // follows the current scale and does not just record that a scale was once set.
  EXPECT_EQ(n->flags & GroupNode::kScaled, 0u);
  o.SetMaterial(-1);
  EXPECT_EQ(n->materialOverride, -1);
  o.SetKeyFramePosition(3.75f, 0);
  EXPECT_EQ(n->keyFramePosition, 3.75f);

  // The bounds come from the node's box.
  n->boundsMin = Vec(-4, -5, -6);
  n->boundsMax = Vec(4, 5, 6);
  ExpectVec(o.GetBoundsMin(), -4, -5, -6);
  ExpectVec(o.GetBoundsMax(), 4, 5, 6);

  o.DropNode();
  EXPECT_EQ(o.node, nullptr);
  EXPECT_EQ(o.flags & Object3D::kHasNode, 0);
  o.SetPosition(Vec(1, 1, 1));  // without a node
}

TEST_F(ObjectTest, UpdateBoundsWithoutASubModel) {
  Object3D o;
  o.boundsMin = Vec(-1, -1, -1);
  o.boundsMax = Vec(1, 1, 3);
  o.localCentreZ = 5.0f;
  // With no sub-model there is nothing to measure. The result and localCentreZ become 0, although
  // the middle of the stored box is (-1 + 3) / 2 = 1, and the box itself stays as it was.
  EXPECT_EQ(o.UpdateBounds(), 0.0f);
  EXPECT_EQ(o.localCentreZ, 0.0f);
  ExpectVec(o.boundsMin, -1, -1, -1);
  ExpectVec(o.boundsMax, 1, 1, 3);
}

TEST_F(ObjectTest, KeyFrameIndexIsValidated) {
  // The position is cut towards zero, so 2.99 gives 2 and -0.5 gives 0, while -1 is out of range.
  // NaN, the infinities and 2147483648 have to be refused before the conversion, because turning a
  // float that does not fit into an int32_t is undefined behaviour; the last row's count of
  // INT32_MAX tests just that.
  struct Case {
    float position;
    int32_t count;
    int32_t expected;
  } cases[] = {
      {0.0f, 3, 0},       {2.99f, 3, 2},         {3.0f, 3, -1},  {1e9f, 3, -1},
      {-0.5f, 3, 0},      {-1.0f, 3, -1},        {1.0f, 0, -1},  {NAN, 3, -1},
      {INFINITY, 3, -1},  {-INFINITY, 3, -1},    {2147483648.0f, INT32_MAX, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    Object3D o;
    o.keyFramePosition = c.position;
    EXPECT_EQ(o.KeyFrameIndex(c.count), c.expected);
  }
}

TEST_F(ObjectTest, LegacyPlacementMapsTheSubModelBoxOntoTheStoredVertices) {
  // An independent double-precision placement: p -> ((p - s0) * k + lo) R + position, with
  // R = RotX RotY RotZ acting on row vectors.
  struct Case {
    // lo and hi are the box of the stored vertices, and s0 and s1 the box of the sub-model that is
    // to fill it.
    Vec lo, hi, s0, s1, scale, angles, position;
  } cases[] = {
      {Vec(2, 3, 4), Vec(6, 9, 5), Vec(-1, -1, 0), Vec(1, 1, 2), Vec(1, 1, 1), Vec(0, 0, 0),
       Vec(0, 0, 0)},
      {Vec(2, 3, 4), Vec(6, 9, 5), Vec(-1, -1, 0), Vec(1, 1, 2), Vec(2, 1, 0.5f),
       Vec(10, 20, 30), Vec(100, -50, 7)},
      // A flat sub-model: its zero size counts as 1.
      {Vec(0, 0, 0), Vec(4, 4, 0), Vec(0, 0, 1), Vec(2, 2, 1), Vec(1, 1, 1), Vec(0, 0, 45),
       Vec(1, 2, 3)},
  };
  for (const Case& c : cases) {
    const Matrix m = Object3D::LegacyPlacement(c.lo, c.hi, c.s0, c.s1, c.scale, c.angles,
                                               c.position);
    const double d2r = 3.14159265358979323846 / 180.0;
    const double ax = c.angles.x * d2r, ay = c.angles.y * d2r, az = c.angles.z * d2r;
    // Turns v in place about X, then Y, then Z; another order gives another result. Each step
    // computes both new coordinates before it assigns either, since each needs the two old ones.
    // With 90 degrees about Z, (2, 3, z) becomes (-3, 2, z).
    auto rotate = [&](double v[3]) {
      double x = v[0], y = v[1], z = v[2];
      double y1 = y * std::cos(ax) - z * std::sin(ax), z1 = y * std::sin(ax) + z * std::cos(ax);
      y = y1;
      z = z1;
      double x2 = x * std::cos(ay) + z * std::sin(ay), z2 = -x * std::sin(ay) + z * std::cos(ay);
      x = x2;
      z = z2;
      double x3 = x * std::cos(az) - y * std::sin(az), y3 = x * std::sin(az) + y * std::cos(az);
      v[0] = x3;
      v[1] = y3;
      v[2] = z;
    };
    const double s0[3] = {c.s0.x, c.s0.y, c.s0.z}, s1[3] = {c.s1.x, c.s1.y, c.s1.z};
    const double lo[3] = {c.lo.x, c.lo.y, c.lo.z}, hi[3] = {c.hi.x, c.hi.y, c.hi.z};
    const double sc[3] = {c.scale.x, c.scale.y, c.scale.z};
    const double pos[3] = {c.position.x, c.position.y, c.position.z};
    // The two corners of the sub-model's box test the mapping at its ends, and the third point
    // tests that it is linear between or beyond them.
    for (const Vec& p : {c.s0, c.s1, Vec(0.25f, -0.5f, 1.0f)}) {
      double v[3] = {p.x, p.y, p.z};
      for (int i = 0; i < 3; ++i) {
        double size = s1[i] - s0[i];
        // Avoids a division by zero. In the flat case hi - lo is also 0 in z, so the factor
        // becomes 0 and the point lands at lo.z.
        if (size == 0.0) size = 1.0;
        // In the first case the x of s1 gives (1 + 1) * (1 * 4 / 2) + 2 = 6, which is hi.x. With a
        // scale of 2, as in the second case, it gives (1 + 1) * (2 * 4 / 2) + 2 = 10: the box
        // grows away from lo, not from its centre.
        v[i] = (v[i] - s0[i]) * (sc[i] * (hi[i] - lo[i]) / size) + lo[i];
      }
      rotate(v);
      Vec out;
      m.TransformPoint(p, out);
      EXPECT_NEAR(out.x, v[0] + pos[0], 1e-3);
      EXPECT_NEAR(out.y, v[1] + pos[1], 1e-3);
      EXPECT_NEAR(out.z, v[2] + pos[2], 1e-3);
    }
  }
}

// ---- Changes and queries -----------------------------------------------------------------

TEST_F(ObjectTest, MaterialChangesShiftIndicesAndOverrides) {
  // A removal moves indices above it down by one, and a user of the removed item falls to the one
  // before: 3 becomes 2, and 0 becomes -1, the value for no material. An addition moves indices at
  // or above it up. -1 never shifts, INT32_MAX stays put instead of overflowing, and a change at
  // index -1 is ignored.
  struct Case {
    int32_t material;
    int32_t operation;
    int32_t index;
    int32_t expected;
  } cases[] = {
      {3, ModelChange::kRemoved, 3, 2},  {5, ModelChange::kRemoved, 3, 4},
      {2, ModelChange::kRemoved, 3, 2},  {0, ModelChange::kRemoved, 0, -1},
      {-1, ModelChange::kRemoved, 0, -1}, {3, ModelChange::kAdded, 3, 4},
      {2, ModelChange::kAdded, 3, 2},    {-1, ModelChange::kAdded, 0, -1},
      {3, ModelChange::kModified, 3, 3}, {INT32_MAX, ModelChange::kAdded, 0, INT32_MAX},
      {3, ModelChange::kRemoved, -1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.material << " op " << c.operation << " at " << c.index);
    Object3D o;
    o.SetMaterial(c.material);
    AddOverride(o, 0, c.material);
    AddOverride(o, 1, -1);
    o.OnListChanged(c.index, ModelChange::kMaterials, c.operation);
    EXPECT_EQ(o.materialIndex, c.expected);
    // The override takes the same step as the object's own material, and the one that holds -1
    // stays at -1 throughout.
    EXPECT_EQ(OverrideMaterials(o), (std::vector<int32_t>{c.expected, -1}));
  }
  // Other kinds leave materials alone; the node hears materials by its own rule.
  Object3D o;
  o.SetMaterial(3);
  ASSERT_TRUE(o.EnsureNode());
  o.OnListChanged(3, ModelChange::kObjects, ModelChange::kRemoved);
  EXPECT_EQ(o.materialIndex, 3);
  o.OnListChanged(3, ModelChange::kMaterials, ModelChange::kRemoved);
  EXPECT_EQ(o.materialIndex, 2);
  // The node started with 3, taken from the object. On removal the object falls back to material
  // 2, while the node gives its override up.
  EXPECT_EQ(o.node->materialOverride, -1);
}

TEST_F(ObjectTest, SubModelChanges) {
  struct Case {
    int32_t sub;
    int32_t operation;
    int32_t index;
    int32_t expected;
  } cases[] = {
      {0, ModelChange::kAdded, 0, 1},   {2, ModelChange::kAdded, 3, 2},
      {2, ModelChange::kRemoved, 1, 1}, {2, ModelChange::kRemoved, 2, 1},
      {2, ModelChange::kRemoved, 3, 2}, {2, ModelChange::kModified, 2, 2},
      {2, ModelChange::kAdded, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sub << " op " << c.operation << " at " << c.index);
    Object3D o;
    // The index is assigned directly, so that nothing SetSubModel does besides can influence the
    // result.
    o.subModelIndex = c.sub;
    o.OnListChanged(c.index, ModelChange::kSubModels, c.operation);
    EXPECT_EQ(o.subModelIndex, c.expected);
  }

  // A change of the object's own sub-model drops what described the old one.
  Object3D o;
  o.subModelIndex = 2;
  AddOverride(o, 0, 1);
  o.legacyVertices.Append(Vec(1, 1, 1));
  o.SetScale(Vec(3, 3, 3), 0);
  ASSERT_TRUE(o.EnsureNode());
  // Both marks are cleared by hand so that the one checked at the end can have come from the
  // change alone. The change at index 5 in between shows that another sub-model's change leaves
  // the overrides in place.
  o.flags &= ~Object3D::kLightingStale;
  o.node->nodeFlags &= ~ObjectNode::kLightingStale;
  o.OnListChanged(5, ModelChange::kSubModels, ModelChange::kModified);  // not its own
  EXPECT_EQ(o.surfaceOverrides.Count(), 1);
  o.OnListChanged(2, ModelChange::kSubModels, ModelChange::kModified);
  EXPECT_EQ(o.surfaceOverrides.Count(), 0);
  EXPECT_EQ(o.legacyVertices.count, 0);
  ExpectVec(o.scale, 1, 1, 1);
  ExpectSameMatrix(o.matrix, Matrix());
  EXPECT_EQ(o.node->flags & GroupNode::kScaled, 0u);
  EXPECT_NE(o.node->nodeFlags & ObjectNode::kLightingStale, 0u);
}

TEST_F(ObjectTest, LightChangesAndStaleMarks) {
  Object3D o;
  ASSERT_TRUE(o.EnsureNode());
  // The assignment replaces all flags, so kHasNode has to be named again beside kActive; it also
  // takes away the stale mark that would stop MarkLightingStale.
  o.flags = Object3D::kActive | Object3D::kHasNode;
  o.OnListChanged(0, ModelChange::kLights, ModelChange::kAdded);
  EXPECT_NE(o.node->nodeFlags & ObjectNode::kLightingStale, 0u);

  // Inactive objects are not marked.
  o.node->nodeFlags &= ~ObjectNode::kLightingStale;
  o.flags = Object3D::kHasNode;
  o.OnListChanged(0, ModelChange::kLights, ModelChange::kAdded);
  o.MarkLightingStale();
  EXPECT_EQ(o.node->nodeFlags & ObjectNode::kLightingStale, 0u);
  EXPECT_EQ(o.flags & Object3D::kLightingStale, 0);

  o.flags = Object3D::kActive | Object3D::kHasNode;
  o.MarkLightingStale();
  EXPECT_NE(o.flags & Object3D::kLightingStale, 0);
  EXPECT_NE(o.node->nodeFlags & ObjectNode::kLightingStale, 0u);
  // An object already stale stops the walk: its node is not told again.
  o.node->nodeFlags &= ~ObjectNode::kLightingStale;
  o.MarkLightingStale();
  EXPECT_EQ(o.node->nodeFlags & ObjectNode::kLightingStale, 0u);
}

TEST_F(ObjectTest, SameSubModelAgainWithoutAModelKeepsTheColours) {
  Object3D o;
  o.vertexColours.Append(0x123456);
  o.flags &= ~Object3D::kLightingStale;
  o.SetSubModel(0, 1);  // unchanged, and no sub-model to size the colours by
  EXPECT_EQ(Ints(o.vertexColours), (std::vector<int32_t>{0x123456}));
  EXPECT_EQ(o.flags & Object3D::kLightingStale, 0);
  o.SetSubModel(1, 1);  // changed: stale
  EXPECT_NE(o.flags & Object3D::kLightingStale, 0);
  // Without a model the overrides describe no sub-model change.
  AddOverride(o, 0, 0);
  o.SetSubModel(2, 0);
  EXPECT_EQ(o.surfaceOverrides.Count(), 1);
}

TEST_F(ObjectTest, Uses) {
  Object3D o;
  o.SetMaterial(4);
  o.subModelIndex = 6;
  AddOverride(o, 0, 9);
  // An index counts just within its own kind: 6 is this object's sub-model, so it is in use as a
  // sub-model and not as a material. The override's material 9 counts beside the object's own 4.
  struct Case {
    int32_t index;
    int32_t kind;
    bool expected;
  } cases[] = {
      {4, ModelChange::kMaterials, true},  {9, ModelChange::kMaterials, true},
      {5, ModelChange::kMaterials, false}, {6, ModelChange::kSubModels, true},
      {4, ModelChange::kSubModels, false}, {6, ModelChange::kMaterials, false},
      {4, ModelChange::kLights, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " kind " << c.kind);
    EXPECT_EQ(o.Uses(c.index, c.kind), c.expected);
  }
  // The node tree answers too.
  ASSERT_TRUE(o.EnsureNode());
  // The node's values are set to differ from the object's, so a true answer for 11 or 12 can come
  // from the node alone.
  o.node->materialOverride = 11;
  o.node->modelIndex = 12;
  EXPECT_TRUE(o.Uses(11, ModelChange::kMaterials));
  EXPECT_TRUE(o.Uses(12, ModelChange::kSubModels));
  EXPECT_FALSE(o.Uses(13, ModelChange::kSubModels));
}

TEST_F(ObjectTest, TerrainCellMaterials) {
  // Cells: byte 0 the height, byte 1 the material index (255 none).
  const uint8_t cells[] = {0, 2, 3, 5, 255, 7};
  // An ASSERT that fails inside this lambda returns from the lambda and not from the test.
  auto make = [&](Image& image) {
    ASSERT_EQ(image.SetFormat(3, 2, IPF_8888_ARGB, 1), 1);
    for (int i = 0; i < 6; ++i) {
      // The shift binds tighter than the or, so the material lands in bits 8 to 15 and the height
      // in the lowest byte. Cell 1, with material 2 and height 11, becomes 0xFF00020B. Read back
      // through PixelAddress, these are bytes 1 and 0.
      image.PutPixel(i % 3, i / 3, 0xFF000000u | uint32_t{cells[i]} << 8 | uint32_t(10 + i));
    }
  };
  auto materials = [](Image& image) {
    std::vector<int> out;
    for (int i = 0; i < 6; ++i) {
      const uint8_t* p = image.PixelAddress(i % 3, i / 3);
      EXPECT_EQ(p[0], 10 + i);  // heights stay
      out.push_back(p[1]);
    }
    return out;
  };
  // Materials at or above the index move by delta. Removing 3 turns 3, 5 and 7 into 2, 4 and 6 and
  // leaves 0 and 2 alone. 255 never moves, even where it lies above the index; if it did, adding 1
  // would wrap it round to material 0.
  struct Case {
    int32_t index;
    int32_t delta;
    std::vector<int> expected;
  } cases[] = {
      {3, -1, {0, 2, 2, 4, 255, 6}},
      {0, -1, {255, 1, 2, 4, 255, 6}},  // users of material 0 are left with none
      {3, +1, {0, 2, 4, 6, 255, 8}},
      {8, +1, {0, 2, 3, 5, 255, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.delta);
    Image image;
    make(image);
    Object3D::ShiftTerrainMaterials(image, c.index, c.delta);
    EXPECT_EQ(materials(image), c.expected);
  }
  Image image;
  make(image);
  EXPECT_TRUE(Object3D::HoldsTerrainCells(&image));
  EXPECT_TRUE(Object3D::TerrainUsesMaterial(image, 5));
  EXPECT_TRUE(Object3D::TerrainUsesMaterial(image, 0));
  EXPECT_FALSE(Object3D::TerrainUsesMaterial(image, 4));
  EXPECT_FALSE(Object3D::TerrainUsesMaterial(image, 255));  // "none" is no use
  EXPECT_FALSE(Object3D::TerrainUsesMaterial(image, -1));

  // Only 32-bit images hold cells; others are left alone.
  Image rgb;
  ASSERT_EQ(rgb.SetFormat(2, 2, IPF_888_RGB, 1), 1);
  EXPECT_FALSE(Object3D::HoldsTerrainCells(&rgb));
  EXPECT_FALSE(Object3D::HoldsTerrainCells(nullptr));
  // An image without a format has no pixels, so the shift below has to return without touching
  // any.
  Image empty;
  EXPECT_FALSE(Object3D::HoldsTerrainCells(&empty));
  Object3D::ShiftTerrainMaterials(empty, 0, 1);
  EXPECT_FALSE(Object3D::TerrainUsesMaterial(rgb, 0));
}

TEST_F(ObjectTest, TestPoint) {
  Object3D o;
  o.SetPosition(Vec(10, 0, 0));
  o.boundsMin = Vec(-1, -1, -1);
  o.boundsMax = Vec(1, 1, 1);
  // The result is 0 for inside and -1 for outside. The NaN row matters because each ordered
  // comparison with NaN is false: a test that rejects on "less than" or "greater than" alone would
  // let such a point through as inside.
  struct Case {
    Vec point;
    int expected;
  } cases[] = {
      {Vec(10, 0, 0), 0},   {Vec(11, 1, 1), 0},  {Vec(9, -1, -1), 0},  // faces count as inside
      {Vec(11.01f, 0, 0), -1}, {Vec(10, 0, -1.01f), -1}, {Vec(0, 0, 0), -1},
      {Vec(NAN, 0, 0), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z);
    EXPECT_EQ(o.TestPoint(c.point, nullptr, 0), c.expected);
  }

  // Through a rotation and a non-uniform scale: the inverse of the whole matrix.
  Object3D turned;
  turned.SetScale(Vec(2, 4, 1), 0);
  turned.SetAngles(Vec(0, 0, 90), 0);
  turned.SetPosition(Vec(0, 0, 5));
  turned.boundsMin = Vec(-1, -1, -1);
  turned.boundsMax = Vec(1, 1, 1);
  // Both points are chosen in the object's own space, where the box ends at 1, and then carried
  // into the world. The inside one, (0.9, 0.9, 0), is scaled to (1.8, 3.6, 0), turned to (-3.6,
  // 1.8, 0) and moved to (-3.6, 1.8, 5). Leaving out the scale or the rotation in the inverse
  // would put it outside.
  Vec inside, outside;
  turned.matrix.TransformPoint(Vec(0.9f, 0.9f, 0.0f), inside);
  turned.matrix.TransformPoint(Vec(0.9f, 1.1f, 0.0f), outside);
  EXPECT_EQ(turned.TestPoint(inside, nullptr, 0), 0);
  EXPECT_EQ(turned.TestPoint(outside, nullptr, 0), -1);

  // The probe phase hands the point to the behaviour; the test itself still answers.
  turned.SetBehaviourType(kTestType);
  EXPECT_EQ(turned.TestPoint(inside, &o, Object3D::kQueryProbe), 0);
}

// ---- The object list -----------------------------------------------------------------------

TEST_F(ObjectTest, ListAcceptsObjectsOnlyAndFindsByName) {
  Object3DList list;
  // This object and the Str below live on the stack, which is fine because the list refuses them.
  // The accepted objects are made with new, and the test does not delete them.
  DerivedObject derived;
  Str text("x");
  EXPECT_TRUE(list.Accepts(Object3D::ClassRecord()));
  EXPECT_FALSE(list.Accepts(DerivedObject::ClassRecord()));
  EXPECT_FALSE(list.Accepts(Str::ClassRecord()));
  EXPECT_EQ(list.Append(&derived), 0);
  EXPECT_EQ(list.Append(&text), 0);

  const char* names[] = {"Gate", "Tree", "Gate"};
  for (const char* n : names) {
    Object3D* o = new Object3D();
    o->name.Assign(n);
    ASSERT_EQ(list.Append(o), 1);
  }
  // The unnamed object is there for the last two lookups: an empty or null name must find nothing,
  // not the first object that has no name.
  Object3D* unnamed = new Object3D();
  ASSERT_EQ(list.Append(unnamed), 1);
  EXPECT_EQ(list.FindByName("Gate"), list.ItemAt(0));
  EXPECT_EQ(list.FindByName("Tree"), list.ItemAt(1));
  // Lookup is case sensitive, and with two objects called "Gate" the first in list order is
  // returned.
  EXPECT_EQ(list.FindByName("gate"), nullptr);
  EXPECT_EQ(list.FindByName(""), nullptr);
  EXPECT_EQ(list.FindByName(nullptr), nullptr);
}

// ---- Records -----------------------------------------------------------------------------

TEST_F(ObjectTest, WriteGivesTheCurrentLayout) {
  Object3D o;
  Fill(o);
  o.SetBehaviourType(kTestType);
  BehaviourOf(o)->data = 0x1234;
  o.flags |= Object3D::kHasNode;  // without a node: written without the flag
  const std::string expected = Py(
      "out.write(obj(name='Gate 3', flags=0x80100041, users=(7, -9), btype='Test Behaviour',"
      " sub=4, mat=2, angles=(10, 20, 30), scale=(2, 3, 4), pos=(-5, 6.5, 100),"
      " colours=(0x112233, 0xFFFFFF), lines=('speed 12 [units per second]', 'loop on'),"
      " overrides=((5, 1, 3, (0.5, 1.5, -2), -4),), legacy=((1, 2, 3),), kf=2.25,"
      " bounds=((-1, -2, -3), (1, 2, 3))) + i32(0x1234))\n");
  EXPECT_EQ(Written(o), expected);
  // Writing changes the object too: a kHasNode flag without a node behind it is cleared in memory,
  // not just left out of the bytes.
  EXPECT_EQ(o.flags & Object3D::kHasNode, 0);

  // A plain object writes its null type as length 0 and has no behaviour data.
  Object3D plain;
  // Assigning the flags removes kConstructed and the stale mark, so the record shows a plain 1.
  // The other values in the Python call are its defaults, which match those of a new object:
  // material -1, scale 1 and the rest 0.
  plain.flags = Object3D::kActive;
  EXPECT_EQ(Written(plain),
            Py("out.write(obj(name='', flags=1, kf=0.0, bounds=((0, 0, 0), (0, 0, 0))))\n"));
}

TEST_F(ObjectTest, RoundTripInBothForms) {
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    SCOPED_TRACE(format);
    Object3D o;
    Fill(o);
    o.SetBehaviourType(kTestType);
    BehaviourOf(o)->data = -77;
    // The node gets a material and a colour of its own, since ExpectSameContent notices just
    // whether a node exists.
    ASSERT_TRUE(o.EnsureNode());
    o.node->materialOverride = 5;
    o.node->vertexColours.Append(0x00ABCDEF);
    const std::string bytes = Written(o, format);

    Object3D back;
    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    ASSERT_EQ(io.Open(format, TypeIO::kRead), 1);
    ASSERT_EQ(back.Read(io), 1);
    ExpectSameContent(back, o);
    ASSERT_NE(back.node, nullptr);
    EXPECT_EQ(back.node->materialOverride, 5);
    EXPECT_EQ(Ints(back.node->vertexColours), (std::vector<int32_t>{0x00ABCDEF}));
    ASSERT_NE(back.behaviour, nullptr);
    EXPECT_EQ(BehaviourOf(back)->data, -77);
    // Writing the object that was read back has to give identical bytes. This catches a loss in a
    // field that the comparisons above do not look at.
    EXPECT_EQ(Written(back, format), bytes);
  }
}

TEST_F(ObjectTest, EveryLayoutReads) {
  // The rows run from new layouts to old. Of the revisions listed, 5 and up store a key-frame
  // position and 4 and up the bounds, while revision 1 has a number in place of the type name.
  // Older files carry no revision, so the version string decides: first the stored vertices drop
  // out, and with the two oldest the overrides as well. intb=False leaves the last int out of each
  // override.
  struct Case {
    const char* version;
    const char* python;  // the record; the sentinel follows
    int32_t overrides;
    int32_t legacy;
    float keyFrame;
    bool bounds;
  } cases[] = {
      {"V8.14.97", "obj(rev=7, overrides=((1, 2, 0, (0, 0, 0), 0),), kf=1.5, bounds=((-1, -1, -1), (1, 1, 1)))", 1, 0, 1.5f, true},
      {"V8.14.97", "obj(rev=5, kf=0.5, bounds=((-1, -1, -1), (1, 1, 1)))", 0, 0, 0.5f, true},
      {"V8.14.97", "obj(rev=4, bounds=((-1, -1, -1), (1, 1, 1)))", 0, 0, 0.0f, true},
      {"V8.14.97", "obj(rev=3)", 0, 0, 0.0f, false},
      {"V8.14.97", "obj(rev=2)", 0, 0, 0.0f, false},
      {"V8.14.97", "obj(rev=1, oldtype=3)", 0, 0, 0.0f, false},
      {"V8.1.97", "obj(rev=None, oldtype=0, legacy=((1, 2, 3), (4, 5, 6)))", 0, 2, 0.0f, false},
      {"V7.5.97", "obj(rev=None, oldtype=4, overrides=((1, 2, 0, (0, 0, 0), 0),))", 1, 0, 0.0f, false},
      {"V6.32.97", "obj(rev=None, oldtype=0, overrides=((1, 2, 0, (0, 0, 0), 0),), intb=False)", 1, 0, 0.0f, false},
      {"V6.17.97", "obj(rev=None, oldtype=0, overrides=((1, 2, 0, (0, 0, 0), 0),), intb=False, gates=1)", 1, 0, 0.0f, false},
      {"V6.2.97", "obj(rev=None, oldtype=0, gates=0)", 0, 0, 0.0f, false},
      {"V7.7.96", "obj(rev=None, oldtype=0, gates=0)", 0, 0, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.python);
    // Has to be set before the read, as a record without a revision number does not itself say
    // which parts it contains.
    fileVersion.Assign(c.version);
    const std::string bytes = Py(std::string("out.write(") + c.python + " + i32(0x5A5A))\n");
    Object3D o;
    ASSERT_EQ(ReadFrom(o, bytes), 1);
    EXPECT_STREQ(o.name.Text(), "Tree");
    // The stale mark is masked out, so the row tests the stored flags and not whether loading
    // marked the lighting.
    EXPECT_EQ(o.flags & ~Object3D::kLightingStale, Object3D::kDefaultFlags);
    EXPECT_EQ(o.subModelIndex, 0);
    EXPECT_EQ(o.materialIndex, -1);
    EXPECT_EQ(o.behaviour, nullptr);
    EXPECT_EQ(o.surfaceOverrides.Count(), c.overrides);
    if (c.overrides > 0) {
      EXPECT_EQ(o.surfaceOverrides.ItemAt(0)->materialIndex, 2);
    }
    // Without a model stored vertices of an active object cannot be placed: they stay.
    EXPECT_EQ(o.legacyVertices.count, c.legacy);
    EXPECT_EQ(o.keyFramePosition, c.keyFrame);
    if (c.bounds) {
      ExpectVec(o.boundsMin, -1, -1, -1);
      ExpectVec(o.boundsMax, 1, 1, 1);
    }
  }
}

TEST_F(ObjectTest, OldTypeIndices) {
  const char* expected[Object3D::kOldTypeCount] = {
      nullptr,   "Bounce",    "Twirl",    nullptr,     nullptr,
      "Object Follows Path", "Light Follows Path", "Door", "Sky", "Ripple",
      "Trigger", "Key Frame", "Height Field", "Helicopter", "Player Object"};
  for (int32_t i = 0; i < Object3D::kOldTypeCount; ++i) {
    if (expected[i] == nullptr) {
      EXPECT_EQ(Object3D::OldTypeName(i), nullptr) << i;
    } else {
      EXPECT_STREQ(Object3D::OldTypeName(i), expected[i]) << i;
    }
  }
  // Values on both sides of the table and the extremes of the type: each has to give null and not
  // index outside the table.
  for (int32_t i : {-1, 15, 1000, INT32_MIN, INT32_MAX}) EXPECT_EQ(Object3D::OldTypeName(i), nullptr);

  // Through records: a named old type no creator has fails after the whole record was read;
  // no type, and indices outside the table, load plainly.
  struct Case {
    int32_t index;
    const char* type;
  } cases[] = {{12, "Height Field"}, {1, "Bounce"}, {3, nullptr}, {0, nullptr},
               {15, nullptr},        {-1, nullptr},  {0x7FFFFFFF, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Object3D o;
    // The last argument turns the sentinel check off for rows that name a type. lastGood still has
    // to be true for those, which shows that the read failed for lack of a creator and not for
    // lack of bytes.
    const int ok = ReadFrom(o, Py("out.write(obj(rev=1, oldtype=" + std::to_string(c.index) +
                                  ") + i32(0x5A5A))\n"),
                            c.type == nullptr);
    EXPECT_TRUE(lastGood);
    if (c.type == nullptr) {
      EXPECT_EQ(ok, 1);
      EXPECT_TRUE(o.behaviourType.IsNull());
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(o.GetBehaviourType(), c.type);
      EXPECT_TRUE(o.LacksBehaviour());
    }
  }
}

TEST_F(ObjectTest, BehaviourNamesInRecords) {
  struct Case {
    const char* btype;
    int result;
    bool behaviour;
    // Holds bytes just where a behaviour is created, as nothing else reads them. Without them the
    // behaviour would take the sentinel as its data and the check in ReadFrom would fail.
    const char* tail;  // behaviour data after the record
  } cases[] = {
      {"", 1, false, ""},
      {"Polygon Mesh", 1, false, ""},
      {"Test Behaviour", 1, true, " + i32(321)"},
      {"No Such Behaviour", 0, false, ""},
      {"region", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.btype);
    Object3D o;
    const int ok = ReadFrom(o, Py(std::string("out.write(obj(btype='") + c.btype +
                                  "', kf=0.0, bounds=((0, 0, 0), (0, 0, 0)))" + c.tail +
                                  " + i32(0x5A5A))\n"),
                            c.result == 1);
    EXPECT_EQ(ok, c.result);
    EXPECT_TRUE(lastGood);
    EXPECT_STREQ(o.GetBehaviourType(), c.btype);  // an empty name reads back empty, not null
    EXPECT_EQ(o.behaviour != nullptr, c.behaviour);
    if (c.behaviour) {
      EXPECT_EQ(BehaviourOf(o)->data, 321);
    }
  }
}

TEST_F(ObjectTest, GreyReadOption) {
  const int32_t colours[] = {0xFF0000,  0x00FF00, 0x0000FF,  0xFFFFFF, 0x808080,
                             0x0A141E,  0x000000, static_cast<int32_t>(0xFF123456u),
                             0x7F3F1F};
  std::string list;
  // Python gets each colour without its top byte, which has no part in the grey; the record built
  // further down stores the full value. The row 0xFF123456 thus checks that the result has a zero
  // top byte.
  for (int32_t c : colours) list += std::to_string(static_cast<uint32_t>(c) & 0xFFFFFFu) + ", ";
  // The reference grey in single precision, with each product and sum rounded to float.
  const std::string reference = Py(
      "def f(x): return struct.unpack('<f', struct.pack('<f', x))[0]\n"
      "for c in (" + list + "):\n"
      "  r, g, b = (c >> 16) & 255, (c >> 8) & 255, c & 255\n"
      "  v = int(f(f(f(f(0.3) * r) + f(f(0.59) * g)) + f(f(0.11) * b)))\n"
      "  out.write(i32(v | v << 8 | v << 16))\n");
  // Guards the copy below: a script that failed or wrote another number of values would give a
  // different size. One 4-byte result is expected for each colour.
  ASSERT_EQ(reference.size(), sizeof colours);
  std::vector<int32_t> expected(reference.size() / 4);
  std::memcpy(expected.data(), reference.data(), reference.size());
  EXPECT_EQ(Object3D::GreyOf(0xFF0000), 0x4C4C4C);  // 76.5 truncated

  std::string pyColours;
  for (int32_t c : colours) pyColours += std::to_string(c) + ", ";
  const std::string record =
      Py("out.write(i32(1) + obj(colours=(" + pyColours + "), kf=0.0,"
         " bounds=((0, 0, 0), (0, 0, 0))) + i32(0x5A5A))\n");

  for (int grey : {0, 1}) {
    SCOPED_TRACE(grey);
    Object3DList objects;
    // The option belongs to the list and has to be set before Read, since the colours are
    // converted while the objects are being read. The result is then compared with the same record
    // read without it.
    objects.SetGreyOption(grey);
    files.AddFile("in.dat", record);
    FileIO io("in.dat");
    ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    ASSERT_EQ(objects.Read(io), 1);
    ASSERT_EQ(objects.Count(), 1);
    Object3D* o = objects.ItemAt(0);
    EXPECT_EQ(o->model, nullptr);
    EXPECT_EQ(o->flags, Object3D::kDefaultFlags);  // the stored flags replace the option
    if (grey) {
      EXPECT_EQ(Ints(o->vertexColours), expected);
    } else {
      EXPECT_EQ(Ints(o->vertexColours), std::vector<int32_t>(std::begin(colours), std::end(colours)));
    }
  }
}

TEST_F(ObjectTest, NodeRecords) {
  // Revision 3 and later read the tree when the flag says so.
  Object3D o;
  ASSERT_EQ(ReadFrom(o, Py("out.write(obj(rev=7, flags=0x10041, kf=0.0,"
                           " node=objnode(model=0, override=3, kf=1.0, colours=(5, 6)),"
                           " bounds=((0, 0, 0), (0, 0, 0))) + i32(0x5A5A))\n")),
            1);
  ASSERT_NE(o.node, nullptr);
  EXPECT_EQ(o.node->materialOverride, 3);
  EXPECT_EQ(o.node->keyFramePosition, 1.0f);
  EXPECT_EQ(Ints(o.node->vertexColours), (std::vector<int32_t>{5, 6}));
  EXPECT_NE(o.flags & Object3D::kHasNode, 0);

  // A revision-2 record stores no tree: the flag goes.
  Object3D old;
  ASSERT_EQ(ReadFrom(old, Py("out.write(obj(rev=2, flags=0x10041) + i32(0x5A5A))\n")), 1);
  EXPECT_EQ(old.node, nullptr);
  EXPECT_EQ(old.flags & Object3D::kHasNode, 0);

  // A damaged tree fails the read; the partial tree stays with the object.
  Object3D damaged;
  EXPECT_EQ(ReadFrom(damaged, Py("out.write(obj(rev=7, flags=0x10041, kf=0.0,"
                                 " node=i32(4, 1, 0x40000000) + f32(0, 0, 0, 0, 0, 0) + i32(1,"
                                 " 0, 9)))\n")),
            0);
}

TEST_F(ObjectTest, StoredVerticesOfOldRecords) {
  // An inactive object just drops them; an active one without a model keeps them.
  struct Case {
    int32_t flags;
    int32_t revision;
    int32_t kept;
  } cases[] = {{0x40, 6, 0}, {0x41, 6, 2}, {0x41, 7, 2}, {0x40, 7, 2}};
  // Age and activity decide together. With revision 6 the inactive object drops the vertices and
  // the active one keeps them for want of a model, while with revision 7 they stay even on an
  // inactive object. The record stores sub-model -1, and loading has to leave that as it is.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " rev " << c.revision);
    Object3D o;
    ASSERT_EQ(ReadFrom(o, Py("out.write(obj(rev=" + std::to_string(c.revision) +
                             ", flags=" + std::to_string(c.flags) +
                             ", sub=-1, legacy=((0, 0, 0), (2, 4, 8)), kf=0.0,"
                             " bounds=((0, 0, 0), (0, 0, 0))) + i32(0x5A5A))\n")),
              1);
    EXPECT_EQ(o.legacyVertices.count, c.kept);
    EXPECT_EQ(o.subModelIndex, -1);
  }
}

TEST_F(ObjectTest, TruncatedRecordsFailCleanly) {
  Object3D full;
  Fill(full);
  full.SetBehaviourType(kTestType);
  ASSERT_TRUE(full.EnsureNode());
  const std::string bytes = Written(full);
  // Tries each proper prefix, from no bytes to one short of the whole. The whole record is left
  // out because it would load, so a failure at some n points to a field whose read is not checked.
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    Object3D o;
    EXPECT_EQ(ReadFrom(o, bytes.substr(0, n), false), 0);
    // In a list the object goes with the failure.
    Object3DList objects;
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. The four bytes are the list's count, 1, in little-endian order.
    files.AddFile("list.dat", std::string("\1\0\0\0", 4) + bytes.substr(0, n));
    FileIO io("list.dat");
    ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    EXPECT_EQ(objects.Read(io), 0);
    EXPECT_EQ(objects.Count(), 0);
  }
}

TEST_F(ObjectTest, AnUnknownBehaviourEndsTheListButTheObjectStays) {
  const std::string bytes =
      Py("def o(t): return obj(name=t, btype=t, kf=0.0, bounds=((0, 0, 0), (0, 0, 0)))\n"
         "out.write(i32(3) + o('') + o('Missing') + o(''))\n");
  Object3DList objects;
  files.AddFile("in.dat", bytes);
  FileIO io("in.dat");
  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  // The read fails yet the stream is still good, which marks a missing creator and not damage. The
  // object named "Missing" was read in full and is kept as the second one; the third is never
  // reached, hence a count of 2 and not 3.
  EXPECT_EQ(objects.Read(io), 0);
  EXPECT_TRUE(io.Good());
  ASSERT_EQ(objects.Count(), 2);
  EXPECT_STREQ(objects.ItemAt(1)->name.Text(), "Missing");
  EXPECT_TRUE(objects.ItemAt(1)->LacksBehaviour());
}

// ---- In a model ------------------------------------------------------------------------------

class ObjectInModel : public ObjectTest {
protected:
  void SetUp() override {
    ObjectTest::SetUp();
    world = new Model3D();
  }
  void TearDown() override {
    // The model goes first, because the base class then checks that no behaviour is left alive.
    // Objects declared in a test body are destroyed before this runs, so the model they point to
    // outlives them.
    delete world;
    ObjectTest::TearDown();
  }

  // A sub-model of the world's library whose vertices span lo..hi (count vertices in all).
  Model3D* AddSubModel(const Vec& lo, const Vec& hi, int count = 2) {
    // The sub-model is handed to the world on insertion and the tests do not delete the returned
    // pointer. Insertions at -1 go to the end, so the first call in a test makes sub-model 0 and
    // the next one 1.
    Model3D* sub = new Model3D(Model3D::kConstructed, world);
    sub->InsertVertex(lo, -1);
    sub->InsertVertex(hi, -1);
    // The extra vertices raise the count without widening the box: with a count of 3 there is one
    // more, at lo.z + 0.002, so the box has to be at least that high.
    for (int i = 2; i < count; ++i) sub->InsertVertex(Vec(lo.x, lo.y, lo.z + 0.001f * i), -1);
    // A failing ASSERT returns without a value, which is not allowed in a function that returns a
    // pointer, so this has to be an EXPECT.
    EXPECT_GE(world->InsertSubModel(sub, -1), 0);
    return sub;
  }

  int32_t AddMaterial(Material* material = nullptr) {
    return world->InsertMaterial(material != nullptr ? material : new Material(), -1);
  }

  Model3D* world = nullptr;
};

TEST_F(ObjectInModel, StoredVerticesOfOldRecordsBecomeAPlacement) {
  AddSubModel(Vec(-1, -1, 0), Vec(1, 1, 2));
  struct Case {
    int32_t flags;
    int32_t sub;
    bool converted;
    int32_t kept;
  } cases[] = {
      {0x41, 0, true, 0},
      {0x41, -1, false, 3},  // -1 is no sub-model: nothing to place
      {0x41, 1, false, 3},   // the count itself is past the library
      {0x40, 0, false, 0},   // inactive: just dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " sub " << c.sub);
    Object3DList objects;
    // Has to be set before Read: the sub-model whose box is needed for the conversion is looked up
    // through the model.
    objects.ownerModel = world;
    files.AddFile("in.dat", Py("out.write(i32(1) + obj(rev=6, flags=" + std::to_string(c.flags) +
                               ", sub=" + std::to_string(c.sub) +
                               ", angles=(0, 0, 90), scale=(1, 2, 1), pos=(10, 0, 0),"
                               " legacy=((2, 3, 4), (6, 9, 5), (4, 4, 4)), kf=0.0,"
                               " bounds=((0, 0, 0), (0, 0, 0))))\n"));
    FileIO io("in.dat");
    ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    ASSERT_EQ(objects.Read(io), 1);
    Object3D* o = objects.ItemAt(0);
    EXPECT_EQ(o->model, world);
    EXPECT_EQ(o->legacyVertices.count, c.kept);
    if (!c.converted) continue;
    // s0 = (-1, -1, 0), size (2, 2, 2): the new scale is scale x (4, 6, 1) / 2.
    ExpectVec(o->scale, 2.0f, 6.0f, 0.5f, 1e-5f);
    ExpectVec(o->angles, 0.0f, 0.0f, 90.0f, 1e-3f);
    // The stored vertices span (2, 3, 4) to (6, 9, 5); the third one, (4, 4, 4), lies within and
    // changes nothing.
    const Matrix expected = Object3D::LegacyPlacement(Vec(2, 3, 4), Vec(6, 9, 5), Vec(-1, -1, 0),
                                                      Vec(1, 1, 2), Vec(1, 2, 1), Vec(0, 0, 90),
                                                      Vec(10, 0, 0));
    ExpectSameMatrix(o->matrix, expected, 1e-4f);
    // The position is the matrix's translation row, no longer the stored (10, 0, 0). With the
    // scale (2, 6, 0.5), lo less the scaled s0 is (4, 9, 4); turned by 90 degrees about Z that is
    // (-9, 4, 4), and adding (10, 0, 0) gives (1, 4, 4).
    ExpectVec(o->position, expected.m[3][0], expected.m[3][1], expected.m[3][2], 1e-5f);
    // The sub-model's box corner lands on the stored vertices' corner.
    Vec corner;
    o->matrix.TransformPoint(Vec(-1, -1, 0), corner);
    Vec rotatedLo;
    Matrix(Vec(0, 0, 90), Vec(10, 0, 0), Vec(1, 1, 1)).TransformPoint(Vec(2, 3, 4), rotatedLo);
    ExpectVec(corner, rotatedLo.x, rotatedLo.y, rotatedLo.z, 1e-4f);
    ExpectVec(o->boundsMin, -1, -1, 0);
    ExpectVec(o->boundsMax, 1, 1, 2);
  }
}

TEST_F(ObjectInModel, SameSubModelSizesTheColoursOnlyWhenTheCountDiffers) {
  AddSubModel(Vec(0, 0, 0), Vec(1, 1, 1), 3);
  Object3D o(world);
  o.vertexColours.Append(0x123456);
  o.SetSubModel(0, 1);
  // One colour against three vertices: the array is made anew with -1, all bits set, and the old
  // value is not carried over. The second call finds the counts equal and leaves the changed
  // colour alone.
  EXPECT_EQ(Ints(o.vertexColours), (std::vector<int32_t>{-1, -1, -1}));
  o.vertexColours.data[1] = 0x654321;
  o.SetSubModel(0, 1);
  EXPECT_EQ(Ints(o.vertexColours), (std::vector<int32_t>{-1, 0x654321, -1}));
}

TEST_F(ObjectInModel, ChangingTheSubModel) {
  AddSubModel(Vec(0, 0, 0), Vec(1, 1, 1));
  AddSubModel(Vec(-2, -2, -2), Vec(2, 2, 6));
  Object3D o(world);
  AddOverride(o, 0, 1);
  o.legacyVertices.Append(Vec(1, 1, 1));
  o.SetScale(Vec(3, 3, 3), 0);
  // Takes away the stale mark, so the one found at the end has to come from SetSubModel.
  o.flags = Object3D::kActive;
  o.SetSubModel(1, 1);
  EXPECT_EQ(o.subModelIndex, 1);
  EXPECT_EQ(o.GetSubModel(), world->GetSubModel(1));
  EXPECT_EQ(o.surfaceOverrides.Count(), 0);
  EXPECT_EQ(o.legacyVertices.count, 0);
  ExpectVec(o.scale, 1, 1, 1);
  ExpectVec(o.boundsMin, -2, -2, -2);
  ExpectVec(o.boundsMax, 2, 2, 6);
  // The middle of the new box in z: (-2 + 6) / 2 = 2. In its own space the object ignores the
  // scale here.
  EXPECT_EQ(o.localCentreZ, 2.0f);
  EXPECT_NE(o.flags & Object3D::kLightingStale, 0);
}

TEST_F(ObjectInModel, BoundsFromTheSubModelOrItsKeyFrame) {
  Model3D* sub = AddSubModel(Vec(0, 0, 0), Vec(2, 2, 4));
  for (int k = 0; k < 2; ++k) {
    KeyFrame* frame = new KeyFrame();
    // Frame 0 exists but stays empty, so a valid index alone is not enough to use a frame's box;
    // it has to hold vertices.
    if (k == 1) {
      frame->positions.Append(Vec(-1, -1, -1));
      frame->positions.Append(Vec(3, 5, 9));
    }
    sub->GetKeyFrames().Append(frame);
  }
  Object3D o(world);
  o.SetScale(Vec(2, 2, 2), 0);
  o.SetPosition(Vec(5, 0, 0));
  struct Case {
    float position;
    Vec lo, hi;
  } cases[] = {
      {1.7f, Vec(-1, -1, -1), Vec(3, 5, 9)},  // frame 1
      {0.0f, Vec(0, 0, 0), Vec(2, 2, 4)},     // frame 0 has no vertices: the sub-model's box
      {2.0f, Vec(0, 0, 0), Vec(2, 2, 4)},     // at the count: out of range
      {-3.0f, Vec(0, 0, 0), Vec(2, 2, 4)},
      {NAN, Vec(0, 0, 0), Vec(2, 2, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // One object serves all the rows, so after the first row its bounds still hold frame 1's box.
    // The later rows pass only if UpdateBounds puts the sub-model's box back.
    o.SetKeyFramePosition(c.position, 0);
    const float z = o.UpdateBounds();
    ExpectVec(o.boundsMin, c.lo.x, c.lo.y, c.lo.z);
    ExpectVec(o.boundsMax, c.hi.x, c.hi.y, c.hi.z);
    // The height is half way up the box before scaling. For frame 1 it is (-1 + 9) * 0.5 = 4,
    // although the object's scale is 2.
    EXPECT_EQ(z, (c.lo.z + c.hi.z) * 0.5f);
    EXPECT_EQ(o.localCentreZ, z);
    // The centre through the matrix (scale 2), less the position.
    ExpectVec(o.centreOffset, c.lo.x + c.hi.x, c.lo.y + c.hi.y, c.lo.z + c.hi.z);
  }
}

TEST_F(ObjectInModel, MaterialRemovalAndTerrainCellsThroughTheModel) {
  for (int i = 0; i < 5; ++i) AddMaterial();
  Material* terrain = new Material();
  Image* cells = new Image();
  ASSERT_EQ(cells->SetFormat(2, 1, IPF_8888_ARGB, 1), 1);
  cells->PutPixel(0, 0, 0xFF000300u);  // material 3
  cells->PutPixel(1, 0, 0xFF00FF00u);  // none
  terrain->images.Append(cells);
  // The five materials before it have indices 0 to 4, so the terrain one has to be 5; the numbers
  // below depend on it.
  ASSERT_EQ(AddMaterial(terrain), 5);

  Object3D* plain = new Object3D(world);
  plain->SetMaterial(3);
  AddOverride(*plain, 0, 3);
  AddOverride(*plain, 1, -1);
  ASSERT_GE(world->InsertObject(plain, -1), 0);
  Object3D* field = new Object3D(world);
  // This flag makes the object answer for the cells in its material's image as well. It then uses
  // material 3 through a cell, although its own material is 5.
  field->flags |= Object3D::kHeightField;
  field->SetMaterial(5);
  ASSERT_GE(world->InsertObject(field, -1), 0);

  EXPECT_TRUE(field->Uses(3, ModelChange::kMaterials));
  EXPECT_FALSE(field->Uses(2, ModelChange::kMaterials));
  EXPECT_TRUE(world->IsMaterialUsed(3));

  // Detaching hands the material back to the caller, hence the delete. The remaining users of 3
  // fall to 2 and the terrain material moves from 5 to 4; it is not the one deleted, so the cells
  // pointer stays valid.
  delete world->DetachMaterialAt(3);
  EXPECT_EQ(plain->materialIndex, 2);
  EXPECT_EQ(OverrideMaterials(*plain), (std::vector<int32_t>{2, -1}));
  EXPECT_EQ(field->materialIndex, 4);
  EXPECT_EQ(cells->PixelAddress(0, 0)[1], 2);
  EXPECT_EQ(cells->PixelAddress(1, 0)[1], 255);
  EXPECT_TRUE(field->Uses(2, ModelChange::kMaterials));

  // An added material moves the users at and above it up.
  EXPECT_EQ(world->InsertMaterial(new Material(), 0), 0);
  EXPECT_EQ(plain->materialIndex, 3);
  EXPECT_EQ(field->materialIndex, 5);
  EXPECT_EQ(cells->PixelAddress(0, 0)[1], 3);
}

TEST_F(ObjectInModel, AStaleMarkEndsAtASubModelThatContainsItself) {
  Model3D* sub = AddSubModel(Vec(0, 0, 0), Vec(1, 1, 1));
  // An object of sub-model 0 that shows sub-model 0, as a crafted file can make it.
  Object3D* inner = new Object3D(sub);
  ASSERT_GE(sub->InsertObject(inner, -1), 0);
  Object3D outer(world);
  inner->flags = Object3D::kActive;
  outer.flags = Object3D::kActive;
  // The walk goes from an object to the objects of the sub-model it shows, and here that leads
  // back to inner. It ends because an object is marked before the walk goes on, and one already
  // marked is not entered again. Clearing inner's flags before each round is what lets the next
  // walk reach it.
  inner->MarkLightingStale();
  EXPECT_NE(inner->flags & Object3D::kLightingStale, 0);

  inner->flags = Object3D::kActive;
  outer.MarkLightingStale();
  EXPECT_NE(outer.flags & Object3D::kLightingStale, 0);
  EXPECT_NE(inner->flags & Object3D::kLightingStale, 0);

  // A light change marks the objects of the sub-model, not the object itself.
  inner->flags = Object3D::kActive;
  outer.flags = Object3D::kActive;
  outer.OnListChanged(0, ModelChange::kLights, ModelChange::kAdded);
  EXPECT_NE(inner->flags & Object3D::kLightingStale, 0);
  EXPECT_EQ(outer.flags & Object3D::kLightingStale, 0);
}

TEST_F(ObjectInModel, BehaviourListMembership) {
  Object3DList& list = world->GetBehaviourObjects();
  // Positions are compared with this starting count, so the test does not depend on the list being
  // empty in a new model.
  const int32_t before = list.Count();
  Object3D* a = new Object3D();
  a->SetBehaviourType(kTestType);
  Object3D* b = new Object3D();
  ASSERT_GE(world->InsertObject(a, -1), 0);
  ASSERT_GE(world->InsertObject(b, -1), 0);
  // Every object joins, with or without a behaviour, and its behaviour is reset.
  EXPECT_EQ(list.Count(), before + 2);
  EXPECT_EQ(list.IndexOf(a), before);
  EXPECT_EQ(list.IndexOf(b), before + 1);
  EXPECT_EQ(BehaviourOf(*a)->resets, 1);
  EXPECT_EQ(a->behaviour->GetModel(), world);

  // A replaced behaviour moves its object to the end; a removed one takes it out.
  a->SetBehaviourType(nullptr);
  EXPECT_EQ(list.IndexOf(a), -1);
  a->SetBehaviourType(kTestType);
  // Taking a out moved b down to the first place, so when a gets a behaviour again it is appended
  // behind b. Code that walks this list while changing a type has to expect both moves.
  EXPECT_EQ(list.IndexOf(a), before + 1);
  EXPECT_EQ(list.IndexOf(b), before);
  // The passes update the listed objects whose flags share a bit with the mask.
  EXPECT_FALSE(world->UpdateBehaviours(0.1f, Object3D::kFirstPass));
  EXPECT_TRUE(world->UpdateBehaviours(0.1f, Object3D::kActive));
  // Still 1 after two calls, since the first one asked for a pass whose flag a does not have. The
  // return value follows this: false when nothing was updated.
  EXPECT_EQ(BehaviourOf(*a)->updates, 1);

  // Leaving the model leaves the list; a deleted object is never left behind.
  delete world->DetachObject(b);
  EXPECT_EQ(list.IndexOf(b), -1);
  Object3D* loose = new Object3D(world);
  loose->SetModel(world);
  EXPECT_GE(list.IndexOf(loose), 0);
  const int32_t count = list.Count();
  delete loose;
  // The object is gone, so the check goes by the number of entries and not by a search for it.
  EXPECT_EQ(list.Count(), count - 1);
}

TEST_F(ObjectInModel, NodesBindToTheSubModel) {
  Model3D* sub = AddSubModel(Vec(-1, -2, -3), Vec(1, 2, 3));
  Object3D o(world);
  o.SetMaterial(2);
  ASSERT_TRUE(o.EnsureNode());
  EXPECT_EQ(o.node->model, sub);
  EXPECT_EQ(o.node->modelIndex, 0);
  EXPECT_EQ(o.node->materialOverride, 2);
  ExpectVec(o.node->modelMin, -1, -2, -3);
  // Once there is a node the bounds are asked of it, so this also shows that the sub-model's box
  // reached the node when it was bound.
  ExpectVec(o.GetBoundsMax(), 1, 2, 3);

  // A copy takes its template's model.
  Object3D reused;
  // The target is made without a model, so both its model and the binding of its node have to come
  // from the copy.
  reused.CopyFrom(o);
  EXPECT_EQ(reused.model, world);
  ASSERT_NE(reused.node, nullptr);
  EXPECT_EQ(reused.node->model, sub);
}

TEST_F(ObjectInModel, ListReadsIntoTheOwnerModel) {
  Object3DList objects;
  objects.ownerModel = world;
  files.AddFile("in.dat", Py("out.write(i32(1) + obj(btype='Test Behaviour', kf=0.0,"
                             " bounds=((0, 0, 0), (0, 0, 0))) + i32(5))\n"));
  FileIO io("in.dat");
  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  ASSERT_EQ(objects.Read(io), 1);
  Object3D* o = objects.ItemAt(0);
  EXPECT_EQ(o->model, world);
  ASSERT_NE(o->behaviour, nullptr);
  EXPECT_EQ(BehaviourOf(*o)->data, 5);
  // The object sits in a separate list and was never inserted into the world, yet loading with an
  // owner model enters it among the model's behaviour objects. The local list is destroyed at the
  // end of the test, before TearDown deletes the world.
  EXPECT_GE(world->GetBehaviourObjects().IndexOf(o), 0);
}

}  // namespace

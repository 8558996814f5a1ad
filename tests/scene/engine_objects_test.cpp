// Tests of the engine interface for placed objects: the pool, adding, finding and removing,
// records against Python-packed bytes, the messages a shared object's changes queue, key-frame
// stepping and the scene-node calls.
#include "scene/engine_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "scene/iserver.h"
#include "scene/key_frame.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"
#include "scene/object_record.h"
#include "tests/support/python.h"
#include "tests/support/recording_server.h"

namespace {


// Takes the length from count rather than from a terminator, so zero bytes inside a record survive
// and comparisons cover the whole array.
std::string Bytes(const ByteArray& array) {
  return std::string(reinterpret_cast<const char*>(array.data), static_cast<size_t>(array.count));
}

// Decimal text of a number, for splicing run-time values such as network ids into the Python
// expressions.
std::string Num(uint32_t v) { return std::to_string(v); }

// A world whose indices the tests rely on: sub at sub-model 0, second at sub-model 1 and material
// at 0. It has no server, so changes apply at once until a test sets one; with a server they
// become queued messages instead.
class EngineObjects : public ::testing::Test {
protected:
  void SetUp() override {
    // The pool is global and outlives each test. A leftover object would be handed out by
    // CreateObject and upset the checks on pool counts and object identity.
    objectPool.Clear();
    world = new Model3D();
    sub = new Model3D(Model3D::kConstructed, world);
    sub->InsertVertex(Vec(-1, -1, 0), -1);
    sub->InsertVertex(Vec(1, 1, 2), -1);
    ASSERT_EQ(world->InsertSubModel(sub, -1), 0);
    second = new Model3D(Model3D::kConstructed, world);
    ASSERT_EQ(world->InsertSubModel(second, -1), 1);
    material = new Material();
    ASSERT_GE(world->InsertMaterial(material, -1), 0);
  }
  void TearDown() override {
    // A test's server is a local of its body and is already destroyed here, so the world must drop
    // its pointer before it is deleted.
    world->SetServer(nullptr);
    delete world;
    objectPool.Clear();
  }

  // Key frames on the first sub-model with the given next-frame links.
  void AddFrames(const std::vector<int32_t>& links) {
    for (size_t i = 0; i < links.size(); ++i) {
      KeyFrame* frame = new KeyFrame();
      // A link is the index of the following frame, and 0 means there is none: {1, 2, 0} makes the
      // chain 0 -> 1 -> 2, which ends at 2.
      frame->nextFrame = links[i];
      // Names count from 0 on each call, so a second call in the same test would repeat them.
      frame->name.Assign(("frame" + std::to_string(i)).c_str());
      sub->GetKeyFrames().Append(frame);
    }
  }

  // Creates without a template and adds in one step. The object may be a reused one if the pool is
  // not empty.
  Object3D* Add() { return AddObject(world, CreateObject(world, nullptr)); }

  Model3D* world = nullptr;
  Model3D* sub = nullptr;
  Model3D* second = nullptr;
  Material* material = nullptr;
};

// Follows one object through deletion, the pool and reuse, first without and then with a template.
// Every property set at the start differs from its default, so a value that the reset misses shows
// up.
TEST_F(EngineObjects, DeletedObjectsComeBackFromThePoolReset) {
  Object3D* a = Add();
  ASSERT_NE(a, nullptr);
  SetObjectPosition(a, Vec(1, 2, 3));
  SetObjectRotation(a, Vec(10, 20, 30));
  SetObjectMaterial(a, material);
  SetObjectName(a, "rider");
  SetObjectFlags(a, 0x12345);
  SetObjectKeyFrame(a, 0.0f, nullptr);
  ASSERT_EQ(world->GetObjectCount(), 1);
  // Read before the deletion, because the same object carries another id when it comes back.
  const uint32_t oldId = a->GetNetworkId();
  DeleteObject(world, 0);
  EXPECT_EQ(world->GetObjectCount(), 0);
  EXPECT_EQ(objectPool.Count(), 1);
  // Reading the object after DeleteObject works because it was moved to the pool, not freed. The
  // name and material are already reset at this point, before anyone takes it out again.
  EXPECT_STREQ(GetObjectName(a), "");
  EXPECT_EQ(a->GetMaterial(), -1);

  Object3D* b = CreateObject(world, nullptr);
  // The same address shows that the pooled object was reused rather than a new one allocated.
  EXPECT_EQ(b, a);
  EXPECT_NE(b->GetNetworkId(), oldId);  // a message for the deleted object must not find it
  EXPECT_EQ(objectPool.Count(), 0);
  EXPECT_EQ(b->flags, Object3D::kDefaultFlags);
  EXPECT_EQ(b->GetSubModelIndex(), 0);
  EXPECT_EQ(b->GetMaterial(), -1);
  EXPECT_EQ(b->GetBehaviourType(), nullptr);
  EXPECT_EQ(b->GetModel(), world);
  EXPECT_FLOAT_EQ(b->GetPosition().x, 0.0f);
  EXPECT_FLOAT_EQ(b->GetAngles().z, 0.0f);
  EXPECT_FLOAT_EQ(b->GetScale().y, 1.0f);
  // Not in the list until added.
  EXPECT_EQ(world->GetObjectCount(), 0);
  EXPECT_EQ(AddObject(world, b), b);

  // An empty pool gives a new object; with a template, a copy of it.
  Object3D* copy = CreateObject(world, b);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, b);
  EXPECT_NE(copy->GetNetworkId(), b->GetNetworkId());
  // This copy was never added to the world, so the test still owns it and must delete it.
  delete copy;
  // A pooled object takes the template's content and a fresh id of its own.
  const uint32_t pooledId = b->GetNetworkId();
  // Puts b back into the pool, so that the template is applied to a reused object this time and
  // not to a new one.
  DeleteObject(world, 0);
  Object3D* tmpl = new Object3D(world);
  tmpl->name.Assign("template");
  Object3D* reused = CreateObject(world, tmpl);
  EXPECT_EQ(reused, b);
  EXPECT_NE(reused->GetNetworkId(), pooledId);
  EXPECT_NE(reused->GetNetworkId(), tmpl->GetNetworkId());
  EXPECT_STREQ(GetObjectName(reused), "template");
  // Neither object is in the world's list, so the world's destructor will not free them.
  delete reused;
  delete tmpl;
}

TEST_F(EngineObjects, FindNextAndRemoveWithoutServer) {
  Object3D* a = Add();
  Object3D* b = Add();
  Object3D* c = Add();
  SetObjectName(b, "b");
  // With a null name the index decides, and indices outside the list give null.
  EXPECT_EQ(FindObject(world, 0, nullptr), a);
  EXPECT_EQ(FindObject(world, 2, nullptr), c);
  EXPECT_EQ(FindObject(world, 3, nullptr), nullptr);
  EXPECT_EQ(FindObject(world, -1, nullptr), nullptr);
  EXPECT_EQ(FindObject(world, 0, "b"), b);  // the name wins over the index
  EXPECT_EQ(FindObject(world, 0, "B"), nullptr);
  EXPECT_EQ(NextObject(world, a), b);
  EXPECT_EQ(NextObject(world, c), nullptr);
  EXPECT_EQ(NextObject(world, nullptr), b);  // null counts as index 0
  Object3D outside(world);
  // The object names world as its model but was never inserted; membership in the list is what
  // counts.
  EXPECT_EQ(NextObject(world, &outside), nullptr);
  // Nothing is shared and nothing can be removed without a server.
  EXPECT_EQ(a->flags & Object3D::kShared, 0);
  EXPECT_EQ(RemoveObject(world, a), 0);
  EXPECT_EQ(world->GetObjectCount(), 3);
}

// Without a server each setter writes to the object directly. Sub-model and material are passed as
// pointers but stored as indices into the world's libraries.
TEST_F(EngineObjects, SettersApplyAtOnceWithoutServer) {
  Object3D* o = Add();
  SetObjectPosition(o, Vec(4, 5, 6));
  SetObjectRotation(o, Vec(0, 0, 90));
  SetObjectSubModel(o, second);
  SetObjectMaterial(o, material);
  SetObjectFlags(o, 0x41 | 0x4000);
  EXPECT_FLOAT_EQ(o->GetPosition().y, 5.0f);
  EXPECT_FLOAT_EQ(GetObjectRotation(o)->z, 90.0f);
  EXPECT_EQ(o->GetSubModelIndex(), 1);
  EXPECT_EQ(GetObjectSubModel(o), second);
  EXPECT_EQ(o->GetMaterial(), 0);
  EXPECT_EQ(GetObjectFlags(o), 0x4041);
  // Absent parts give -1.
  Material stray;
  // This material is not in the world's library, so no index can be found for it. The object held
  // index 0 before, which makes the change to -1 visible.
  SetObjectMaterial(o, &stray);
  EXPECT_EQ(o->GetMaterial(), -1);
  SetObjectSubModel(o, nullptr);
  EXPECT_EQ(o->GetSubModelIndex(), -1);
}

// Fixes the byte layout: 52 bytes of fixed fields, then type and name, each as a four-byte length
// and text filled with zeros to a multiple of four. Here that is 52 + (4 + 8) + (4 + 8) = 76.
TEST_F(EngineObjects, RecordLayoutMatchesPython) {
  Object3D* o = Add();
  o->SetPosition(Vec(1.5f, -2.0f, 3.25f));
  o->SetScale(Vec(2.0f, 2.0f, 0.5f), 0);
  o->SetAngles(Vec(10.0f, 0.0f, -90.0f), 0);
  o->SetSubModel(1, 0);
  o->SetMaterial(0);
  o->flags = 0x4041;
  o->behaviourType.Assign("Region");
  o->name.Assign("gate1");
  ByteArray record;
  ASSERT_EQ(BuildObjectRecord(o, record), 1);
  EXPECT_EQ(record.count, 76);
  const std::string expected = PythonBytes(
      "struct.pack('<II3f3f3fii', " + Num(o->GetNetworkId()) +
      ", 0x4041, 1.5, -2.0, 3.25, 2.0, 2.0, 0.5, 10.0, 0.0, -90.0, 1, 0)"
      " + struct.pack('<I', 6) + b'Region\\0\\0' + struct.pack('<I', 5) + b'gate1\\0\\0\\0'");
  EXPECT_EQ(Bytes(record), expected);

  ObjectRecord parsed;
  ASSERT_EQ(parsed.Parse(record.data, static_cast<size_t>(record.count)), 1);
  EXPECT_EQ(parsed.networkId, o->GetNetworkId());
  EXPECT_EQ(parsed.flags, 0x4041u);
  EXPECT_FLOAT_EQ(parsed.angles.z, -90.0f);
  EXPECT_EQ(parsed.subModelIndex, 1);
  // The parsed lengths are those of the text without its fill: 6 for the type and 5 for the name.
  EXPECT_EQ(std::string(parsed.behaviourType, parsed.behaviourTypeLength), "Region");
  EXPECT_EQ(std::string(parsed.name, parsed.nameLength), "gate1");

  // No type and no name: 60 bytes with two zero counts.
  o->behaviourType.Assign(nullptr);
  o->name.Assign(nullptr);
  // The same array is passed again; a count of 60 (52 + 4 + 4) shows that the old record is
  // replaced, not appended to.
  ASSERT_EQ(BuildObjectRecord(o, record), 1);
  EXPECT_EQ(record.count, 60);
  EXPECT_EQ(Bytes(record).substr(52), std::string(8, '\0'));
}

TEST_F(EngineObjects, RecordReadsStayInsideTheBytes) {
  Object3D* o = Add();
  o->behaviourType.Assign("Region");
  o->name.Assign("gate1");
  ByteArray record;
  ASSERT_EQ(BuildObjectRecord(o, record), 1);
  std::vector<uint8_t> bytes(record.data, record.data + record.count);
  ObjectRecord parsed;
  // Every shorter length up to the name's last byte is refused; the name's fill may be missing.
  for (size_t n = 0; n < 60 + 8 + 5; ++n) {
    EXPECT_EQ(parsed.Parse(bytes.data(), n), 0) << n;
  }
  EXPECT_EQ(parsed.Parse(bytes.data(), 60 + 8 + 5), 1);
  // Counts that reach past the end, also ones that overflow when rounded up.
  for (uint32_t count : {100u, 17u, 0xFFFFFFFFu, 0xFFFFFFFDu, 0x80000000u}) {
    std::vector<uint8_t> bad = bytes;
    // Offset 52 holds the type's length, right behind the fixed fields.
    std::memcpy(bad.data() + 52, &count, 4);
    EXPECT_EQ(parsed.Parse(bad.data(), bad.size()), 0) << count;
    bad = bytes;
    // Offset 64 holds the name's length: 52 + 4 + 8 for the filled "Region".
    std::memcpy(bad.data() + 64, &count, 4);
    EXPECT_EQ(parsed.Parse(bad.data(), bad.size()), 0) << count;
  }
}

// With a server set, the setters only queue messages and the object keeps its old values. Adding
// is different: the object enters the list at once and is marked shared.
TEST_F(EngineObjects, SharedChangesQueueMessagesAndLeaveTheObject) {
  RecordingServer server;
  world->SetServer(&server);
  Object3D* o = CreateObject(world, nullptr);
  SetObjectName(o, "x");
  EXPECT_TRUE(server.headers.empty());  // creating sends nothing
  ASSERT_EQ(AddObject(world, o), o);
  EXPECT_NE(o->flags & Object3D::kShared, 0);
  EXPECT_EQ(world->GetObjectCount(), 1);  // in at once
  ASSERT_EQ(server.headers.size(), 1u);
  // The low 16 bits of a header give the body's size in bytes. The record has an empty type and
  // the name "x" filled to 4, so 52 + 4 + 4 + 4 = 64.
  EXPECT_EQ(server.headers[0], 0x05010000u | 64u);
  ByteArray record;
  ASSERT_EQ(BuildObjectRecord(o, record), 1);
  EXPECT_EQ(server.bodies[0], Bytes(record));

  const uint32_t id = o->GetNetworkId();
  const int32_t flagsBefore = o->flags;
  const std::string idBytes = PythonBytes("struct.pack('<I', " + Num(id) + ")");
  SetObjectFlags(o, 0x4041);
  SetObjectPosition(o, Vec(1, 2, 3));
  SetObjectRotation(o, Vec(0, 45, 0));
  SetObjectSubModel(o, second);
  SetObjectMaterial(o, material);
  SetObjectBehaviour(o, "Region");
  // The sub-model had no key frames until now, and a key-frame position needs some to refer to;
  // 1.5 lies within these two.
  AddFrames({0, 0});
  // Returns 0 although the message is queued, since the position is not applied here; the same
  // call without a server returns 1.
  EXPECT_FLOAT_EQ(SetObjectKeyFrame(o, 1.5f, nullptr), 0.0f);
  // A result of 1 means that the removal was queued. The object stays in the list, as the count
  // further down confirms.
  EXPECT_EQ(RemoveObject(world, o), 1);
  struct Expect {
    uint32_t header;
    std::string body;
  };
  // In the order of the calls above, without the four-byte network id that starts every body. The
  // sizes include that id: the behaviour message has 4 + 4 + 6 = 14 bytes (0x000E), so its text,
  // unlike a record's, is not filled.
  const std::vector<Expect> expected = {
      {0x05060008u, PythonBytes("struct.pack('<I', 0x4041)")},
      {0x05070010u, PythonBytes("struct.pack('<3f', 1, 2, 3)")},
      {0x05080010u, PythonBytes("struct.pack('<3f', 0, 45, 0)")},
      {0x050A0008u, PythonBytes("struct.pack('<i', 1)")},
      {0x050B0008u, PythonBytes("struct.pack('<i', 0)")},
      {0x050C000Eu, PythonBytes("struct.pack('<I', 6) + b'Region'")},
      {0x050D000Cu, PythonBytes("struct.pack('<fI', 1.5, 0)")},
      {0x05030004u, ""},
  };
  // One more than expected, because the message from AddObject comes first; the loop skips it with
  // i + 1.
  ASSERT_EQ(server.headers.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(server.headers[i + 1], expected[i].header) << i;
    EXPECT_EQ(server.bodies[i + 1], idBytes + expected[i].body) << i;
  }
  // Nothing changed here, except the behaviour type, which applies at once too.
  EXPECT_EQ(o->flags, flagsBefore);
  EXPECT_FLOAT_EQ(o->GetPosition().x, 0.0f);
  EXPECT_FLOAT_EQ(o->GetAngles().y, 0.0f);
  EXPECT_EQ(o->GetSubModelIndex(), 0);
  EXPECT_EQ(o->GetMaterial(), -1);
  EXPECT_STREQ(o->GetBehaviourType(), "Region");
  EXPECT_FLOAT_EQ(o->GetKeyFramePosition(), 0.0f);
  EXPECT_EQ(world->GetObjectCount(), 1);
  // The name and the matrix stay local.
  SetObjectName(o, "y");
  EXPECT_STREQ(GetObjectName(o), "y");
  EXPECT_EQ(server.headers.size(), expected.size() + 1);
  // An object outside the model is not removed.
  Object3D outside(world);
  EXPECT_EQ(RemoveObject(world, &outside), 0);
  EXPECT_EQ(server.headers.size(), expected.size() + 1);
}

TEST_F(EngineObjects, KeyFramePositionsByNameAndAbsentFrames) {
  Object3D* o = Add();
  // No frames exist yet, so there is nothing to set or advance and both calls report 0.
  EXPECT_FLOAT_EQ(SetObjectKeyFrame(o, 2.0f, nullptr), 0.0f);
  EXPECT_EQ(AdvanceObjectKeyFrame(o, 0, 0.5f), 0);
  AddFrames({1, 2, 0});
  // A name that is found overrides the number passed: the position becomes the frame's index, 2,
  // not 0.
  EXPECT_FLOAT_EQ(SetObjectKeyFrame(o, 0.0f, "frame2"), 1.0f);
  EXPECT_FLOAT_EQ(GetObjectKeyFrame(o), 2.0f);
  // An unknown name fails and keeps the old position; it does not fall back to the number.
  EXPECT_FLOAT_EQ(SetObjectKeyFrame(o, 0.0f, "missing"), 0.0f);
  EXPECT_FLOAT_EQ(GetObjectKeyFrame(o), 2.0f);
  EXPECT_FLOAT_EQ(SetObjectKeyFrame(o, 1.25f, nullptr), 1.0f);
  EXPECT_FLOAT_EQ(GetObjectKeyFrame(o), 1.25f);
}

// The whole part of a position is the frame and the fraction is the way through it. Each whole
// step follows one link and the fraction carries over: 2.5 + 0.75 is a quarter past frame 2, whose
// link is 1, so it lands on 1.25.
TEST_F(EngineObjects, AdvanceFollowsTheFrameLinks) {
  // Frames: 0 -> 1 -> 2 -> 1 (loops back), 3 ends the chain (link 0).
  AddFrames({1, 2, 1, 0});
  // The results are 1 for staying in the frame, 2 for moving on, 3 for a link that leads back and
  // 4 for a frame without a follower; 0, tested below, means that nothing was done.
  struct Case {
    float from, step;
    int result;
    float to;
  };
  const Case cases[] = {
      {0.25f, 0.5f, 1, 0.75f},  // same frame
      {0.75f, 0.5f, 2, 1.25f},  // moved along 0 -> 1
      {2.5f, 0.75f, 3, 1.25f},  // 2 -> 1 loops back
      {3.5f, 1.0f, 4, 3.5f},    // frame 3 has no follower: it stays
      {0.5f, 2.0f, 2, 2.5f},    // two links
      {1.0f, 0.0f, 1, 1.0f},
  };
  for (const Case& c : cases) {
    Object3D* o = Add();
    o->SetKeyFramePosition(c.from, 0);
    EXPECT_EQ(AdvanceObjectKeyFrame(o, 7, c.step), c.result) << c.from << " " << c.step;
    EXPECT_FLOAT_EQ(GetObjectKeyFrame(o), c.to) << c.from << " " << c.step;
  }
  // Positions that no int can hold, or that are not numbers, change nothing.
  Object3D* o = Add();
  // Converting such a float to int is undefined in C++, so the position has to be checked before
  // the frame index is taken from it. 3.0e9 is above the largest 32-bit int, 2147483647.
  for (float bad : {NAN, INFINITY, 3.0e9f}) {
    o->SetKeyFramePosition(bad, 0);
    EXPECT_EQ(AdvanceObjectKeyFrame(o, 0, 0.5f), 0);
  }
  // A valid position again, so that only the step can be the cause of the 0 that follows.
  o->SetKeyFramePosition(0.0f, 0);
  EXPECT_EQ(AdvanceObjectKeyFrame(o, 0, NAN), 0);
  EXPECT_FLOAT_EQ(GetObjectKeyFrame(o), 0.0f);
}

TEST_F(EngineObjects, AdvanceWithServerQueuesOnlyFromFrameOne) {
  RecordingServer server;
  world->SetServer(&server);
  AddFrames({1, 0});
  Object3D* o = Add();
  // Drops the message that adding the object queued, so the counts below cover only the advances.
  server.headers.clear();
  server.bodies.clear();
  // Set on the object itself, which applies at once even with a server; SetObjectKeyFrame would
  // only queue a message.
  o->SetKeyFramePosition(0.25f, 0);
  EXPECT_EQ(AdvanceObjectKeyFrame(o, 0, 0.5f), 1);  // 0.75: neither sent nor applied
  EXPECT_TRUE(server.headers.empty());
  EXPECT_FLOAT_EQ(GetObjectKeyFrame(o), 0.25f);
  // Starts from 0.25 again, because the previous advance was not applied: 0.25 + 1.0 = 1.25
  // reaches frame 1 and is sent.
  EXPECT_EQ(AdvanceObjectKeyFrame(o, 0, 1.0f), 2);
  ASSERT_EQ(server.headers.size(), 1u);
  EXPECT_EQ(server.headers[0], 0x050D000Cu);
  float sent;
  // Skips the four-byte network id; the position follows it.
  std::memcpy(&sent, server.bodies[0].data() + 4, 4);
  EXPECT_FLOAT_EQ(sent, 1.25f);
  EXPECT_FLOAT_EQ(GetObjectKeyFrame(o), 0.25f);
}

TEST_F(EngineObjects, SceneNodes) {
  Object3D* o = Add();
  ObjectNode* root = GetObjectNode(o);
  ASSERT_NE(root, nullptr);
  // Asking again must give the same node, or children added to it would hang from a tree that the
  // object does not use.
  EXPECT_EQ(GetObjectNode(o), root);
  ObjectNode* child = AddChildNode(root);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetNodeParent(child), root);
  EXPECT_EQ(root->ChildCount(), 1);
  SetNodePosition(child, Vec(1, 2, 3));
  Vec out;
  EXPECT_FLOAT_EQ(GetNodePosition(child, out).z, 3.0f);
  SetNodeVisible(child, 0);
  EXPECT_FALSE(IsNodeVisible(child));
  SetNodeVisible(child, 1);
  EXPECT_TRUE(IsNodeVisible(child));
  SetNodeModel(child, second);
  EXPECT_EQ(GetNodeModel(child), second);
  // The node keeps the sub-model's library index next to the pointer, and the two have to agree:
  // second is at 1.
  EXPECT_EQ(child->modelIndex, 1);
  EXPECT_EQ(SetNodeMaterial(child, material), 0);  // the shared library's index
  DeleteChildNode(root, root);  // not a child: nothing
  EXPECT_EQ(root->ChildCount(), 1);
  DeleteChildNode(root, child);
  EXPECT_EQ(root->ChildCount(), 0);
}

}  // namespace

// Tests of the server base: message bytes against Python's struct, the queue walker and its
// modes, the dispatcher and callback, object messages applied at the next update, player
// objects and the saved state.
#include "audio_net/server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio_net/server_message.h"
#include "core/file_io.h"
#include "core/type_io.h"
#include "render/view_transform.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/smart_solid.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

std::string Bytes(const ByteArray& a) {
  return std::string(reinterpret_cast<const char*>(a.data), static_cast<size_t>(a.count));
}

// A server that applies its main queue at each update, as a one-machine host does.
class TestServer : public ServerBase {
public:
  TestServer() { stateFlags = kHost; }
  int Update(float seconds) override {
    if (ServerBase::Update(seconds) == 0) return 0;
    const int ok = ProcessQueue(queueA, 0);
    queueA.count = 0;
    return ok;
  }
};

struct Seen {
  uint32_t header;
  std::string body;  // the body's length-field bytes as the callback saw them
};

int Record(uint32_t header, const void* body, void* userData) {
  auto* seen = static_cast<std::vector<Seen>*>(userData);
  const size_t n = body != nullptr ? ServerMessage::Length(header) : 0;
  seen->push_back({header, std::string(static_cast<const char*>(body), n)});
  return 1;
}

class ServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    objectPool.Clear();
    world = new Model3D();
    world->InsertSubModel(new Model3D(Model3D::kConstructed, world), -1);
    world->SetServer(&server);
    server.AttachModel(world);
    server.SetCallback(Record, &seen);
  }
  void TearDown() override {
    world->SetServer(nullptr);
    server.AttachModel(nullptr);
    server.playerObjects.Clear();
    delete world;
    objectPool.Clear();
  }

  Object3D* Add() { return AddObject(world, CreateObject(world, nullptr)); }

  TestServer server;
  Model3D* world = nullptr;
  std::vector<Seen> seen;
};

TEST(ServerMessages, BuildersMatchPython) {
  ServerBase server;
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(server.QueueBlock(0x05100000u, five, 5), 1);
  EXPECT_EQ(server.queueA.count, 12);  // 4 header + 8
  EXPECT_EQ(server.QueueCode(0x00070000u), 1);
  EXPECT_EQ(server.QueueValue(0x05030000u, 0xA1B2C3D4u), 1);
  EXPECT_EQ(server.SetWorld("tracks\\downhill 3"), 0);
  EXPECT_STREQ(server.worldName.Text(), "tracks\\downhill 3");
  EXPECT_EQ(server.SetWorld(""), 0);
  ByteArray second;
  EXPECT_EQ(server.QueueValue(0x00040000u, 9, &second), 1);
  const std::string expected = PythonBytes(
      "struct.pack('<I', 0x05100005) + bytes([1, 2, 3, 4, 5, 0, 0, 0])"
      " + struct.pack('<I', 0x00070000)"
      " + struct.pack('<II', 0x05030004, 0xA1B2C3D4)"
      " + struct.pack('<II', 0x00080000 | 21, 17) + b'tracks\\\\downhill 3' + b'\\0\\0\\0'"
      " + struct.pack('<II', 0x00080004, 0)");
  EXPECT_EQ(Bytes(server.queueA), expected);
  EXPECT_EQ(Bytes(second), PythonBytes("struct.pack('<II', 0x00040004, 9)"));
  // The header fields.
  EXPECT_EQ(ServerMessage::Category(0x05100005u), 5u);
  EXPECT_EQ(ServerMessage::Code(0x05100005u), 16u);
  EXPECT_EQ(ServerMessage::Length(0x05100005u), 5u);
}

TEST(ServerMessages, OversizedBodiesAreRefused) {
  ServerBase server;
  std::vector<uint8_t> big(0x10000, 7);
  EXPECT_EQ(server.QueueBlock(0x05100000u, big.data(), big.size()), 0);
  EXPECT_EQ(server.QueueReserve(0x05100000u, big.size()), nullptr);
  EXPECT_EQ(server.queueA.count, 0);
  EXPECT_EQ(server.QueueBlock(0x05100000u, big.data(), 0xFFFF), 1);
  EXPECT_EQ(server.queueA.count, 4 + 0x10000);
  EXPECT_EQ(ServerText::ReadU32(server.queueA.data), 0x0510FFFFu);
  EXPECT_EQ(server.QueueText(0x00080000u, std::string(0xFFFC, 'a').c_str()), 0);
}

TEST(ServerMessages, ReaderAdvancesByTheRoundedLength) {
  // A rounded-up length (as a TCP host sends to one client) and an exact one read alike.
  const std::string bytes = PythonBytes(
      "struct.pack('<IBBBB', 0x00050005, 1, 2, 3, 4) + b'\\0\\0\\0\\0'[:3] + b'\\0'"
      " + struct.pack('<II', 0x00050008, 7) + b'abcd' + struct.pack('<I', 0x05030008)");
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  ServerMessageReader reader(p, bytes.size());
  ServerMessageView m;
  ASSERT_TRUE(reader.Next(m));
  EXPECT_EQ(m.length, 5u);
  EXPECT_EQ(reader.Offset(), 12u);
  ASSERT_TRUE(reader.Next(m));
  EXPECT_EQ(m.length, 8u);
  EXPECT_EQ(reader.Offset(), 24u);
  EXPECT_FALSE(reader.Next(m));  // its body would run past the end
  EXPECT_EQ(reader.Offset(), 24u);
  // Texts: the count must fit the body.
  const char* text = nullptr;
  uint32_t n = 0;
  const uint8_t body[8] = {3, 0, 0, 0, 'a', 'b', 'c', 0};
  EXPECT_TRUE(ServerText::Read(body, 7, 0, text, n));
  EXPECT_EQ(std::string(text, n), "abc");
  EXPECT_FALSE(ServerText::Read(body, 6, 0, text, n));
  EXPECT_FALSE(ServerText::Read(body, 3, 0, text, n));
  const uint8_t huge[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  EXPECT_FALSE(ServerText::Read(huge, 8, 0, text, n));
}

TEST_F(ServerTest, WalkModesStopsAndTheCallback) {
  Object3D* o = Add();
  server.queueA.count = 0;
  seen.clear();
  // Session-only: the object message is skipped unseen, session messages pass.
  if (uint8_t* p = server.QueueReserve(ServerMessage::kPositionHeader, 16)) {
    ServerText::WriteU32(p, o->GetNetworkId());
    ServerText::WriteF32(p + 4, 3.0f);
  }
  server.QueueCode(0x00000000u);
  EXPECT_EQ(server.ProcessQueue(server.queueA, ServerBase::kModeSessionOnly), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header, 0u);
  EXPECT_FLOAT_EQ(o->GetPosition().x, 0.0f);
  // Framed: the first 4 bytes are skipped.
  ByteArray framed;
  server.QueueCode(0x00000077u, &framed);  // a stand-in for the frame length
  server.QueueCode(0x00010000u, &framed);
  seen.clear();
  EXPECT_EQ(server.ProcessQueue(framed, ServerBase::kModeFramed), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header, 0x00010000u);
  // A truncated message at the end is not dispatched.
  server.queueA.count = 0;
  server.QueueCode(0x01020000u);
  server.QueueValue(0x03040000u, 5);
  server.queueA.count -= 2;
  seen.clear();
  EXPECT_EQ(server.ProcessQueue(server.queueA, 0), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header, 0x01020000u);
  // A callback's 0 stops the walk with 0.
  server.queueA.count = 0;
  server.QueueCode(0x01000000u);
  server.QueueCode(0x02000000u);
  int calls = 0;
  server.SetCallback(
      [](uint32_t, const void*, void* data) {
        ++*static_cast<int*>(data);
        return 0;
      },
      &calls);
  EXPECT_EQ(server.ProcessQueue(server.queueA, 0), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(ServerTest, StopBitEndsTheWalkAfterTheWorldMessage) {
  struct Loader {
    ServerBase* server;
    std::vector<uint32_t> headers;
  } loader{&server, {}};
  server.SetCallback(
      [](uint32_t header, const void*, void* data) {
        auto* l = static_cast<Loader*>(data);
        l->headers.push_back(header);
        if (ServerMessage::Code(header) == ServerMessage::kLoadWorld) {
          l->server->stateFlags |= IServer::kStopWalk;
          l->server->queueA.Clear();  // the old world's messages are dropped
        }
        return 1;
      },
      &loader);
  server.SetWorld("tracks\\a 1");
  server.QueueCode(0x01000000u);
  EXPECT_EQ(server.ProcessQueue(server.queueA, 0), 1);
  ASSERT_EQ(loader.headers.size(), 1u);
  EXPECT_EQ(server.stateFlags & IServer::kStopWalk, 0u);
}

TEST_F(ServerTest, WalkSurvivesACallbackThatQueuesMore) {
  struct Ctx {
    ServerBase* server;
    int calls;
  } ctx{&server, 0};
  server.SetCallback(
      [](uint32_t, const void*, void* data) {
        auto* c = static_cast<Ctx*>(data);
        ++c->calls;
        // Enough to move the queue's storage; these wait for the next walk.
        for (int i = 0; i < 64; ++i) c->server->QueueValue(0x01000000u, i);
        return 1;
      },
      &ctx);
  server.queueA.count = 0;
  server.QueueCode(0x01000000u);
  server.QueueCode(0x01000000u);
  EXPECT_EQ(server.ProcessQueue(server.queueA, 0), 1);
  EXPECT_EQ(ctx.calls, 2);
}

TEST_F(ServerTest, SharedChangesApplyAtTheNextUpdate) {
  Object3D* o = Add();
  ASSERT_EQ(world->GetObjectCount(), 1);  // in at once
  ASSERT_NE(o->flags & Object3D::kShared, 0);
  world->InsertSubModel(new Model3D(Model3D::kConstructed, world), -1);
  Material* material = new Material();
  world->InsertMaterial(material, -1);
  SetObjectFlags(o, 0x4041 | Object3D::kShared);
  SetObjectPosition(o, Vec(1, 2, 3));
  SetObjectRotation(o, Vec(0, 0, 45));
  SetObjectSubModel(o, world->GetSubModel(1));
  SetObjectMaterial(o, material);
  o->GetKeyFramePosition();
  EXPECT_FLOAT_EQ(o->GetPosition().x, 0.0f);
  EXPECT_EQ(o->GetSubModelIndex(), 0);
  EXPECT_EQ(o->GetMaterial(), -1);
  seen.clear();
  ASSERT_EQ(server.Update(0.0f), 1);
  // The flags message replaced the whole flag word.
  EXPECT_EQ(o->flags & ~Object3D::kLightingStale, 0x4041 | Object3D::kShared);
  EXPECT_FLOAT_EQ(o->GetPosition().y, 2.0f);
  EXPECT_FLOAT_EQ(o->GetAngles().z, 45.0f);
  EXPECT_EQ(o->GetSubModelIndex(), 1);
  EXPECT_EQ(o->GetMaterial(), 0);
  // The callback saw every processed message: the add and the five changes.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(ServerMessage::Code(seen[0].header), ServerMessage::kAdd);
  EXPECT_EQ(ServerMessage::Code(seen[5].header), ServerMessage::kMaterial);
  // A flag word without the shared bit un-shares the object: setters then apply at once.
  SetObjectFlags(o, 0x4041);
  server.Update(0.0f);
  SetObjectPosition(o, Vec(9, 9, 9));
  EXPECT_FLOAT_EQ(o->GetPosition().x, 9.0f);
}

TEST_F(ServerTest, KeyFrameAndBehaviourMessagesApply) {
  Object3D* o = Add();
  KeyFrame* a = new KeyFrame();
  KeyFrame* b = new KeyFrame();
  a->nextFrame = 1;
  world->GetSubModel(0)->GetKeyFrames().Append(a);
  world->GetSubModel(0)->GetKeyFrames().Append(b);
  EXPECT_FLOAT_EQ(SetObjectKeyFrame(o, 1.5f, nullptr), 0.0f);
  SetObjectBehaviour(o, "Polygon Mesh");
  EXPECT_STREQ(o->GetBehaviourType(), "Polygon Mesh");  // at once
  o->behaviourType.Assign("other");
  EXPECT_FLOAT_EQ(o->GetKeyFramePosition(), 0.0f);
  ASSERT_EQ(server.Update(0.0f), 1);
  EXPECT_FLOAT_EQ(o->GetKeyFramePosition(), 1.5f);
  EXPECT_STREQ(o->GetBehaviourType(), "Polygon Mesh");  // and again when applied
}

TEST_F(ServerTest, RemovalGoesThroughTheServer) {
  Object3D* a = Add();
  Object3D* b = Add();
  server.Update(0.0f);
  EXPECT_EQ(RemoveObject(world, a), 1);
  EXPECT_EQ(world->GetObjectCount(), 2);
  // An id no shared object has changes nothing and the walk goes on.
  server.QueueValue(ServerMessage::kRemoveHeader, 0xDEADBEEFu);
  server.QueueValue(ServerMessage::kRemoveHeader, b->GetNetworkId());
  seen.clear();
  ASSERT_EQ(server.Update(0.0f), 1);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(world->GetObjectCount(), 0);
  EXPECT_EQ(objectPool.Count(), 2);
  EXPECT_EQ(a->flags & Object3D::kShared, 0);
  // Code 4 removes only on clients.
  Object3D* c = Add();
  server.QueueValue(0x05040000u, c->GetNetworkId());
  server.Update(0.0f);
  EXPECT_EQ(world->GetObjectCount(), 1);
  server.stateFlags = IServer::kClient;
  server.QueueValue(0x05040000u, c->GetNetworkId());
  server.Update(0.0f);
  EXPECT_EQ(world->GetObjectCount(), 0);
}

TEST_F(ServerTest, ALateRemovalDoesNotReachTheObjectThatReusedItsPlace) {
  Object3D* a = Add();
  const uint32_t oldId = a->GetNetworkId();
  server.Update(0.0f);
  RemoveObject(world, a);
  server.Update(0.0f);
  ASSERT_EQ(objectPool.Count(), 1);
  Object3D* b = Add();
  ASSERT_EQ(b, a);  // the same object, handed out again
  server.Update(0.0f);
  server.QueueValue(ServerMessage::kRemoveHeader, oldId);
  server.Update(0.0f);
  EXPECT_EQ(world->GetObjectCount(), 1);
}

void QueuePosition(ServerBase& server, uint32_t id, float x) {
  if (uint8_t* p = server.QueueReserve(ServerMessage::kPositionHeader, 16)) {
    ServerText::WriteU32(p, id);
    ServerText::WriteF32(p + 4, x);
  }
}

TEST_F(ServerTest, MessagesFindTheirObjectsAmongManyAsIdsAndObjectsChange) {
  std::vector<Object3D*> objects;
  for (int i = 0; i < 300; ++i) objects.push_back(Add());
  server.Update(0.0f);
  for (int i = 299; i >= 0; --i) QueuePosition(server, objects[i]->GetNetworkId(), float(i));
  server.Update(0.0f);
  for (int i = 0; i < 300; ++i) ASSERT_FLOAT_EQ(objects[i]->GetPosition().x, float(i)) << i;

  // A new id applies at once within the walk; the old one then finds nothing.
  const uint32_t oldId = objects[7]->GetNetworkId();
  if (uint8_t* p = server.QueueReserve(0x05050000u, 8)) {  // code 5: a new id
    ServerText::WriteU32(p, oldId);
    ServerText::WriteU32(p + 4, 777777u);
  }
  QueuePosition(server, 777777u, 70.0f);
  QueuePosition(server, oldId, -1.0f);
  // Removed objects leave; the next ones are still found.
  server.QueueValue(ServerMessage::kRemoveHeader, objects[8]->GetNetworkId());
  QueuePosition(server, objects[9]->GetNetworkId(), 90.0f);
  server.Update(0.0f);
  EXPECT_EQ(objects[7]->GetNetworkId(), 777777u);
  EXPECT_FLOAT_EQ(objects[7]->GetPosition().x, 70.0f);
  EXPECT_EQ(world->GetObjects().IndexOf(objects[8]), -1);
  EXPECT_FLOAT_EQ(objects[9]->GetPosition().x, 90.0f);

  // With an id held twice, the message goes to the first shared holder.
  objects[20]->SetNetworkId(424242u);
  objects[21]->SetNetworkId(424242u);
  objects[20]->flags &= ~Object3D::kShared;
  QueuePosition(server, 424242u, 5.0f);
  server.Update(0.0f);
  EXPECT_FLOAT_EQ(objects[20]->GetPosition().x, 20.0f);
  EXPECT_FLOAT_EQ(objects[21]->GetPosition().x, 5.0f);

  // A model read or reset in between is indexed afresh.
  const uint32_t goneId = objects[9]->GetNetworkId();
  world->Reset();
  QueuePosition(server, goneId, 1.0f);
  EXPECT_EQ(server.Update(0.0f), 1);
  EXPECT_EQ(world->GetObjectCount(), 0);
}

TEST_F(ServerTest, CreatingMessagesOnHostAndClient) {
  // Host, code 0: the new object's id is written into the message.
  server.QueueValue(0x05000000u, 12345);
  uint8_t* body = server.queueA.data + 4;
  ASSERT_EQ(server.ProcessQueue(server.queueA, 0), 1);
  ASSERT_EQ(world->GetObjectCount(), 1);
  Object3D* made = world->GetObject(0);
  EXPECT_EQ(ServerText::ReadU32(body), made->GetNetworkId());
  EXPECT_NE(made->flags & Object3D::kShared, 0);
  server.queueA.count = 0;

  // Client, code 1: a new object with the record's id; empty texts give no behaviour and "".
  server.stateFlags = IServer::kClient;
  const std::string record = PythonBytes(
      "struct.pack('<II3f3f3fiiII', 4242, 0x41, 1, 2, 3, 1, 1, 1, 0, 90, 0, 0, -1, 0, 0)");
  server.QueueBlock(0x05010000u, record.data(), record.size());
  // A record whose name count reaches past the body is ignored.
  std::string bad = record;
  bad[56] = 9;
  server.QueueBlock(0x05010000u, bad.data(), bad.size());
  server.QueueBlock(0x05020000u, record.data(), 20);  // too short for a record
  seen.clear();
  ASSERT_EQ(server.ProcessQueue(server.queueA, 0), 1);
  EXPECT_EQ(seen.size(), 3u);
  ASSERT_EQ(world->GetObjectCount(), 2);
  Object3D* o = world->GetObject(1);
  EXPECT_EQ(o->GetNetworkId(), 4242u);
  EXPECT_EQ(o->flags, static_cast<int32_t>(0x80000041u));
  EXPECT_FLOAT_EQ(o->GetPosition().z, 3.0f);
  EXPECT_FLOAT_EQ(o->GetAngles().y, 90.0f);
  EXPECT_EQ(o->GetBehaviour(), nullptr);
  EXPECT_EQ(o->GetBehaviourType(), nullptr);
  EXPECT_STREQ(GetObjectName(o), "");
  EXPECT_STREQ(o->name.Text(), "");
  // Later messages find it by the carried id.
  server.queueA.count = 0;
  if (uint8_t* p = server.QueueReserve(ServerMessage::kPositionHeader, 16)) {
    ServerText::WriteU32(p, 4242);
    ServerText::WriteF32(p + 4, 7.0f);
  }
  server.ProcessQueue(server.queueA, 0);
  EXPECT_FLOAT_EQ(o->GetPosition().x, 7.0f);
}

TEST_F(ServerTest, ShortBodiesAreIgnored) {
  Object3D* o = Add();
  o->SetPosition(Vec(5, 5, 5));
  const uint32_t id = o->GetNetworkId();
  const uint32_t codes[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 0};
  for (uint32_t code : codes) {
    server.queueA.count = 0;
    server.QueueBlock(ServerMessage::Header(5, code), &id, code == 0 ? 0 : 4);
    EXPECT_EQ(server.ProcessQueue(server.queueA, 0), 1) << code;
  }
  EXPECT_FLOAT_EQ(o->GetPosition().x, 5.0f);
  EXPECT_EQ(o->GetNetworkId(), id);
  EXPECT_EQ(world->GetObjectCount(), 1);
  // A behaviour text longer than its body.
  server.queueA.count = 0;
  const uint32_t words[3] = {id, 100, 0};
  server.QueueBlock(ServerMessage::kBehaviourHeader, words, 12);
  EXPECT_EQ(server.ProcessQueue(server.queueA, 0), 1);
  EXPECT_EQ(o->GetBehaviourType(), nullptr);
}

TEST_F(ServerTest, PlayerObjectsLeaveAndComeBackAtTheFirstCamera) {
  ASSERT_EQ(server.AddPlayerObject("local client", "CRF"), 1);
  ASSERT_EQ(server.playerObjects.Count(), 1);
  Object3D* player = static_cast<Object3D*>(server.playerObjects.At(0));
  EXPECT_EQ(world->GetObjectCount(), 1);
  EXPECT_NE(player->flags & Object3D::kShared, 0);
  EXPECT_NE(player->flags & Object3D::kPlayer, 0);
  EXPECT_STREQ(player->GetBehaviourType(), "CRF");
  ASSERT_EQ(server.Update(0.0f), 1);

  // The world message takes the player out of the model; the next update puts it back.
  ASSERT_GT(world->GetCameraCount(), 0);
  world->GetCamera(0)->position = Vec(10, 20, 30);
  world->GetCamera(0)->angles = Vec(0, 0, 90);
  server.SetWorld("tracks\\b 2");
  ASSERT_EQ(server.Update(0.0f), 1);
  EXPECT_EQ(world->GetObjectCount(), 0);
  EXPECT_EQ(player->flags & Object3D::kShared, 0);
  seen.clear();
  ASSERT_EQ(server.Update(0.0f), 1);
  ASSERT_EQ(world->GetObjectCount(), 1);
  EXPECT_EQ(world->GetObject(0), player);
  EXPECT_FLOAT_EQ(player->GetPosition().y, 20.0f);
  EXPECT_FLOAT_EQ(player->GetAngles().z, 90.0f);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].header & ServerMessage::kKindMask, ServerMessage::kAddHeader);

  // A removal from a peer takes it out of the player list too.
  EXPECT_EQ(server.RemovePlayerObjectByName("Local client"), 0);
  server.QueueValue(ServerMessage::kRemoveHeader, player->GetNetworkId());
  ASSERT_EQ(server.Update(0.0f), 1);
  EXPECT_EQ(server.playerObjects.Count(), 0);
  ASSERT_EQ(server.Update(0.0f), 1);
  EXPECT_EQ(world->GetObjectCount(), 0);

  ASSERT_EQ(server.AddPlayerObject("p2", nullptr), 1);
  EXPECT_EQ(server.RemovePlayerObjectByName("p2"), 1);
  EXPECT_EQ(server.playerObjects.Count(), 0);
  EXPECT_EQ(world->GetObjectCount(), 1);  // queued
  ASSERT_EQ(server.Update(0.0f), 1);
  EXPECT_EQ(world->GetObjectCount(), 0);
  Object3D stray(world);
  EXPECT_EQ(server.RemovePlayerObject(&stray), 0);
}

// Notes when the object it belongs to is deleted.
class DeletionWatch : public SmartSolid {
public:
  explicit DeletionWatch(Object3D* owner) : SmartSolid(owner) {}
  ~DeletionWatch() override { ++deleted; }
  static int deleted;
};
int DeletionWatch::deleted = 0;

class DeletionWatchCreator : public SmartSolidCreator {
public:
  DeletionWatchCreator() : SmartSolidCreator("Deletion watch", "Test", 1) {}
  SmartSolid* Create(Object3D* owner) override { return new DeletionWatch(owner); }
};

TEST_F(ServerTest, AServerFreesThePlayerObjectsThatNoModelHolds) {
  static DeletionWatchCreator creator;
  static bool registered = (RegisterSmartSolidCreator(&creator), true);
  (void)registered;
  DeletionWatch::deleted = 0;
  {
    TestServer out;
    out.AttachModel(world);
    world->SetServer(&out);
    ASSERT_EQ(out.AddPlayerObject("taken out", "Deletion watch"), 1);
    ASSERT_EQ(out.Update(0.0f), 1);
    out.SetWorld("tracks\\b 2");
    ASSERT_EQ(out.Update(0.0f), 1);  // the world message takes the player out
    ASSERT_EQ(world->GetObjectCount(), 0);
    world->SetServer(&server);
  }
  EXPECT_EQ(DeletionWatch::deleted, 1);

  // One still in the world stays with the world.
  {
    TestServer in;
    in.AttachModel(world);
    world->SetServer(&in);
    ASSERT_EQ(in.AddPlayerObject("still in", "Deletion watch"), 1);
    ASSERT_EQ(in.Update(0.0f), 1);
    world->SetServer(&server);
  }
  EXPECT_EQ(DeletionWatch::deleted, 1);
  EXPECT_EQ(world->GetObjectCount(), 1);
}

TEST_F(ServerTest, SessionMessagesReachTheCallbackWithTheirBodies) {
  server.SetWorld("tracks\\c 4");
  server.QueueCode(0x00070000u);
  server.QueueValue(0x02000000u, 3);  // other categories only reach the callback
  seen.clear();
  ASSERT_EQ(server.ProcessQueue(server.queueA, 0), 1);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body, PythonBytes("struct.pack('<I', 10) + b'tracks\\\\c 4'"));
  EXPECT_EQ(seen[2].header, 0x02000004u);
}

TEST_F(ServerTest, StateSavesAndLoads) {
  // The add message carries the name, and applying it on the host sets it again.
  for (const char* name : {"a", "b"}) {
    Object3D* o = CreateObject(world, nullptr);
    SetObjectName(o, name);
    AddObject(world, o);
  }
  server.Update(0.0f);
  server.worldName.Assign("tracks\\d 1");
  const std::string path = TempDir() + "/state.bin";
  {
    FileIO out(path.c_str());
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    EXPECT_EQ(server.SaveState(out, 0, 0), 0);
    EXPECT_EQ(server.SaveState(out, 0, -1), 1);
    out.Close();
  }
  {
    FileIO in(path.c_str());
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    EXPECT_EQ(server.LoadState(in, 0, -1), 1);
    in.Close();
  }
  // The stored objects are in; the old ones wait for their queued removal.
  EXPECT_EQ(world->GetObjectCount(), 4);
  server.Update(0.0f);
  ASSERT_EQ(world->GetObjectCount(), 2);
  EXPECT_STREQ(world->GetObject(0)->name.Text(), "a");
  EXPECT_STREQ(world->GetObject(1)->name.Text(), "b");
  // Another world without loading it is refused.
  server.worldName.Assign("tracks\\e 1");
  FileIO in(path.c_str());
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  EXPECT_EQ(server.LoadState(in, 0, -1), 0);
  in.Close();
}

// A behaviour that keeps the last command it was given.
class CommandTaker : public SmartSolid {
public:
  explicit CommandTaker(Object3D* owner) : SmartSolid(owner) {}
  int Command(int code, void* data) override {
    lastCode = code;
    std::memcpy(&lastWord, data, 4);
    return 1;
  }
  int lastCode = 0;
  uint32_t lastWord = 0;
};

class CommandTakerCreator : public SmartSolidCreator {
public:
  CommandTakerCreator() : SmartSolidCreator("Command taker", "Test", 1) {}
  SmartSolid* Create(Object3D* owner) override { return new CommandTaker(owner); }
};

TEST_F(ServerTest, CommandsReachTheBehaviour) {
  static CommandTakerCreator creator;
  RegisterSmartSolidCreator(&creator);
  Object3D* o = Add();
  Object3D* plain = Add();
  SetObjectBehaviour(o, "Command taker");
  ASSERT_NE(o->GetBehaviour(), nullptr);
  const uint32_t message[3] = {o->GetNetworkId(), 42, 0xCAFEu};
  server.QueueBlock(ServerMessage::Header(5, ServerMessage::kCommand), message, sizeof message);
  const uint32_t toPlain[3] = {plain->GetNetworkId(), 42, 0};
  server.QueueBlock(ServerMessage::Header(5, ServerMessage::kCommand), toPlain, sizeof toPlain);
  ASSERT_EQ(server.Update(0.0f), 1);
  auto* taker = static_cast<CommandTaker*>(o->GetBehaviour());
  ASSERT_NE(taker, nullptr);
  EXPECT_EQ(taker->lastCode, 42);
  EXPECT_EQ(taker->lastWord, 0xCAFEu);
}

}  // namespace

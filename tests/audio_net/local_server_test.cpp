// Tests of the one-machine server: sessions, messages to oneself, the order of the frame's
// behaviour passes and queue walks, the world-name message and the server registry.
#include "audio_net/local_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_net/server_message.h"
#include "audio_net/server_registry.h"
#include "core/list.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/smart_solid.h"

namespace {

// What happened in a frame, in order: behaviour updates and messages the callback saw.
std::vector<std::string>* journal = nullptr;

void Note(const std::string& entry) {
  if (journal != nullptr) journal->push_back(entry);
}

// The callback records every message; it fails on the header failHeader.
struct CallbackState {
  std::vector<uint32_t> headers;
  std::vector<std::string> worldNames;
  uint32_t failHeader = 0xFFFFFFFFu;
  LocalServer* loadOnWorld = nullptr;  // answers a world-name message as the game does
};

int Record(uint32_t header, const void* body, void* userData) {
  auto* state = static_cast<CallbackState*>(userData);
  state->headers.push_back(header);
  Note("message " + std::to_string(ServerMessage::Category(header)) + "." +
       std::to_string(ServerMessage::Code(header)));
  if ((header & ServerMessage::kKindMask) == ServerMessage::kLoadWorldHeader && body != nullptr) {
    const auto* p = static_cast<const uint8_t*>(body);
    const uint32_t n = ServerText::ReadU32(p);
    state->worldNames.emplace_back(reinterpret_cast<const char*>(p + 4), n);
    if (state->loadOnWorld != nullptr) state->loadOnWorld->OnWorldLoaded(1);
  }
  return (header & ServerMessage::kKindMask) == state->failHeader ? 0 : 1;
}

// A behaviour that notes each update and moves its owner one step along x (through the
// server while the owner is shared), and notes where the owner stands at the update.
class Mover : public SmartSolid {
public:
  explicit Mover(Object3D* owner) : SmartSolid(owner) {}
  int Update(float) override {
    Object3D* owner = GetOwner();
    const bool first = (owner->flags & kOwnerFirstPass) != 0;
    Note(std::string(first ? "first" : "second") + " pass at x=" +
         std::to_string(static_cast<int>(owner->position.x)));
    Vec next = owner->position;
    next.x += 1.0f;
    SetObjectPosition(owner, next);
    return 1;
  }
};

class MoverCreator : public SmartSolidCreator {
public:
  MoverCreator() : SmartSolidCreator("Local mover", "Test", 1) {}
  SmartSolid* Create(Object3D* owner) override { return new Mover(owner); }
};

constexpr uint32_t kPing = ServerMessage::Header(ServerMessage::kSession, 0x30);

class LocalServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    static MoverCreator creator;
    static bool registered = false;
    if (!registered) RegisterSmartSolidCreator(&creator);
    registered = true;
    objectPool.Clear();
    world = new Model3D();
    world->InsertSubModel(new Model3D(Model3D::kConstructed, world), -1);
    world->SetServer(&server);
    server.AttachModel(world);
    server.SetCallback(Record, &state);
    journal = &entries;
  }
  void TearDown() override {
    journal = nullptr;
    world->SetServer(nullptr);
    server.AttachModel(nullptr);
    server.playerObjects.Clear();
    delete world;
    objectPool.Clear();
  }

  // A shared object with a moving behaviour in the given pass.
  Object3D* AddMover(int32_t passFlag) {
    Object3D* object = CreateObject(world, nullptr);
    object->flags |= passFlag;
    SetObjectBehaviour(object, "Local mover");
    return AddObject(world, object);
  }

  LocalServer server;
  Model3D* world = nullptr;
  CallbackState state;
  std::vector<std::string> entries;
};

TEST_F(LocalServerTest, SessionStartsWithThePlayerObjectInTheWorld) {
  EXPECT_EQ(server.IsActive(), 0);
  ASSERT_EQ(server.StartSession("local client", "CRF"), 1);
  EXPECT_NE(server.IsActive(), 0);
  EXPECT_EQ(server.stateFlags & LocalServer::kSessionBits, LocalServer::kSessionBits);
  EXPECT_STREQ(server.playerName.Text(), "local client");
  ASSERT_EQ(server.playerObjects.Count(), 1);
  auto* player = static_cast<Object3D*>(server.playerObjects.At(0));
  EXPECT_GE(world->GetObjects().IndexOf(player), 0);
  EXPECT_STREQ(player->name.Text(), "local client");
  EXPECT_NE(player->flags & Object3D::kPlayer, 0);
  EXPECT_NE(player->flags & Object3D::kShared, 0);
  // The add message was applied and seen once, and the queue left empty.
  ASSERT_EQ(state.headers.size(), 1u);
  EXPECT_EQ(state.headers[0] & ServerMessage::kKindMask, ServerMessage::kAddHeader);
  EXPECT_EQ(server.queueA.count, 0);
  EXPECT_GE(server.queueA.capacity, LocalServer::kQueueBytes);
  EXPECT_GE(server.queueB.capacity, LocalServer::kQueueBytes);
  ASSERT_EQ(server.Update(0.0f), 1);
  EXPECT_EQ(state.headers.size(), 1u);

  // A second start makes a second player object.
  ASSERT_EQ(server.StartSession("local client", "CRF"), 1);
  EXPECT_EQ(server.playerObjects.Count(), 2);

  server.StopSession();
  EXPECT_EQ(server.IsActive(), 0);
  EXPECT_TRUE(server.playerName.IsNull());
  EXPECT_EQ(server.playerObjects.Count(), 0);
  EXPECT_EQ(world->GetObjectCount(), 0);
  EXPECT_EQ(server.queueA.data, nullptr);
  EXPECT_EQ(server.queueB.data, nullptr);
}

TEST_F(LocalServerTest, FailedStartLeavesNoSessionRunning) {
  state.failHeader = ServerMessage::kAddHeader;
  EXPECT_EQ(server.StartSession("p", "CRF"), 0);
  EXPECT_EQ(server.IsActive(), 0);
}

TEST_F(LocalServerTest, MessagesReachOnlyThePlayer) {
  // No session: no player name matches.
  EXPECT_EQ(server.SendValue("local client", kPing, 5), 0);
  EXPECT_EQ(server.SendCode(nullptr, kPing), 0);
  ASSERT_EQ(server.StartSession("local client", "CRF"), 1);
  EXPECT_EQ(server.SendValue("someone else", kPing, 5), 0);
  EXPECT_EQ(server.SendValue(nullptr, kPing, 5), 0);
  EXPECT_EQ(server.SendCode("Local Client", kPing), 0);  // names compare case-sensitively
  EXPECT_EQ(server.queueA.count, 0);
  EXPECT_EQ(server.SendValue("local client", kPing, 5), 1);
  EXPECT_EQ(server.queueA.count, 8);
  EXPECT_EQ(ServerText::ReadU32(server.queueA.data), kPing | 4u);
  EXPECT_EQ(ServerText::ReadU32(server.queueA.data + 4), 5u);
  EXPECT_EQ(server.SendCode("local client", kPing), 1);
  const uint8_t three[3] = {1, 2, 3};
  EXPECT_EQ(server.SendBlock("local client", kPing, three, 3), 1);
  EXPECT_EQ(server.queueA.count, 8 + 4 + 8);
  // Applied at the next update.
  state.headers.clear();
  ASSERT_EQ(server.Update(0.0f), 1);
  EXPECT_EQ(state.headers, (std::vector<uint32_t>{kPing | 4u, kPing, kPing | 3u}));
  EXPECT_EQ(server.queueA.count, 0);
  server.StopSession();
}

TEST_F(LocalServerTest, FrameAppliesEachPassBeforeTheNext) {
  ASSERT_EQ(server.StartSession("local client", "CRF"), 1);
  entries.clear();
  Object3D* a = AddMover(SmartSolid::kOwnerFirstPass);
  Object3D* b = AddMover(SmartSolid::kOwnerSecondPass);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The add messages of both, and a ping on the second queue.
  ASSERT_EQ(server.QueueCode(kPing, &server.queueB), 1);
  ASSERT_EQ(server.Update(0.0f), 1);
  const std::vector<std::string> expected = {
      "first pass at x=0", "message 5.1", "message 5.1", "message 5.7",
      "second pass at x=0", "message 5.7", "message 0.48"};
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(a->position.x, 1.0f);
  EXPECT_EQ(b->position.x, 1.0f);
  EXPECT_EQ(server.queueA.count, 0);
  EXPECT_EQ(server.queueB.count, 0);

  // A mover in both passes sees its first-pass move applied before its second update (it
  // notes itself as a first-pass mover both times).
  entries.clear();
  b->flags |= SmartSolid::kOwnerFirstPass;
  ASSERT_EQ(server.Update(0.0f), 1);
  const std::vector<std::string> again = {
      "first pass at x=1", "first pass at x=1", "message 5.7", "message 5.7",
      "first pass at x=2", "message 5.7"};
  EXPECT_EQ(entries, again);
  EXPECT_EQ(b->position.x, 3.0f);
  EXPECT_EQ(world->GetObjectCount(), 3);  // the movers and the player
  server.StopSession();
}

TEST_F(LocalServerTest, FailedWalkEndsTheFrameAndEmptiesTheQueue) {
  ASSERT_EQ(server.StartSession("local client", "CRF"), 1);
  entries.clear();
  AddMover(SmartSolid::kOwnerSecondPass);
  state.failHeader = ServerMessage::kAddHeader;
  server.QueueCode(kPing, &server.queueB);
  EXPECT_EQ(server.Update(0.0f), 0);
  // Stopped after the first walk: no second pass, queueB untouched.
  EXPECT_EQ(entries, (std::vector<std::string>{"message 5.1"}));
  EXPECT_EQ(server.queueA.count, 0);
  EXPECT_EQ(server.queueB.count, 4);
}

TEST_F(LocalServerTest, WorldNameIsAnnouncedAndTheLoadDropsTheOldMessages) {
  ASSERT_EQ(server.StartSession("local client", "CRF"), 1);
  auto* player = static_cast<Object3D*>(server.playerObjects.At(0));
  Object3D* plain = AddObject(world, CreateObject(world, nullptr));
  ASSERT_NE(plain, nullptr);
  plain->flags &= ~Object3D::kShared;
  state.loadOnWorld = &server;
  EXPECT_EQ(server.SetWorld("tracks\\downhill 3"), 0);
  server.SendCode("local client", kPing);  // queued after the world name: dropped
  server.QueueCode(kPing, &server.queueB);
  state.headers.clear();
  ASSERT_EQ(server.Update(0.0f), 1);
  ASSERT_EQ(state.worldNames.size(), 1u);
  EXPECT_EQ(state.worldNames[0], "tracks\\downhill 3");
  EXPECT_STREQ(server.worldName.Text(), "tracks\\downhill 3");
  for (uint32_t h : state.headers) EXPECT_NE(h & ServerMessage::kKindMask, kPing);
  EXPECT_EQ(server.stateFlags & IServer::kStopWalk, 0u);
  EXPECT_EQ(server.queueA.count, 0);
  EXPECT_EQ(server.queueB.count, 0);
  // Every object of the world is shared; the player object waits outside the world and
  // comes back at the next update.
  EXPECT_NE(plain->flags & Object3D::kShared, 0);
  EXPECT_LT(world->GetObjects().IndexOf(player), 0);
  ASSERT_EQ(server.Update(0.0f), 1);
  EXPECT_GE(world->GetObjects().IndexOf(player), 0);
  server.StopSession();
  EXPECT_LT(world->GetObjects().IndexOf(player), 0);
}

TEST_F(LocalServerTest, StopDuringAWorldLoadStillFreesThePlayerObject) {
  ASSERT_EQ(server.StartSession("local client", "CRF"), 1);
  server.SetWorld("w");
  ASSERT_EQ(server.Update(0.0f), 1);  // the player object is out of the world now
  server.StopSession();               // must neither leak nor touch it afterwards
  EXPECT_EQ(server.playerObjects.Count(), 0);
  EXPECT_EQ(server.IsActive(), 0);
}

TEST(LocalServerType, RegisteredUnderItsName) {
  LocalServer server;
  EXPECT_STREQ(server.GetType()->name, "LocalServer");
  EXPECT_EQ(server.GetType()->parent, ServerBase::ClassRecord());
  TypeRecord* record = typeRegistry;
  while (record != nullptr && std::string(record->name) != "LocalServer") record = record->next;
  ASSERT_NE(record, nullptr);
  Type* made = record->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), LocalServer::ClassRecord());
  delete made;
  // The one-machine server joins nothing and its read and write store nothing.
  EXPECT_EQ(server.Connect("a", "CRF", "127.0.0.1"), 0);
}

TEST(ServerRegistry, CreateAndDestroyCodes) {
  EXPECT_EQ(CreateLocalServer(nullptr), kServerBadArgument);
  IServer* server = nullptr;
  const int32_t before = ServerRegistry().Count();
  ASSERT_EQ(CreateLocalServer(&server), kServerOk);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->GetType(), LocalServer::ClassRecord());
  EXPECT_EQ(ServerRegistry().Count(), before + 1);
  EXPECT_GE(ServerRegistry().IndexOf(server), 0);

  // Not in the registry: refused, nothing deleted.
  LocalServer outside;
  EXPECT_EQ(DestroyServer(&outside), kServerBadArgument);
  EXPECT_EQ(DestroyServer(nullptr), kServerBadArgument);
  EXPECT_EQ(ServerRegistry().Count(), before + 1);

  EXPECT_EQ(DestroyServer(server), kServerOk);
  EXPECT_EQ(ServerRegistry().Count(), before);
  EXPECT_EQ(DestroyServer(server), kServerBadArgument);  // gone already

  // No list node to be had: -11 and the made server destroyed (the sanitised build sees leaks).
  IServer* none = nullptr;
  listNodeAllocFails = true;
  TypeRef* pool = listNodePool;
  listNodePool = nullptr;
  EXPECT_EQ(CreateLocalServer(&none), kServerNoMemory);
  listNodePool = pool;
  listNodeAllocFails = false;
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ServerRegistry().Count(), before);

  // A server left in the registry is deleted at exit.
  IServer* kept = nullptr;
  EXPECT_EQ(CreateLocalServer(&kept), kServerOk);
}

}  // namespace

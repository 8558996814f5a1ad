// Fuzzes the server's queue walk over a peer's bytes: every message is dispatched and object
// messages are applied to a small world, and ObjectRecord reads the same bytes.
//
// Byte 0 of an input: bit 0 host (else client), bit 1 session-only walk, bit 2 framed walk,
// bit 3 the callback refuses category-1 messages. The rest is the queue. Objects of the world
// carry the ids 1 to 4 so that messages can name them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio_net/server.h"
#include "audio_net/server_message.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_record.h"

namespace {

constexpr uint8_t kHostBit = 0x1;
constexpr uint8_t kSessionOnlyBit = 0x2;
constexpr uint8_t kFramedBit = 0x4;
constexpr uint8_t kRefuseBit = 0x8;
constexpr uint32_t kObjectCount = 4;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Tally {
  bool refuse;
  size_t calls;
};

int Callback(uint32_t header, const void* body, void* userData) {
  auto* tally = static_cast<Tally*>(userData);
  ++tally->calls;
  Check(body != nullptr);
  return tally->refuse && ServerMessage::Category(header) == 1 ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;

  // The record reader on its own: a record that reads keeps its texts inside the bytes.
  ObjectRecord record;
  if (record.Parse(bytes, length) == 1) {
    const uint8_t* end = bytes + length;
    Check(record.behaviourTypeLength == 0 ||
          (reinterpret_cast<const uint8_t*>(record.behaviourType) >= bytes &&
           reinterpret_cast<const uint8_t*>(record.behaviourType) + record.behaviourTypeLength <= end));
    Check(record.nameLength == 0 ||
          (reinterpret_cast<const uint8_t*>(record.name) >= bytes &&
           reinterpret_cast<const uint8_t*>(record.name) + record.nameLength <= end));
  }

  Model3D* world = new Model3D();
  world->InsertSubModel(new Model3D(Model3D::kConstructed, world), -1);
  ServerBase server;
  server.stateFlags = (mode & kHostBit) != 0 ? IServer::kHost : IServer::kClient;
  world->SetServer(&server);
  server.AttachModel(world);
  Tally tally{(mode & kRefuseBit) != 0, 0};
  server.SetCallback(Callback, &tally);
  for (uint32_t id = 1; id <= kObjectCount; ++id) {
    Object3D* o = AddObject(world, CreateObject(world, nullptr));
    if (o != nullptr) o->SetNetworkId(id);
  }
  server.AddPlayerObject("player", nullptr);
  if (server.playerObjects.Count() > 0) {
    static_cast<Object3D*>(server.playerObjects.At(0))->SetNetworkId(kObjectCount + 1);
  }
  server.queueA.count = 0;

  ByteArray queue;
  if (length > 0 && queue.SetCapacity(static_cast<int32_t>(length)) == 1) {
    std::memcpy(queue.data, bytes, length);
    queue.count = static_cast<int32_t>(length);
  }
  int walkMode = 0;
  if ((mode & kSessionOnlyBit) != 0) walkMode |= ServerBase::kModeSessionOnly;
  if ((mode & kFramedBit) != 0) walkMode |= ServerBase::kModeFramed;
  server.ProcessQueue(queue, walkMode);
  // Whatever the changes queued is walked too, as the next update would.
  server.ProcessQueue(server.queueA, 0);

  // Player objects that a world message took out of the model belong to no one else.
  for (int32_t i = 0; i < server.playerObjects.Count(); ++i) {
    Object3D* o = static_cast<Object3D*>(server.playerObjects.At(i));
    if (world->GetObjects().IndexOf(o) < 0) delete o;
  }
  server.playerObjects.Clear();
  world->SetServer(nullptr);
  server.AttachModel(nullptr);
  delete world;
  objectPool.Clear();
  return 0;
}

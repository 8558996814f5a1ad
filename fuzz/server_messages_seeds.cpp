// Writes the seed corpus of the server message fuzzer: queues the server's own builders make
// (object changes, adds with records, removals, world names, session codes) under each mode.
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio_net/server.h"
#include "audio_net/server_message.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

// A seed is the mode byte followed by the raw queue bytes, the layout the target takes apart. An
// empty queue gives a one-byte file.
bool WriteSeed(const char* folder, const std::string& name, uint8_t mode, const ByteArray& queue) {
  const std::string path = std::string(folder) + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(&mode, 1, 1, f) == 1;
  if (queue.count > 0) {
    ok &= std::fwrite(queue.data, 1, static_cast<size_t>(queue.count), f) ==
          static_cast<size_t>(queue.count);
  }
  // The close comes first in the condition so that it runs even after a failed write. Buffered
  // bytes may only reach the disk here, so its result counts too.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* folder = argv[1];
  Model3D* world = new Model3D();
  world->InsertSubModel(new Model3D(Model3D::kConstructed, world), -1);
  ServerBase server;
  server.stateFlags = IServer::kHost;
  // World and server are linked before the objects change, so that the changes below have a server
  // to be queued on.
  world->SetServer(&server);
  server.AttachModel(world);

  // Objects with the ids the fuzzer gives its world.
  Object3D* o = CreateObject(world, nullptr);
  SetObjectName(o, "gate1");
  o->behaviourType.Assign("Region");
  AddObject(world, o);
  o->SetNetworkId(1);
  SetObjectFlags(o, Object3D::kDefaultFlags | Object3D::kShared);
  SetObjectPosition(o, Vec(1, 2, 3));
  SetObjectRotation(o, Vec(0, 90, 0));
  SetObjectSubModel(o, world->GetSubModel(0));
  SetObjectBehaviour(o, "Polygon Mesh");
  server.QueueValue(0x05000000u, 2);
  server.QueueValue(ServerMessage::Header(5, ServerMessage::kNewId, 0), 1);
  const uint32_t command[3] = {1, 7, 0};
  server.QueueBlock(ServerMessage::Header(5, ServerMessage::kCommand), command, sizeof command);
  const float key[3] = {0.0f, 1.5f, 0.0f};
  server.QueueBlock(ServerMessage::kKeyFrameHeader, key, sizeof key);
  server.QueueValue(ServerMessage::kRemoveHeader, 2);
  server.QueueValue(0x05040000u, 3);
  server.SetWorld("tracks\\downhill 1");
  server.QueueCode(0x00070000u);
  server.QueueValue(0x01000000u, 5);

  bool ok = true;
  // One queue is saved under four modes: 0 is a client, 1 a host, 3 a host with the session-only
  // walk (1 + 2), and 9 a host whose callback refuses category-1 messages (1 + 8).
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{3}, uint8_t{9}}) {
    ok &= WriteSeed(folder, "queue-" + std::to_string(mode), mode, server.queueA);
  }
  ByteArray framed;
  // Passing a separate array keeps these messages out of queueA. They are saved under mode 5, host
  // plus framed walk (1 + 4).
  server.QueueValue(0x00000000u, 0, &framed);
  server.QueueValue(ServerMessage::kRemoveHeader, 4, &framed);
  ok &= WriteSeed(folder, "framed", 5, framed);

  // Both links are cut before the world is deleted, because the server is a local that outlives it
  // and would otherwise keep a pointer to freed memory.
  world->SetServer(nullptr);
  server.AttachModel(nullptr);
  delete world;
  objectPool.Clear();
  return ok ? 0 : 1;
}

// LocalServer: sessions of one player, messages to oneself and the per-frame update.
#include "audio_net/local_server.h"

#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/smart_solid.h"

CRF_REGISTER_TYPE(LocalServer, "LocalServer", DefaultFactory<LocalServer>,
                  ServerBase::ClassRecord());

void LocalServer::OnWorldLoaded(int) {
  stateFlags |= kStopWalk;
  // The old world's messages are dropped. The walk in hand reads the queue afresh and stops.
  queueA.Clear();
  queueB.Clear();
  if (model == nullptr) return;
  const int32_t count = model->GetObjectCount();
  for (int32_t i = 0; i < count; ++i) model->GetObject(i)->flags |= Object3D::kShared;
}

bool LocalServer::IsToPlayer(const char* toName) const {
  return toName != nullptr && !playerName.IsNull() && playerName.Equals(toName);
}

int LocalServer::SendBlock(const char* toName, uint32_t header, const void* data,
                           uint32_t length) {
  if (!IsToPlayer(toName)) return 0;
  QueueBlock(header, data, length);
  return 1;
}

int LocalServer::SendValue(const char* toName, uint32_t header, uint32_t value) {
  if (!IsToPlayer(toName)) return 0;
  QueueValue(header, value);
  return 1;
}

int LocalServer::SendCode(const char* toName, uint32_t header) {
  if (!IsToPlayer(toName)) return 0;
  QueueCode(header);
  return 1;
}

int LocalServer::StartSession(const char* name, const char* behaviourName) {
  playerName.Assign(nullptr);
  stateFlags &= ~kSessionBits;
  queueA.count = 0;
  queueB.count = 0;
  queueA.SetCapacity(kQueueBytes);
  queueB.SetCapacity(kQueueBytes);
  AddPlayerObject(name, behaviourName);
  playerName.Assign(name);
  stateFlags |= kSessionBits;
  if (queueA.count > 0) {
    const int ok = ProcessQueue(queueA, 0);
    queueA.count = 0;
    if (ok == 0) {
      stateFlags &= ~kSessionBits;
      return 0;
    }
  }
  return 1;
}

int LocalServer::IsActive() { return static_cast<int>(stateFlags & kSessionBits); }

void LocalServer::StopSession() {
  while (playerObjects.Count() > 0) {
    Object3D* object = static_cast<Object3D*>(playerObjects.At(0));
    // A player object out of the world (between a world-name message and the next update)
    // gets no removal message; nothing else would delete it.
    const bool inWorld = model != nullptr && model->GetObjects().IndexOf(object) >= 0;
    RemovePlayerObject(object);
    if (!inWorld) delete object;
  }
  if (queueA.count > 0) ProcessQueue(queueA, 0);
  queueA.Clear();
  queueB.Clear();
  playerName.Assign(nullptr);
  stateFlags &= ~kSessionBits;
}

int LocalServer::ApplyQueue(ByteArray& queue) {
  if (queue.count <= 0) return 1;
  const int ok = ProcessQueue(queue, 0);
  // The queue is emptied after the walk, failed or not.
  queue.count = 0;
  return ok;
}

int LocalServer::Update(float seconds) {
  if (ServerBase::Update(seconds) == 0) return 0;
  if (model != nullptr) {
    model->ShiftFaceMarks();
    model->UpdateBehaviours(seconds, SmartSolid::kOwnerFirstPass);
  }
  if (ApplyQueue(queueA) == 0) return 0;
  if (model != nullptr) model->UpdateBehaviours(seconds, SmartSolid::kOwnerSecondPass);
  if (ApplyQueue(queueA) == 0) return 0;
  if (ApplyQueue(queueB) == 0) return 0;
  return 1;
}

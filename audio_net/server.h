// ServerBase: the server base every server of the program derives from (registered class
// "IServer"): the queues and their builders, the queue walker, the dispatcher, how object
// messages apply to the model, the local player objects and the state save and load.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_net/network_id_index.h"
#include "core/arrays.h"
#include "core/list.h"
#include "core/str.h"
#include "scene/iserver.h"

class Model3D;
class Object3D;
class TypeIO;

class ServerBase : public IServer {
public:
  // ProcessQueue modes.
  static constexpr int kModeSessionOnly = 0x1;  // only category-0 messages are dispatched
  static constexpr int kModeFramed = 0x2;       // the queue begins with a 4-byte frame length
  static constexpr size_t kFrameLengthBytes = 4;
  // The only version SaveState and LoadState accept.
  static constexpr int32_t kStateVersion = -1;

  // No model, no callback, empty queues, stateFlags 0.
  ServerBase();
  // Frees both queues, the world name and the list; a player object out of every model (taken
  // out by a world message) is deleted, the others stay with their model.
  ~ServerBase() override;
  ServerBase(const ServerBase&) = delete;
  ServerBase& operator=(const ServerBase&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Read(TypeIO& stream) override;   // 0: a server persists nothing
  int Write(TypeIO& stream) override;  // 0

  // ---- Slot operations ------------------------------------------------------------------

  // Queues the world-name message in queueA and stores the name; 0.
  int SetWorld(const char* name) override;
  void OnWorldLoaded(int ok) override;  // nothing
  // version -1: int32 0, the world name, the count of objects with a non-zero flag word and
  // each such object's record. 1, or 0 for another version or a stream error.
  int SaveState(TypeIO& stream, int flag, int32_t version) override;
  // The counterpart: replaces the shared objects by the stored ones (see the .cpp).
  int LoadState(TypeIO& stream, int loadWorld, int32_t version) override;
  void ClearReadyFlags() override {}
  void MarkClientReady() override {}
  int SendBlock(const char* toName, uint32_t header, const void* data,
                uint32_t length) override;                                       // 0
  int SendValue(const char* toName, uint32_t header, uint32_t value) override;  // 0
  int SendCode(const char* toName, uint32_t header) override;                   // 0
  int StartSession(const char* playerName, const char* behaviourName) override;  // 0
  int Connect(const char* playerName, const char* behaviourName,
              const char* address) override;  // 0
  int IsActive() override;                     // 0
  void StopSession() override {}
  void RemoveClient(const char* name, int flag) override;  // nothing
  // The base step of every server: on a host, each player object that is not shared is put at
  // the model's first camera and added (shared, its add message queued). 1.
  int Update(float seconds) override;

  // ---- Model, callback, queues ------------------------------------------------------------

  void AttachModel(Model3D* newModel) override {
    model = newModel;
    objectIndex.Invalidate();
  }
  Model3D* GetModel() const override { return model; }
  uint32_t IsHost() const override { return stateFlags & kHost; }
  void SetCallback(ServerCallback newCallback, void* newUserData) override {
    callback = newCallback;
    userData = newUserData;
  }

  int QueueCode(uint32_t header, ByteArray* queue = nullptr) override;
  int QueueValue(uint32_t header, uint32_t value, ByteArray* queue = nullptr) override;
  int QueueBlock(uint32_t header, const void* data, size_t length,
                 ByteArray* queue = nullptr) override;
  uint8_t* QueueReserve(uint32_t header, size_t length, ByteArray* queue = nullptr) override;
  // A Text body (count, bytes, fill) under header; 0 when it cannot be stored.
  int QueueText(uint32_t header, const char* text, ByteArray* queue = nullptr);

  // Walks the queue's messages in order and dispatches each (mode bits above). 0 when a
  // dispatch returned 0; 1 at the end, at a message that runs past the end, or when the stop
  // bit was met (and cleared).
  int ProcessQueue(ByteArray& queue, int mode);
  // Handles one message (session and object messages) and hands it to the callback; the
  // callback's result, 1 without one; 1 for a skipped message.
  int Dispatch(uint32_t header, uint8_t* body, int sessionOnly);
  // Applies an object message of length bytes to the model; changes a host's id into the body
  // of the creating messages. Messages too short for their fields, for unknown objects or
  // without a model are ignored. 1.
  int ApplyObjectMessage(uint32_t header, uint8_t* body, size_t length);
  // The shared object of the model whose network id is the body's first word; null when none
  // (or the body is shorter than a word).
  Object3D* FindMessageObject(const uint8_t* body, size_t length);
  // The first object of the model with that network id (with sharedOnly, the first shared
  // one); null when none. Found through an index of the model's objects, not a scan, so a
  // queue walk costs time in proportion to its messages.
  Object3D* FindObjectById(uint32_t id, bool sharedOnly);

  // The local player objects.
  int AddPlayerObject(const char* name, const char* behaviourName);
  int RemovePlayerObject(Object3D* object);
  int RemovePlayerObjectByName(const char* name);

  // ---- Fields, in order ---------------------------------------------------------------------

  Model3D* model;  // not owned
  uint32_t stateFlags;
  ByteArray queueA;  // the main queue
  ByteArray queueB;  // the second queue
  ServerCallback callback;
  void* userData;
  Str worldName;
  List playerObjects;  // Object3D references, not owned

protected:
  // The queue a builder writes: queueA for null.
  ByteArray& QueueOf(ByteArray* queue) { return queue != nullptr ? *queue : queueA; }
  // Appends room for n bytes at the end of the queue; its address or null.
  static uint8_t* Grow(ByteArray& queue, size_t n);
  // Takes every player object out of the model (code 8 on a host).
  void DetachPlayerObjects();

  // The model's objects by network id; rebuilt when the model's objects change.
  NetworkIdIndex objectIndex;
};

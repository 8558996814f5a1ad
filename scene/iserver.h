// IServer, ServerCallback and ServerMessage: the object-replicating server as the scene sees it,
// and the one message format of queues, TCP frames and the callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/type.h"

class ByteArray;
class Model3D;
class Object3D;
class TypeIO;

// Called for every message a server dispatches and for its local events (header, body or
// null, userData). Its result becomes the dispatch result; 0 stops the queue walk with failure.
using ServerCallback = int (*)(uint32_t header, const void* body, void* userData);

// The message format: a 32-bit little-endian header (category in bits 24-31, code in bits
// 16-23, body length in bytes in bits 0-15), the body, then fill up to a multiple of 4 bytes.
// Readers always advance by the length rounded up to 4.
struct ServerMessage {
  static constexpr uint32_t kCategoryShift = 24;
  static constexpr uint32_t kCodeShift = 16;
  static constexpr uint32_t kLengthMask = 0xFFFFu;
  static constexpr uint32_t kKindMask = 0xFFFF0000u;  // category and code
  static constexpr size_t kHeaderBytes = 4;
  static constexpr size_t kMaxBodyLength = 0xFFFFu;
  static constexpr size_t kAlign = 4;

  // Categories.
  static constexpr uint32_t kSession = 0;
  static constexpr uint32_t kObject = 5;

  // Session codes (category 0).
  static constexpr uint32_t kGoodbye = 0;
  static constexpr uint32_t kJoinDone = 1;
  static constexpr uint32_t kHostLost = 2;
  static constexpr uint32_t kClientLeft = 3;
  static constexpr uint32_t kPlayerLeft = 4;
  static constexpr uint32_t kPlayerJoined = 5;
  static constexpr uint32_t kClientReady = 7;
  static constexpr uint32_t kLoadWorld = 8;

  // Object codes (category 5).
  static constexpr uint32_t kCreateEmpty = 0;
  static constexpr uint32_t kAdd = 1;
  static constexpr uint32_t kAddCopy = 2;
  static constexpr uint32_t kRemove = 3;
  static constexpr uint32_t kRemoveOnClients = 4;
  static constexpr uint32_t kNewId = 5;
  static constexpr uint32_t kFlags = 6;
  static constexpr uint32_t kPosition = 7;
  static constexpr uint32_t kAngles = 8;
  static constexpr uint32_t kScale = 9;
  static constexpr uint32_t kSubModel = 10;
  static constexpr uint32_t kMaterial = 11;
  static constexpr uint32_t kBehaviour = 12;
  static constexpr uint32_t kKeyFrame = 13;
  static constexpr uint32_t kCommand = 16;

  static constexpr uint32_t Header(uint32_t category, uint32_t code, uint32_t length = 0) {
    return (category << kCategoryShift) | ((code & 0xFFu) << kCodeShift) | (length & kLengthMask);
  }
  static constexpr uint32_t Category(uint32_t header) { return header >> kCategoryShift; }
  static constexpr uint32_t Code(uint32_t header) { return (header >> kCodeShift) & 0xFFu; }
  static constexpr uint32_t Length(uint32_t header) { return header & kLengthMask; }
  // n rounded up to a multiple of 4.
  static constexpr size_t Padded(size_t n) { return (n + (kAlign - 1)) & ~(kAlign - 1); }

  // Headers the object interface sends.
  static constexpr uint32_t kAddHeader = 0x05010000u;
  static constexpr uint32_t kRemoveHeader = 0x05030000u;
  static constexpr uint32_t kFlagsHeader = 0x05060000u;
  static constexpr uint32_t kPositionHeader = 0x05070000u;
  static constexpr uint32_t kAnglesHeader = 0x05080000u;
  static constexpr uint32_t kSubModelHeader = 0x050A0000u;
  static constexpr uint32_t kMaterialHeader = 0x050B0000u;
  static constexpr uint32_t kBehaviourHeader = 0x050C0000u;
  static constexpr uint32_t kKeyFrameHeader = 0x050D0000u;
  static constexpr uint32_t kLoadWorldHeader = 0x00080000u;

  // Local events handed to the callback only.
  static constexpr uint32_t kEventHostLost = 0x00020000u;
  static constexpr uint32_t kEventClientLeft = 0x00030000u;
  static constexpr uint32_t kEventClientJoined = 0x00050000u;
};
static_assert(ServerMessage::Header(ServerMessage::kObject, ServerMessage::kAdd) ==
              ServerMessage::kAddHeader);

// The server interface that models and the object interface call through. The server base
// with its queues, walker and dispatcher is ServerBase (audio_net/server.h); every server of
// the program derives from it. The first 19 virtual operations keep the servers' slot order.
class IServer : public Type {
public:
  // stateFlags bits.
  static constexpr uint32_t kClient = 0x2;    // connected to a host as a client
  static constexpr uint32_t kHost = 0x4;      // owns the network ids, publishes player objects
  static constexpr uint32_t kSession = 0x8;   // one-machine session running
  static constexpr uint32_t kStopWalk = 0x10; // the queue walk stops after the current message

  // ---- Slot operations (destroy is slot 0; GetType, Read, Write 1-3) ------------------

  virtual int SetWorld(const char* name) = 0;                                     // 4
  virtual void OnWorldLoaded(int ok) = 0;                                         // 5
  virtual int SaveState(TypeIO& stream, int flag, int32_t version) = 0;           // 6
  virtual int LoadState(TypeIO& stream, int loadWorld, int32_t version) = 0;      // 7
  virtual void ClearReadyFlags() = 0;                                             // 8
  virtual void MarkClientReady() = 0;                                             // 9
  virtual int SendBlock(const char* toName, uint32_t header, const void* data,
                        uint32_t length) = 0;                                     // 10
  virtual int SendValue(const char* toName, uint32_t header, uint32_t value) = 0; // 11
  virtual int SendCode(const char* toName, uint32_t header) = 0;                  // 12
  virtual int StartSession(const char* playerName, const char* behaviourName) = 0;  // 13
  virtual int Connect(const char* playerName, const char* behaviourName,
                      const char* address) = 0;                                   // 14
  virtual int IsActive() = 0;                                                     // 15
  virtual void StopSession() = 0;                                                 // 16
  virtual void RemoveClient(const char* name, int flag) = 0;                      // 17
  virtual int Update(float seconds) = 0;                                          // 18

  // ---- What models and the object interface use ---------------------------------------

  // Binds the world model (null unbinds); not owned.
  virtual void AttachModel(Model3D* model) = 0;
  virtual Model3D* GetModel() const = 0;
  // Non-zero on a host.
  virtual uint32_t IsHost() const = 0;
  virtual void SetCallback(ServerCallback callback, void* userData) = 0;

  // Queue builders. Each takes the header with a zero length field and adds the length; a
  // null queue is the main queue. A message that cannot be stored is dropped: 0 (null).
  // The header alone.
  virtual int QueueCode(uint32_t header, ByteArray* queue = nullptr) = 0;
  // header | 4 and the value (little-endian).
  virtual int QueueValue(uint32_t header, uint32_t value, ByteArray* queue = nullptr) = 0;
  // header | length, the bytes and fill to 4. A length above 65,535 is refused.
  virtual int QueueBlock(uint32_t header, const void* data, size_t length,
                         ByteArray* queue = nullptr) = 0;
  // header | length and zeroed room for the body rounded up to 4; the body to fill.
  virtual uint8_t* QueueReserve(uint32_t header, size_t length, ByteArray* queue = nullptr) = 0;
};

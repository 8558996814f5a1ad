// LocalServer: the one-machine server a race runs on, with one player and its own queues
// applied every frame between and after the two behaviour passes.
#pragma once

#include <cstdint>

#include "audio_net/server.h"
#include "core/str.h"

class LocalServer : public ServerBase {
public:
  // Room each queue gets when a session starts.
  static constexpr int32_t kQueueBytes = 2048;
  // stateFlags bits a running session holds.
  static constexpr uint32_t kSessionBits = kClient | kHost | kSession;

  LocalServer() = default;
  ~LocalServer() override = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Stops the walk in hand, drops both queues' messages and marks every object shared.
  void OnWorldLoaded(int ok) override;
  // A message to the session's player is queued in queueA (applied at the next Update): 1;
  // another (or no) name: 0, nothing queued.
  int SendBlock(const char* toName, uint32_t header, const void* data,
                uint32_t length) override;
  int SendValue(const char* toName, uint32_t header, uint32_t value) override;
  int SendCode(const char* toName, uint32_t header) override;
  // Starts a session: the player's object joins the world and its add message is applied.
  // 1, or 0 when applying it failed (the session is then not running).
  int StartSession(const char* playerName, const char* behaviourName) override;
  // stateFlags & 0xE: non-zero while a session runs.
  int IsActive() override;
  // Removes every player object, frees the queues and ends the session.
  void StopSession() override;
  // One frame: base update, face marks, first pass, queueA, second pass, queueA, queueB.
  // 0 when a queue walk failed.
  int Update(float seconds) override;

  Str playerName;  // the session's one player; empty (null) when no session runs

private:
  // A message to toName goes in queueA only when toName is the player's.
  bool IsToPlayer(const char* toName) const;
  // Walks the queue when it holds messages and empties it; 0 when the walk failed.
  int ApplyQueue(ByteArray& queue);
};

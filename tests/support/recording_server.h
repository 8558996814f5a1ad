// RecordingServer: an IServer for scene tests that records the messages queued on it and the
// worlds it is asked to load, and does nothing else.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "scene/iserver.h"

// Splits the interface in two: queueing calls and SetWorld keep what they are given in public
// fields for a test to read, while the rest give fixed answers, apart from the model pointer that
// AttachModel stores and GetModel returns. QueueCode and QueueValue go through QueueBlock, which
// takes its storage from QueueReserve, so one place records each message. Entries at the same
// index in headers and bodies belong to one message.
class RecordingServer : public IServer {
public:
  TypeRecord* GetType() override { return nullptr; }
  int Read(TypeIO&) override { return 0; }
  int Write(TypeIO&) override { return 0; }
  int SetWorld(const char* name) override {
    // A std::string cannot be built from a null pointer, so a null name is kept as a word and
    // still counts as a request.
    worlds.emplace_back(name != nullptr ? name : "(null)");
    return 1;
  }
  void OnWorldLoaded(int) override {}
  int SaveState(TypeIO&, int, int32_t) override { return 0; }
  int LoadState(TypeIO&, int, int32_t) override { return 0; }
  void ClearReadyFlags() override {}
  void MarkClientReady() override {}
  int SendBlock(const char*, uint32_t, const void*, uint32_t) override { return 0; }
  int SendValue(const char*, uint32_t, uint32_t) override { return 0; }
  int SendCode(const char*, uint32_t) override { return 0; }
  int StartSession(const char*, const char*) override { return 0; }
  int Connect(const char*, const char*, const char*) override { return 0; }
  int IsActive() override { return 0; }
  void StopSession() override {}
  void RemoveClient(const char*, int) override {}
  int Update(float) override { return 1; }
  void AttachModel(Model3D* m) override { model = m; }
  Model3D* GetModel() const override { return model; }
  uint32_t IsHost() const override { return 0; }
  void SetCallback(ServerCallback, void*) override {}

  int QueueCode(uint32_t header, ByteArray* = nullptr) override {
    return QueueBlock(header, nullptr, 0);
  }
  int QueueValue(uint32_t header, uint32_t value, ByteArray* = nullptr) override {
    return QueueBlock(header, &value, 4);
  }
  int QueueBlock(uint32_t header, const void* data, size_t length,
                 ByteArray* = nullptr) override {
    uint8_t* body = QueueReserve(header, length);
    // A code arrives with null data, which must not reach memcpy even for zero bytes.
    if (length != 0) std::memcpy(body, data, length);
    return 1;
  }
  uint8_t* QueueReserve(uint32_t header, size_t length, ByteArray* = nullptr) override {
    // The length is merged into the low bits, which header must leave zero: 0x100 with a four-byte
    // value is kept as 0x104.
    headers.push_back(header | static_cast<uint32_t>(length));
    bodies.emplace_back(length, '\0');
    return reinterpret_cast<uint8_t*>(bodies.back().data());
  }

  Model3D* model = nullptr;
  std::vector<uint32_t> headers;   // each queued header with its body length
  std::deque<std::string> bodies;  // stable addresses while more are added
  std::vector<std::string> worlds;
};

// ServerMessageReader and ServerText: bounded reading of message queues and of the texts and
// words inside message bodies (the bytes may come from a peer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/iserver.h"

// One message as the reader found it: the header and its body inside the queue.
struct ServerMessageView {
  uint32_t header = 0;
  const uint8_t* body = nullptr;  // points into the queue; null for an empty body
  size_t length = 0;              // the header's length field
};

// Walks the messages of a queue in order. A message is handed out only when its header and its
// body rounded up to 4 lie inside the bytes; the walk ends at the first one that does not.
class ServerMessageReader {
public:
  ServerMessageReader(const uint8_t* bytes, size_t size, size_t offset = 0)
      : bytes(bytes), size(size), offset(offset) {}

  // Skips n bytes (a frame length); false when fewer remain.
  bool Skip(size_t n);
  // The next whole message; false at the end or at a message that runs past the end.
  bool Next(ServerMessageView& out);
  size_t Offset() const { return offset; }

private:
  const uint8_t* bytes;
  size_t size;
  size_t offset;
};

// Little-endian words and texts of a body of known length.
struct ServerText {
  static uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  static void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
  static float ReadF32(const uint8_t* p);
  static void WriteF32(uint8_t* p, float v);

  // The word at offset when it lies inside the body; false otherwise.
  static bool Word(const uint8_t* body, size_t length, size_t offset, uint32_t& out);
  // A Text at offset (count, bytes): text points into the body (not terminated). False when
  // the count or the bytes reach past the body.
  static bool Read(const uint8_t* body, size_t length, size_t offset, const char*& text,
                   uint32_t& count);
  // Bytes a Text of n bytes takes: 4 + n rounded up to 4.
  static size_t Size(size_t n) { return ServerMessage::kHeaderBytes + ServerMessage::Padded(n); }
};

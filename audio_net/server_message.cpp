// ServerMessageReader and ServerText: bounded reads of queues and message bodies.
#include "audio_net/server_message.h"

#include <cstring>

// Limits are tested by subtracting from a size already known to cover the offset, so a huge count
// cannot wrap a sum past the check. The reader's offset moves only on success.
bool ServerMessageReader::Skip(size_t n) {
  if (offset > size || size - offset < n) return false;
  offset += n;
  return true;
}

bool ServerMessageReader::Next(ServerMessageView& out) {
  if (bytes == nullptr || offset > size || size - offset < ServerMessage::kHeaderBytes) {
    return false;
  }
  const uint32_t header = ServerText::ReadU32(bytes + offset);
  const size_t length = ServerMessage::Length(header);
  const size_t padded = ServerMessage::Padded(length);
  // A 5-byte body pads to 8, so 12 bytes must remain with its header; 11 end the walk.
  if (size - offset - ServerMessage::kHeaderBytes < padded) return false;
  out.header = header;
  out.body = bytes + offset + ServerMessage::kHeaderBytes;
  out.length = length;
  offset += ServerMessage::kHeaderBytes + padded;
  return true;
}

float ServerText::ReadF32(const uint8_t* p) {
  const uint32_t bits = ReadU32(p);
  float v;
  // Copying the bits avoids the undefined behaviour of a pointer cast.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void ServerText::WriteF32(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  WriteU32(p, bits);
}

bool ServerText::Word(const uint8_t* body, size_t length, size_t offset, uint32_t& out) {
  if (body == nullptr || offset > length || length - offset < 4) return false;
  out = ReadU32(body + offset);
  return true;
}

bool ServerText::Read(const uint8_t* body, size_t length, size_t offset, const char*& text,
                      uint32_t& count) {
  uint32_t n = 0;
  // Success proves four bytes follow offset, so the next subtraction cannot wrap: a 10-byte body
  // at offset 0 admits count 6, not 7.
  if (!Word(body, length, offset, n)) return false;
  // The fill of a text's last bytes may fall outside the body: only its bytes must be inside.
  if (length - offset - 4 < n) return false;
  // Null here means empty, not failure.
  text = n != 0 ? reinterpret_cast<const char*>(body + offset + 4) : nullptr;
  count = n;
  return true;
}

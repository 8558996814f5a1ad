// Fuzzes the reads of the TCP persistence stream with arbitrary peer bytes over in-memory sockets.
//
// Byte 0 of an input: bits 0-2 limit each receive to that many bytes (0: no limit), bit 3 keeps
// the peer connected after its bytes (reads past them find nothing), bit 4 drops the connection
// after the reads. Byte 1: the number of read operations that follow (at most 32), one byte each
// (low 4 bits the operation, high 4 bits a size). The rest is what the peer sends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio_net/winsock_io.h"
#include "core/str.h"
#include "platform/memory/memory_sockets.h"

namespace {

constexpr uint8_t kLimitMask = 0x07;
constexpr uint8_t kPeerStays = 0x08;
constexpr uint8_t kDropAfter = 0x10;
constexpr int kMaxOps = 32;
constexpr int32_t kMaxCount = 4096;
constexpr int kPort = 300;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A count read from the stream, used only when it is small enough to hold.
int32_t Count(WinSockIO& io) {
  int32_t n = 0;
  if (!io.GetInt(&n) || n < 0 || n > kMaxCount) return -1;
  return n;
}

void Run(WinSockIO& io, uint8_t op) {
  const int size = op >> 4;
  switch (op & 0x0F) {
    case 0: { int32_t v; io.GetInt(&v); break; }
    case 1: { int16_t v; io.GetShort(&v); break; }
    case 2: { int32_t v; io.GetLong(&v); break; }
    case 3: { float v; io.GetFloat(&v); break; }
    case 4: { double v; io.GetDouble(&v); break; }
    case 5: { uint8_t v; io.GetChar(&v); break; }
    case 6: {
      std::vector<uint8_t> b(static_cast<size_t>(size) * 7);
      io.GetBytes(b.data(), static_cast<int>(b.size()));
      break;
    }
    case 7: {
      const int32_t n = Count(io);
      if (n < 0) break;
      std::vector<int32_t> v(static_cast<size_t>(n) + 1, 0);
      io.GetInts(v.data(), n);
      break;
    }
    case 8: {
      const int32_t n = Count(io);
      if (n < 0) break;
      std::vector<int16_t> v(static_cast<size_t>(n) + 1, 0);
      io.GetShorts(v.data(), n);
      break;
    }
    case 9: {
      const int32_t n = Count(io);
      if (n < 0) break;
      std::vector<float> v(static_cast<size_t>(n) + 1, 0.0f);
      io.GetFloats(v.data(), n);
      break;
    }
    case 10: {
      const int32_t n = Count(io);
      if (n < 0) break;
      std::vector<double> v(static_cast<size_t>(n) + 1, 0.0);
      io.GetDoubles(v.data(), n);
      break;
    }
    case 11: {
      // Exactly the capacity given, so that any overrun reaches the sanitizer.
      const int capacity = size * 5;
      std::vector<char> b(static_cast<size_t>(capacity) + (capacity == 0 ? 1 : 0), 'x');
      if (io.GetString(b.data(), capacity) && capacity > 0) {
        Check(std::memchr(b.data(), 0, static_cast<size_t>(capacity)) != nullptr);
      }
      break;
    }
    case 12: {
      Str s;
      if (s.Read(io)) Check(s.Text() != nullptr);
      break;
    }
    case 13: io.DataReady(); break;
    case 14: { int32_t v = 0; io.ReadInt(v); break; }
    default: {
      const int32_t n = Count(io);
      if (n < 0) break;
      std::vector<int32_t> v(static_cast<size_t>(n) + 1, 0);
      io.GetLongs(v.data(), n);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  int ops = data[1] > kMaxOps ? kMaxOps : data[1];
  if (static_cast<size_t>(ops) > size - 2) ops = static_cast<int>(size - 2);
  const uint8_t* program = data + 2;
  const uint8_t* peer = program + ops;
  const size_t peerBytes = size - 2 - static_cast<size_t>(ops);

  MemorySocketSystem mem;
  SetSocketSystem(&mem);
  {
    WinSockIO listener;
    listener.Listen(TypeIO::kRead | TypeIO::kWrite, kPort, 1, 0);
    WinSockIO client;
    Check(client.Connect(TypeIO::kRead | TypeIO::kWrite, "127.0.0.1", kPort) == WinSockIO::kConnectOk);
    WinSockIO* server = listener.Accept(TypeIO::kRead | TypeIO::kWrite);
    Check(server != nullptr);
    mem.SetReceiveLimit(client.socket, mode & kLimitMask);
    mem.Inject(client.socket, peer, static_cast<int>(peerBytes));
    if (!(mode & kPeerStays)) mem.EndInput(client.socket);
    for (int i = 0; i < ops; ++i) Run(client, program[i]);
    if (mode & kDropAfter) {
      mem.Drop(client.socket);
      int32_t v;
      Check(client.GetInt(&v) == 0);
    }
    delete server;
  }
  Check(WinSockIO::LibraryUsers() == 0);
  Check(mem.OpenSockets() == 0);
  SetSocketSystem(nullptr);
  return 0;
}

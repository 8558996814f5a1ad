// Writes the seed corpus of the TCP stream fuzzer: read programs with the bytes our own writers
// send for them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio_net/winsock_io.h"
#include "core/str.h"
#include "fuzz/fuzz_support.h"
#include "platform/memory/memory_sockets.h"

namespace {

// Each seed is laid out as the fuzzer takes it apart: a mode byte, the number of operations, the
// operation bytes, then what the peer sends. Sent obtains that last part by connecting a client to
// a listener inside the process, letting the given writer use the client and draining the accepted
// end. The writers must put values in the order in which the operations read them.
constexpr int kPort = 300;

// What write(stream) sends, as the peer receives it.
std::string Sent(const std::function<void(WinSockIO&)>& write) {
  MemorySocketSystem mem;
  SetSocketSystem(&mem);
  std::string bytes;
  {
    WinSockIO listener;
    listener.Listen(TypeIO::kRead | TypeIO::kWrite, kPort, 1, 0);
    WinSockIO client;
    client.Connect(TypeIO::kRead | TypeIO::kWrite, "127.0.0.1", kPort);
    WinSockIO* server = listener.Accept(TypeIO::kRead | TypeIO::kWrite);
    write(client);
    if (server != nullptr) {
      // Drained while the accepted stream still exists, since its socket is the key to the bytes.
      const std::vector<uint8_t> got = mem.Drain(server->socket);
      bytes.assign(got.begin(), got.end());
    }
    delete server;
  }
  // Comes after the inner scope, so the streams are destroyed while their socket system is still
  // set.
  SetSocketSystem(nullptr);
  return bytes;
}

bool Seed(const char* folder, const char* name, uint8_t mode, const std::vector<uint8_t>& ops,
          const std::function<void(WinSockIO&)>& write) {
  std::string input(1, static_cast<char>(mode));
  input += static_cast<char>(ops.size());
  input.append(ops.begin(), ops.end());
  input += Sent(write);
  return WriteSeed(folder, name, input);
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  bool ok = true;
  // 0x36 is operation 6 with size 3, which reads 3 x 7 = 21 bytes, the length put last.
  ok &= Seed(folder, "scalars", 0, {0, 1, 2, 3, 4, 5, 0x36}, [](WinSockIO& io) {
    io.PutInt(-5);
    io.PutShort(300);
    io.PutLong(7);
    io.PutFloat(1.0f);
    io.PutDouble(0.25);
    io.PutChar(9);
    const char bytes[21] = "twenty one bytes....";
    io.PutBytes(bytes, 21);
  });
  // Mode 3 limits each receive to 3 bytes, so longer values arrive in pieces.
  ok &= Seed(folder, "arrays", 0x03, {7, 8, 9, 10, 15}, [](WinSockIO& io) {
    const int32_t ints[4] = {1, 2, -3, 0x12345678};
    const int16_t shorts[3] = {1, -1, 0x7FFF};
    const float floats[2] = {0.5f, -8.0f};
    const double doubles[2] = {3.0, -1e-9};
    io.PutInt(4);
    io.PutInts(ints, 4);
    io.PutInt(3);
    io.PutShorts(shorts, 3);
    io.PutInt(2);
    io.PutFloats(floats, 2);
    io.PutInt(2);
    io.PutDoubles(doubles, 2);
    io.PutInt(4);
    io.PutLongs(ints, 4);
  });
  // 0x5B gives a capacity of 5 x 5 = 25 and 0x1B one of 5, so both strings fit with their
  // terminators.
  ok &= Seed(folder, "strings", 0x08, {0x5B, 0x1B, 12, 13, 14}, [](WinSockIO& io) {
    io.PutString("GeometryClient");
    io.PutString("abc");
    Str("Rider").Write(io);
    io.PutInt(1);
  });
  // The second count promises 100 integers but two follow, so the array read runs out of input.
  ok &= Seed(folder, "frame-cut-short", 0x11, {0, 7}, [](WinSockIO& io) {
    const int32_t ints[2] = {0x00080000, 268};
    io.PutInt(12);
    io.PutInt(100);
    io.PutInts(ints, 2);
  });
  return ok ? 0 : 1;
}

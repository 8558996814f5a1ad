// Benchmarks of the TCP stream's transfers: frames of 16, 1,024 and 65,536 ints sent and received
// as one swapped array, over the in-memory sockets and over a loopback connection.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio_net/winsock_io.h"
#include "platform/memory/memory_sockets.h"
#include "platform/posix/posix_sockets.h"

namespace {

constexpr int kBoth = TypeIO::kRead | TypeIO::kWrite;
constexpr int32_t kWaitMs = 5000;

// A listener, a client connected to it and the accepted end, on the installed back-end.
struct Connection {
  std::unique_ptr<WinSockIO> listener, client, server;
  bool Open() {
    listener = std::make_unique<WinSockIO>();
    listener->Listen(kBoth, 0, 1, 0);
    client = std::make_unique<WinSockIO>();
    if (client->Connect(kBoth, "127.0.0.1", listener->address.port) != WinSockIO::kConnectOk) return false;
    for (int i = 0; i < 1000 && server == nullptr; ++i) server.reset(listener->Accept(kBoth));
    if (server == nullptr) return false;
    // A socket that cannot take a frame fails the run instead of blocking it.
    client->waitLimit = kWaitMs;
    server->waitLimit = kWaitMs;
    return true;
  }
};

void Frames(benchmark::State& state, SocketSystem* system) {
  SetSocketSystem(system);
  {
    const int n = static_cast<int>(state.range(0));
    std::vector<int32_t> sent(static_cast<size_t>(n), 0x01020304), got(static_cast<size_t>(n));
    Connection c;
    if (!c.Open()) {
      state.SkipWithError("no connection");
    } else {
      for (auto _ : state) {
        // Both halves of a frame in turn, within what the socket buffers hold.
        if (!c.client->PutInt(n) || !c.client->PutInts(sent.data(), n)) {
          state.SkipWithError("send failed");
          break;
        }
        int32_t count = 0;
        if (!c.server->GetInt(&count) || !c.server->GetInts(got.data(), count)) {
          state.SkipWithError("receive failed");
          break;
        }
        benchmark::DoNotOptimize(got.data());
      }
      state.SetBytesProcessed(state.iterations() * (int64_t{n} + 1) * 4);
    }
  }
  SetSocketSystem(nullptr);
}

void BM_FrameMemory(benchmark::State& state) {
  MemorySocketSystem mem;
  Frames(state, &mem);
}

void BM_FrameLoopback(benchmark::State& state) {
  PosixSocketSystem posix;
  posix.SetBindAddress(SOCKET_LOOPBACK_ADDRESS);
  Frames(state, &posix);
}

BENCHMARK(BM_FrameMemory)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_FrameLoopback)->Arg(16)->Arg(1024)->Arg(16384);

}  // namespace

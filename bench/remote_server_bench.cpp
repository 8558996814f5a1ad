// Benchmark of the TCP host's frame: 8, 32 and 64 peers on loopback, each
// sending one move per frame, which the host applies and relays to every other
// peer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio_net/remote_server.h"
#include "audio_net/server_message.h"
#include "audio_net/winsock_io.h"
#include "platform/posix/posix_sockets.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

// Runs a real host and its clients in one thread over loopback sockets and times only the host's
// update. Peers connect one after another, each sending its complete opening and then letting the
// host update until its client count rises. A move is prepared once per peer and sent again in
// every iteration. Sending and draining happen with the timer paused. Length prefixes go out high
// byte first, while the message words inside go low byte first.
void AddBE(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
// Low byte first: 0x3F800000 becomes 00 00 80 3F.
void AddLE(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// A peer: its connection and the move it sends every frame.
struct Peer {
  std::unique_ptr<WinSockIO> stream;
  std::vector<uint8_t> move;
};

void BM_HostFrame(benchmark::State& state) {
  const int peerCount = static_cast<int>(state.range(0));
  PosixSocketSystem* posix = PosixSocketSystemInstance();
  posix->SetBindAddress(SOCKET_LOOPBACK_ADDRESS);
  posix->MapPort(RemoteServer::kHostPort, 0);
  SetSocketSystem(posix);
  {
    Model3D world;
    RemoteServer host;
    AttachModelServer(&world, &host);
    host.Listen(RemoteServer::kHostPort);
    // The real port is read back from the listener, because the mapping to 0 leaves the choice to
    // the system.
    const int port = host.listener->address.port;

    std::vector<Peer> peers(static_cast<size_t>(peerCount));
    for (int i = 0; i < peerCount; ++i) {
      Peer& peer = peers[static_cast<size_t>(i)];
      peer.stream = std::make_unique<WinSockIO>();
      peer.stream->Connect(TypeIO::kRead | TypeIO::kWrite, "127.0.0.1", port);
      // The whole opening at once: the host finds it waiting when it accepts.
      const std::string name = "p" + std::to_string(i);
      std::vector<uint8_t> opening;
      // The explicit length keeps the embedded zero bytes: 14 + 1 for the first word and 9 + 1 for
      // the second make 25.
      const std::string hello("GeometryClient\0ClientAck\0", 25);
      opening.insert(opening.end(), hello.begin(), hello.end());
      AddBE(opening, static_cast<uint32_t>(name.size()));
      opening.insert(opening.end(), name.begin(), name.end());
      AddBE(opening, 3);
      opening.insert(opening.end(), {'C', 'R', 'F'});
      AddBE(opening, 1);
      peer.stream->PutBytes(opening.data(), static_cast<int>(opening.size()));
      const int32_t before = host.clients.Count();
      // The limit of 1000 updates keeps a failed connection from hanging the benchmark.
      for (int tries = 0; tries < 1000 && host.clients.Count() == before; ++tries)
        host.Update(0.0f);
    }
    host.Update(0.0f);
    // Each peer moves its own player object.
    for (int i = 0; i < peerCount; ++i) {
      const Object3D* object = static_cast<Object3D*>(host.playerObjects.At(i));
      std::vector<uint8_t>& move = peers[static_cast<size_t>(i)].move;
      // 20 counts the bytes that follow: header 4, object id 4 and three floats 12. The 16 in the
      // header leaves out the header word itself.
      AddBE(move, 20);
      AddLE(move, ServerMessage::kPositionHeader | 16u);
      AddLE(move, object->GetNetworkId());
      for (int k = 0; k < 3; ++k) AddLE(move, 0x3F800000u);
    }
    std::vector<uint8_t> sink(1 << 20);
    for (auto _ : state) {
      state.PauseTiming();
      for (Peer& peer : peers) {
        peer.stream->PutBytes(peer.move.data(), static_cast<int>(peer.move.size()));
      }
      state.ResumeTiming();
      host.Update(1.0f / 60.0f);
      state.PauseTiming();
      for (Peer& peer : peers) {
        // Relayed data is read and thrown away so that it does not pile up in the sockets from
        // frame to frame. A receive without data ends the loop too, as a closed socket would keep
        // reporting readable.
        while (SocketWaitReadable(peer.stream->socket, 0) == 1 &&
               SocketReceive(peer.stream->socket, sink.data(), static_cast<int>(sink.size()), 0) >
                   0) {
        }
      }
      state.ResumeTiming();
    }
    // Reports the clients the host really holds, not the number asked for.
    state.counters["peers"] = static_cast<double>(host.clients.Count());
    AttachModelServer(&world, nullptr);
  }
  SetSocketSystem(nullptr);
}
// With every move relayed to all other peers, the relays grow as n(n - 1): 56, 992 and 4032 per
// frame.
BENCHMARK(BM_HostFrame)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

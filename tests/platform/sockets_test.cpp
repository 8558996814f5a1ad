// Tests of the sockets service: address parsing, the in-memory back-end's connections and faults,
// and the POSIX back-end on the loopback address.
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/memory/memory_sockets.h"
#include "platform/posix/posix_sockets.h"

namespace {

TEST(SocketParseAddress, DottedDecimalOnly) {
  struct Case {
    const char* text;
    int result;
    uint32_t ip;
  };
  const Case cases[] = {
      {"127.0.0.1", SOCKET_OK, 0x7F000001},
      {"0.0.0.0", SOCKET_OK, 0},
      {"255.255.255.255", SOCKET_OK, 0xFFFFFFFF},
      {"10.1.2.3", SOCKET_OK, 0x0A010203},
      {"127.0.0", SOCKET_ERR_INVALID, 0},
      {"127.0.0.1.5", SOCKET_ERR_INVALID, 0},
      {"256.0.0.1", SOCKET_ERR_INVALID, 0},
      {"1..2.3", SOCKET_ERR_INVALID, 0},
      {"0127.0.0.1", SOCKET_ERR_INVALID, 0},
      {"127.0.0.1 ", SOCKET_ERR_INVALID, 0},
      {"", SOCKET_ERR_INVALID, 0},
      {"-1.0.0.1", SOCKET_ERR_INVALID, 0},
  };
  for (const Case& c : cases) {
    uint32_t ip = 0xDEADBEEF;
    EXPECT_EQ(SocketParseAddress(c.text, &ip), c.result) << c.text;
    if (c.result == SOCKET_OK) EXPECT_EQ(ip, c.ip) << c.text;
    else EXPECT_EQ(ip, 0xDEADBEEFu) << c.text;
  }
  uint32_t ip = 0;
  EXPECT_EQ(SocketParseAddress(nullptr, &ip), SOCKET_ERR_INVALID);
}

// A memory back-end installed for one test, with a connected pair and its listener.
class MemorySockets : public ::testing::Test {
protected:
  void SetUp() override { SetSocketSystem(&mem); }
  void TearDown() override { SetSocketSystem(nullptr); }

  // Listener at port, a client connected to it and the accepted end.
  void Pair(int port = 300) {
    listener = SocketCreate();
    ASSERT_EQ(SocketBindAndListen(listener, SocketAddress{SOCKET_ANY_ADDRESS, port}, 1), SOCKET_OK);
    client = SocketCreate();
    ASSERT_EQ(SocketConnect(client, SocketAddress{SOCKET_LOOPBACK_ADDRESS, port}), SOCKET_OK);
    ASSERT_EQ(SocketWaitReadable(listener, 5), 1);
    SocketAddress peer;
    server = SocketAccept(listener, &peer);
    ASSERT_GE(server, 0);
    EXPECT_EQ(peer.ip, SOCKET_LOOPBACK_ADDRESS);
  }

  MemorySocketSystem mem;
  int listener = SOCKET_INVALID, client = SOCKET_INVALID, server = SOCKET_INVALID;
};

TEST_F(MemorySockets, PairsCarryBytesBothWaysAndEndInOrder) {
  Pair();
  EXPECT_EQ(mem.PeerOf(client), server);
  EXPECT_EQ(SocketWaitReadable(server, 5), 0);
  EXPECT_EQ(SocketSend(client, "hello", 5, SOCKET_WAIT_FOREVER), 5);
  EXPECT_EQ(SocketWaitReadable(server, 5), 1);
  char buffer[8] = {};
  EXPECT_EQ(SocketReceive(server, buffer, 3, SOCKET_WAIT_FOREVER), 3);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  EXPECT_EQ(SocketReceive(server, buffer, 8, SOCKET_WAIT_FOREVER), 2);
  EXPECT_EQ(std::string(buffer, 2), "lo");
  // Nothing waiting while the peer is there: the memory back-end answers at once.
  EXPECT_EQ(SocketReceive(server, buffer, 8, SOCKET_WAIT_FOREVER), SOCKET_ERR_TIMEOUT);
  EXPECT_EQ(SocketSend(server, "ok", 2, 0), 2);
  EXPECT_EQ(mem.Pending(client), 2);
  EXPECT_EQ(SocketClose(server), SOCKET_OK);
  // The bytes sent before the close are still read, then the end.
  EXPECT_EQ(SocketReceive(client, buffer, 8, 0), 2);
  EXPECT_EQ(SocketReceive(client, buffer, 8, 0), 0);
  EXPECT_EQ(SocketSend(client, "x", 1, 0), SOCKET_ERR_RESET);
  EXPECT_EQ(SocketClose(client), SOCKET_OK);
  EXPECT_EQ(SocketClose(listener), SOCKET_OK);
  EXPECT_EQ(mem.OpenSockets(), 0);
  EXPECT_EQ(SocketClose(client), SOCKET_ERR_INVALID);
}

TEST_F(MemorySockets, ConnectionsAreRefusedWithoutListenerOrRoom) {
  const int s = SocketCreate();
  EXPECT_EQ(SocketConnect(s, SocketAddress{SOCKET_LOOPBACK_ADDRESS, 300}), SOCKET_ERR_REFUSED);
  Pair(300);
  // Backlog 1 and nothing accepted yet: a second caller is refused.
  const int a = SocketCreate();
  const int b = SocketCreate();
  EXPECT_EQ(SocketConnect(a, SocketAddress{SOCKET_LOOPBACK_ADDRESS, 300}), SOCKET_OK);
  EXPECT_EQ(SocketConnect(b, SocketAddress{SOCKET_LOOPBACK_ADDRESS, 300}), SOCKET_ERR_REFUSED);
  // A second bind at a taken port fails; port 0 takes an ephemeral one.
  const int other = SocketCreate();
  EXPECT_EQ(SocketBindAndListen(other, SocketAddress{SOCKET_ANY_ADDRESS, 300}, 1), SOCKET_ERR_IN_USE);
  const int eph = SocketCreate();
  EXPECT_EQ(SocketBindAndListen(eph, SocketAddress{SOCKET_ANY_ADDRESS, 0}, 1), SOCKET_OK);
  SocketAddress local;
  EXPECT_EQ(SocketLocalAddress(eph, &local), SOCKET_OK);
  EXPECT_GE(local.port, MemorySocketSystem::kFirstEphemeralPort);
  // Closing the listener drops the connection it never accepted.
  EXPECT_EQ(SocketClose(listener), SOCKET_OK);
  char c;
  EXPECT_EQ(SocketReceive(a, &c, 1, 0), SOCKET_ERR_RESET);
}

TEST_F(MemorySockets, InjectedFaults) {
  Pair();
  // Short sends and short reads.
  mem.SetSendLimit(client, 3);
  EXPECT_EQ(SocketSend(client, "abcdefg", 7, SOCKET_WAIT_FOREVER), 3);
  mem.SetReceiveLimit(server, 2);
  char buffer[8];
  EXPECT_EQ(SocketReceive(server, buffer, 8, 0), 2);
  // A full socket takes what fits, then nothing.
  mem.SetSendLimit(client, 0);
  mem.SetCapacity(server, 4);
  EXPECT_EQ(SocketSend(client, "wxyz", 4, SOCKET_WAIT_FOREVER), 3);
  EXPECT_EQ(SocketSend(client, "q", 1, SOCKET_WAIT_FOREVER), SOCKET_ERR_TIMEOUT);
  // The next call of an operation fails once with the given code.
  mem.FailNext(MemorySocketSystem::kOpSend, SOCKET_ERR_NETWORK_DOWN);
  EXPECT_EQ(SocketSend(server, "a", 1, 0), SOCKET_ERR_NETWORK_DOWN);
  EXPECT_EQ(SocketSend(server, "a", 1, 0), 1);
  // A dropped connection fails on both ends and loses what was waiting.
  mem.Drop(server);
  EXPECT_EQ(SocketWaitReadable(server, 5), 1);
  EXPECT_EQ(SocketReceive(server, buffer, 8, 0), SOCKET_ERR_RESET);
  EXPECT_EQ(SocketReceive(client, buffer, 8, 0), SOCKET_ERR_RESET);
  EXPECT_EQ(SocketSend(client, "a", 1, 0), SOCKET_ERR_RESET);
  // Scripted peer bytes and an ended input.
  const int s2 = SocketCreate();
  ASSERT_EQ(SocketConnect(s2, SocketAddress{SOCKET_LOOPBACK_ADDRESS, 300}), SOCKET_OK);
  ASSERT_EQ(mem.Inject(s2, "zz", 2), 1);
  mem.EndInput(s2);
  EXPECT_EQ(SocketReceive(s2, buffer, 8, 0), 2);
  EXPECT_EQ(SocketReceive(s2, buffer, 8, 0), 0);
  // Names.
  uint32_t ip = 0;
  mem.AddHost("gamehost", 0x7F000002);
  EXPECT_EQ(SocketResolve("gamehost", &ip), SOCKET_OK);
  EXPECT_EQ(ip, 0x7F000002u);
  EXPECT_EQ(SocketResolve("nohost", &ip), SOCKET_ERR_HOST_NOT_FOUND);
  // Startup offers another version when told to.
  int granted = 0;
  mem.OfferVersion(0x0202);
  EXPECT_EQ(SocketsStartup(SOCKETS_VERSION_1_1, &granted), SOCKET_OK);
  EXPECT_EQ(granted, 0x0202);
  SocketsShutdown();
  EXPECT_EQ(mem.Users(), 0);
}

// The POSIX back-end kept on the loopback address, with an ephemeral listening port.
class PosixSockets : public ::testing::Test {
protected:
  void SetUp() override {
    posix.SetBindAddress(SOCKET_LOOPBACK_ADDRESS);
    SetSocketSystem(&posix);
  }
  void TearDown() override {
    for (int s : open) SocketClose(s);
    SetSocketSystem(nullptr);
  }
  int Make() {
    const int s = SocketCreate();
    if (s >= 0) open.push_back(s);
    return s;
  }
  int ListenEphemeral(int* port) {
    const int l = Make();
    if (SocketBindAndListen(l, SocketAddress{SOCKET_ANY_ADDRESS, 0}, 4) != SOCKET_OK) return -1;
    SocketAddress local;
    if (SocketLocalAddress(l, &local) != SOCKET_OK) return -1;
    *port = local.port;
    return l;
  }
  // Accepts within about two seconds.
  int AcceptBounded(int l) {
    for (int i = 0; i < 400; ++i) {
      if (SocketWaitReadable(l, 5) == 1) {
        SocketAddress peer;
        const int c = SocketAccept(l, &peer);
        if (c >= 0) open.push_back(c);
        return c;
      }
    }
    return SOCKET_ERR_TIMEOUT;
  }

  PosixSocketSystem posix;
  std::vector<int> open;
};

TEST_F(PosixSockets, LoopbackConnectionCarriesBytesAndEnds) {
  int port = 0;
  const int l = ListenEphemeral(&port);
  ASSERT_GE(l, 0);
  ASSERT_GT(port, 0);
  SocketAddress local;
  ASSERT_EQ(SocketLocalAddress(l, &local), SOCKET_OK);
  EXPECT_EQ(local.ip, SOCKET_LOOPBACK_ADDRESS);
  // No connection pending: accept answers at once.
  SocketAddress peer;
  EXPECT_EQ(SocketAccept(l, &peer), SOCKET_ERR_TIMEOUT);

  const int c = Make();
  EXPECT_EQ(SocketSetNoDelay(c, 1), SOCKET_OK);
  ASSERT_EQ(SocketConnect(c, SocketAddress{SOCKET_LOOPBACK_ADDRESS, port}), SOCKET_OK);
  const int s = AcceptBounded(l);
  ASSERT_GE(s, 0);
  EXPECT_EQ(SocketWaitReadable(s, 0), 0);
  EXPECT_EQ(SocketSend(c, "ping", 4, SOCKET_WAIT_FOREVER), 4);
  char buffer[8] = {};
  int got = 0;
  for (int i = 0; i < 10 && got < 4; ++i) {
    const int r = SocketReceive(s, buffer + got, 4 - got, 2000);
    ASSERT_GT(r, 0);
    got += r;
  }
  EXPECT_EQ(std::string(buffer, 4), "ping");
  // Nothing more within a short wait.
  EXPECT_EQ(SocketReceive(s, buffer, 4, 10), SOCKET_ERR_TIMEOUT);
  EXPECT_EQ(SocketShutdown(c), SOCKET_OK);
  EXPECT_EQ(SocketWaitReadable(s, 2000), 1);
  EXPECT_EQ(SocketReceive(s, buffer, 4, 2000), 0);
  // Sending to a peer that has gone neither raises SIGPIPE nor succeeds for long.
  SocketClose(c);
  open.erase(open.begin() + 1);
  int result = 1;
  for (int i = 0; i < 50 && result > 0; ++i) result = SocketSend(s, "data", 4, 100);
  EXPECT_LT(result, 0);
  // Shutting down a socket that never connected is refused.
  EXPECT_EQ(SocketShutdown(Make()), SOCKET_ERR_NOT_CONNECTED);
}

TEST_F(PosixSockets, RefusedPortsAndLocalNames) {
  int port = 0;
  const int l = ListenEphemeral(&port);
  ASSERT_GE(l, 0);
  SocketClose(l);
  open.clear();
  const int c = Make();
  EXPECT_EQ(SocketConnect(c, SocketAddress{SOCKET_LOOPBACK_ADDRESS, port}), SOCKET_ERR_REFUSED);
  uint32_t ip = 0;
  EXPECT_EQ(SocketResolve("localhost", &ip), SOCKET_OK);
  EXPECT_EQ(ip >> 24, 127u);
  EXPECT_EQ(SocketConnect(c, SocketAddress{SOCKET_LOOPBACK_ADDRESS, 70000}), SOCKET_ERR_INVALID);
}

TEST_F(PosixSockets, MappedPortsStandInForTheGamePort) {
  int port = 0;
  const int l = ListenEphemeral(&port);
  ASSERT_GE(l, 0);
  ASSERT_EQ(posix.MapPort(300, port), 1);
  EXPECT_EQ(posix.MappedPort(300), port);
  EXPECT_EQ(posix.MappedPort(301), 301);
  const int c = Make();
  ASSERT_EQ(SocketConnect(c, SocketAddress{SOCKET_LOOPBACK_ADDRESS, 300}), SOCKET_OK);
  EXPECT_GE(AcceptBounded(l), 0);
  for (int i = 0; i < PosixSocketSystem::kPortMaps; ++i) posix.MapPort(1000 + i, 0);
  EXPECT_EQ(posix.MapPort(2000, 0), 0);
}

}  // namespace

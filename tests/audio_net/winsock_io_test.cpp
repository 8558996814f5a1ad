// Tests of the persistence stream over TCP: wire bytes against Python's struct, round trips over
// the in-memory sockets and over loopback, a Python peer, connection results, the library count
// and peers that fail.
#include "audio_net/winsock_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/str.h"
#include "platform/memory/memory_sockets.h"
#include "platform/posix/posix_sockets.h"
#include "tests/support/python.h"

namespace {

constexpr int kBoth = TypeIO::kRead | TypeIO::kWrite;

// Every transfer once, written and read in the same order.
struct Sample {
  int32_t i = -123456789;
  int16_t s = -2;
  int32_t l = 0x01020304;
  float f = 1.0f;
  double d = -2.5;
  uint8_t c = 0xA5;
  char bytes[3] = {'x', 'y', 'z'};
  int32_t ints[3] = {1, -1, 0x7FFFFFFF};
  int16_t shorts[2] = {0x1234, -32768};
  int32_t longs[2] = {-7, 8};
  float floats[2] = {0.5f, -3.25f};
  double doubles[2] = {1e300, -0.0};
  const char* text = "abc";
};

// Its wire form, written independently with Python's struct.
const char* kSamplePython =
    "struct.pack('>ihi', -123456789, -2, 0x01020304) + struct.pack('<f', 1.0) +"
    " struct.pack('<d', -2.5) + bytes([0xA5]) + b'xyz' + struct.pack('>3i', 1, -1, 0x7FFFFFFF) +"
    " struct.pack('>2h', 0x1234, -32768) + struct.pack('>2i', -7, 8) +"
    " struct.pack('<2f', 0.5, -3.25) + struct.pack('<2d', 1e300, -0.0) +"
    " struct.pack('>I', 4) + b'abc\\x00'";

int WriteSample(WinSockIO& io, const Sample& v) {
  return io.PutInt(v.i) && io.PutShort(v.s) && io.PutLong(v.l) && io.PutFloat(v.f) &&
         io.PutDouble(v.d) && io.PutChar(v.c) && io.PutBytes(v.bytes, 3) && io.PutInts(v.ints, 3) &&
         io.PutShorts(v.shorts, 2) && io.PutLongs(v.longs, 2) && io.PutFloats(v.floats, 2) &&
         io.PutDoubles(v.doubles, 2) && io.PutString(v.text);
}

// Reads a sample and checks it against the written one.
void ExpectSample(WinSockIO& io) {
  const Sample want;
  Sample got;
  char text[8] = {};
  ASSERT_EQ(io.GetInt(&got.i), 1);
  ASSERT_EQ(io.GetShort(&got.s), 1);
  ASSERT_EQ(io.GetLong(&got.l), 1);
  ASSERT_EQ(io.GetFloat(&got.f), 1);
  ASSERT_EQ(io.GetDouble(&got.d), 1);
  ASSERT_EQ(io.GetChar(&got.c), 1);
  ASSERT_EQ(io.GetBytes(got.bytes, 3), 1);
  ASSERT_EQ(io.GetInts(got.ints, 3), 1);
  ASSERT_EQ(io.GetShorts(got.shorts, 2), 1);
  ASSERT_EQ(io.GetLongs(got.longs, 2), 1);
  ASSERT_EQ(io.GetFloats(got.floats, 2), 1);
  ASSERT_EQ(io.GetDoubles(got.doubles, 2), 1);
  ASSERT_EQ(io.GetString(text, sizeof text), 1);
  EXPECT_EQ(got.i, want.i);
  EXPECT_EQ(got.s, want.s);
  EXPECT_EQ(got.l, want.l);
  EXPECT_EQ(got.f, want.f);
  EXPECT_EQ(got.d, want.d);
  EXPECT_EQ(got.c, want.c);
  EXPECT_EQ(std::memcmp(got.bytes, want.bytes, 3), 0);
  EXPECT_EQ(std::memcmp(got.ints, want.ints, sizeof want.ints), 0);
  EXPECT_EQ(std::memcmp(got.shorts, want.shorts, sizeof want.shorts), 0);
  EXPECT_EQ(std::memcmp(got.longs, want.longs, sizeof want.longs), 0);
  EXPECT_EQ(std::memcmp(got.floats, want.floats, sizeof want.floats), 0);
  EXPECT_EQ(std::memcmp(got.doubles, want.doubles, sizeof want.doubles), 0);
  EXPECT_STREQ(text, "abc");
  EXPECT_TRUE(io.Good());
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// ---------------------------------------------------------------- in memory

// Memory sockets with a host listening at port 300, a client connected to it and the host's
// accepted stream.
class MemoryStream : public ::testing::Test {
protected:
  void SetUp() override {
    SetSocketSystem(&mem);
    listener = std::make_unique<WinSockIO>();
    EXPECT_EQ(listener->Listen(kBoth, 300, 1, 0), nullptr);
    client = std::make_unique<WinSockIO>();
    ASSERT_EQ(client->Connect(kBoth, "127.0.0.1", 300), WinSockIO::kConnectOk);
    server.reset(listener->Accept(kBoth));
    ASSERT_NE(server, nullptr);
  }
  void TearDown() override {
    server.reset();
    client.reset();
    listener.reset();
    EXPECT_EQ(WinSockIO::LibraryUsers(), 0);
    EXPECT_EQ(mem.OpenSockets(), 0);
    SetSocketSystem(nullptr);
  }
  // Bytes the client sent that wait at the host.
  std::vector<uint8_t> Sent() { return mem.Drain(server->socket); }
  // Bytes arrive at the client as if the host had sent them.
  void Arrive(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(mem.Inject(client->socket, bytes.data(), static_cast<int>(bytes.size())), 1);
  }

  MemorySocketSystem mem;
  std::unique_ptr<WinSockIO> listener, client, server;
};

TEST_F(MemoryStream, WireBytesMatchPython) {
  EXPECT_EQ(client->PutInt(1), 1);
  EXPECT_EQ(Sent(), Bytes(PythonBytes("bytes([0, 0, 0, 1])")));
  EXPECT_EQ(client->PutFloat(1.0f), 1);
  EXPECT_EQ(Sent(), Bytes(PythonBytes("bytes([0, 0, 0x80, 0x3F])")));
  EXPECT_EQ(client->PutString("abc"), 1);
  EXPECT_EQ(Sent(), Bytes(PythonBytes("bytes([0, 0, 0, 4, 0x61, 0x62, 0x63, 0])")));
  ASSERT_EQ(WriteSample(*client, Sample()), 1);
  EXPECT_EQ(Sent(), Bytes(PythonBytes(kSamplePython)));
  // A Str writes its count and its bytes without terminator.
  Str name("Rider");
  ASSERT_EQ(name.Write(*client), 1);
  EXPECT_EQ(Sent(), Bytes(PythonBytes("struct.pack('>I', 5) + b'Rider'")));
  // Null and empty strings are both one zero byte.
  EXPECT_EQ(client->PutString(nullptr), 1);
  EXPECT_EQ(client->PutString(""), 1);
  EXPECT_EQ(Sent(), Bytes(PythonBytes("struct.pack('>IBIB', 1, 0, 1, 0)")));
}

TEST_F(MemoryStream, RoundTripsSurviveShortTransfers) {
  struct Case {
    int sendLimit, receiveLimit;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {3, 5}, {7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "send " << c.sendLimit << " receive " << c.receiveLimit);
    mem.SetSendLimit(client->socket, c.sendLimit);
    mem.SetReceiveLimit(server->socket, c.receiveLimit);
    ASSERT_EQ(WriteSample(*client, Sample()), 1);
    ExpectSample(*server);
    EXPECT_EQ(mem.Pending(server->socket), 0);
  }
  // The other way, through a Str and the operators.
  Str sent("course 3");
  ASSERT_EQ(sent.Write(*server), 1);
  Str got;
  ASSERT_EQ(got.Read(*client), 1);
  EXPECT_STREQ(got.Text(), "course 3");
}

TEST_F(MemoryStream, AcceptedStreamIsOpenWithTheListenersDirection) {
  EXPECT_EQ(server->flags, TypeIO::kBinary | kBoth);
  EXPECT_EQ(client->flags, TypeIO::kBinary | kBoth);
  EXPECT_TRUE(server->socketFlags & WinSockIO::kHasSocket);
  EXPECT_TRUE(client->socketFlags & WinSockIO::kConnected);
  EXPECT_TRUE(listener->socketFlags & WinSockIO::kListening);
  EXPECT_EQ(client->socketFlags & WinSockIO::kSwapped, WinSockIO::kSwapped);  // little-endian host
  EXPECT_EQ(mem.IsNoDelay(client->socket), 1);
  EXPECT_EQ(mem.IsNoDelay(server->socket), 1);
  EXPECT_EQ(client->port, 300);
  EXPECT_EQ(client->address.ip, SOCKET_LOOPBACK_ADDRESS);
  EXPECT_EQ(listener->address.port, 300);
  EXPECT_EQ(WinSockIO::LibraryUsers(), 3);
  EXPECT_EQ(mem.Startups(), 1);
}

TEST_F(MemoryStream, ListenBindsOnceAndAcceptsAfterwards) {
  EXPECT_EQ(mem.Binds(), 1);
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(listener->Listen(kBoth, 300, 1, 1), nullptr);
  EXPECT_EQ(mem.Binds(), 1);
  EXPECT_EQ(mem.LastWaitMs(), WinSockIO::kReadyWaitMs);
  WinSockIO second;
  ASSERT_EQ(second.Connect(kBoth, "127.0.0.1", 300), WinSockIO::kConnectOk);
  std::unique_ptr<WinSockIO> accepted(listener->Listen(kBoth, 300, 1, 1));
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(mem.Binds(), 1);
  EXPECT_EQ(mem.PeerOf(accepted->socket), second.socket);
  // Only a listening stream accepts.
  EXPECT_EQ(client->Accept(kBoth), nullptr);
}

TEST_F(MemoryStream, DataReadyOnlyWithDataOrAnEnd) {
  EXPECT_EQ(server->DataReady(), 0);
  EXPECT_EQ(client->PutChar(7), 1);
  EXPECT_EQ(server->DataReady(), 1);
  EXPECT_EQ(mem.LastWaitMs(), WinSockIO::kReadyWaitMs);
  uint8_t c = 0;
  EXPECT_EQ(server->GetChar(&c), 1);
  EXPECT_EQ(server->DataReady(), 0);
  mem.EndInput(server->socket);
  EXPECT_EQ(server->DataReady(), 1);  // the read that follows sees the end
  EXPECT_EQ(server->GetChar(&c), 0);
  // A stream open only for writing never has data to read.
  WinSockIO writer;
  ASSERT_EQ(writer.Connect(TypeIO::kWrite, "127.0.0.1", 300), WinSockIO::kConnectOk);
  mem.Inject(writer.socket, "a", 1);
  EXPECT_EQ(writer.DataReady(), 0);
  std::unique_ptr<WinSockIO> other(listener->Accept(kBoth));
  ASSERT_NE(other, nullptr);
}

TEST_F(MemoryStream, CloseForgetsTheSocketAndTheEndReachesThePeer) {
  const int s = client->socket;
  EXPECT_EQ(client->Close(), 1);
  EXPECT_EQ(client->socket, SOCKET_INVALID);
  EXPECT_EQ(client->flags, TypeIO::kClosed);
  EXPECT_EQ(client->socketFlags & (WinSockIO::kConnected | WinSockIO::kListening), 0u);
  EXPECT_EQ(mem.ShutdownsOf(s), 1);
  EXPECT_EQ(client->Close(), 0);
  // A closed stream has no socket: it cannot connect again, but still holds the library.
  EXPECT_EQ(client->Connect(kBoth, "127.0.0.1", 300), WinSockIO::kConnectFailed);
  EXPECT_EQ(WinSockIO::LibraryUsers(), 3);
  EXPECT_EQ(server->DataReady(), 1);
  int32_t v = 0;
  EXPECT_EQ(server->GetInt(&v), 0);
  // A failed shut-down is reported, but the socket is still closed.
  mem.FailNext(MemorySocketSystem::kOpShutdown, SOCKET_ERR_OTHER);
  EXPECT_EQ(server->Close(), 0);
  EXPECT_EQ(server->lastError, SOCKET_ERR_OTHER);
  EXPECT_EQ(server->socket, SOCKET_INVALID);
  // A stream that was never opened has nothing to close.
  WinSockIO fresh;
  EXPECT_EQ(fresh.Close(), 0);
  EXPECT_NE(fresh.socket, SOCKET_INVALID);
}

TEST_F(MemoryStream, PeerDroppingMidArrayFailsWithoutTouchingTheValues) {
  // Half of a three-int array, then the peer ends.
  Arrive({0, 0, 0, 1, 0, 0});
  mem.EndInput(client->socket);
  int32_t values[3] = {9, 9, 9};
  EXPECT_EQ(client->GetInts(values, 3), 0);
  EXPECT_EQ(values[0], 9);
  EXPECT_EQ(values[2], 9);
  // Later reads fail too; through the operators they mark the stream.
  int32_t v = 5;
  client->ReadInt(v);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(client->flags & TypeIO::kErrRead, TypeIO::kErrRead);
  EXPECT_FALSE(client->Good());
}

TEST_F(MemoryStream, DroppedConnectionFailsEveryTransfer) {
  Arrive({0, 0, 0, 1});
  mem.Drop(client->socket);
  int32_t v = 0;
  EXPECT_EQ(client->GetInt(&v), 0);
  EXPECT_EQ(client->lastError, SOCKET_ERR_RESET);
  char buffer[4];
  EXPECT_EQ(client->GetBytes(buffer, 4), 0);
  EXPECT_EQ(client->flags & TypeIO::kErrRead, TypeIO::kErrRead);  // GetBytes marks it itself
  EXPECT_EQ(client->PutInt(1), 0);
  const float f[2] = {1, 2};
  EXPECT_EQ(client->PutFloats(f, 2), 0);
  EXPECT_EQ(server->PutString("x"), 0);
}

TEST_F(MemoryStream, CountsBeyondWhatArrivedFail) {
  // An array of 1000 ints of which 10 arrived, the peer still there: the memory peer never
  // sends more, so the read fails instead of waiting.
  std::vector<uint8_t> partial(40, 1);
  Arrive(partial);
  std::vector<int32_t> values(1000, 0);
  EXPECT_EQ(client->GetInts(values.data(), 1000), 0);
  EXPECT_EQ(values[0], 0);
  // Bad arguments are refused without a transfer.
  EXPECT_EQ(client->GetInts(values.data(), -1), 0);
  EXPECT_EQ(client->GetShorts(nullptr, 2), 0);
  EXPECT_EQ(client->GetBytes(nullptr, 1), 0);
  EXPECT_EQ(client->GetDoubles(nullptr, 0), 1);
}

TEST_F(MemoryStream, StringsBeyondTheirBufferOrUnterminatedFail) {
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;
    int capacity;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {"fits exactly", {0, 0, 0, 4, 'a', 'b', 'c', 0}, 4, 1, "abc"},
      {"beyond capacity", {0, 0, 0, 5, 'a', 'b', 'c', 'd', 0}, 4, 0, "?"},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFE}, 64, 0, "?"},
      {"no terminator", {0, 0, 0, 3, 'a', 'b', 'c'}, 8, 0, "ab"},
      {"zero inside", {0, 0, 0, 4, 'a', 0, 'c', 0}, 8, 1, "a"},
      {"count beyond what arrived", {0, 0, 0, 6, 'a', 'b'}, 8, 0, ""},
      {"empty count", {0, 0, 0, 0}, 8, 1, ""},
      {"no count", {0, 0}, 8, 0, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.Drain(client->socket);
    client->flags = TypeIO::kBinary | kBoth;
    Arrive(c.wire);
    char buffer[64];
    std::memset(buffer, '?', sizeof buffer);
    buffer[1] = '\0';
    EXPECT_EQ(client->GetString(buffer, c.capacity), c.result);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(client->Good(), c.result);
  }
}

TEST_F(MemoryStream, FullSocketFailsInsteadOfBlocking) {
  mem.SetCapacity(server->socket, 10);
  std::vector<int32_t> values(100, 3);
  EXPECT_EQ(client->PutInts(values.data(), 100), 0);
  EXPECT_EQ(client->lastError, SOCKET_ERR_TIMEOUT);
  EXPECT_EQ(mem.Pending(server->socket), 10);
}

TEST_F(MemoryStream, ConnectResults) {
  struct Case {
    int error;
    int result;
  };
  const Case cases[] = {
      {SOCKET_ERR_NETWORK_DOWN, WinSockIO::kConnectNetworkDown},
      {SOCKET_ERR_HOST_DOWN, WinSockIO::kConnectHostDown},
      {SOCKET_ERR_UNREACHABLE, WinSockIO::kConnectHostDown},
      {SOCKET_ERR_REFUSED, WinSockIO::kConnectRefused},
      {SOCKET_ERR_TIMEOUT, WinSockIO::kConnectFailed},
      {SOCKET_ERR_OTHER, WinSockIO::kConnectFailed},
  };
  for (const Case& c : cases) {
    WinSockIO io;
    mem.FailNext(MemorySocketSystem::kOpConnect, c.error);
    EXPECT_EQ(io.Connect(kBoth, "127.0.0.1", 300), c.result) << c.error;
    EXPECT_EQ(io.lastError, c.error);
    // The stream stays open but unconnected.
    EXPECT_EQ(io.flags, TypeIO::kBinary | kBoth);
    EXPECT_TRUE(io.socketFlags & WinSockIO::kConnected);
  }
  // Lookup failures of names.
  for (int error : {SOCKET_ERR_HOST_NOT_FOUND, SOCKET_ERR_TRY_AGAIN}) {
    WinSockIO io;
    mem.FailNext(MemorySocketSystem::kOpResolve, error);
    EXPECT_EQ(io.Connect(kBoth, "gamehost", 300), WinSockIO::kConnectHostDown);
  }
  // Names are resolved, dotted addresses are not; nothing at the port is refused.
  mem.AddHost("gamehost", SOCKET_LOOPBACK_ADDRESS);
  const int resolves = mem.Resolves();
  {
    WinSockIO io;
    EXPECT_EQ(io.Connect(kBoth, "gamehost", 301), WinSockIO::kConnectRefused);
    EXPECT_EQ(mem.Resolves(), resolves + 1);
    EXPECT_EQ(io.port, 301);
  }
  {
    WinSockIO io;
    EXPECT_EQ(io.Connect(kBoth, "nohost", 300), WinSockIO::kConnectHostDown);
    WinSockIO dotted;
    EXPECT_EQ(dotted.Connect(kBoth, "127.0.0.1", 301), WinSockIO::kConnectRefused);
    EXPECT_EQ(mem.Resolves(), resolves + 2);
    WinSockIO bad;
    EXPECT_EQ(bad.Connect(kBoth, "127.0.1", 300), WinSockIO::kConnectFailed);
    EXPECT_EQ(bad.lastError, SOCKET_ERR_INVALID);
    WinSockIO none;
    EXPECT_EQ(none.Connect(kBoth, nullptr, 300), WinSockIO::kConnectFailed);
  }
  {
    WinSockIO named;
    EXPECT_EQ(named.Connect(kBoth, "gamehost", 300), WinSockIO::kConnectOk);
    std::unique_ptr<WinSockIO> accepted(listener->Accept(kBoth));
    EXPECT_NE(accepted, nullptr);
  }
}

TEST(WinSockIOLibrary, StreamsShareOneStartAndTheLastShutsItDown) {
  MemorySocketSystem mem;
  SetSocketSystem(&mem);
  {
    auto a = std::make_unique<WinSockIO>();
    auto b = std::make_unique<WinSockIO>();
    EXPECT_EQ(mem.Startups(), 1);
    EXPECT_EQ(WinSockIO::LibraryUsers(), 2);
    a.reset();
    EXPECT_EQ(mem.Shutdowns(), 0);
    b.reset();
    EXPECT_EQ(mem.Shutdowns(), 1);
  }
  // Another version makes the stream unusable and is given back at once.
  mem.OfferVersion(0x0202);
  {
    WinSockIO io;
    EXPECT_EQ(io.socket, SOCKET_INVALID);
    EXPECT_EQ(io.socketFlags & WinSockIO::kHasSocket, 0u);
    EXPECT_EQ(io.lastError, SOCKET_ERR_VERSION);
    EXPECT_EQ(io.Connect(kBoth, "127.0.0.1", 300), WinSockIO::kConnectFailed);
    EXPECT_EQ(io.Listen(kBoth, 300, 1, 1), nullptr);
    int32_t v = 0;
    EXPECT_EQ(io.GetInt(&v), 0);
    EXPECT_EQ(io.PutInt(1), 0);
    EXPECT_EQ(io.DataReady(), 0);
  }
  EXPECT_EQ(mem.Users(), 0);
  mem.OfferVersion(0);
  // A refused start, and a socket that cannot be had after a start.
  mem.FailNext(MemorySocketSystem::kOpStartup, SOCKET_ERR_NETWORK_DOWN);
  { WinSockIO io; EXPECT_EQ(io.socket, SOCKET_INVALID); }
  mem.FailNext(MemorySocketSystem::kOpCreate, SOCKET_ERR_NO_RESOURCES);
  { WinSockIO io; EXPECT_EQ(io.lastError, SOCKET_ERR_NO_RESOURCES); }
  EXPECT_EQ(mem.Users(), 0);
  EXPECT_EQ(WinSockIO::LibraryUsers(), 0);
  // An accepted socket without a library holder is closed, not served.
  const int s = mem.Create();
  {
    WinSockIO orphan(s, SocketAddress{SOCKET_LOOPBACK_ADDRESS, 1});
    EXPECT_EQ(orphan.socket, SOCKET_INVALID);
    EXPECT_EQ(WinSockIO::LibraryUsers(), 0);
  }
  EXPECT_EQ(mem.OpenSockets(), 0);
  // The registry knows the class.
  WinSockIO io;
  EXPECT_STREQ(io.GetType()->name, "WinSockIO");
  EXPECT_TRUE(IsKindOf(io.GetType(), TypeIO::ClassRecord()));
  SetSocketSystem(nullptr);
}

TEST(WinSockIOListen, FailedBindKeepsTheError) {
  MemorySocketSystem mem;
  SetSocketSystem(&mem);
  {
    WinSockIO a, b;
    EXPECT_EQ(a.Listen(kBoth, 300, 1, 0), nullptr);
    EXPECT_EQ(b.Listen(kBoth, 300, 1, 1), nullptr);
    EXPECT_EQ(b.lastError, SOCKET_ERR_IN_USE);
    EXPECT_EQ(b.socketFlags & WinSockIO::kListening, 0u);
    EXPECT_EQ(b.backlog, 1);
    // Port 0 listens on a port of its own choosing, shown in the address.
    WinSockIO c;
    c.Listen(kBoth, 0, 1, 0);
    EXPECT_GE(c.address.port, MemorySocketSystem::kFirstEphemeralPort);
    EXPECT_EQ(c.port, 0);
  }
  SetSocketSystem(nullptr);
}

// ---------------------------------------------------------------- loopback

// The POSIX back-end bound to the loopback address; every wait bounded.
class LoopbackStream : public ::testing::Test {
protected:
  static constexpr int kWaitMs = 5000;
  void SetUp() override {
    posix.SetBindAddress(SOCKET_LOOPBACK_ADDRESS);
    SetSocketSystem(&posix);
    listener = std::make_unique<WinSockIO>();
    listener->waitLimit = kWaitMs;
    ASSERT_EQ(listener->Listen(kBoth, 0, 1, 0), nullptr);
    port = listener->address.port;
    ASSERT_GT(port, 0);
    EXPECT_EQ(listener->address.ip, SOCKET_LOOPBACK_ADDRESS);
  }
  void TearDown() override {
    listener.reset();
    EXPECT_EQ(WinSockIO::LibraryUsers(), 0);
    SetSocketSystem(nullptr);
  }
  // Accepts within about five seconds.
  WinSockIO* AcceptBounded() {
    for (int i = 0; i < 1000; ++i) {
      if (WinSockIO* s = listener->Accept(kBoth)) return s;
    }
    return nullptr;
  }

  PosixSocketSystem posix;
  std::unique_ptr<WinSockIO> listener;
  int port = 0;
};

TEST_F(LoopbackStream, RoundTripsBothWays) {
  WinSockIO client;
  client.waitLimit = kWaitMs;
  ASSERT_EQ(client.Connect(kBoth, "127.0.0.1", port), WinSockIO::kConnectOk);
  std::unique_ptr<WinSockIO> server(AcceptBounded());
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->waitLimit, kWaitMs);
  EXPECT_EQ(server->address.ip, SOCKET_LOOPBACK_ADDRESS);
  EXPECT_EQ(server->DataReady(), 0);
  ASSERT_EQ(WriteSample(client, Sample()), 1);
  ExpectSample(*server);
  ASSERT_EQ(WriteSample(*server, Sample()), 1);
  ExpectSample(client);
  // Nothing more: a bounded read fails after its wait.
  server->waitLimit = 20;
  int32_t v = 0;
  EXPECT_EQ(server->GetInt(&v), 0);
  EXPECT_EQ(server->lastError, SOCKET_ERR_TIMEOUT);
  // The peer's close reaches the host as an end.
  EXPECT_EQ(client.Close(), 1);
  server->waitLimit = kWaitMs;
  EXPECT_EQ(server->GetInt(&v), 0);
}

TEST_F(LoopbackStream, LargeArraysTravelInPieces) {
  // Larger than the socket buffers: the writer blocks until the reader takes the bytes.
  constexpr int kCount = 1 << 20;
  std::vector<int32_t> sent(kCount);
  for (int i = 0; i < kCount; ++i) sent[i] = i * 2654435761u;
  WinSockIO client;
  client.waitLimit = kWaitMs;
  ASSERT_EQ(client.Connect(kBoth, "localhost", port), WinSockIO::kConnectOk);
  std::unique_ptr<WinSockIO> server(AcceptBounded());
  ASSERT_NE(server, nullptr);
  int wrote = 0;
  std::thread writer([&] { wrote = client.PutInts(sent.data(), kCount) && client.PutInt(-1); });
  std::vector<int32_t> got(kCount, 0);
  const int read = server->GetInts(got.data(), kCount);
  int32_t last = 0;
  const int readLast = server->GetInt(&last);
  writer.join();
  EXPECT_EQ(wrote, 1);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(readLast, 1);
  EXPECT_EQ(last, -1);
  EXPECT_TRUE(got == sent);
}

TEST_F(LoopbackStream, RefusedPort) {
  WinSockIO closed;
  ASSERT_EQ(closed.Listen(kBoth, 0, 1, 0), nullptr);
  const int freePort = closed.address.port;
  closed.Close();  // whether a listener shuts down differs between systems; it is closed
  WinSockIO io;
  EXPECT_EQ(io.Connect(kBoth, "127.0.0.1", freePort), WinSockIO::kConnectRefused);
  EXPECT_EQ(io.lastError, SOCKET_ERR_REFUSED);
}

// A Python peer connects, reads what we send, answers with bytes of its own and, on request,
// drops in the middle of an array.
TEST_F(LoopbackStream, PythonPeerReadsWhatWeSendAndSendsWhatWeRead) {
  const std::string program =
      "import socket\n"
      "s = socket.create_connection(('127.0.0.1', " + std::to_string(port) + "), timeout=10)\n"
      "want = " + kSamplePython + "\n"
      "got = b''\n"
      "while len(got) < len(want):\n"
      "    piece = s.recv(len(want) - len(got))\n"
      "    if not piece: break\n"
      "    got += piece\n"
      "out.write(b'match' if got == want else b'differ ' + got.hex().encode())\n"
      "s.sendall(want)\n"
      "s.sendall(struct.pack('>i', 3) + struct.pack('>i', 10))\n"
      "s.close()\n";
  std::string peerOutput;
  std::thread peer([&] { peerOutput = Python(program); });
  std::unique_ptr<WinSockIO> server(AcceptBounded());
  if (server != nullptr) {
    EXPECT_EQ(WriteSample(*server, Sample()), 1);
    ExpectSample(*server);
    // An array said to hold 3 ints of which one arrived before the peer left.
    int32_t n = 0;
    EXPECT_EQ(server->GetInt(&n), 1);
    EXPECT_EQ(n, 3);
    int32_t values[3] = {0, 0, 0};
    EXPECT_EQ(server->GetInts(values, n), 0);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(server->DataReady(), 1);
    server->ReadInt(n);
    EXPECT_FALSE(server->Good());
  }
  peer.join();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(peerOutput, "match");
}

}  // namespace

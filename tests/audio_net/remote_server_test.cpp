// Tests of the TCP server: the handshake and its result codes, the join, direct messages, peers
// leaving, what a peer may not send, and Python peers speaking the protocol over loopback.
#include "audio_net/remote_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio_net/server_message.h"
#include "audio_net/server_registry.h"
#include "audio_net/winsock_io.h"
#include "platform/memory/memory_sockets.h"
#include "platform/posix/posix_sockets.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tests/support/python.h"

namespace {

// Both direction flags together, because the handshake reads and writes on the same stream.
constexpr int kBoth = TypeIO::kRead | TypeIO::kWrite;

using Bytes = std::vector<uint8_t>;

// Appends v with its highest byte first, the order of the frame lengths and of the numbers in the
// handshake: 256 becomes 00 00 01 00.
void AddBE(Bytes& b, uint32_t v) {
  // The counter has to be signed: the loop ends when shift goes from 0 to -8, which an unsigned
  // counter could not reach.
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
// Appends v with its lowest byte first, the order of message headers and of the words in a body:
// 0x03000008 becomes 08 00 00 03. Mixing this up with AddBE gives a frame that still has the right
// size but the wrong meaning.
void AddLE(Bytes& b, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
// With withZero the copy runs one byte past strlen, so the literal's own terminator goes along.
// The handshake texts travel that way; names and kinds do not, as a length word precedes them.
void AddText(Bytes& b, const char* text, bool withZero) {
  b.insert(b.end(), text, text + std::strlen(text) + (withZero ? 1 : 0));
}
// Reads four bytes from position at without a bounds check, so callers compare the size first.
// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
uint32_t BE(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
// The counterpart of AddLE, for headers and body words, with the same precondition as BE: at + 4
// must not pass the end.
uint32_t LE(const Bytes& b, size_t at) {
  return b[at] | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// What a well-behaved client sends before the host answers: both texts, name, kind, and the
// word that says the world frame was applied.
Bytes ClientOpening(const char* name, const char* kind) {
  // All of it can be sent in one go because the bytes simply wait at the host, which takes them
  // piece by piece. For "ann" and "CRF" that is 15 + 10 + 4 + 3 + 4 + 3 + 4 = 43 bytes.
  Bytes b;
  AddText(b, "GeometryClient", true);
  AddText(b, "ClientAck", true);
  AddBE(b, static_cast<uint32_t>(std::strlen(name)));
  AddText(b, name, false);
  AddBE(b, static_cast<uint32_t>(std::strlen(kind)));
  AddText(b, kind, false);
  AddBE(b, 1);
  return b;
}

// One frame of a message with a Text body (a peer's own bytes).
Bytes TextFrame(uint32_t header, const char* text) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(text));
  // Rounds up to a multiple of four: 5 becomes 8, while 16 stays 16.
  const uint32_t padded = (n + 3) & ~3u;
  Bytes b;
  // Two lengths that differ on purpose. The frame length counts the header, the text's length word
  // and the padded text; the length in the header's low bits leaves the padding out. For a text of
  // 5 bytes the frame says 16 and the header says 9.
  AddBE(b, 8 + padded);
  AddLE(b, header | (4 + n));
  AddLE(b, n);
  AddText(b, text, false);
  // The padding is zeros, and none are added when the text already ends on a multiple of four.
  b.resize(b.size() + (padded - n), 0);
  return b;
}

// Splits what a host sent after the handshake into frames (each the bytes after its length).
std::vector<Bytes> Frames(const Bytes& b, size_t from) {
  std::vector<Bytes> frames;
  // Needs a whole length word to go on, so up to three stray bytes at the end are ignored.
  while (from + 4 <= b.size()) {
    const uint32_t n = BE(b, from);
    // A frame whose bytes are not all there is left out rather than reported, so a test that
    // counts frames counts complete ones.
    if (from + 4 + n > b.size()) break;
    frames.emplace_back(b.begin() + static_cast<long>(from + 4),
                        b.begin() + static_cast<long>(from + 4 + n));
    from += 4 + n;
  }
  return frames;
}

// Messages the callback saw.
struct Seen {
  // Kept in order of arrival and with duplicates, so a test can compare the whole sequence.
  std::vector<uint32_t> headers;
};
// userData must be the Seen that was given to SetCallback, and that object has to live as long as
// the server may call back. The body is ignored; only headers are kept.
int Record(uint32_t header, const void*, void* userData) {
  static_cast<Seen*>(userData)->headers.push_back(header);
  return 1;
}
// Compares under the mask, so a header matches whatever length it carries. The kind passed in must
// have no bits outside the mask, or nothing can match it.
bool SawKind(const Seen& seen, uint32_t kind) {
  for (const uint32_t h : seen.headers) {
    if ((h & ServerMessage::kKindMask) == kind) return true;
  }
  return false;
}

// A host on the in-memory sockets with a small world: two objects and a camera.
class MemoryHost : public ::testing::Test {
protected:
  // The in-memory sockets are installed before any server or stream exists, so that everything the
  // test opens goes through mem.
  void SetUp() override {
    SetSocketSystem(&mem);
    model = std::make_unique<Model3D>();
    for (const char* name : {"rock", "tree"}) {
      Object3D* object = CreateObject(model.get(), nullptr);
      SetObjectName(object, name);
      // Inserting at the current count appends, which keeps rock before tree.
      model->InsertObject(object, model->GetObjectCount());
    }
    host = std::make_unique<RemoteServer>();
    // The model and the server are tied together before the first listen, so a joining peer can be
    // sent the model's objects and its player can be added to them.
    AttachModelServer(model.get(), host.get());
    host->SetCallback(Record, &seen);
    host->worldName.Assign("tracks\\Trials 1");
    // The first listen binds port 300 (nobody is waiting yet).
    EXPECT_EQ(host->Listen(RemoteServer::kHostPort), 0);
    ASSERT_TRUE(host->IsListening());
  }
  void TearDown() override {
    // The order matters: the streams and the host close while mem is still installed, the model
    // lets go of the host before the host is destroyed, and only then is the library's user count
    // compared with 0. A stream that a test kept open would show up there.
    peers.clear();
    AttachModelServer(model.get(), nullptr);
    host.reset();
    model.reset();
    EXPECT_EQ(WinSockIO::LibraryUsers(), 0);
    SetSocketSystem(nullptr);
  }
  // A peer connected to the host's port whose opening bytes wait at the host.
  WinSockIO* Peer(const Bytes& opening) {
    peers.push_back(std::make_unique<WinSockIO>());
    // The raw pointer stays good when peers grows, because the vector moves the unique_ptr and not
    // the stream it owns.
    WinSockIO* peer = peers.back().get();
    EXPECT_EQ(peer->Connect(kBoth, "127.0.0.1", RemoteServer::kHostPort), WinSockIO::kConnectOk);
    if (!opening.empty()) {
      // Test and host share one thread, so whatever the host will read has to be waiting before
      // Listen is called; nobody could send it during the call.
      EXPECT_EQ(peer->PutBytes(opening.data(), static_cast<int>(opening.size())), 1);
    }
    return peer;
  }
  // Takes the bytes away as it returns them. A second call gives only what the host sent since the
  // first, which is why tests call it just to discard earlier traffic.
  Bytes Received(WinSockIO* peer) { return mem.Drain(peer->socket); }
  // Ann and bob join and the host's first update sends the players' add messages; what each
  // received so far is drained.
  void JoinAnnAndBob(WinSockIO** ann, WinSockIO** bob) {
    *ann = Peer(ClientOpening("ann", "CRF"));
    // Listen returns 1 when a waiting peer completed the handshake and joined, and 0 when nobody
    // did, be it because no one waits or because the peer was refused.
    ASSERT_EQ(host->Listen(RemoteServer::kHostPort), 1);
    *bob = Peer(ClientOpening("bob", "CRF"));
    ASSERT_EQ(host->Listen(RemoteServer::kHostPort), 1);
    ASSERT_EQ(host->Update(0.0f), 1);
    Received(*ann);
    Received(*bob);
  }

  // Declared before the host and the peers, so it is destroyed after them even though TearDown has
  // normally released them already.
  MemorySocketSystem mem;
  Seen seen;
  std::unique_ptr<Model3D> model;
  std::unique_ptr<RemoteServer> host;
  // Owns the client ends in the order they were opened; the pointers Peer returns are valid until
  // TearDown clears this.
  std::vector<std::unique_ptr<WinSockIO>> peers;
};

TEST_F(MemoryHost, JoinSendsTheWorldTheObjectsThePlayersAndTheEnd) {
  WinSockIO* first = Peer(ClientOpening("ann", "CRF"));
  EXPECT_EQ(host->Listen(RemoteServer::kHostPort), 1);
  // Discards ann's own join, so that what she receives later is only the news of bob.
  Received(first);
  WinSockIO* second = Peer(ClientOpening("bob", "CRF"));
  EXPECT_EQ(host->Listen(RemoteServer::kHostPort), 1);
  ASSERT_EQ(host->clients.Count(), 2);

  const Bytes got = Received(second);
  // The handshake answers: both texts with their zeros, then the answer 0.
  Bytes opening;
  AddText(opening, "GeometryServer", true);
  AddText(opening, "ServerAck", true);
  AddBE(opening, 0);
  ASSERT_GE(got.size(), opening.size());
  EXPECT_TRUE(std::equal(opening.begin(), opening.end(), got.begin()));

  // The frames begin after the 15 + 10 + 4 = 29 bytes of the two texts and the answer.
  const std::vector<Bytes> frames = Frames(got, opening.size());
  // World name, the three objects (two and ann's player), ann's name, the end.
  ASSERT_EQ(frames.size(), 1u + 3u + 1u + 1u);
  const Bytes& world = frames[0];
  // Four bytes of header and a body of fixed size. The name takes only 15 bytes of it, starting at
  // offset 8 behind the header and the length word.
  ASSERT_EQ(world.size(), 4u + 268u);
  EXPECT_EQ(LE(world, 0), ServerMessage::kLoadWorldHeader | 268u);
  EXPECT_EQ(LE(world, 4), std::strlen("tracks\\Trials 1"));
  EXPECT_EQ(std::string(world.begin() + 8, world.begin() + 8 + 15), "tracks\\Trials 1");
  for (size_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(LE(frames[i], 0) & ServerMessage::kKindMask, 0x05020000u);
    // A direct message carries its rounded length.
    EXPECT_EQ(LE(frames[i], 0) & 3u, 0u);
    // The header's low 16 bits hold the body length, so with one message per frame the frame is
    // exactly four bytes longer than that.
    EXPECT_EQ(frames[i].size(), 4u + (LE(frames[i], 0) & 0xFFFFu));
  }
  // The body is a length word and three letters, 7 bytes, sent as 8. The letters therefore sit at
  // offsets 8 to 10 of the frame.
  EXPECT_EQ(LE(frames[4], 0), 0x00050000u | 8u);
  EXPECT_EQ(std::string(frames[4].begin() + 8, frames[4].begin() + 11), "ann");
  // A header alone, 0x00010000 with its lowest byte first and no body. It has to come last, as a
  // client reads frames until it meets this one.
  EXPECT_EQ(frames[5], (Bytes{0x00, 0x00, 0x01, 0x00}));

  // Ann heard of bob; the host's world holds both players; the callback saw both joins.
  const std::vector<Bytes> toAnn = Frames(Received(first), 0);
  ASSERT_EQ(toAnn.size(), 1u);
  EXPECT_EQ(LE(toAnn[0], 0), 0x00050000u | 8u);  // a direct message: the length rounded up
  // Rock, tree and one player object for each of the two clients.
  EXPECT_EQ(model->GetObjectCount(), 4);
  EXPECT_EQ(host->playerObjects.Count(), 2);
  // The callback gets the bare kind, without the length bits that the copy on the wire carries.
  EXPECT_EQ(seen.headers, (std::vector<uint32_t>{0x00050000u, 0x00050000u}));
}

// Handshakes a host refuses, each with what the host says.
struct RefusedCase {
  const char* what;
  // A case that expects kMismatch needs at least 15 bytes here, since the loop looks at the byte
  // at index 14.
  Bytes opening;
  int result;
};

TEST_F(MemoryHost, HostHandshakeResults) {
  // The X lands at index 14, exactly where the zero of "GeometryClient" belongs.
  Bytes noZero;
  AddText(noZero, "GeometryClient", false);
  AddText(noZero, "X", true);
  // Only the case of the last letter is wrong, so a comparison that ignored case or stopped early
  // would let it through.
  Bytes wrongAck;
  AddText(wrongAck, "GeometryClient", true);
  AddText(wrongAck, "ClientAcK", true);
  Bytes longName;
  AddText(longName, "GeometryClient", true);
  AddText(longName, "ClientAck", true);
  // 256 is the first length over the limit of 255. No name bytes follow, so getting a mismatch and
  // not a failed receive shows that the length is judged before the name is read.
  AddBE(longName, 256);
  Bytes hugeName;
  AddText(hugeName, "GeometryClient", true);
  AddText(hugeName, "ClientAck", true);
  AddBE(hugeName, 0x7FFFFFFF);
  // 8 of the 15 expected bytes and nothing after them: the read fails, which is a different result
  // from wrong text.
  Bytes cut;
  AddText(cut, "Geometry", false);
  const RefusedCase cases[] = {
      {"hello without its zero", noZero, RemoteServer::kMismatch},
      {"wrong acknowledgement", wrongAck, RemoteServer::kMismatch},
      {"name over 255 bytes", longName, RemoteServer::kMismatch},
      {"name of 2 GiB", hugeName, RemoteServer::kMismatch},
      {"cut short", cut, RemoteServer::kReceiveFailed},
      {"empty name", ClientOpening("", "CRF"), RemoteServer::kEmptyName},
      {"empty kind", ClientOpening("cat", ""), RemoteServer::kEmptyName},
      {"accepted", ClientOpening("cat", "CRF"), RemoteServer::kOk},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    Peer(c.opening);
    // Accepts straight from the listener instead of through Listen, so only the handshake runs.
    // Even the accepted case adds no client, and each case starts from the same host.
    std::unique_ptr<WinSockIO> stream(host->listener->Accept(kBoth));
    ASSERT_NE(stream, nullptr);
    Str name;
    Str kind;
    EXPECT_EQ(host->HostHandshake(stream.get(), name, kind), c.result);
    // A mismatched hello gets no answer text.
    const Bytes answer = Received(peers.back().get());
    // Index 14 holds the zero when the hello was right. Only the case with X there fails at the
    // very first text and must get silence; the other mismatches come later, when the host may
    // already have answered the hello.
    if (c.result == RemoteServer::kMismatch && c.opening[14] != 0) {
      EXPECT_TRUE(answer.empty());
    }
  }
}

TEST_F(MemoryHost, NameInUseIsAnsweredOneAndConnectSaysEight) {
  Peer(ClientOpening("ann", "CRF"));
  ASSERT_EQ(host->Listen(RemoteServer::kHostPort), 1);
  WinSockIO* again = Peer(ClientOpening("ann", "CRF"));
  // The refused peer does not count as a join, and ann's first connection stays in the list.
  EXPECT_EQ(host->Listen(RemoteServer::kHostPort), 0);
  const Bytes got = Received(again);
  // Both texts are still answered, because the name is only known after them. The refusal is the
  // last word, at offset 15 + 10 = 25.
  ASSERT_EQ(got.size(), 15u + 10u + 4u);
  EXPECT_EQ(BE(got, 25), 1u);
  EXPECT_EQ(host->clients.Count(), 1);

  // A client seeing the answer 1 stops with 8.
  RemoteServer client;
  Bytes answers;
  AddText(answers, "GeometryServer", true);
  AddText(answers, "ServerAck", true);
  AddBE(answers, 1);
  // An empty opening gives a bare connection whose client end is then driven by ClientHandshake
  // itself.
  WinSockIO* stream = Peer({});
  // Takes the connection off the host's listener and holds its other end open while the client
  // works through its handshake.
  std::unique_ptr<WinSockIO> hostSide(host->listener->Accept(kBoth));
  ASSERT_NE(hostSide, nullptr);
  // Puts the host's answers into the client's incoming bytes in advance, because no host code runs
  // during ClientHandshake on this single thread.
  ASSERT_EQ(mem.Inject(stream->socket, answers.data(), static_cast<int>(answers.size())), 1);
  EXPECT_EQ(client.ClientHandshake(stream, "ann", "CRF"), RemoteServer::kNameInUse);
}

TEST_F(MemoryHost, ClientHandshakeResults) {
  struct Case {
    const char* what;
    // Null stands for a host that never says anything.
    const char* hello;
    uint32_t answer;
    // The error the next send is to fail with, or 0 to let sends through.
    int failSend;
    int result;
  } cases[] = {
      {"accepted", "GeometryServer", 0, 0, RemoteServer::kOk},
      {"another server", "GeometryServeR", 0, 0, RemoteServer::kMismatch},
      {"silent host", nullptr, 0, 0, RemoteServer::kReceiveFailed},
      {"send fails", "GeometryServer", 0, SOCKET_ERR_RESET, RemoteServer::kSendFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteServer client;
    WinSockIO* stream = Peer({});
    std::unique_ptr<WinSockIO> hostSide(host->listener->Accept(kBoth));
    ASSERT_NE(hostSide, nullptr);
    // Without a hello nothing is injected, and the client's first read has to end as a failed
    // receive.
    if (c.hello != nullptr) {
      Bytes answers;
      AddText(answers, c.hello, true);
      AddText(answers, "ServerAck", true);
      AddBE(answers, c.answer);
      ASSERT_EQ(mem.Inject(stream->socket, answers.data(), static_cast<int>(answers.size())), 1);
    }
    // Armed as the last step before the handshake, so the failure strikes a send of the handshake
    // and not one of the preparation.
    if (c.failSend != 0) mem.FailNext(MemorySocketSystem::kOpSend, c.failSend);
    EXPECT_EQ(client.ClientHandshake(stream, "dan", "CRF"), c.result);
  }
}

TEST_F(MemoryHost, ConnectResultsAndAddresses) {
  // Listeners at 256 and 4000 that never answer: reaching them ends in a read failure (11),
  // which tells the address reached them.
  WinSockIO at256;
  WinSockIO at4000;
  // The two ports differ so that an address with a port and one without cannot be confused: each
  // has only its own listener to reach.
  at256.Listen(kBoth, 256, 1, 0);
  at4000.Listen(kBoth, 4000, 1, 0);
  mem.AddHost("rider.example", 0x0A000001);
  struct Case {
    const char* address;
    // The error for creating a socket, or 0. The listeners already have their sockets, so the
    // failure falls to the one Connect makes.
    int failCreate;
    int result;
  } cases[] = {
      {"127.0.0.1", 0, RemoteServer::kReceiveFailed},  // port 256
      {"127.0.0.1 4000", 0, RemoteServer::kReceiveFailed},
      {"127.0.0.1 4001", 0, RemoteServer::kRefused},
      {"127.0.0.1 abc", 0, RemoteServer::kRefused},  // port 0
      {"nowhere.example 4000", 0, RemoteServer::kHostUnreachable},
      {"127.0.0.1", SOCKET_ERR_NO_RESOURCES, RemoteServer::kNetworkDown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    RemoteServer client;
    if (c.failCreate != 0) mem.FailNext(MemorySocketSystem::kOpCreate, c.failCreate);
    EXPECT_EQ(client.Connect("dan", "CRF", c.address), c.result);
    // Holds for failures at each stage, from creating the socket to reading the handshake: no
    // connection object is left behind and the client does not count as active.
    EXPECT_EQ(client.connection, nullptr);
    EXPECT_EQ(client.IsActive(), 0);
    // Whatever reached a listener is taken off it again.
    delete at256.Accept(kBoth);
    // The caller owns what Accept returns, and deleting null does nothing, so this also works for
    // the cases that reached no listener.
    delete at4000.Accept(kBoth);
  }
}

TEST_F(MemoryHost, DirectMessagesCarryTheirRoundedLength) {
  WinSockIO* peer = Peer(ClientOpening("ann", "CRF"));
  ASSERT_EQ(host->Listen(RemoteServer::kHostPort), 1);
  Received(peer);
  // Five bytes, so that the rounding up to 8 is visible.
  const uint8_t body[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(host->SendBlock("ann", 0x03000000u, body, 5), 1);
  // The frame length 12 covers a 4-byte header and 8 bytes of body. The header 0x03000008 carries
  // the rounded length, and three zeros fill up the body.
  EXPECT_EQ(Received(peer), (Bytes{0, 0, 0, 12, 8, 0, 0, 3, 1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(host->SendValue("ann", 0x03010000u, 0x11223344u), 1);
  // One word needs no padding: frame length 8, header 0x03010004, then the value with its lowest
  // byte first.
  EXPECT_EQ(Received(peer), (Bytes{0, 0, 0, 8, 4, 0, 1, 3, 0x44, 0x33, 0x22, 0x11}));
  // No client of that name: nothing sent, 1.
  EXPECT_EQ(host->SendCode("zed", 0x03020000u), 1);
  EXPECT_TRUE(Received(peer).empty());
}

TEST_F(MemoryHost, LostPeerIsDroppedAndTheOthersHearOfIt) {
  WinSockIO* ann = nullptr;
  WinSockIO* bob = nullptr;
  // An ASSERT that fails inside the helper only leaves the helper. Without this check the test
  // would go on with ann or bob still null.
  ASSERT_NO_FATAL_FAILURE(JoinAnnAndBob(&ann, &bob));
  // Counted after both joins, so it includes ann's player and the later check can ask for exactly
  // one less.
  const int32_t objects = model->GetObjectCount();

  // Breaks the connection with no farewell message; the host has to notice it by itself during
  // Update.
  mem.Drop(ann->socket);
  ASSERT_EQ(host->Update(0.0f), 1);
  EXPECT_EQ(host->clients.Count(), 1);
  EXPECT_EQ(host->FindClient("ann"), nullptr);
  EXPECT_TRUE(SawKind(seen, ServerMessage::kEventClientLeft));
  // Bob hears ann left; her player object's removal is applied at the next update.
  const std::vector<Bytes> toBob = Frames(Received(bob), 0);
  ASSERT_FALSE(toBob.empty());
  // The leave message carries ann's name: 4 + 3 = 7 bytes, rounded up to 8.
  EXPECT_EQ(LE(toBob[0], 0), 0x00040000u | 8u);
  ASSERT_EQ(host->Update(0.0f), 1);
  EXPECT_EQ(model->GetObjectCount(), objects - 1);
  EXPECT_EQ(host->playerObjects.Count(), 1);
}

TEST_F(MemoryHost, PeerFramesAreBoundedAndMayNotNameAWorld) {
  WinSockIO* ann = nullptr;
  WinSockIO* bob = nullptr;
  ASSERT_NO_FATAL_FAILURE(JoinAnnAndBob(&ann, &bob));
  // Forgets the joins, so the checks below see only what the peers' frames caused.
  seen.headers.clear();

  // A world name from a peer is taken out of its frame: the callback never sees it, and bob is
  // not told to load anything.
  const Bytes world = TextFrame(ServerMessage::kLoadWorldHeader, "..\\..\\etc\\passwd");
  ASSERT_EQ(ann->PutBytes(world.data(), static_cast<int>(world.size())), 1);
  ASSERT_EQ(host->Update(0.0f), 1);
  EXPECT_FALSE(SawKind(seen, ServerMessage::kLoadWorldHeader));
  EXPECT_TRUE(Received(bob).empty());
  // The forbidden message costs ann only that message, not her connection.
  EXPECT_EQ(host->clients.Count(), 2);

  // A frame said to be 2 GiB long drops the peer instead of being allocated.
  Bytes huge;
  // Nothing but the length word is sent, so the drop has to come from the length alone. As a
  // signed 32-bit number 0x80000000 is negative, which makes it a test of the comparison too.
  AddBE(huge, 0x80000000u);
  ASSERT_EQ(bob->PutBytes(huge.data(), static_cast<int>(huge.size())), 1);
  ASSERT_EQ(host->Update(0.0f), 1);
  EXPECT_EQ(host->FindClient("bob"), nullptr);
  EXPECT_EQ(host->clients.Count(), 1);
}

TEST_F(MemoryHost, ReadyPeersMovesReachTheOtherPeers) {
  WinSockIO* ann = nullptr;
  WinSockIO* bob = nullptr;
  ASSERT_NO_FATAL_FAILURE(JoinAnnAndBob(&ann, &bob));
  // Ann joined first, so her player object is at index 0.
  Object3D* annObject = static_cast<Object3D*>(host->playerObjects.At(0));

  // Ann moves her player: the host applies it and bob receives the same message.
  Bytes move;
  // 20 is the 4-byte header plus a 16-byte body: the object's network id and three floats.
  AddBE(move, 20);
  AddLE(move, 0x05070000u | 16u);
  AddLE(move, annObject->GetNetworkId());
  for (const float f : {1.5f, 2.5f, 3.5f}) {
    uint32_t bits;
    // Copies the float's bit pattern; a cast would convert 1.5 to the integer 1.
    std::memcpy(&bits, &f, 4);
    AddLE(move, bits);
  }
  ASSERT_EQ(ann->PutBytes(move.data(), static_cast<int>(move.size())), 1);
  ASSERT_EQ(host->Update(0.0f), 1);
  EXPECT_EQ(annObject->position.y, 2.5f);
  // Byte for byte the frame ann sent, its length word included.
  EXPECT_EQ(Received(bob), move);
  // The sender does not get its own move back.
  EXPECT_TRUE(Received(ann).empty());

  // After a world load nobody is ready: moves are neither applied nor relayed until a peer says
  // it is ready (session message 7).
  host->OnWorldLoaded(1);
  move[12] = 0;  // a different x
  ASSERT_EQ(ann->PutBytes(move.data(), static_cast<int>(move.size())), 1);
  ASSERT_EQ(host->Update(0.0f), 1);
  EXPECT_EQ(annObject->position.y, 2.5f);
  EXPECT_TRUE(Received(bob).empty());
  Bytes ready;
  AddBE(ready, 4);
  // The message has no body, so the frame is only the header and its length is 4.
  AddLE(ready, 0x00070000u);
  // The same move follows directly behind the ready message in one send. The order counts: the
  // move may only take effect because the peer has become ready before it.
  ready.insert(ready.end(), move.begin(), move.end());
  ASSERT_EQ(ann->PutBytes(ready.data(), static_cast<int>(ready.size())), 1);
  ASSERT_EQ(host->Update(0.0f), 1);
  ASSERT_EQ(host->Update(0.0f), 1);
  EXPECT_EQ(host->clients.ClientAt(0)->ready, 1);
  EXPECT_EQ(Received(bob), move);
}

TEST_F(MemoryHost, PeerIndicesAndKeyFramePositionsAreCheckedBeforeTheyAreStored) {
  WinSockIO* ann = Peer(ClientOpening("ann", "CRF"));
  ASSERT_EQ(host->Listen(RemoteServer::kHostPort), 1);
  ASSERT_EQ(host->Update(0.0f), 1);
  Received(ann);
  Object3D* object = static_cast<Object3D*>(host->playerObjects.At(0));
  // The values from before the bad messages; the test asks that they be unchanged, not that they
  // have some particular value.
  const int32_t subModel = object->subModelIndex;
  const int32_t material = object->materialIndex;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  uint32_t nanBits;
  std::memcpy(&nanBits, &nan, 4);
  Bytes frame;
  // Each index is tried with a value that is merely too large and with an extreme one. Read as
  // signed, 0xFFFFFFF0 is -16, so a check against the upper bound alone would let it pass.
  for (const auto& [header, value] : std::vector<std::pair<uint32_t, uint32_t>>{
           {ServerMessage::kSubModelHeader, 99u},
           {ServerMessage::kSubModelHeader, 0x7FFFFFFFu},
           {ServerMessage::kMaterialHeader, 5u},
           {ServerMessage::kMaterialHeader, 0xFFFFFFF0u},
           {ServerMessage::kKeyFrameHeader, nanBits},
           {ServerMessage::kKeyFrameHeader, 0x4B000000u}}) {  // 8388608.0: no such frame
    // The body of 8 bytes is the object's id and the value. The id is ann's own player, so the
    // value is the only thing wrong with the message.
    AddLE(frame, header | 8u);
    AddLE(frame, object->GetNetworkId());
    AddLE(frame, value);
  }
  Bytes sent;
  // All six messages share one frame of 6 * 12 = 72 bytes behind a single length word, so the host
  // must go on past each refused one.
  AddBE(sent, static_cast<uint32_t>(frame.size()));
  sent.insert(sent.end(), frame.begin(), frame.end());
  ASSERT_EQ(ann->PutBytes(sent.data(), static_cast<int>(sent.size())), 1);
  ASSERT_EQ(host->Update(0.0f), 1);
  EXPECT_EQ(object->subModelIndex, subModel);
  EXPECT_EQ(object->materialIndex, material);
  // NaN needs a check of its own: it compares unequal to every number, so the EXPECT_NE after this
  // would hold even if NaN had been stored.
  EXPECT_FALSE(std::isnan(object->keyFramePosition));
  EXPECT_NE(object->keyFramePosition, 8388608.0f);
}

TEST(RemoteServerListen, RefusedPortIsSaidOnceAndNotRetried) {
  MemorySocketSystem mem;
  SetSocketSystem(&mem);
  {
    // The inner block ends the host and the world before the socket system is taken away.
    Model3D world;
    RemoteServer host;
    AttachModelServer(&world, &host);
    EXPECT_EQ(host.StartSession("me", "CRF"), RemoteServer::kOk);
    // Armed after StartSession, because the port is only bound in the first Update.
    mem.FailNext(MemorySocketSystem::kOpBind, SOCKET_ERR_IN_USE);
    // The capture spans both updates, so a message repeated by the second one would be caught.
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.Update(0.0f), 1);
    EXPECT_EQ(host.Update(0.0f), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(host.IsListening(), 0);
    // The failed attempt is counted as well, so 1 means the second update did not try again.
    EXPECT_EQ(mem.Binds(), 1);
    EXPECT_NE(said.find("cannot listen on port 300"), std::string::npos) << said;
    // Searches again from one character past the first hit and must find nothing.
    EXPECT_EQ(said.find("cannot listen", said.find("cannot listen") + 1), std::string::npos);
    // Its own player is in the world all the same.
    EXPECT_EQ(world.GetObjectCount(), 1);
    // Locals go in reverse order, the host before the world, so the world has to let go of the
    // host first.
    AttachModelServer(&world, nullptr);
  }
  SetSocketSystem(nullptr);
}

TEST(RemoteServerRegistry, CreateAndDestroy) {
  // With no place to store the server the call must report an error instead of writing.
  EXPECT_EQ(CreateRemoteServer(nullptr), kServerBadArgument);
  IServer* server = nullptr;
  ASSERT_EQ(CreateRemoteServer(&server), kServerOk);
  ASSERT_NE(server, nullptr);
  // The registry hands out the interface, so the class record is what shows which class was made.
  EXPECT_EQ(server->GetType(), RemoteServer::ClassRecord());
  EXPECT_EQ(server->IsActive(), 0);
  EXPECT_EQ(DestroyServer(server), kServerOk);
}

// ---------------------------------------------------------------- loopback with Python peers

// The protocol as a peer written independently in Python: joins, learns its player's id from
// the add messages, moves it, watches the others' moves and reports what it saw.
const char* kPythonPeer = R"PY(
import socket, time, json, select, multiprocessing, os
PORT, PEERS, SECONDS, HOSTILE = ARGS
GROUPS = min(8, PEERS)

def recv_exact(s, n):
    b = b''
    while len(b) < n:
        piece = s.recv(n - len(b))
        if not piece: raise EOFError
        b += piece
    return b

def read_frame(s):
    n = struct.unpack('>I', recv_exact(s, 4))[0]
    return recv_exact(s, n)

def messages(frame):
    at = 0
    while at + 4 <= len(frame):
        h = struct.unpack('<I', frame[at:at+4])[0]
        n = h & 0xFFFF
        yield h, frame[at+4:at+4+n]
        at += 4 + ((n + 3) & ~3)

def text(body):
    n = struct.unpack('<I', body[:4])[0]
    return body[4:4+n].decode()

def join(name):
    s = socket.create_connection(('127.0.0.1', PORT), timeout=30)
    s.sendall(b'GeometryClient\0')
    assert recv_exact(s, 15) == b'GeometryServer\0'
    s.sendall(b'ClientAck\0')
    assert recv_exact(s, 10) == b'ServerAck\0'
    s.sendall(struct.pack('>I', len(name)) + name.encode() + struct.pack('>I', 3) + b'CRF')
    assert struct.unpack('>I', recv_exact(s, 4))[0] == 0
    h, body = next(messages(read_frame(s)))
    assert h == 0x00080000 | 268, hex(h)
    world = text(body)
    s.sendall(struct.pack('>I', 1))
    objects = []
    while True:
        f = read_frame(s)
        if len(f) == 4: break
        objects += [b for h, b in messages(f) if h & 0xFFFF0000 == 0x05020000]
    return s, world, objects

class Peer:
    def __init__(self, name):
        self.name = name
        self.s, self.world, records = join(name)
        self.objects = len(records)
        self.ids = {}      # player name -> network id, from the add messages
        self.moved = set() # ids whose moves reached us
        self.buf = b''
        self.left = []
        for body in records: self.record(body)
    def record(self, body):
        if len(body) < 60: return
        nid = struct.unpack('<I', body[:4])[0]
        l1 = struct.unpack('<I', body[52:56])[0]
        at = 56 + ((l1 + 3) & ~3)
        l2 = struct.unpack('<I', body[at:at+4])[0]
        self.ids[body[at+4:at+4+l2].decode()] = nid
    def take(self):
        piece = self.s.recv(1 << 20)
        if not piece: raise EOFError
        self.buf += piece
        while len(self.buf) >= 4:
            n = struct.unpack('>I', self.buf[:4])[0]
            if len(self.buf) < 4 + n: break
            frame, self.buf = self.buf[4:4+n], self.buf[4+n:]
            for h, body in messages(frame):
                kind = h & 0xFFFF0000
                if kind in (0x05010000, 0x05020000): self.record(body)
                elif kind == 0x05070000: self.moved.add(struct.unpack('<I', body[:4])[0])
                elif kind == 0x00040000: self.left.append(text(body))
    def move(self, t):
        nid = self.ids.get(self.name)
        if nid is None: return
        self.s.sendall(struct.pack('>I', 20) + struct.pack('<II3f', 0x05070000 | 16, nid, t, 0.0, 1.0))

def pump(peers, seconds):
    stop = time.time() + seconds
    while True:
        left = stop - time.time()
        if left <= 0: return
        ready, _, _ = select.select([p.s for p in peers], [], [], left)
        for p in peers:
            if p.s in ready: p.take()

def hostile():
    # Each of these must leave the host running its frames.
    def opened():
        return socket.create_connection(('127.0.0.1', PORT), timeout=30)
    bad = []
    s = opened(); s.sendall(b'GeometryClient' + b'XXXXXXXX'); bad.append(s)
    s = opened(); s.sendall(b'GeometryClient\0ClientAck\0' + struct.pack('>I', 0x7FFFFFFF)); bad.append(s)
    bad.append(opened())                      # says nothing at all
    s, _, _ = join('greedy')                  # joins, then sends a 2 GiB frame
    s.sendall(struct.pack('>I', 0x80000000)); bad.append(s)
    s, _, _ = join('liar')                    # a Text longer than its message, a world load
    s.sendall(struct.pack('>I', 12) + struct.pack('<III', 0x050C0000 | 8, 1, 1000))
    w = b'..\\..\\etc'
    s.sendall(struct.pack('>I', 20) + struct.pack('<II', 0x00080000 | (4 + len(w)), len(w)) + w + b'\0\0\0')
    bad.append(s)
    s, _, _ = join('deaf')                    # joins and never reads again
    bad.append(s)
    return bad

def group(names, joined, started, results):
    peers = [Peer(n) for n in names]
    joined.wait()                             # everybody is in before anybody moves
    pump(peers, 0.5)
    end = time.time() + SECONDS
    t = 0.0
    while time.time() < end:
        t += 1.0
        for p in peers: p.move(t)
        pump(peers, 1.0 / 60)
    started.wait()                            # everybody has stopped moving
    pump(peers, 1.0)
    report = []
    for p in peers:
        others = set(v for k, v in p.ids.items() if k != p.name and k.startswith('p'))
        report.append({'name': p.name, 'world': p.world, 'objects': p.objects,
                       'players': len([k for k in p.ids if k.startswith('p')]),
                       'sawAll': others <= p.moved})
    if 'p0' in names:
        peers[0].s.close()
        peers = peers[1:]
    started.wait()
    try:
        stop = time.time() + 3
        while time.time() < stop and not all('p0' in p.left for p in peers): pump(peers, 0.05)
    except Exception:
        pass
    report.append({'heardLeave': all('p0' in p.left for p in peers)})
    results.put(report)

bad = hostile() if HOSTILE else []
joined = multiprocessing.Barrier(GROUPS)
started = multiprocessing.Barrier(GROUPS)
results = multiprocessing.Queue()
procs = []
for g in range(GROUPS):
    names = ['p%d' % i for i in range(g, PEERS, GROUPS)]
    procs.append(multiprocessing.Process(target=group, args=(names, joined, started, results)))
for p in procs: p.start()
report = []
for p in procs: report += results.get(timeout=120)
for p in procs: p.join()
for s in bad: s.close()
out.write(json.dumps(report).encode())
)PY";

// A host on loopback (port 300 moved to a free port), its frames run until the peers are done.
class LoopbackHost : public ::testing::Test {
protected:
  void SetUp() override {
    posix = PosixSocketSystemInstance();
    // Keeps the test's listener off the machine's other network interfaces.
    posix->SetBindAddress(SOCKET_LOOPBACK_ADDRESS);
    // The host still asks for port 300, but the system asks for port 0, for which the operating
    // system picks a free one. Thus the test needs no right to bind a low port and does not
    // collide with another run.
    posix->MapPort(RemoteServer::kHostPort, 0);
    SetSocketSystem(posix);
    for (int i = 0; i < 3; ++i) {
      Object3D* object = CreateObject(&model, nullptr);
      SetObjectName(object, "stone");
      model.InsertObject(object, model.GetObjectCount());
    }
    AttachModelServer(&model, &host);
    host.worldName.Assign("tracks\\Downhill 2");
    host.Listen(RemoteServer::kHostPort);
    ASSERT_TRUE(host.IsListening());
    // The real port is known only after the bind, so it is read back here for the peers to connect
    // to.
    port = host.listener->address.port;
  }
  void TearDown() override {
    // The host is declared after the model and is destroyed before it, so the model must not keep
    // pointing to it.
    AttachModelServer(&model, nullptr);
    SetSocketSystem(nullptr);
  }

  // Runs the Python peers against the host; the host keeps updating until they finish.
  std::string RunPeers(int peers, int seconds, bool hostile) {
    // The parameters go in front of the script as a tuple it unpacks as ARGS, for example (40000,
    // 2, 1, False); the booleans have to be spelled the Python way.
    const std::string program = std::string("ARGS = (") + std::to_string(port) + ", " +
                                std::to_string(peers) + ", " + std::to_string(seconds) + ", " +
                                (hostile ? "True" : "False") + ")\n" + kPythonPeer;
    std::atomic<bool> done{false};
    std::string output;
    // Python blocks until the script ends, so it gets the second thread while the host's frames
    // run on the test's own thread.
    std::thread runner([&] {
      output = Python(program);
      // Set only after output is complete, since it ends the loop below.
      done = true;
    });
    frames = 0;
    while (!done) {
      // Checked on each frame, so a peer that makes an update fail is noticed even if the report
      // looks right.
      EXPECT_EQ(host.Update(1.0f / 60.0f), 1);
      ++frames;
    }
    // Joined before output is read or the locals that the lambda refers to go out of scope.
    runner.join();
    return output;
  }

  PosixSocketSystem* posix = nullptr;
  Model3D model;
  RemoteServer host;
  int port = 0;
  // The number of updates the last RunPeers made.
  int frames = 0;
};

// Python's JSON report as text checks: the count of a marker in it.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Goes on one character after each hit, so overlapping hits count too: "aa" is found twice in
  // "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(LoopbackHost, PythonPeersJoinMoveSeeEachOtherAndLeave) {
  const std::string report = RunPeers(2, 1, false);
  ASSERT_NE(report.find("heardLeave"), std::string::npos) << report;
  // The report is JSON, which writes one backslash as two, and the C++ literal doubles each of
  // those again.
  EXPECT_EQ(Count(report, "\"world\": \"tracks\\\\Downhill 2\""), 2) << report;
  // The first to join saw the three objects; the second those and the first's player.
  EXPECT_EQ(Count(report, "\"objects\": 3"), 1) << report;
  // Who comes first is left open, as the peers join from separate processes; only the pair of 3
  // and 4 is fixed.
  EXPECT_EQ(Count(report, "\"objects\": 4"), 1) << report;
  EXPECT_EQ(Count(report, "\"players\": 2"), 2) << report;
  EXPECT_EQ(Count(report, "\"sawAll\": true"), 2) << report;
  EXPECT_NE(report.find("\"heardLeave\": true"), std::string::npos) << report;
  EXPECT_GT(frames, 0);
}

TEST_F(LoopbackHost, HostileCasesLeaveTheHostRunning) {
  // The script opens the hostile connections before the peers start and closes them after the
  // peers have finished, so both peers play alongside them.
  const std::string report = RunPeers(2, 1, true);
  EXPECT_EQ(Count(report, "\"sawAll\": true"), 2) << report;
  // One entry for each of the two process groups. The group of p0 has no peer left once p0 has
  // closed and reports true anyway, so it is p1's entry that proves the message arrived.
  EXPECT_EQ(Count(report, "\"heardLeave\": true"), 2) << report;
  // Only the well-behaved peers are left (the deaf one may still hold on until its buffer fills).
  EXPECT_EQ(host.FindClient("greedy"), nullptr);
  EXPECT_LE(host.clients.Count(), 2);
}

TEST_F(LoopbackHost, OurClientJoinsTakesTheWorldAndTheObjectsAndHearsTheHostGo) {
  // The host runs its frames on a thread of its own while the client's Connect waits.
  std::atomic<bool> stop{false};
  // Until it is joined, this thread is the one that updates the host; the test calls host.Update
  // itself only afterwards.
  std::thread hostFrames([&] {
    while (!stop) host.Update(1.0f / 60.0f);
  });
  Model3D clientWorld;
  RemoteServer client;
  AttachModelServer(&clientWorld, &client);
  Seen clientSeen;
  client.SetCallback(Record, &clientSeen);
  // An address without a port makes the client use its default port, which is mapped here to the
  // one the host really got.
  posix->MapPort(RemoteServer::kDefaultClientPort, port);
  const int result = client.Connect("eve", "CRF", "127.0.0.1");
  // Stopped and joined before the result is asserted: a failed ASSERT returns at once, and
  // destroying a thread that is still joinable ends the whole program.
  stop = true;
  hostFrames.join();
  ASSERT_EQ(result, RemoteServer::kOk);
  EXPECT_TRUE(SawKind(clientSeen, ServerMessage::kLoadWorldHeader));
  EXPECT_EQ(clientWorld.GetObjectCount(), 3);
  EXPECT_EQ(client.mode, RemoteServer::kClientSide);
  EXPECT_NE(client.IsActive(), 0);
  ASSERT_EQ(host.clients.Count(), 1);

  // The host's next frames send eve's own player; then the host goes away.
  host.Update(0.0f);
  // Bytes on real sockets arrive in their own time, so the client gets up to 100 updates; the
  // limit keeps a failure from looping forever.
  for (int i = 0; i < 100 && clientWorld.GetObjectCount() < 4; ++i) client.Update(0.0f);
  EXPECT_EQ(clientWorld.GetObjectCount(), 4);
  // Dropping the host's client entries closes eve's connection from the host's side.
  host.clients.Clear();
  // Waits in the same bounded way until the client has noticed and given up its connection.
  for (int i = 0; i < 100 && client.connection != nullptr; ++i) client.Update(0.0f);
  EXPECT_EQ(client.connection, nullptr);
  EXPECT_TRUE(SawKind(clientSeen, ServerMessage::kEventHostLost));
  // The client is destroyed before clientWorld, so they are separated first.
  AttachModelServer(&clientWorld, nullptr);
}

TEST_F(LoopbackHost, SixtyFourPeersSeeEveryOthersMoves) {
#if defined(__SANITIZE_ADDRESS__)
  const int seconds = 3;
#else
  const int seconds = 10;
#endif
  // The script spreads the 64 peers over min(8, 64) = 8 processes, p0, p8, p16 and so on in the
  // first, and nobody moves until all have joined.
  const std::string report = RunPeers(64, seconds, false);
  EXPECT_EQ(Count(report, "\"players\": 64"), 64) << report.substr(0, 2000);
  EXPECT_EQ(Count(report, "\"sawAll\": true"), 64) << report.substr(0, 2000);
  // This is reported once per process and not once per peer, hence 8 and not 64.
  EXPECT_EQ(Count(report, "\"heardLeave\": true"), 8) << report.substr(0, 2000);
}

}  // namespace

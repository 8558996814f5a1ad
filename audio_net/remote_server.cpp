// RemoteServer: hosting and joining over TCP — the text handshake, the join,
// the framed relay of queues, peers joining and leaving — and the peers the
// host keeps.
#include "audio_net/remote_server.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "audio_net/server_message.h"
#include "audio_net/server_registry.h"
#include "audio_net/winsock_io.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_record.h"
#include "scene/smart_solid.h"

CRF_REGISTER_TYPE(IRemoteClient, "IRemoteClient", DefaultFactory<IRemoteClient>,
                  Type::ClassRecord());
CRF_REGISTER_TYPE(RemoteClientList, "RemoteClientList", DefaultFactory<RemoteClientList>,
                  List::ClassRecord());
CRF_REGISTER_TYPE(RemoteServer, "RemoteServer", DefaultFactory<RemoteServer>,
                  ServerBase::ClassRecord());

namespace {

constexpr int kBoth = TypeIO::kRead | TypeIO::kWrite;
// The low 16 bits of these codes are zero because SendMessage puts the padded body length there; a
// code sent without a body goes out as it stands.
constexpr uint32_t kJoinDoneHeader = 0x00010000u;
constexpr uint32_t kPlayerLeftHeader = 0x00040000u;
constexpr uint32_t kPlayerJoinedHeader = 0x00050000u;
constexpr uint32_t kAddCopyHeader = 0x05020000u;
constexpr uint32_t kGoodbyeHeader = 0;
constexpr uint32_t kFirstPassFlag = SmartSolid::kOwnerFirstPass;

// The four handshake texts, each sent and compared with its terminating zero.
constexpr char kClientHello[] = "GeometryClient";
constexpr char kServerHello[] = "GeometryServer";
constexpr char kClientAck[] = "ClientAck";
constexpr char kServerAck[] = "ServerAck";

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A wait that ends at a fixed time: every transfer made under it may use only
// what is left.
class Deadline {
public:
  // The end is fixed here, so re-arming before each step hands out a shrinking share: with 5000 ms
  // given and 1800 used, the next transfer may wait 3200.
  explicit Deadline(int ms)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
  // Bounds the stream's next transfer by the time left; false when none is
  // left.
  bool Arm(WinSockIO* stream) const {
    // The cast drops fractions, so a rest of less than 1 ms counts as none and the stream is not
    // given a limit of 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end_ - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    stream->waitLimit = static_cast<int32_t>(left);
    return true;
  }

private:
  std::chrono::steady_clock::time_point end_;
};

// Raw transfers set no stream flag; a failed one marks the stream so
// IsConnected sees it.
bool Failed(WinSockIO* stream, int32_t bit) {
  stream->flags |= bit;
  return false;
}

bool SendBytes(WinSockIO* stream, const void* data, size_t n) {
  if (n > static_cast<size_t>(INT32_MAX)) return false;
  if (stream->PutBytes(data, static_cast<int>(n)) == 0) return Failed(stream, TypeIO::kErrWrite);
  return true;
}

bool ReceiveBytes(WinSockIO* stream, void* data, size_t n) {
  if (n > static_cast<size_t>(INT32_MAX)) return false;
  // GetBytes reports a failure as 0, so a request for no bytes is answered here without asking it.
  // ReadFrame relies on this for frames of length 0.
  if (n == 0) return true;
  if (stream->GetBytes(data, static_cast<int>(n)) == 0) return Failed(stream, TypeIO::kErrRead);
  return true;
}

bool SendU32(WinSockIO* stream, uint32_t value) {
  if (stream->PutInt(static_cast<int32_t>(value)) == 0) return Failed(stream, TypeIO::kErrWrite);
  return true;
}

// The caller's value stays as it was when the read fails.
bool ReceiveU32(WinSockIO* stream, uint32_t& value) {
  int32_t v = 0;
  if (stream->GetInt(&v) == 0) return Failed(stream, TypeIO::kErrRead);
  value = static_cast<uint32_t>(v);
  return true;
}

// Sends a text with its terminating zero: 1 or 12.
int SendHello(WinSockIO* stream, const char* text) {
  return SendBytes(stream, text, std::strlen(text) + 1) ? RemoteServer::kOk
                                                        : RemoteServer::kSendFailed;
}

// Receives exactly the bytes of the expected text and its zero: 1, 11 on a read
// failure, 5 when they differ.
int ExpectHello(WinSockIO* stream, const Deadline& deadline, const char* expected) {
  const size_t n = std::strlen(expected) + 1;
  // Must hold the longest expected text with its zero; "GeometryClient" takes 15 of the 32 bytes.
  char got[32] = {};
  if (!deadline.Arm(stream) || !ReceiveBytes(stream, got, n)) return RemoteServer::kReceiveFailed;
  return std::memcmp(got, expected, n) == 0 ? RemoteServer::kOk : RemoteServer::kMismatch;
}

// A big-endian counted text of at most limit bytes: 1, 11 on a read failure, 5
// over the limit.
int ReceiveCounted(WinSockIO* stream, const Deadline& deadline, Str& out, uint32_t limit) {
  uint32_t n = 0;
  if (!deadline.Arm(stream) || !ReceiveU32(stream, n)) return RemoteServer::kReceiveFailed;
  // Checked before any text byte is read into the fixed buffer below. The buffer has kMaxNameBytes
  // plus one byte for the zero, so a caller's limit must not exceed kMaxNameBytes.
  if (n > limit) return RemoteServer::kMismatch;
  char buffer[RemoteServer::kMaxNameBytes + 1] = {};
  if (n > 0 && (!deadline.Arm(stream) || !ReceiveBytes(stream, buffer, n))) {
    return RemoteServer::kReceiveFailed;
  }
  buffer[n] = '\0';
  out.Assign(n > 0 ? buffer : "");
  return RemoteServer::kOk;
}

// Writes the count and the bytes without a terminating zero, the form ReceiveCounted reads. A null
// text goes out as count 0, which HostHandshake refuses as an empty name.
bool SendCounted(WinSockIO* stream, const char* text) {
  const size_t n = text != nullptr ? std::strlen(text) : 0;
  return SendU32(stream, static_cast<uint32_t>(n)) && (n == 0 || SendBytes(stream, text, n));
}

// The Text form (count, bytes, fill) of a name.
std::vector<uint8_t> TextBody(const char* text) {
  const size_t n = text != nullptr ? std::strlen(text) : 0;
  // The vector starts zeroed, so the fill after the text goes out as zeros.
  std::vector<uint8_t> body(ServerText::Size(n), 0);
  ServerText::WriteU32(body.data(), static_cast<uint32_t>(n));
  if (n > 0) std::memcpy(body.data() + 4, text, n);
  return body;
}

// A null on either side is no match, so a lookup by a null name finds nobody.
bool SameText(const Str& a, const char* b) { return b != nullptr && !a.IsNull() && a.Equals(b); }

bool IsEmpty(const Str& s) { return s.IsNull() || s.text[0] == '\0'; }

}  // namespace

// ---- IRemoteClient
// -----------------------------------------------------------------------------

IRemoteClient::~IRemoteClient() { delete stream; }

// Takes ownership of the stream. The previous one is deleted unless it is the same object; without
// that test the member would point at freed memory.
void IRemoteClient::Set(const char* newName, WinSockIO* newStream) {
  name.Assign(newName);
  if (stream != newStream) delete stream;
  stream = newStream;
}

// Reads the flags that Failed sets, so one failed raw send or read is enough to make the peer
// count as lost.
int IRemoteClient::IsConnected() const {
  return stream != nullptr && (stream->flags & (TypeIO::kClosed | TypeIO::kErrorMask)) == 0;
}

// A message without a body. The prefix counts what follows it, here the 4 header bytes, so 8 bytes
// are sent in total.
int IRemoteClient::SendCode(uint32_t header) {
  if (stream == nullptr) return 0;
  uint8_t frame[8];
  PutBE32(frame, 4);
  ServerText::WriteU32(frame + 4, header);
  return SendBytes(stream, frame, sizeof frame) ? 1 : 0;
}

// Frames one message as length prefix, header and padded body. A body padded to 8 bytes becomes a
// 16-byte frame whose prefix says 12. The caller's header supplies the kind; its length bits are
// replaced by the padded length. The result is 0, with nothing sent, when there is no stream or
// the arguments do not fit.
int IRemoteClient::SendMessage(uint32_t header, const void* data, uint32_t length) {
  if (stream == nullptr) return 0;
  const size_t padded = ServerMessage::Padded(length);
  // The rounded length must still fit the header's 16 bits.
  if (padded > ServerMessage::kMaxBodyLength || (data == nullptr && length != 0)) return 0;
  // Zeroed at creation, so the padding after the data goes out as zeros.
  std::vector<uint8_t> frame(8 + padded, 0);
  PutBE32(frame.data(), static_cast<uint32_t>(4 + padded));
  ServerText::WriteU32(frame.data() + 4,
                       (header & ServerMessage::kKindMask) | static_cast<uint32_t>(padded));
  if (length != 0) std::memcpy(frame.data() + 8, data, length);
  return SendBytes(stream, frame.data(), frame.size()) ? 1 : 0;
}

// ---- RemoteServer: set-up and teardown
// ---------------------------------------------------------

RemoteServer::RemoteServer() {
  ResetQueue(queueA);
  ResetQueue(queueB);
}

RemoteServer::~RemoteServer() {
  delete connection;
  delete listener;
  clients.Clear();
}

// Empties a queue but keeps room for the length prefix at its front. The class relies on this: a
// count equal to kFrameLengthBytes means no messages, a larger one means messages are waiting, and
// a smaller one means the prefix has no room yet, which makes Update reset the queue.
void RemoteServer::ResetQueue(ByteArray& queue) {
  if (queue.capacity < static_cast<int32_t>(kFrameLengthBytes)) queue.SetCapacity(kQueueBytes);
  queue.count = queue.capacity >= static_cast<int32_t>(kFrameLengthBytes)
                    ? static_cast<int32_t>(kFrameLengthBytes)
                    : 0;
}

// The registry holds the server from a successful append on, and out receives a second pointer to
// it. On failure out is not written.
int CreateRemoteServer(IServer** out) {
  if (out == nullptr) return kServerBadArgument;
  RemoteServer* server = new (std::nothrow) RemoteServer();
  if (server == nullptr) return kServerNoMemory;
  // A failed append has destroyed the server already.
  if (ServerRegistry().Append(server) == 0) return kServerNoMemory;
  *out = server;
  return kServerOk;
}

// ---- Frames
// ------------------------------------------------------------------------------------

bool RemoteServer::ReadFrame(WinSockIO* stream, ByteArray& into, bool reserve) {
  // Reads a length and then that many bytes. With reserve they go behind a rebuilt prefix and
  // count covers both; without it they start at data and count is the length alone, the form that
  // ProcessQueue gets with mode 0 instead of kModeFramed.
  uint32_t length = 0;
  if (!ReceiveU32(stream, length)) return false;
  // A peer never makes us hold more than a frame of the largest size.
  if (length > kMaxFrameBytes) return Failed(stream, TypeIO::kErrRead);
  const size_t offset = reserve ? kFrameLengthBytes : 0;
  const size_t total = offset + length;
  if (static_cast<size_t>(into.capacity) < total &&
      into.SetCapacity(static_cast<int32_t>(total)) == 0) {
    return Failed(stream, TypeIO::kErrRead);
  }
  if (!ReceiveBytes(stream, into.data + offset, length)) return false;
  // Set after the bytes have arrived, so a transfer cut short is not taken for a whole frame.
  into.count = static_cast<int32_t>(total);
  if (reserve) PutBE32(into.data, length);
  return true;
}

// The length is written into a copy, so the same queue can go to several peers unchanged. A queue
// without room for the prefix sends nothing and counts as a success.
bool RemoteServer::SendQueue(WinSockIO* stream, ByteArray& queue) {
  if (queue.count < static_cast<int32_t>(kFrameLengthBytes)) return true;
  const uint32_t length = static_cast<uint32_t>(queue.count) - kFrameLengthBytes;
  std::vector<uint8_t> frame(queue.data, queue.data + queue.count);
  PutBE32(frame.data(), length);
  return SendBytes(stream, frame.data(), frame.size());
}

void RemoteServer::SendQueueToClients(ByteArray& queue) {
  for (int32_t i = 0; i < clients.Count(); ++i) {
    IRemoteClient* client = clients.ClientAt(i);
    // A failed send is not acted on here, which keeps the list unchanged during the walk; the flag
    // it leaves on the stream lets DropLostClients remove the peer later.
    if (client->IsConnected()) SendQueue(client->stream, queue);
  }
}

bool RemoteServer::SendDirect(WinSockIO* stream, uint32_t header, const void* data,
                              uint32_t length) {
  // A temporary client lends its framing to a bare stream. Its destructor deletes the stream it
  // holds, so the pointer must be cleared before this method returns.
  IRemoteClient peer;
  peer.stream = stream;
  const int ok = peer.SendMessage(header, data, length);
  peer.stream = nullptr;  // borrowed
  return ok != 0;
}

void RemoteServer::DropPeerWorldMessages(ByteArray& frame) {
  // Only the host names worlds: a peer's load-world message is taken out of its
  // frame.
  const size_t size = frame.count > 0 ? static_cast<size_t>(frame.count) : 0;
  ServerMessageReader reader(frame.data, size);
  ServerMessageView message;
  // Compacts the frame in place: kept is the write position and start the beginning of the current
  // message. With messages of 12, 20 and 8 bytes and the second one dropped, the third moves from
  // offset 32 to 12 and the count becomes 20.
  size_t kept = 0;
  size_t start = 0;
  while (reader.Next(message)) {
    const size_t end = reader.Offset();
    const bool world =
        (message.header & ServerMessage::kKindMask) == ServerMessage::kLoadWorldHeader;
    if (!world) {
      if (kept != start) std::memmove(frame.data + kept, frame.data + start, end - start);
      kept += end - start;
    }
    start = end;
  }
  // Bytes behind the last message the reader accepted are cut off as well.
  frame.count = static_cast<int32_t>(kept);
}

// ---- Handshake and join
// ------------------------------------------------------------------------

int RemoteServer::ClientHandshake(WinSockIO* stream, const char* name, const char* kind) {
  // The steps interlock with HostHandshake: two hellos, two acknowledgements, name, kind, answer.
  // Each side waits for the other's step, so both methods must change together.
  const Deadline deadline(kJoinDeadlineMs);
  int r = SendHello(stream, kClientHello);
  if (r == kOk) r = ExpectHello(stream, deadline, kServerHello);
  if (r == kOk) r = SendHello(stream, kClientAck);
  if (r == kOk) r = ExpectHello(stream, deadline, kServerAck);
  if (r != kOk) return r;
  if (!SendCounted(stream, name) || !SendCounted(stream, kind)) return kSendFailed;
  uint32_t answer = 0;
  if (!deadline.Arm(stream) || !ReceiveU32(stream, answer)) return kReceiveFailed;
  // The host answers 0 for a free name; any other value means that the name is taken.
  return answer == 0 ? kOk : kNameInUse;
}

int RemoteServer::HostHandshake(WinSockIO* stream, Str& name, Str& kind) {
  const Deadline deadline(kJoinDeadlineMs);
  int r = ExpectHello(stream, deadline, kClientHello);
  if (r == kOk) r = SendHello(stream, kServerHello);
  if (r == kOk) r = ExpectHello(stream, deadline, kClientAck);
  if (r == kOk) r = SendHello(stream, kServerAck);
  if (r == kOk) r = ReceiveCounted(stream, deadline, name, kMaxNameBytes);
  if (r == kOk) r = ReceiveCounted(stream, deadline, kind, kMaxNameBytes);
  if (r != kOk) return r;
  // An empty name or kind ends the handshake without an answer. Listen then closes the stream, and
  // the waiting peer sees a read failure, not kNameInUse.
  if (IsEmpty(name) || IsEmpty(kind)) return kEmptyName;
  // FindClient, SendBlock and RemoveClient pick a player by name, so a name must be unique among
  // the peers and the host's own player, which counts only while it takes part.
  const bool inUse =
      (hosting != 0 && SameText(playerName, name.Text())) || FindClient(name.Text()) != nullptr;
  if (!SendU32(stream, inUse ? 1u : 0u)) return kSendFailed;
  return inUse ? kNameInUse : kOk;
}

// Counterpart of AcceptClient. The first frame names the world, the 1 sent back confirms it, and
// further frames are applied until one consists of a bare header. That is the join-done code; it
// ends the loop without being processed.
int RemoteServer::JoinAsClient(WinSockIO* stream) {
  const Deadline deadline(kJoinDeadlineMs);
  ByteArray frame;
  if (!deadline.Arm(stream) || !ReadFrame(stream, frame, false)) return kReceiveFailed;
  if (ProcessQueue(frame, 0) == 0) return kReceiveFailed;
  if (!SendU32(stream, 1)) return kSendFailed;
  for (;;) {
    // One deadline covers the whole join: once it has passed, Arm fails and no further frame is
    // begun, however many the host still has to send.
    if (!deadline.Arm(stream) || !ReadFrame(stream, frame, false)) return kReceiveFailed;
    if (frame.count == static_cast<int32_t>(ServerMessage::kHeaderBytes)) break;
    ProcessQueue(frame, 0);
  }
  // The deadline left a shrunken limit on the stream; the session needs its own.
  stream->waitLimit = kSessionWaitMs;
  return kOk;
}

// Takes over the stream whatever the result: without memory it is deleted here, otherwise it
// belongs to the client object and goes with it. The caller must not use it afterwards.
int RemoteServer::AcceptClient(WinSockIO* stream, const char* name, const char* kind) {
  IRemoteClient* client = new (std::nothrow) IRemoteClient();
  if (client == nullptr) {
    delete stream;
    return kNoMemory;
  }
  client->Set(name, stream);
  const Deadline deadline(kJoinDeadlineMs);

  // 1. The world's name.
  uint8_t world[kWorldNameBody] = {};
  // The body has a fixed size: the count, at most kMaxWorldNameBytes of the name, and zeros. A
  // longer name is cut, and the count gives the cut length.
  const size_t worldLength = worldName.IsNull() ? 0 : std::strlen(worldName.Text());
  const uint32_t n =
      static_cast<uint32_t>(worldLength < kMaxWorldNameBytes ? worldLength : kMaxWorldNameBytes);
  ServerText::WriteU32(world, n);
  if (n > 0) std::memcpy(world + 4, worldName.Text(), n);
  if (client->SendMessage(ServerMessage::kLoadWorldHeader, world, sizeof world) == 0) {
    delete client;
    return kSendFailed;
  }
  // 2. The peer says it has taken it.
  uint32_t applied = 0;
  // A peer that answers 0 is treated like one that does not answer; JoinAsClient sends 1 after it
  // has applied the first frame.
  if (!deadline.Arm(stream) || !ReceiveU32(stream, applied) || applied == 0) {
    delete client;
    return kReceiveFailed;
  }
  client->MarkReady();
  stream->waitLimit = kSessionWaitMs;

  // 3. Every object of the world, then the players already here.
  bool sent = true;
  const int32_t count = model != nullptr ? model->GetObjectCount() : 0;
  ByteArray record;
  for (int32_t i = 0; i < count && sent; ++i) {
    record.count = 0;
    // An object without a record is left out, and the join goes on.
    if (ObjectRecord::Build(*model->GetObject(i), record) == 0) continue;
    sent =
        client->SendMessage(kAddCopyHeader, record.data, static_cast<uint32_t>(record.count)) != 0;
  }
  // The host's own player is not in the client list, so it is announced separately, and only while
  // it takes part.
  if (sent && hosting != 0) {
    const std::vector<uint8_t> body = TextBody(playerName.Text());
    sent = client->SendMessage(kPlayerJoinedHeader, body.data(),
                               static_cast<uint32_t>(body.size())) != 0;
  }
  for (int32_t i = 0; i < clients.Count() && sent; ++i) {
    const std::vector<uint8_t> body = TextBody(clients.ClientAt(i)->name.Text());
    sent = client->SendMessage(kPlayerJoinedHeader, body.data(),
                               static_cast<uint32_t>(body.size())) != 0;
  }
  if (!sent || AddPlayerObject(name, kind) == 0) {
    delete client;
    return kSendFailed;
  }

  // 4. The others hear of the newcomer; the newcomer's join is complete.
  const std::vector<uint8_t> joined = TextBody(name);
  // The newcomer is not in the list yet, so it gets no notice about itself. A failed send to
  // another peer does not fail this join; it only marks that peer's stream.
  for (int32_t i = 0; i < clients.Count(); ++i) {
    clients.ClientAt(i)->SendMessage(kPlayerJoinedHeader, joined.data(),
                                     static_cast<uint32_t>(joined.size()));
  }
  if (clients.Append(client) == 0) return kNoMemory;  // the list destroyed the client
  if (callback != nullptr) callback(ServerMessage::kEventClientJoined, joined.data(), userData);
  // Sent last, because JoinAsClient leaves its loop at the first bare header, and anything before
  // it counts as part of the join.
  client->SendCode(kJoinDoneHeader);
  return kOk;
}

// Removes a peer and tells the rest. The peer is detached before the notices go out, so they reach
// the others alone, and it is deleted last, because its name is still needed for the player object
// and the notices. A client that is not in the list gives 0 and changes nothing.
int RemoteServer::DropClient(IRemoteClient* client) {
  const int32_t index = clients.IndexOf(client);
  if (index < 0) return 0;
  if (client->IsConnected()) client->SendCode(kGoodbyeHeader);
  clients.DetachAt(index);
  if (callback != nullptr) callback(ServerMessage::kEventClientLeft, nullptr, userData);
  RemovePlayerObjectByName(client->name.Text());
  const std::vector<uint8_t> left = TextBody(client->name.Text());
  for (int32_t i = 0; i < clients.Count(); ++i) {
    clients.ClientAt(i)->SendMessage(kPlayerLeftHeader, left.data(),
                                     static_cast<uint32_t>(left.size()));
  }
  delete client;
  return 1;
}

// Called by Update on a host. The first call opens the listener; each call then takes at most one
// newcomer through handshake and join, both of which end before it returns. The result is 1 when a
// peer has joined, and 0 also covers the ordinary case that nobody is waiting.
int RemoteServer::Listen(int port) {
  stateFlags = (stateFlags & ~kClient) | kHost;
  mode |= kHostSide;
  if (listenFailed_) return 0;
  if (listener == nullptr) {
    listener = new (std::nothrow) WinSockIO();
    if (listener == nullptr) return 0;
    if ((listener->socketFlags & WinSockIO::kHasSocket) == 0) {
      delete listener;
      listener = nullptr;
      return 0;
    }
  }
  WinSockIO* stream = listener->Listen(kBoth, port, 1, 1);
  if ((listener->socketFlags & WinSockIO::kListening) == 0) {
    // Said once: a refused port (one below 1024 needs privileges here) is not
    // retried each frame.
    std::fprintf(stderr, "RemoteServer: cannot listen on port %d (socket error %d)\n", port,
                 static_cast<int>(listener->lastError));
    listenFailed_ = true;
    delete stream;
    return 0;
  }
  if (stream == nullptr) return 0;
  Str name;
  Str kind;
  // After a failed handshake the stream still belongs to this method and is deleted here; past
  // this point AcceptClient owns it.
  if (HostHandshake(stream, name, kind) != kOk) {
    stream->Close();
    delete stream;
    return 0;
  }
  return AcceptClient(stream, name.Text(), kind.Text()) == kOk ? 1 : 0;
}

int RemoteServer::IsListening() const {
  return !listenFailed_ && listener != nullptr &&
         (listener->socketFlags & WinSockIO::kListening) != 0;
}

// ---- Slot operations
// ---------------------------------------------------------------------------

int RemoteServer::StartSession(const char* name, const char* kind) {
  stateFlags |= kHost;
  mode |= kHostSide | kClientSide;
  hosting = 1;
  playerName.Assign(name);
  // Both queues are emptied before the player object is added, so what queueA holds afterwards
  // comes from this call and is applied at once.
  ResetQueue(queueA);
  ResetQueue(queueB);
  bool ok = AddPlayerObject(name, kind) != 0;
  if (ok && queueA.count > static_cast<int32_t>(kFrameLengthBytes)) {
    ok = ProcessQueue(queueA, kModeFramed) != 0;
  }
  if (!ok) {
    // Takes the role back, so that IsActive does not report a host whose player could not be
    // added.
    mode &= ~(kHostSide | kClientSide);
    stateFlags &= ~kHost;
    hosting = 0;
    playerName.Assign(nullptr);
    return kReceiveFailed;
  }
  queueA.SetCapacity(kQueueBytes);
  queueB.SetCapacity(kQueueBytes);
  ResetQueue(queueA);
  ResetQueue(queueB);
  return kOk;
}

// Goes through socket, address, connection, handshake and join. The stream stays local and is
// deleted when a step fails; connection is set only after the join, so Update does not read from a
// host whose join is still running.
int RemoteServer::Connect(const char* name, const char* kind, const char* address) {
  WinSockIO* stream = new (std::nothrow) WinSockIO();
  if (stream == nullptr) return kNoMemory;
  if ((stream->socketFlags & WinSockIO::kHasSocket) == 0) {
    delete stream;
    return kNetworkDown;
  }
  // "host" or "host port": the text after the last space is the port.
  char host[kMaxAddressBytes + 1] = {};
  const size_t length = address != nullptr ? std::strlen(address) : 0;
  if (length > kMaxAddressBytes) {
    delete stream;
    return kHostUnreachable;
  }
  if (length > 0) std::memcpy(host, address, length);
  int port = kDefaultClientPort;
  // "myhost 4000" is split into "myhost" and port 4000. Without a space the default port is used,
  // and a character that is no digit gives port 0.
  if (char* space = std::strrchr(host, ' ')) {
    *space = '\0';
    port = 0;
    for (const char* c = space + 1; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9' || port > 65535) {
        port = 0;
        break;
      }
      port = port * 10 + (*c - '0');
    }
  }
  const int connected = stream->Connect(kBoth, host, port);
  if (connected != WinSockIO::kConnectOk) {
    delete stream;
    // These three codes reach the caller unchanged; any other failure becomes kConnectFailed.
    return connected == kNetworkDown || connected == kHostUnreachable || connected == kRefused
               ? connected
               : kConnectFailed;
  }
  int r = ClientHandshake(stream, name, kind);
  if (r != kOk) {
    delete stream;
    return r;
  }
  // The role is set before the join, so the messages that JoinAsClient applies are handled with
  // the client flags in place. A failed join clears them again.
  stateFlags = (stateFlags & ~kHost) | kClient;
  mode = kClientSide;
  r = JoinAsClient(stream);
  if (r != kOk) {
    mode = 0;
    stateFlags &= ~kClient;
    delete stream;
    return r;
  }
  connection = stream;
  queueA.SetCapacity(kQueueBytes);
  queueB.SetCapacity(kQueueBytes);
  ResetQueue(queueA);
  ResetQueue(queueB);
  return kOk;
}

// Connected peers keep the server active even when the host's own player has left.
int RemoteServer::IsActive() {
  return connection != nullptr || hosting != 0 || clients.Count() > 0 ? 1 : 0;
}

void RemoteServer::StopSession() {
  // A host only queues its goodbye and keeps kHost set, so the next Update still takes the host's
  // path and can send it. Otherwise the connection is deleted at once and both role flags are
  // cleared.
  if ((stateFlags & kHost) != 0 && connection == nullptr) {
    if (queueA.count < static_cast<int32_t>(kFrameLengthBytes)) ResetQueue(queueA);
    QueueCode(kGoodbyeHeader);
  } else {
    delete connection;
    connection = nullptr;
    stateFlags &= ~(kClient | kHost);
  }
  hosting = 0;
  playerObjects.Clear();
  mode = 0;
}

void RemoteServer::RemoveClient(const char* name, int) {
  // The host's own player has no IRemoteClient. Its leaving ends hosting, while the peers stay
  // connected and the server stays active for them.
  if (hosting != 0 && SameText(playerName, name)) {
    RemovePlayerObjectByName(name);
    hosting = 0;
    playerName.Assign(nullptr);
    return;
  }
  if (IRemoteClient* client = FindClient(name)) DropClient(client);
}

// The client belongs to the list; the pointer is valid until DropClient deletes it.
IRemoteClient* RemoteServer::FindClient(const char* name) {
  for (int32_t i = 0; i < clients.Count(); ++i) {
    if (SameText(clients.ClientAt(i)->name, name)) return clients.ClientAt(i);
  }
  return nullptr;
}

void RemoteServer::ClearReadyFlags() {
  for (int32_t i = 0; i < clients.Count(); ++i) clients.ClientAt(i)->ready = 0;
}

// Marks the peer whose frame Update is processing. Update sets currentClient back to -1 when it
// leaves its peer loop, and then nothing is marked.
void RemoteServer::MarkClientReady() {
  if (currentClient >= 0 && currentClient < clients.Count())
    clients.ClientAt(currentClient)->MarkReady();
}

// The host's own player is reached through the local queue, a peer through its stream. A name that
// nobody holds also gives 1, so 0 stands for a failed send.
int RemoteServer::SendBlock(const char* toName, uint32_t header, const void* data,
                            uint32_t length) {
  if (hosting != 0 && SameText(playerName, toName)) {
    QueueBlock(header, data, length);
    return 1;
  }
  IRemoteClient* client = FindClient(toName);
  return client == nullptr ? 1 : client->SendMessage(header, data, length);
}

// Routed like SendBlock; for a peer the value becomes a 4-byte body.
int RemoteServer::SendValue(const char* toName, uint32_t header, uint32_t value) {
  if (hosting != 0 && SameText(playerName, toName)) {
    QueueValue(header, value);
    return 1;
  }
  IRemoteClient* client = FindClient(toName);
  if (client == nullptr) return 1;
  uint8_t body[4];
  ServerText::WriteU32(body, value);
  return client->SendMessage(header, body, sizeof body);
}

int RemoteServer::SendCode(const char* toName, uint32_t header) {
  if (hosting != 0 && SameText(playerName, toName)) {
    QueueCode(header);
    return 1;
  }
  IRemoteClient* client = FindClient(toName);
  return client == nullptr ? 1 : client->SendCode(header);
}

// Brings the session in line with a newly loaded world. A host queues an add message for each
// object with the first-pass flag and sends the queue to its peers; a client queues the removal of
// such objects and applies it. With both mode bits set the host's path is taken.
void RemoteServer::OnWorldLoaded(int ok) {
  ResetQueue(queueA);
  ResetQueue(queueB);
  if (ok == 0) {
    StopSession();
    return;
  }
  ClearReadyFlags();
  ResetQueue(queueA);
  bool error = false;
  const bool hostSide = (mode & kHostSide) != 0;
  const bool clientSide = !hostSide && (mode & kClientSide) != 0;
  if (model != nullptr) {
    ByteArray record;
    // Removing an object shifts the ones after it only once the queue is
    // applied.
    const int32_t count = model->GetObjectCount();
    for (int32_t i = 0; i < count && !error; ++i) {
      Object3D* object = model->GetObject(i);
      // Set on each object, with or without the first-pass flag; NetworkIdIndex::Find looks for
      // this flag when asked for shared objects.
      object->flags |= Object3D::kShared;
      if ((object->flags & kFirstPassFlag) == 0) continue;
      if (hostSide) {
        record.count = 0;
        error = ObjectRecord::Build(*object, record) == 0 ||
                QueueBlock(ServerMessage::kAddHeader, record.data,
                           static_cast<size_t>(record.count)) == 0;
      } else if (clientSide) {
        RemoveObject(model, object);
      }
    }
  }
  if (hostSide) {
    if (queueA.count > static_cast<int32_t>(kFrameLengthBytes) && IsHost() != 0) {
      // The queue is sent but not applied here, since its records were built from objects this
      // side already holds.
      SendQueueToClients(queueA);
    }
    ResetQueue(queueA);
  } else if (clientSide) {
    ProcessQueue(queueA, kModeFramed);
    ResetQueue(queueA);
  }
  // Comes after queueA has been reset, because on a host StopSession queues a goodbye that a later
  // reset would wipe out.
  if (error) StopSession();
  stateFlags |= kStopWalk;
}

// One step of the session. A host runs the first behaviour pass, applies and relays queueA, runs
// the second pass while its own player takes part, then serves its peers and listens for a new
// one. A client sends queueB and applies what the host has sent. A result of 0 means that the base
// update or a queue failed, and the rest of the step is skipped.
int RemoteServer::Update(float seconds) {
  if (ServerBase::Update(seconds) == 0) return 0;
  if (queueA.count < static_cast<int32_t>(kFrameLengthBytes)) ResetQueue(queueA);
  if (queueB.count < static_cast<int32_t>(kFrameLengthBytes)) ResetQueue(queueB);
  const int32_t reserved = static_cast<int32_t>(kFrameLengthBytes);

  if (model != nullptr) {
    if (hosting != 0) model->ShiftFaceMarks();
    // Runs before queueA is applied, so what this pass queues can still go to the peers in the
    // same update.
    if ((stateFlags & kHost) != 0) model->UpdateBehaviours(seconds, SmartSolid::kOwnerFirstPass);
  }

  // The queue of this frame is applied here and, on a host, relayed as it was
  // queued.
  if (queueA.count > reserved) {
    ByteArray copy;
    const bool host = IsHost() != 0;
    // Copied before processing, because ProcessQueue works on queueA itself while the peers are to
    // get the messages as they were queued. The copy is sent only after the queue has been applied
    // here without failure.
    if (host && copy.SetCapacity(queueA.count) != 0) {
      std::memcpy(copy.data, queueA.data, static_cast<size_t>(queueA.count));
      copy.count = queueA.count;
    }
    PutBE32(queueA.data, static_cast<uint32_t>(queueA.count - reserved));
    if (ProcessQueue(queueA, kModeFramed) == 0) {
      ResetQueue(queueA);
      return 0;
    }
    if (host) SendQueueToClients(copy);
    ResetQueue(queueA);
  }

  if (hosting != 0 && model != nullptr) {
    // What the second pass queues is applied here and then cleared; this branch does not send it
    // to the peers.
    model->UpdateBehaviours(seconds, SmartSolid::kOwnerSecondPass);
    if (queueA.count > reserved) {
      const int ok = ProcessQueue(queueA, kModeFramed);
      ResetQueue(queueA);
      if (ok == 0) return 0;
    }
  }

  if ((stateFlags & kClient) != 0) {
    // A client's own messages for the host collect in queueB; without a connection they stay
    // queued.
    if (queueB.count > reserved && connection != nullptr) {
      SendQueue(connection, queueB);
      ResetQueue(queueB);
    }
    // At most three frames are taken per update, so a steady flow from the host does not keep the
    // program here; the rest wait for the next update.
    for (int frames = 0; frames < 3 && connection != nullptr && connection->DataReady() != 0;
         ++frames) {
      // queueA has been applied and emptied above, so it can serve as the receive buffer. The
      // frame is read without its prefix, hence mode 0 below.
      if (!ReadFrame(connection, queueA, false)) {
        if (callback != nullptr) callback(ServerMessage::kEventHostLost, nullptr, userData);
        // Losing the host ends the session but is no failure of the update, so the result is 1.
        // StopSession deletes the connection, so the loop must not go on.
        StopSession();
        ResetQueue(queueA);
        return 1;
      }
      const int ok = ProcessQueue(queueA, 0);
      ResetQueue(queueA);
      if (ok == 0) return 0;
    }
  }

  if ((stateFlags & kHost) != 0) {
    // Applied first, because the peer loop below uses queueB as its receive buffer.
    if (queueB.count > reserved) {
      const int ok = ProcessQueue(queueB, kModeFramed);
      ResetQueue(queueB);
      if (ok == 0) return 0;
    }
    for (int32_t i = 0; i < clients.Count();) {
      // Tells MarkClientReady whose messages are being processed.
      currentClient = i;
      IRemoteClient* client = clients.ClientAt(i);
      const int32_t before = clients.Count();
      bool dropped = false;
      // A peer's frames are taken only when they are there already: 64 peers
      // must not cost the host a wait each.
      for (int frames = 0; frames < 4 && client->stream->DataReady(0) != 0; ++frames) {
        if (!ReadFrame(client->stream, queueB, false)) {
          DropClient(client);
          dropped = true;
          break;
        }
        DropPeerWorldMessages(queueB);
        const bool ready = client->ready != 0;
        // Until a peer is marked ready its frames are processed with kModeSessionOnly and are not
        // relayed. The flag is read before processing, so a frame that makes the peer ready is
        // itself still treated this way.
        const int ok = ProcessQueue(queueB, ready ? 0 : kModeSessionOnly);
        // What a ready peer changed reaches the other peers (with the ids the
        // host gave).
        if (ok != 0 && ready && queueB.count > 0) RelayPeerFrame(client, queueB);
        ResetQueue(queueB);
        if (ok == 0) {
          currentClient = -1;
          return 0;
        }
        // Processing may have removed a peer, possibly this one, so client must not be used again.
        if (clients.Count() != before) break;
      }
      if (dropped || clients.Count() != before) continue;  // the next client sits at index i now
      ++i;
    }
    currentClient = -1;
    // The order matters. Relaying comes first, so a peer whose send fails is dropped in the same
    // update. Listening comes last, so a newcomer gets its objects from a model that already holds
    // this update's changes.
    SendRelayed();
    DropLostClients();
    Listen(kHostPort);
  }
  return 1;
}

void RemoteServer::RelayPeerFrame(IRemoteClient* from, ByteArray& frame) {
  // Only the peer's object messages are relayed; its session messages were for
  // the host.
  ServerMessageReader reader(frame.data, static_cast<size_t>(frame.count));
  // Appends the object messages to relay_, which collects the bytes of all peers one after
  // another, and notes where this run ends. Runs of 40 and 24 bytes give the ends 40 and 64;
  // SendRelayed takes the start of a run from the end before it.
  ServerMessageView message;
  size_t start = 0;
  const size_t before = relay_.size();
  while (reader.Next(message)) {
    const size_t end = reader.Offset();
    if (ServerMessage::Category(message.header) == ServerMessage::kObject) {
      relay_.insert(relay_.end(), frame.data + start, frame.data + end);
    }
    start = end;
  }
  // A frame without object messages adds no source, so an empty relaySources_ means that there is
  // nothing to send.
  if (relay_.size() != before) relaySources_.push_back({from, relay_.size()});
}

void RemoteServer::SendRelayed() {
  // One frame a peer per update, holding what every other peer changed in it.
  std::vector<uint8_t> out;
  for (int32_t i = 0; i < clients.Count() && !relaySources_.empty(); ++i) {
    IRemoteClient* client = clients.ClientAt(i);
    // Room for the length prefix, filled in once the size is known. With the ends 40 and 64, the
    // first peer gets bytes 40 to 63, the second gets 0 to 39, and a third gets all 64.
    out.assign(kFrameLengthBytes, 0);
    size_t start = 0;
    for (const RelaySource& source : relaySources_) {
      // The source pointer is compared but not followed, because that peer may have been dropped
      // and deleted since its frame was read.
      if (source.from != client) {
        out.insert(out.end(), relay_.begin() + static_cast<long>(start),
                   relay_.begin() + static_cast<long>(source.end));
      }
      start = source.end;
    }
    // A peer that was the only source has nothing to receive and gets no empty frame.
    if (out.size() == kFrameLengthBytes || !client->IsConnected()) continue;
    PutBE32(out.data(), static_cast<uint32_t>(out.size() - kFrameLengthBytes));
    SendBytes(client->stream, out.data(), out.size());
  }
  relay_.clear();
  relaySources_.clear();
}

void RemoteServer::DropLostClients() {
  // A peer whose stream failed (a send the others' relay could not finish)
  // leaves now.
  for (int32_t i = 0; i < clients.Count();) {
    IRemoteClient* client = clients.ClientAt(i);
    if (client->IsConnected()) {
      ++i;
      continue;
    }
    // The list gets shorter, so i stays where it is. The notices sent by DropClient can fail too;
    // a peer earlier in the list that is lost this way is found in the next update.
    DropClient(client);
  }
}

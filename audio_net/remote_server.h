// RemoteServer, IRemoteClient and RemoteClientList: the TCP server that
// replicates a world's shared objects between game instances, as a host with
// its peers or as a client of a host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio_net/server.h"
#include "core/arrays.h"
#include "core/list.h"
#include "core/str.h"

class WinSockIO;

// One peer on the host: its stream (owned) and player name, and whether the
// host applies its object messages.
class IRemoteClient : public Type {
public:
  IRemoteClient() = default;
  ~IRemoteClient() override;
  IRemoteClient(const IRemoteClient&) = delete;
  IRemoteClient& operator=(const IRemoteClient&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Takes the name and the stream (owned from now on).
  void Set(const char* newName, WinSockIO* newStream);
  // The stream exists and has neither the closed bit nor an error bit.
  int IsConnected() const;
  void MarkReady() { ready = 1; }
  // A frame of length 4 holding the header: 1 when every write succeeded.
  int SendCode(uint32_t header);
  // The header with the body length rounded up to 4, a frame of 4 + that
  // length, then the header, the body and fill: 1 when every write succeeded.
  int SendMessage(uint32_t header, const void* data, uint32_t length);

  WinSockIO* stream = nullptr;  // owned
  Str name;
  int32_t ready = 0;
};

// The host's peers; owns them. It is not read from streams.
class RemoteClientList : public ListOf<IRemoteClient> {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int ReadItem(TypeIO&) override { return 0; }

  IRemoteClient* ClientAt(int32_t index) { return static_cast<IRemoteClient*>(At(index)); }
};

class RemoteServer : public ServerBase {
public:
  // mode bits.
  static constexpr uint32_t kHostSide = 0x100000;    // publishes first-pass objects after a load
  static constexpr uint32_t kClientSide = 0x200000;  // drops them and takes the host's

  // Ports: where hosts listen and where clients connect when the address names
  // none.
  static constexpr int kHostPort = 300;
  static constexpr int kDefaultClientPort = 256;
  // Room each queue gets when a session starts.
  static constexpr int32_t kQueueBytes = 2048;

  // Connect and handshake results.
  static constexpr int kOk = 1;
  static constexpr int kNetworkDown = 2;
  static constexpr int kHostUnreachable = 3;
  static constexpr int kRefused = 4;
  static constexpr int kMismatch = 5;
  static constexpr int kNameInUse = 8;
  static constexpr int kEmptyName = 9;
  static constexpr int kNoMemory = 10;
  static constexpr int kReceiveFailed = 11;
  static constexpr int kSendFailed = 12;
  static constexpr int kConnectFailed = 13;

  // Limits on what a peer may send. Names and kinds (handshake steps 5 and 6).
  static constexpr uint32_t kMaxNameBytes = 255;
  // Addresses Connect takes ("host" or "host port").
  static constexpr size_t kMaxAddressBytes = 511;
  // World names.
  static constexpr uint32_t kMaxWorldNameBytes = 264;
  // The world-name message's body: the Text and fill.
  static constexpr uint32_t kWorldNameBody = 268;
  // One frame: sixteen messages of the largest size, which no queue of this
  // game comes near.
  static constexpr uint32_t kMaxFrameBytes = 16 * (4 + 65536);
  // How long a joining peer (on the host) or a host in the join (on a client)
  // may take, in all.
  static constexpr int kJoinDeadlineMs = 2000;
  // How long one transfer with a connected peer may wait before the peer counts
  // as lost.
  static constexpr int kSessionWaitMs = 250;

  // Both queues keep their first 4 bytes for the frame length from the start.
  RemoteServer();
  ~RemoteServer() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // ---- Slot operations
  // ------------------------------------------------------------------

  void OnWorldLoaded(int ok) override;
  void ClearReadyFlags() override;
  void MarkClientReady() override;
  int SendBlock(const char* toName, uint32_t header, const void* data, uint32_t length) override;
  int SendValue(const char* toName, uint32_t header, uint32_t value) override;
  int SendCode(const char* toName, uint32_t header) override;
  // Hosts a game with a player of one's own: 1, or 11 when the player's add
  // failed.
  int StartSession(const char* name, const char* kind) override;
  // Joins the host at address ("host" or "host port"): 1 or a failure
  // code 2..13.
  int Connect(const char* name, const char* kind, const char* address) override;
  int IsActive() override;
  void StopSession() override;
  void RemoveClient(const char* name, int flag) override;
  int Update(float seconds) override;
  // The client with exactly that name, or null.
  virtual IRemoteClient* FindClient(const char* name);

  // ---- Steps
  // --------------------------------------------------------------------------------

  // Listens at the port and takes one waiting peer through the handshake and
  // the join: 1 when a client joined.
  int Listen(int port);
  // The host's side of the handshake; name and kind receive the peer's texts.
  int HostHandshake(WinSockIO* stream, Str& name, Str& kind);
  // The client's side of the handshake.
  int ClientHandshake(WinSockIO* stream, const char* name, const char* kind);
  // Takes the world name and the host's objects until the join is complete.
  int JoinAsClient(WinSockIO* stream);
  // Sends a handshaken peer the world and the objects and makes it a client
  // (the stream is deleted on failure).
  int AcceptClient(WinSockIO* stream, const char* name, const char* kind);
  // Says goodbye to a peer, removes its player and tells the others.
  int DropClient(IRemoteClient* client);
  // 1 while the host's port is bound and listening; 0 before the first listen
  // or once the port was refused (which is said once on standard error and not
  // retried).
  int IsListening() const;

  // ---- Fields, in order after the server base's
  // -----------------------------------------

  WinSockIO* connection = nullptr;  // a client's connection to its host, owned
  WinSockIO* listener = nullptr;    // the host's listening stream, owned
  RemoteClientList clients;
  Str playerName;
  int32_t hosting = 0;
  int32_t currentClient = -1;
  uint32_t mode = 0;

private:
  // Reads one frame (length, then bytes) into the array; false on a read
  // failure or a length beyond kMaxFrameBytes. With reserve, the array keeps
  // its first 4 bytes for the length.
  bool ReadFrame(WinSockIO* stream, ByteArray& into, bool reserve);
  // Sends bytes [4, count) of the queue as one frame to every client.
  void SendQueueToClients(ByteArray& queue);
  // Sends a queue (its first 4 bytes reserved) as one frame on the stream.
  static bool SendQueue(WinSockIO* stream, ByteArray& queue);
  // Sends a single message as a frame to a stream.
  static bool SendDirect(WinSockIO* stream, uint32_t header, const void* data, uint32_t length);
  // The queue with only its reserved frame length.
  static void ResetQueue(ByteArray& queue);
  // Removes the messages a peer may not send (world loads) from a frame read
  // from it.
  static void DropPeerWorldMessages(ByteArray& frame);
  // Keeps the object messages of a frame a peer sent (as applied here) for the
  // other peers.
  void RelayPeerFrame(IRemoteClient* from, ByteArray& frame);
  // Sends each peer what the others changed in this update, as one frame.
  void SendRelayed();
  // Drops every peer whose stream has failed.
  void DropLostClients();

  bool listenFailed_ = false;  // a refused bind is reported once
  // The messages ready peers sent in this update, and where each peer's part
  // ends (a peer does not get its own back). The pointers are only compared.
  struct RelaySource {
    const IRemoteClient* from;
    size_t end;
  };
  std::vector<uint8_t> relay_;
  std::vector<RelaySource> relaySources_;
};

// A new RemoteServer in the server registry: *out and 0; -9 for a null out; -11
// when it cannot be made or added (a made server is then destroyed).
int CreateRemoteServer(IServer** out);

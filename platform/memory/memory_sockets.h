// In-memory sockets: paired connections inside the process, with faults tests can inject.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/sockets.h"

// Connections are pairs of endpoints in this object; listeners are found by port. Nothing ever
// waits: a receive with no data while the peer is still there, or a send into a full socket,
// answers SOCKET_ERR_TIMEOUT at once, so tests and fuzzing stay deterministic.
class MemorySocketSystem : public SocketSystem {
public:
    // Operations whose next call can be made to fail.
    enum Operation {
        kOpStartup, kOpCreate, kOpResolve, kOpConnect, kOpBind, kOpAccept, kOpSend,
        kOpReceive, kOpShutdown, kOpClose, kOpCount
    };
    // First port handed out for port 0 and for the local side of connections.
    static constexpr int kFirstEphemeralPort = 49152;

    MemorySocketSystem() = default;
    ~MemorySocketSystem() override = default;

    int Startup(int version, int* granted) override;
    void Shutdown() override;
    int Create() override;
    int SetNoDelay(int s, int on) override;
    int Resolve(const char* name, uint32_t* ip) override;
    int Connect(int s, const SocketAddress& to) override;
    int BindAndListen(int s, const SocketAddress& local, int backlog) override;
    int LocalAddress(int s, SocketAddress* local) override;
    int Accept(int s, SocketAddress* peer) override;
    int WaitReadable(int s, int waitMs) override;
    int Send(int s, const void* data, int n, int waitMs) override;
    int Receive(int s, void* buffer, int n, int waitMs) override;
    int ShutdownSocket(int s) override;
    int Close(int s) override;

    // ---- scripting ----
    // The next call of op fails with error (a negative SOCKET_ERR_ code); 0 clears it.
    void FailNext(Operation op, int error);
    // Startup offers this version instead of the one asked for.
    void OfferVersion(int version) { offeredVersion_ = version; }
    // Names Resolve knows (anything else is SOCKET_ERR_HOST_NOT_FOUND).
    void AddHost(const char* name, uint32_t ip);
    // Each send on s takes at most bytes (0: no limit): short sends.
    void SetSendLimit(int s, int bytes);
    // Each receive on s gives at most bytes (0: no limit): short reads.
    void SetReceiveLimit(int s, int bytes);
    // At most bytes may wait unread at s (0: no limit); a send beyond it is cut short, and one
    // into a full socket fails with SOCKET_ERR_TIMEOUT.
    void SetCapacity(int s, int bytes);
    // The connection of s is dropped: both ends fail with SOCKET_ERR_RESET from now on and
    // any bytes still waiting are lost.
    void Drop(int s);
    // Bytes arrive at s as if its peer had sent them (s must be connected; 0 otherwise).
    int Inject(int s, const void* data, int n);
    // s sees its peer end its side: after the waiting bytes, receives give 0.
    void EndInput(int s);
    // Takes every byte waiting at s.
    std::vector<uint8_t> Drain(int s);

    // ---- inspection ----
    int Pending(int s) const;        // bytes waiting at s, -1 for a bad handle
    int PeerOf(int s) const;         // the other end of s's connection, -1 when none
    int IsNoDelay(int s) const;      // 1 when the small-packet delay is off
    int OpenSockets() const;         // sockets made and not yet closed
    int Startups() const { return startups_; }
    int Shutdowns() const { return shutdowns_; }
    int Users() const { return startups_ - shutdowns_; }
    int Resolves() const { return resolves_; }
    int WaitCalls() const { return waitCalls_; }
    int LastWaitMs() const { return lastWaitMs_; }
    int Binds() const { return binds_; }
    int Connects() const { return connects_; }
    int ShutdownsOf(int s) const;    // shut-downs asked for on s

private:
    enum Kind { kFresh, kListening, kConnected };
    struct Endpoint {
        bool open = true;
        Kind kind = kFresh;
        int peer = SOCKET_INVALID;
        std::deque<uint8_t> inbound;
        bool peerEnded = false;
        bool reset = false;
        bool shut = false;
        int shutdowns = 0;
        int noDelay = 0;
        int sendLimit = 0;
        int receiveLimit = 0;
        int capacity = 0;
        int backlog = 0;
        std::deque<int> waiting;  // connections a listener has not accepted yet
        SocketAddress local;
        SocketAddress remote;
    };
    struct Host {
        std::vector<char> name;
        uint32_t ip;
    };

    Endpoint* Find(int s);
    const Endpoint* Find(int s) const;
    int TakeFailure(Operation op);
    int NextPort();
    bool PortTaken(int port) const;
    void LoseConnection(int s);

    std::vector<Endpoint> sockets_;
    std::vector<Host> hosts_;
    int failures_[kOpCount] = {};
    int offeredVersion_ = 0;  // 0: offer what is asked
    int startups_ = 0;
    int shutdowns_ = 0;
    int resolves_ = 0;
    int waitCalls_ = 0;
    int lastWaitMs_ = 0;
    int binds_ = 0;
    int connects_ = 0;
    int nextPort_ = kFirstEphemeralPort;
};

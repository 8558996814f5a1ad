// POSIX socket back-end: TCP over the host's IPv4 sockets, waits through poll.
#pragma once

#include "platform/sockets.h"

// Blocking TCP sockets with sends that never raise SIGPIPE; the listening socket is
// non-blocking so that an accept after a readiness wait cannot stall.
class PosixSocketSystem : public SocketSystem {
public:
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

    // Binds listening sockets to this address instead of the one asked for when set
    // (tests keep hosts on the loopback address).
    void SetBindAddress(uint32_t ip) { bindAddress_ = ip; forceBind_ = true; }
    // Connects and binds to port `actual` whenever port `asked` is named (privileged game
    // ports moved out of the way in tests; actual 0 binds an ephemeral port). At most
    // kPortMaps entries; 0 when full.
    static constexpr int kPortMaps = 8;
    int MapPort(int asked, int actual);
    int MappedPort(int port) const;

private:
    uint32_t bindAddress_ = SOCKET_ANY_ADDRESS;
    bool forceBind_ = false;
    int portFrom_[kPortMaps] = {};
    int portTo_[kPortMaps] = {};
    int portMaps_ = 0;
};

// The one POSIX back-end of the process (never destroyed).
PosixSocketSystem* PosixSocketSystemInstance();

// The platform code of a POSIX errno value.
int PosixSocketError(int error);

// Sockets: the free socket calls, routed to the installed back-end (POSIX by default).
#include "platform/sockets.h"

#include <atomic>

#include "platform/posix/posix_sockets.h"

namespace {
// The socket calls look up the current back-end afresh each time and forward to it, so a handle
// only reaches its maker while the same back-end stays installed. Handles are passed on unchecked;
// the wrappers test pointers and byte counts where they can answer without a back-end.
// SocketParseAddress works on text alone and uses no back-end.
std::atomic<SocketSystem*> installed{nullptr};
}

void SetSocketSystem(SocketSystem* system) { installed.store(system); }

SocketSystem* GetSocketSystem() {
    // Loaded once, so the test and the return see the same pointer even if another thread installs
    // a back-end in between.
    SocketSystem* s = installed.load();
    return s ? s : PosixSocketSystemInstance();
}

int SocketsStartup(int version, int* granted) {
    // Gives the back-end a valid pointer when granted is null. The caller's *granted is written
    // even on failure, and is 0 if the back-end set nothing.
    int offered = 0;
    const int result = GetSocketSystem()->Startup(version, &offered);
    if (granted) *granted = offered;
    return result;
}

void SocketsShutdown() { GetSocketSystem()->Shutdown(); }

int SocketCreate() { return GetSocketSystem()->Create(); }

int SocketSetNoDelay(int s, int on) { return GetSocketSystem()->SetNoDelay(s, on); }

int SocketResolve(const char* name, uint32_t* ip) {
    return (name && ip) ? GetSocketSystem()->Resolve(name, ip) : SOCKET_ERR_INVALID;
}

int SocketConnect(int s, const SocketAddress& to) { return GetSocketSystem()->Connect(s, to); }

int SocketBindAndListen(int s, const SocketAddress& local, int backlog) {
    return GetSocketSystem()->BindAndListen(s, local, backlog);
}

int SocketLocalAddress(int s, SocketAddress* local) {
    return local ? GetSocketSystem()->LocalAddress(s, local) : SOCKET_ERR_INVALID;
}

int SocketAccept(int s, SocketAddress* peer) {
    // Lets a caller pass null for peer while the back-end still has a record to fill.
    SocketAddress ignored;
    return GetSocketSystem()->Accept(s, peer ? peer : &ignored);
}

int SocketWaitReadable(int s, int waitMs) { return GetSocketSystem()->WaitReadable(s, waitMs); }

int SocketSend(int s, const void* data, int n, int waitMs) {
    // A null pointer passes only with n = 0, and that empty send still goes to the back-end.
    if (n < 0 || (!data && n > 0)) return SOCKET_ERR_INVALID;
    return GetSocketSystem()->Send(s, data, n, waitMs);
}

int SocketReceive(int s, void* buffer, int n, int waitMs) {
    if (n < 0 || (!buffer && n > 0)) return SOCKET_ERR_INVALID;
    return GetSocketSystem()->Receive(s, buffer, n, waitMs);
}

int SocketShutdown(int s) { return GetSocketSystem()->ShutdownSocket(s); }

int SocketClose(int s) { return GetSocketSystem()->Close(s); }

int SocketParseAddress(const char* text, uint32_t* ip) {
    if (!text || !ip) return SOCKET_ERR_INVALID;
    uint32_t value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.') return SOCKET_ERR_INVALID;
            ++p;
        }
        // Each part needs at least one digit, so "1..2.3", signs and spaces are refused.
        if (*p < '0' || *p > '9') return SOCKET_ERR_INVALID;
        uint32_t number = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            // Three digits keep number at 999 or less, so it cannot overflow before the range
            // test. Leading zeros stay decimal: "010" is 10.
            if (++digits > 3) return SOCKET_ERR_INVALID;
            number = number * 10 + static_cast<uint32_t>(*p - '0');
            ++p;
        }
        if (number > 255) return SOCKET_ERR_INVALID;
        value = (value << 8) | number;
    }
    // Refuses trailing text such as "1.2.3.4.5"; *ip stays untouched on every failure.
    if (*p != '\0') return SOCKET_ERR_INVALID;
    *ip = value;
    return SOCKET_OK;
}

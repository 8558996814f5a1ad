// POSIX socket back-end: TCP over the host's IPv4 sockets, waits through poll.
#include "platform/posix/posix_sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

sockaddr_in ToSockaddr(const SocketAddress& a) {
    sockaddr_in in;
    std::memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(a.port));
    in.sin_addr.s_addr = htonl(a.ip);
    return in;
}

SocketAddress FromSockaddr(const sockaddr_in& in) {
    SocketAddress a;
    a.ip = ntohl(in.sin_addr.s_addr);
    a.port = ntohs(in.sin_port);
    return a;
}

// Port 0 passes, because binding to it asks the system to pick a free port.
bool ValidPort(int port) { return port >= 0 && port <= 65535; }

// poll on one socket, retried after signals: 1 ready, 0 not within the wait, or an error.
int WaitFor(int s, short events, int waitMs) {
    pollfd p;
    p.fd = s;
    p.events = events;
    p.revents = 0;
    // The retries are bounded, so a steady stream of signals ends in SOCKET_ERR_OTHER rather than
    // an endless loop.
    for (int tries = 0; tries < 100; ++tries) {
        const int r = poll(&p, 1, waitMs < 0 ? -1 : waitMs);
        // A hang-up or socket error also counts as ready: the send or receive that follows then
        // reports the real outcome. Only a descriptor that is not open is turned into an error
        // here.
        if (r > 0) return (p.revents & POLLNVAL) ? SOCKET_ERR_INVALID : 1;
        if (r == 0) return 0;
        if (errno != EINTR) return PosixSocketError(errno);
    }
    return SOCKET_ERR_OTHER;
}

}  // namespace

// Callers tell errors from descriptors and byte counts by sign, so the codes returned here have to
// be negative.
int PosixSocketError(int error) {
    switch (error) {
        case ENETDOWN: return SOCKET_ERR_NETWORK_DOWN;
        case EHOSTDOWN: return SOCKET_ERR_HOST_DOWN;
        case EHOSTUNREACH:
        case ENETUNREACH: return SOCKET_ERR_UNREACHABLE;
        case ECONNREFUSED: return SOCKET_ERR_REFUSED;
        case ECONNRESET:
        case EPIPE:
        case ECONNABORTED: return SOCKET_ERR_RESET;
        // A non-blocking call that found nothing to do reads as a timeout, the same code a wait
        // that ran out gives.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Compiled only where the two values differ, since a repeated case label would not
        // compile.
        case EWOULDBLOCK:
#endif
        case ETIMEDOUT: return SOCKET_ERR_TIMEOUT;
        case ENOTCONN: return SOCKET_ERR_NOT_CONNECTED;
        case EADDRINUSE: return SOCKET_ERR_IN_USE;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: return SOCKET_ERR_NO_RESOURCES;
        case EBADF:
        case ENOTSOCK:
        case EINVAL:
        case EADDRNOTAVAIL: return SOCKET_ERR_INVALID;
        default: return SOCKET_ERR_OTHER;
    }
}

PosixSocketSystem* PosixSocketSystemInstance() {
    static PosixSocketSystem* instance = new PosixSocketSystem();
    return instance;
}

// An entry for the same asked port is overwritten in place, so remapping works even when the table
// is full; only a new port can be refused.
int PosixSocketSystem::MapPort(int asked, int actual) {
    for (int i = 0; i < portMaps_; ++i) {
        if (portFrom_[i] == asked) {
            portTo_[i] = actual;
            return 1;
        }
    }
    if (portMaps_ == kPortMaps) return 0;
    portFrom_[portMaps_] = asked;
    portTo_[portMaps_] = actual;
    ++portMaps_;
    return 1;
}

// The lookup is a single step: with 80 mapped to 8080 and 8080 mapped to 9000, asking for 80 gives
// 8080. A port without an entry maps to itself.
int PosixSocketSystem::MappedPort(int port) const {
    for (int i = 0; i < portMaps_; ++i) {
        if (portFrom_[i] == port) return portTo_[i];
    }
    return port;
}

// Nothing to start on POSIX: every version asked for is offered.
int PosixSocketSystem::Startup(int version, int* granted) {
    *granted = version;
    return SOCKET_OK;
}

void PosixSocketSystem::Shutdown() {}

int PosixSocketSystem::Create() {
    // The close-on-exec flag is set in the same call, leaving no moment in which a child process
    // could inherit the socket.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s >= 0 ? s : PosixSocketError(errno);
}

int PosixSocketSystem::SetNoDelay(int s, int on) {
    const int value = on ? 1 : 0;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0 ? SOCKET_OK
                                                                                : PosixSocketError(errno);
}

int PosixSocketSystem::Resolve(const char* name, uint32_t* ip) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // SocketAddress holds only a 32-bit address, so IPv6 results are not asked for.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(name, nullptr, &hints, &found);
    if (r != 0) {
        if (found) freeaddrinfo(found);
        // getaddrinfo returns its own set of codes; errno has meaning only for EAI_SYSTEM.
        switch (r) {
            case EAI_AGAIN: return SOCKET_ERR_TRY_AGAIN;
            case EAI_NONAME:
#ifdef EAI_NODATA
            case EAI_NODATA:
#endif
            case EAI_FAIL: return SOCKET_ERR_HOST_NOT_FOUND;
            case EAI_MEMORY: return SOCKET_ERR_NO_RESOURCES;
            case EAI_SYSTEM: return PosixSocketError(errno);
            default: return SOCKET_ERR_OTHER;
        }
    }
    // Stays in force if the list holds no usable IPv4 entry.
    int result = SOCKET_ERR_HOST_NOT_FOUND;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in;
            // Copying the bytes out avoids reading the generic address through a pointer of
            // another type. The first match wins and later addresses are not tried.
            std::memcpy(&in, a->ai_addr, sizeof in);
            *ip = ntohl(in.sin_addr.s_addr);
            result = SOCKET_OK;
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

int PosixSocketSystem::Connect(int s, const SocketAddress& to) {
    SocketAddress target = to;
    // The mapping is applied to a copy, so the caller's address keeps the port it named.
    target.port = MappedPort(to.port);
    if (!ValidPort(target.port)) return SOCKET_ERR_INVALID;
    const sockaddr_in in = ToSockaddr(target);
    if (connect(s, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0) return SOCKET_OK;
    // Calling connect again after a signal would not restart it but report an attempt already
    // under way, hence the wait below.
    if (errno != EINTR) return PosixSocketError(errno);
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd p;
    p.fd = s;
    // A socket becomes writable when its connect ends, whether it succeeded or failed.
    p.events = POLLOUT;
    p.revents = 0;
    for (int tries = 0; tries < 100; ++tries) {
        const int r = poll(&p, 1, -1);
        if (r > 0) break;
        if (r < 0 && errno != EINTR) return PosixSocketError(errno);
    }
    // Being writable does not tell success from failure; SO_ERROR holds the result of the
    // background attempt, with 0 meaning connected.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return PosixSocketError(errno);
    return error == 0 ? SOCKET_OK : PosixSocketError(error);
}

int PosixSocketSystem::BindAndListen(int s, const SocketAddress& local, int backlog) {
    SocketAddress at = local;
    at.port = MappedPort(local.port);
    // The forced address replaces only the IP; the port still comes from the mapping.
    if (forceBind_) at.ip = bindAddress_;
    if (!ValidPort(at.port)) return SOCKET_ERR_INVALID;
    // A host restarted on its port must not wait for the old connections to time out.
    const int reuse = 1;
    // The result is ignored on purpose of flow: if the option cannot be set, bind below still
    // decides whether the port is usable.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in in = ToSockaddr(at);
    if (bind(s, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) return PosixSocketError(errno);
    if (listen(s, backlog > 0 ? backlog : 1) != 0) return PosixSocketError(errno);
    // The current flags are read first so that O_NONBLOCK is added without clearing the others. On
    // any failure in this method the socket stays open and is still the caller's to close.
    const int fl = fcntl(s, F_GETFL);
    if (fl < 0 || fcntl(s, F_SETFL, fl | O_NONBLOCK) != 0) return PosixSocketError(errno);
    return SOCKET_OK;
}

// After a bind to port 0 this is how the port the system picked can be learned.
int PosixSocketSystem::LocalAddress(int s, SocketAddress* local) {
    sockaddr_in in;
    socklen_t length = sizeof in;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&in), &length) != 0) return PosixSocketError(errno);
    if (in.sin_family != AF_INET) return SOCKET_ERR_INVALID;
    *local = FromSockaddr(in);
    return SOCKET_OK;
}

int PosixSocketSystem::Accept(int s, SocketAddress* peer) {
    for (int tries = 0; tries < 100; ++tries) {
        sockaddr_in in;
        // accept4 overwrites the length, so it is set afresh for each try.
        socklen_t length = sizeof in;
        // The accepted socket does not inherit the listener's non-blocking mode.
        const int c = accept4(s, reinterpret_cast<sockaddr*>(&in), &length, SOCK_CLOEXEC);
        if (c >= 0) {
            *peer = FromSockaddr(in);
            return c;
        }
        // With no connection pending the non-blocking listener gives EAGAIN, which comes back as
        // SOCKET_ERR_TIMEOUT.
        if (errno != EINTR) return PosixSocketError(errno);
    }
    return SOCKET_ERR_OTHER;
}

// On a listening socket readable means a connection is pending; on a connected one it means data,
// the peer's end of stream or an error.
int PosixSocketSystem::WaitReadable(int s, int waitMs) { return WaitFor(s, POLLIN, waitMs); }

// A negative waitMs blocks until the block is sent; zero or more waits at most that long for room
// and then sends once. Either way the count may be less than n, so callers must compare it.
int PosixSocketSystem::Send(int s, const void* data, int n, int waitMs) {
    if (n == 0) return 0;
    const char* bytes = static_cast<const char*>(data);
    if (waitMs < 0) {
        // Blocking: the whole block goes out or the connection fails.
        int sent = 0;
        for (int tries = 0; sent < n && tries < 1000000; ++tries) {
            // MSG_NOSIGNAL makes a broken connection return EPIPE, mapped to SOCKET_ERR_RESET,
            // instead of raising SIGPIPE.
            const ssize_t r = send(s, bytes + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (r > 0) {
                sent += static_cast<int>(r);
            } else if (r < 0 && errno != EINTR) {
                // Bytes already sent take precedence over the error, so a failure midway shows up
                // as a short count.
                return sent > 0 ? sent : PosixSocketError(errno);
            }
        }
        return sent > 0 ? sent : SOCKET_ERR_OTHER;
    }
    const int ready = WaitFor(s, POLLOUT, waitMs);
    if (ready < 0) return ready;
    if (ready == 0) return SOCKET_ERR_TIMEOUT;
    for (int tries = 0; tries < 100; ++tries) {
        // Poll promises room for some bytes, not for all n. The socket itself is blocking, so
        // without MSG_DONTWAIT a large block could stall past waitMs.
        const ssize_t r = send(s, bytes, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) return static_cast<int>(r);
        if (r < 0 && errno != EINTR) return PosixSocketError(errno);
    }
    return SOCKET_ERR_OTHER;
}

// For n above 0, a result of 0 means the peer has closed its sending side; a wait that ran out
// gives SOCKET_ERR_TIMEOUT instead.
int PosixSocketSystem::Receive(int s, void* buffer, int n, int waitMs) {
    if (n == 0) return 0;
    int flags = 0;
    if (waitMs >= 0) {
        const int ready = WaitFor(s, POLLIN, waitMs);
        if (ready < 0) return ready;
        if (ready == 0) return SOCKET_ERR_TIMEOUT;
        // Applies to this call only and keeps recv from blocking if the data reported by poll is
        // no longer there.
        flags = MSG_DONTWAIT;
    }
    for (int tries = 0; tries < 100; ++tries) {
        const ssize_t r = recv(s, buffer, static_cast<size_t>(n), flags);
        if (r >= 0) return static_cast<int>(r);
        if (errno != EINTR) return PosixSocketError(errno);
    }
    return SOCKET_ERR_OTHER;
}

// Ends both directions but keeps the descriptor, which still has to go through Close.
int PosixSocketSystem::ShutdownSocket(int s) {
    return shutdown(s, SHUT_RDWR) == 0 ? SOCKET_OK : PosixSocketError(errno);
}

int PosixSocketSystem::Close(int s) {
    if (s < 0) return SOCKET_ERR_INVALID;
    // A close interrupted by a signal has still released the descriptor on Linux.
    if (close(s) == 0 || errno == EINTR) return SOCKET_OK;
    return PosixSocketError(errno);
}

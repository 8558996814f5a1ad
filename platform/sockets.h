// Sockets: TCP connections over IPv4, listening, accepting and readiness waits for network streams.
#pragma once

#include <cstdint>

// A socket is an integer handle of the back-end that made it; SOCKET_INVALID is no socket.
constexpr int SOCKET_INVALID = -1;

// Results. Operations return SOCKET_OK (or a handle / byte count >= 0) on success and one of the
// negative codes on failure.
constexpr int SOCKET_OK = 0;
constexpr int SOCKET_ERR_NETWORK_DOWN = -1;    // no network, or the library is not started
constexpr int SOCKET_ERR_HOST_DOWN = -2;       // the host is down
constexpr int SOCKET_ERR_UNREACHABLE = -3;     // no route to the host
constexpr int SOCKET_ERR_HOST_NOT_FOUND = -4;  // the name has no address
constexpr int SOCKET_ERR_TRY_AGAIN = -5;       // the name could not be looked up just now
constexpr int SOCKET_ERR_REFUSED = -6;         // nothing listens at the port
constexpr int SOCKET_ERR_RESET = -7;           // the peer dropped the connection
constexpr int SOCKET_ERR_TIMEOUT = -8;         // nothing could be moved within the wait
constexpr int SOCKET_ERR_NOT_CONNECTED = -9;   // the socket has no connection (or it was shut down)
constexpr int SOCKET_ERR_IN_USE = -10;         // the address is taken
constexpr int SOCKET_ERR_NO_RESOURCES = -11;   // no socket or memory could be had
constexpr int SOCKET_ERR_INVALID = -12;        // a bad handle, address or argument
constexpr int SOCKET_ERR_VERSION = -13;        // the requested library version is not offered
constexpr int SOCKET_ERR_OTHER = -14;

// Library version numbers: major in the low byte, minor in the high byte (1.1 is 0x0101).
constexpr int SOCKETS_VERSION_1_1 = 0x0101;

// Waits in milliseconds: SOCKET_WAIT_FOREVER blocks until the transfer can be made.
constexpr int SOCKET_WAIT_FOREVER = -1;

// IPv4 addresses in host order.
constexpr uint32_t SOCKET_ANY_ADDRESS = 0;            // bind: every local address
constexpr uint32_t SOCKET_LOOPBACK_ADDRESS = 0x7F000001;  // 127.0.0.1

struct SocketAddress {
    uint32_t ip = 0;    // host order
    int32_t port = 0;   // 0..65535
};

// Starts the library for one more user; *granted receives the version offered (a user that
// needs another version shuts down again). SOCKET_OK or an error.
int SocketsStartup(int version, int* granted);
// Ends one user's start.
void SocketsShutdown();

// A new TCP stream socket (blocking): its handle, or an error.
int SocketCreate();
// Switches the small-packet delay off (on = 1) or on (on = 0). SOCKET_OK or an error.
int SocketSetNoDelay(int s, int on);
// Looks a host name up: *ip receives its first IPv4 address. SOCKET_OK or an error.
int SocketResolve(const char* name, uint32_t* ip);
// Connects to the address (blocking until connected or refused). SOCKET_OK or an error.
int SocketConnect(int s, const SocketAddress& to);
// Binds to a local address (ip SOCKET_ANY_ADDRESS for all) and listens with the backlog.
// SOCKET_OK or an error.
int SocketBindAndListen(int s, const SocketAddress& local, int backlog);
// The socket's own address (after a bind, with the port actually taken). SOCKET_OK or an error.
int SocketLocalAddress(int s, SocketAddress* local);
// Takes the next pending connection of a listening socket without waiting: the new socket's
// handle (blocking, like SocketCreate's) with *peer filled, SOCKET_ERR_TIMEOUT when none is
// pending, or another error.
int SocketAccept(int s, SocketAddress* peer);
// 1 when the socket can be read at once (data, a pending connection, the peer's end or an
// error) within waitMs (0 does not wait), 0 when not, or an error.
int SocketWaitReadable(int s, int waitMs);
// Sends up to n bytes: the count taken (at least 1 when n > 0), or an error. With waitMs
// SOCKET_WAIT_FOREVER it blocks until all n are taken; otherwise it waits at most waitMs for
// room and takes what fits (SOCKET_ERR_TIMEOUT when nothing did).
int SocketSend(int s, const void* data, int n, int waitMs);
// Receives up to n bytes: the count (at least 1 when n > 0), 0 when the peer has ended its
// side, or an error. Waits for data as SocketSend waits for room.
int SocketReceive(int s, void* buffer, int n, int waitMs);
// Shuts both directions down. SOCKET_OK or an error (SOCKET_ERR_NOT_CONNECTED on a socket
// that never connected; a listener may or may not accept it).
int SocketShutdown(int s);
// Releases the socket. SOCKET_OK or an error; the handle is gone either way.
int SocketClose(int s);

// Reads a dotted decimal address "a.b.c.d" (each 0..255). SOCKET_OK or SOCKET_ERR_INVALID.
int SocketParseAddress(const char* text, uint32_t* ip);

// A socket back-end. The free functions route to the installed one; a socket stays with the
// back-end that made it, so back-ends are switched only while no socket is open.
class SocketSystem {
public:
    virtual ~SocketSystem() = default;

    virtual int Startup(int version, int* granted) = 0;
    virtual void Shutdown() = 0;
    virtual int Create() = 0;
    virtual int SetNoDelay(int s, int on) = 0;
    virtual int Resolve(const char* name, uint32_t* ip) = 0;
    virtual int Connect(int s, const SocketAddress& to) = 0;
    virtual int BindAndListen(int s, const SocketAddress& local, int backlog) = 0;
    virtual int LocalAddress(int s, SocketAddress* local) = 0;
    virtual int Accept(int s, SocketAddress* peer) = 0;
    virtual int WaitReadable(int s, int waitMs) = 0;
    virtual int Send(int s, const void* data, int n, int waitMs) = 0;
    virtual int Receive(int s, void* buffer, int n, int waitMs) = 0;
    virtual int ShutdownSocket(int s) = 0;
    virtual int Close(int s) = 0;
};

// Installs a back-end (not owned); null restores the POSIX one.
void SetSocketSystem(SocketSystem* system);
// The installed back-end.
SocketSystem* GetSocketSystem();

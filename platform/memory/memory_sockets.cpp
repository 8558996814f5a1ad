// In-memory sockets: paired connections inside the process, with faults tests can inject.
#include "platform/memory/memory_sockets.h"

#include <algorithm>
#include <cstring>

// Keeps each socket as an entry in sockets_, whose index is the number callers hold; Close marks
// the entry closed and leaves it in place, so other numbers stay valid. Connect builds both ends
// at once, pairing the client with a new server endpoint that waits in the listener's queue until
// Accept hands it out. Send appends straight to the peer's inbound queue and Receive takes from
// its own, so no call blocks. An error set through FailNext strikes the next call of that
// operation.
MemorySocketSystem::Endpoint* MemorySocketSystem::Find(int s) {
    if (s < 0 || static_cast<size_t>(s) >= sockets_.size() || !sockets_[s].open) return nullptr;
    return &sockets_[s];
}

const MemorySocketSystem::Endpoint* MemorySocketSystem::Find(int s) const {
    if (s < 0 || static_cast<size_t>(s) >= sockets_.size() || !sockets_[s].open) return nullptr;
    return &sockets_[s];
}

int MemorySocketSystem::TakeFailure(Operation op) {
    // Read and cleared together, so an injected error hits one call; 0 means none is set.
    const int error = failures_[op];
    failures_[op] = 0;
    return error;
}

void MemorySocketSystem::FailNext(Operation op, int error) {
    // A second call before the error is taken replaces it, and an error of 0 cancels it.
    if (op >= 0 && op < kOpCount) failures_[op] = error;
}

bool MemorySocketSystem::PortTaken(int port) const {
    for (const Endpoint& e : sockets_) {
        // Fresh sockets have no port yet. Server ends carry the listener's port as their local
        // one, so that port stays taken while such a connection is open, even after the listener
        // has closed.
        if (e.open && e.kind != kFresh && e.local.port == port) return true;
    }
    return false;
}

int MemorySocketSystem::NextPort() {
    // Gives up with 0 after 16384 taken candidates; the counter goes on from the last port handed
    // out and wraps after 65535.
    for (int tries = 0; tries < 16384; ++tries) {
        const int port = nextPort_;
        nextPort_ = nextPort_ >= 65535 ? kFirstEphemeralPort : nextPort_ + 1;
        if (!PortTaken(port)) return port;
    }
    return 0;
}

int MemorySocketSystem::Startup(int version, int* granted) {
    // A failed startup is not counted and leaves granted untouched.
    if (const int e = TakeFailure(kOpStartup)) return e;
    *granted = offeredVersion_ != 0 ? offeredVersion_ : version;
    ++startups_;
    return SOCKET_OK;
}

void MemorySocketSystem::Shutdown() { ++shutdowns_; }

int MemorySocketSystem::Create() {
    if (const int e = TakeFailure(kOpCreate)) return e;
    sockets_.emplace_back();
    return static_cast<int>(sockets_.size() - 1);
}

int MemorySocketSystem::SetNoDelay(int s, int on) {
    Endpoint* e = Find(s);
    if (!e) return SOCKET_ERR_INVALID;
    e->noDelay = on ? 1 : 0;
    return SOCKET_OK;
}

void MemorySocketSystem::AddHost(const char* name, uint32_t ip) {
    Host h;
    // The + 1 copies the terminating zero too, which strcmp in Resolve relies on.
    h.name.assign(name, name + std::strlen(name) + 1);
    h.ip = ip;
    hosts_.push_back(h);
}

int MemorySocketSystem::Resolve(const char* name, uint32_t* ip) {
    ++resolves_;
    if (const int e = TakeFailure(kOpResolve)) return e;
    // The first match wins, so a name added twice keeps answering with its earlier address.
    for (const Host& h : hosts_) {
        if (std::strcmp(h.name.data(), name) == 0) {
            *ip = h.ip;
            return SOCKET_OK;
        }
    }
    return SOCKET_ERR_HOST_NOT_FOUND;
}

int MemorySocketSystem::Connect(int s, const SocketAddress& to) {
    ++connects_;
    if (const int e = TakeFailure(kOpConnect)) return e;
    if (!Find(s)) return SOCKET_ERR_INVALID;
    if (Find(s)->kind != kFresh) return SOCKET_ERR_OTHER;
    int listener = SOCKET_INVALID;
    for (size_t i = 0; i < sockets_.size(); ++i) {
        const Endpoint& l = sockets_[i];
        // A listener bound to SOCKET_ANY_ADDRESS takes any address on its port, others only their
        // own; the lowest socket number wins.
        if (l.open && l.kind == kListening && l.local.port == to.port &&
            (l.local.ip == SOCKET_ANY_ADDRESS || l.local.ip == to.ip)) {
            listener = static_cast<int>(i);
            break;
        }
    }
    if (listener == SOCKET_INVALID) return SOCKET_ERR_REFUSED;
    // A backlog of 0 or less still lets one connection wait. With a backlog of 2, a third Connect
    // is refused until Accept takes one out.
    const int backlog = std::max(sockets_[listener].backlog, 1);
    if (static_cast<int>(sockets_[listener].waiting.size()) >= backlog) return SOCKET_ERR_REFUSED;
    // The port is found before the server end is appended, so running out leaves no half-made
    // endpoint behind.
    const int port = NextPort();
    if (port == 0) return SOCKET_ERR_NO_RESOURCES;
    sockets_.emplace_back();  // may move the endpoints: index from here on
    const int c = static_cast<int>(sockets_.size() - 1);
    Endpoint& client = sockets_[s];
    Endpoint& server = sockets_[c];
    client.kind = kConnected;
    client.peer = c;
    client.local = SocketAddress{SOCKET_LOOPBACK_ADDRESS, port};
    client.remote = to;
    server.kind = kConnected;
    server.peer = s;
    // The server end mirrors the client: its local address is the one dialled, even when the
    // listener is bound to SOCKET_ANY_ADDRESS.
    server.local = to;
    server.remote = client.local;
    sockets_[listener].waiting.push_back(c);
    return SOCKET_OK;
}

int MemorySocketSystem::BindAndListen(int s, const SocketAddress& local, int backlog) {
    ++binds_;
    if (const int e = TakeFailure(kOpBind)) return e;
    Endpoint* e = Find(s);
    if (!e || e->kind != kFresh || local.port < 0 || local.port > 65535) return SOCKET_ERR_INVALID;
    int port = local.port;
    // Port 0 asks for a free one, which the caller can learn from LocalAddress.
    if (port == 0) {
        port = NextPort();
        if (port == 0) return SOCKET_ERR_NO_RESOURCES;
    } else if (PortTaken(port)) {
        return SOCKET_ERR_IN_USE;
    }
    e->kind = kListening;
    e->local = SocketAddress{local.ip, port};
    e->backlog = backlog;
    return SOCKET_OK;
}

int MemorySocketSystem::LocalAddress(int s, SocketAddress* local) {
    const Endpoint* e = Find(s);
    if (!e) return SOCKET_ERR_INVALID;
    *local = e->local;
    return SOCKET_OK;
}

int MemorySocketSystem::Accept(int s, SocketAddress* peer) {
    if (const int e = TakeFailure(kOpAccept)) return e;
    Endpoint* e = Find(s);
    if (!e || e->kind != kListening) return SOCKET_ERR_INVALID;
    // Answers at once instead of waiting for a client.
    if (e->waiting.empty()) return SOCKET_ERR_TIMEOUT;
    const int c = e->waiting.front();
    e->waiting.pop_front();
    *peer = sockets_[c].remote;
    return c;
}

int MemorySocketSystem::WaitReadable(int s, int waitMs) {
    ++waitCalls_;
    // The wait time is only noted; the answer comes from the state at this moment.
    lastWaitMs_ = waitMs;
    const Endpoint* e = Find(s);
    if (!e) return SOCKET_ERR_INVALID;
    if (e->kind == kListening) return e->waiting.empty() ? 0 : 1;
    // An ended or reset connection counts as readable, so that the caller goes on to Receive and
    // learns of it there.
    if (e->kind == kConnected) return (!e->inbound.empty() || e->peerEnded || e->reset) ? 1 : 0;
    return 0;
}

int MemorySocketSystem::Send(int s, const void* data, int n, int) {
    if (const int f = TakeFailure(kOpSend)) return f;
    Endpoint* e = Find(s);
    if (!e) return SOCKET_ERR_INVALID;
    if (e->kind != kConnected) return SOCKET_ERR_NOT_CONNECTED;
    if (e->reset || e->shut) return SOCKET_ERR_RESET;
    Endpoint* p = Find(e->peer);
    if (!p || p->shut) return SOCKET_ERR_RESET;
    // Checked after the connection state, so even an empty send reports a broken connection.
    if (n == 0) return 0;
    int take = n;
    if (e->sendLimit > 0) take = std::min(take, e->sendLimit);
    if (p->capacity > 0) {
        // With a capacity of 10 and 8 bytes held, the room is 2, so a send of 5 takes 2. The inner
        // min keeps the room from going negative when the queue already holds more than the
        // capacity, as it can after Inject.
        const int room = p->capacity - static_cast<int>(std::min<size_t>(p->inbound.size(), p->capacity));
        take = std::min(take, room);
    }
    if (take <= 0) return SOCKET_ERR_TIMEOUT;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    p->inbound.insert(p->inbound.end(), bytes, bytes + take);
    return take;
}

int MemorySocketSystem::Receive(int s, void* buffer, int n, int) {
    if (const int f = TakeFailure(kOpReceive)) return f;
    Endpoint* e = Find(s);
    if (!e) return SOCKET_ERR_INVALID;
    if (e->kind != kConnected || e->shut) return SOCKET_ERR_NOT_CONNECTED;
    if (e->reset) return SOCKET_ERR_RESET;
    if (n == 0) return 0;
    // Bytes still queued are delivered before the end shows: only an empty queue answers 0 once
    // the peer has ended.
    if (e->inbound.empty()) return e->peerEnded ? 0 : SOCKET_ERR_TIMEOUT;
    // Clamped to the largest int before the cast, so a huge queue cannot turn into a negative
    // count.
    int take = std::min(n, static_cast<int>(std::min<size_t>(e->inbound.size(), 0x7FFFFFFF)));
    if (e->receiveLimit > 0) take = std::min(take, e->receiveLimit);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    std::copy(e->inbound.begin(), e->inbound.begin() + take, out);
    e->inbound.erase(e->inbound.begin(), e->inbound.begin() + take);
    return take;
}

int MemorySocketSystem::ShutdownSocket(int s) {
    Endpoint* e = Find(s);
    if (!e) return SOCKET_ERR_INVALID;
    // Counted ahead of the injected failure, so failed attempts are included.
    ++e->shutdowns;
    if (const int f = TakeFailure(kOpShutdown)) return f;
    if (e->kind != kConnected) return SOCKET_ERR_NOT_CONNECTED;
    // Shuts both directions on this side: later sends and receives here fail, while the peer can
    // read what is queued and then sees the end.
    e->shut = true;
    if (Endpoint* p = Find(e->peer)) p->peerEnded = true;
    return SOCKET_OK;
}

void MemorySocketSystem::LoseConnection(int s) {
    Endpoint* e = Find(s);
    if (!e) return;
    // Only this end is marked, and its unread bytes are gone at once.
    e->reset = true;
    e->inbound.clear();
}

int MemorySocketSystem::Close(int s) {
    Endpoint* e = Find(s);
    if (!e) return SOCKET_ERR_INVALID;
    // An injected error is only reported at the end; the socket is closed all the same.
    const int failure = TakeFailure(kOpClose);
    if (e->kind == kConnected) {
        if (Endpoint* p = Find(e->peer)) {
            // The peer keeps its unread bytes and sees an orderly end after them, unlike the reset
            // that Drop causes.
            p->peerEnded = true;
            p->peer = SOCKET_INVALID;
        }
    } else if (e->kind == kListening) {
        // Connections never accepted are dropped with their listener.
        for (int c : e->waiting) {
            // The waiting entry is the server end, so its peer is the client, which sees a reset
            // rather than an orderly end.
            const int client = sockets_[c].peer;
            LoseConnection(client);
            sockets_[c].open = false;
            if (Endpoint* cl = Find(client)) cl->peer = SOCKET_INVALID;
        }
    }
    e = &sockets_[s];
    e->open = false;
    e->inbound.clear();
    e->waiting.clear();
    return failure != 0 ? failure : SOCKET_OK;
}

void MemorySocketSystem::SetSendLimit(int s, int bytes) {
    if (Endpoint* e = Find(s)) e->sendLimit = bytes;
}

void MemorySocketSystem::SetReceiveLimit(int s, int bytes) {
    if (Endpoint* e = Find(s)) e->receiveLimit = bytes;
}

void MemorySocketSystem::SetCapacity(int s, int bytes) {
    if (Endpoint* e = Find(s)) e->capacity = bytes;
}

void MemorySocketSystem::Drop(int s) {
    Endpoint* e = Find(s);
    if (!e) return;
    // Both ends are reset, and each loses what it had not read.
    const int peer = e->peer;
    LoseConnection(s);
    LoseConnection(peer);
}

int MemorySocketSystem::Inject(int s, const void* data, int n) {
    Endpoint* e = Find(s);
    if (!e || e->kind != kConnected || n < 0 || (!data && n > 0)) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Goes straight into the queue, past the capacity and the send limit.
    e->inbound.insert(e->inbound.end(), bytes, bytes + n);
    return 1;
}

void MemorySocketSystem::EndInput(int s) {
    // Makes the input look finished without touching the peer; queued bytes can still be read
    // first.
    if (Endpoint* e = Find(s)) e->peerEnded = true;
}

std::vector<uint8_t> MemorySocketSystem::Drain(int s) {
    Endpoint* e = Find(s);
    if (!e) return {};
    std::vector<uint8_t> bytes(e->inbound.begin(), e->inbound.end());
    e->inbound.clear();
    return bytes;
}

int MemorySocketSystem::Pending(int s) const {
    const Endpoint* e = Find(s);
    // -1 marks a closed or unknown socket, as opposed to 0 for an empty queue.
    return e ? static_cast<int>(e->inbound.size()) : -1;
}

int MemorySocketSystem::PeerOf(int s) const {
    const Endpoint* e = Find(s);
    return e ? e->peer : SOCKET_INVALID;
}

int MemorySocketSystem::IsNoDelay(int s) const {
    const Endpoint* e = Find(s);
    return e ? e->noDelay : 0;
}

int MemorySocketSystem::OpenSockets() const {
    int n = 0;
    for (const Endpoint& e : sockets_) n += e.open ? 1 : 0;
    return n;
}

int MemorySocketSystem::ShutdownsOf(int s) const {
    // Reads the entry directly instead of through Find, so the count can still be asked for after
    // the socket is closed.
    return (s >= 0 && static_cast<size_t>(s) < sockets_.size()) ? sockets_[s].shutdowns : 0;
}

// WinSockIO: the persistence stream on a TCP connection, with connecting, listening and accepting.
#include "audio_net/winsock_io.h"

#include <bit>
#include <cstring>
#include <new>

#include "platform/timer.h"

// Moves typed values over a TCP socket and manages the socket's life. A stream gets its socket
// from a constructor, becomes usable through Connect, Listen or Accept, and then transfers through
// two loops, ReceiveAll and SendAll, which the typed gets and puts reduce to. Integers pass
// through a byte swap when kSwapped is set. All streams share libraryUsers, which decides when the
// socket library starts and stops; it is a plain int without a lock, so streams must not be
// constructed or destroyed on two threads at once. Socket error codes are kept in lastError, while
// callers mostly see 0 or null.
CRF_REGISTER_TYPE(WinSockIO, "WinSockIO", DefaultFactory<WinSockIO>, TypeIO::ClassRecord());

namespace {

// Streams holding the socket library; the first starts it, the last shuts it down.
int libraryUsers = 0;

// One socket call moves at most this many bytes; longer transfers take several.
constexpr int64_t kChunkBytes = int64_t{1} << 30;

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Reverses the four bytes: 0x11223344 becomes 0x44332211. Swapping twice restores the value, so
// the same function serves reading and writing.
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

bool HasLetter(const char* text) {
  for (const char* p = text; *p; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) return true;
  }
  return false;
}

// Time left of a transfer's wait, in milliseconds, from its start counter.
class TransferClock {
public:
  // The counter is read only for a bounded wait. If the timer cannot be used, timed_ stays false
  // and RemainingMs falls back to the full limit.
  explicit TransferClock(int32_t limitMs) : limit_(limitMs) {
    if (limit_ >= 0 && TimerQueryFrequency(&frequency_) && frequency_ > 0 &&
        TimerQueryCounter(&start_)) {
      timed_ = true;
    }
  }
  int RemainingMs() const {
    if (limit_ < 0) return SOCKET_WAIT_FOREVER;
    uint64_t now = 0;
    // Without a usable reading, or with a counter that went backwards, each socket call gets the
    // whole limit again, so the bound then holds per call and not per transfer.
    if (!timed_ || !TimerQueryCounter(&now) || now < start_) return limit_;
    // Ticks are divided by ticks per millisecond: at 10,000,000 ticks a second, 25,000,000 ticks
    // are 2500 ms, which leaves 500 of a 3000 ms limit. The fallback to 1 prevents division by
    // zero for a frequency below 1000.
    const uint64_t elapsed = (now - start_) / (frequency_ / 1000 > 0 ? frequency_ / 1000 : 1);
    return elapsed >= static_cast<uint64_t>(limit_) ? 0 : limit_ - static_cast<int>(elapsed);
  }

private:
  int32_t limit_;
  bool timed_ = false;
  uint64_t frequency_ = 0;
  uint64_t start_ = 0;
};

}  // namespace

// A constructor cannot return failure, so each early return leaves socket invalid, kHasSocket
// clear and the reason in lastError. Callers must check one of these before using the stream.
WinSockIO::WinSockIO()
    : socketFlags(kLittleEndianHost ? kSwapped : 0),
      port(0),
      backlog(0),
      lastError(0),
      socket(SOCKET_INVALID),
      waitLimit(kWaitForever) {
  bool started = false;
  if (libraryUsers == 0) {
    int granted = 0;
    const int r = SocketsStartup(kLibraryVersion, &granted);
    if (r != SOCKET_OK) {
      lastError = r;
      return;
    }
    // The startup itself succeeded here, so it has to be balanced by a shutdown before the version
    // is refused.
    if (granted != kLibraryVersion) {
      SocketsShutdown();
      lastError = SOCKET_ERR_VERSION;
      return;
    }
    started = true;
  }
  const int s = SocketCreate();
  if (s < 0) {
    lastError = s;
    // A start that no stream goes on holding is undone at once.
    if (started) SocketsShutdown();
    return;
  }
  SocketSetNoDelay(s, 1);
  socket = s;
  socketFlags |= kHasSocket;
  // Counted only once the socket exists, together with kHasSocket; the destructor gives back
  // exactly one count for that flag.
  ++libraryUsers;
}

// Ownership of the socket passes in with the call: it is either kept or closed here, so the caller
// must not close it afterwards. A negative handle leaves an empty stream and no error code.
WinSockIO::WinSockIO(int acceptedSocket, const SocketAddress& peer)
    : socketFlags(kLittleEndianHost ? kSwapped : 0),
      port(0),
      backlog(0),
      lastError(0),
      socket(SOCKET_INVALID),
      address(peer),
      waitLimit(kWaitForever) {
  if (acceptedSocket < 0) return;
  if (libraryUsers == 0) {
    // Without a holder the library is not running: the socket cannot be served.
    SocketClose(acceptedSocket);
    lastError = SOCKET_ERR_NETWORK_DOWN;
    return;
  }
  socket = acceptedSocket;
  socketFlags |= kHasSocket;
  ++libraryUsers;
}

WinSockIO::~WinSockIO() {
  if (socket != SOCKET_INVALID) {
    // Only a stream open for reading or writing is shut down first; a socket that was never opened
    // as a stream is just closed.
    if (flags & (kRead | kWrite)) SocketShutdown(socket);
    SocketClose(socket);
    socket = SOCKET_INVALID;
  }
  // A closed stream has forgotten its socket but still holds the library.
  if (socketFlags & kHasSocket) {
    socketFlags &= ~kHasSocket;
    // The library stops with the last holder, so this must come after the socket has been closed
    // above.
    if (libraryUsers > 0 && --libraryUsers == 0) SocketsShutdown();
  }
}

TypeRecord* WinSockIO::GetType() { return ClassRecord(); }

int WinSockIO::LibraryUsers() { return libraryUsers; }

int WinSockIO::Close() {
  if (socket == SOCKET_INVALID) return 0;
  // When the base class reports 0, the socket is left in place and the destructor closes it later.
  if (TypeIO::Close() == 0) return 0;
  socketFlags &= ~(kConnected | kListening);
  const int s = socket;
  // The member is cleared before the socket calls, so the stream has no socket whatever they
  // return. kHasSocket stays set, because the hold on the library lasts until destruction.
  socket = SOCKET_INVALID;
  int result = 1;
  int r = SocketShutdown(s);
  if (r != SOCKET_OK) {
    lastError = r;
    result = 0;
  }
  // Closed even when the shut-down failed, so the socket is never lost.
  r = SocketClose(s);
  if (r != SOCKET_OK) {
    lastError = r;
    result = 0;
  }
  return result;
}

// ---- connections ----

int WinSockIO::Connect(int direction, const char* host, int toPort) {
  if (socket == SOCKET_INVALID) return kConnectFailed;
  // Only a closed stream is opened, so one that is already open keeps its direction and the
  // argument is ignored. A connection that fails further down does not close the stream again.
  if ((flags & kClosed) && !Open(kFormatBinary, direction)) return kConnectFailed;
  port = toPort;
  socketFlags |= kConnected;
  if (host == nullptr) {
    lastError = SOCKET_ERR_INVALID;
    return kConnectFailed;
  }
  uint32_t ip = 0;
  // The lookup or parse result goes into r, and the connection is tried only if it succeeded;
  // either way a failure reaches the same mapping below.
  int r = HasLetter(host) ? SocketResolve(host, &ip) : SocketParseAddress(host, &ip);
  SocketAddress to;
  to.ip = ip;
  to.port = toPort;
  if (r == SOCKET_OK) r = SocketConnect(socket, to);
  if (r == SOCKET_OK) {
    // The address is replaced only on success, so after a failed attempt it still holds its former
    // value.
    address = to;
    SocketSetNoDelay(socket, 1);
    return kConnectOk;
  }
  lastError = r;
  switch (r) {
    case SOCKET_ERR_NETWORK_DOWN: return kConnectNetworkDown;
    case SOCKET_ERR_HOST_DOWN:
    case SOCKET_ERR_UNREACHABLE:
    case SOCKET_ERR_HOST_NOT_FOUND:
    case SOCKET_ERR_TRY_AGAIN: return kConnectHostDown;
    case SOCKET_ERR_REFUSED: return kConnectRefused;
    default: return kConnectFailed;
  }
}

// Null does not by itself mean failure: it is also returned when acceptNow is 0 or when no
// connection is pending. The kListening bit tells whether the listener is up.
WinSockIO* WinSockIO::Listen(int direction, int atPort, int queueLength, int acceptNow) {
  if (socket == SOCKET_INVALID) return nullptr;
  if ((flags & kClosed) && !Open(kFormatBinary, direction)) return nullptr;
  backlog = queueLength;
  port = atPort;
  // Binding happens once per listening socket; later calls skip it and go straight to accepting,
  // so Listen can be called repeatedly to poll for peers.
  if (!(socketFlags & kListening)) {
    SocketAddress local;
    local.ip = SOCKET_ANY_ADDRESS;
    local.port = atPort;
    const int r = SocketBindAndListen(socket, local, queueLength);
    if (r != SOCKET_OK) {
      lastError = r;
      return nullptr;
    }
    socketFlags |= kListening;
    // The address taken, so that a listener on port 0 can tell its peers where it is.
    SocketAddress bound;
    address = SocketLocalAddress(socket, &bound) == SOCKET_OK ? bound : local;
  }
  return acceptNow ? Accept(direction) : nullptr;
}

WinSockIO* WinSockIO::Accept(int direction) {
  if (socket == SOCKET_INVALID || !(socketFlags & kListening)) return nullptr;
  // Waiting first keeps the accept call from blocking. A result of 0 means nobody came in time and
  // leaves lastError alone; a negative one is an error code.
  const int ready = SocketWaitReadable(socket, kReadyWaitMs);
  if (ready <= 0) {
    if (ready < 0) lastError = ready;
    return nullptr;
  }
  SocketAddress peer;
  const int c = SocketAccept(socket, &peer);
  if (c < 0) {
    lastError = c;
    return nullptr;
  }
  SocketSetNoDelay(c, 1);
  WinSockIO* stream = new (std::nothrow) WinSockIO(c, peer);
  if (stream == nullptr) {
    // No stream took ownership, so the accepted socket has to be closed here.
    SocketClose(c);
    lastError = SOCKET_ERR_NO_RESOURCES;
    return nullptr;
  }
  // The listener's own read and write bits win; the direction argument counts only when the
  // listener has neither.
  int bits = flags & (kRead | kWrite);
  if (bits == 0) bits = direction & (kRead | kWrite);
  // The constructor may have ended without a socket, and opening may fail. In both cases deleting
  // the stream releases whatever it holds. On success the caller owns the returned stream.
  if (stream->socket == SOCKET_INVALID || !stream->Open(kFormatBinary, bits)) {
    delete stream;
    return nullptr;
  }
  stream->waitLimit = waitLimit;
  return stream;
}

int WinSockIO::DataReady() { return DataReady(kReadyWaitMs); }

int WinSockIO::DataReady(int waitMs) {
  if (socket == SOCKET_INVALID || (flags & kClosed) || !(flags & kRead)) return 0;
  // A wait that fails counts as not ready, and its code is not stored in lastError.
  return SocketWaitReadable(socket, waitMs) == 1 ? 1 : 0;
}

// ---- byte movement ----

// TCP may deliver a block in several pieces: gather all n bytes, failing when the peer ends,
// an error comes or the wait runs out. Every pass moves at least one byte or stops.
int WinSockIO::ReceiveAll(void* buffer, int64_t n) {
  // A length of 0 succeeds without a socket call, but only while there is a socket.
  if (socket == SOCKET_INVALID || n < 0) return 0;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  // One clock covers the whole block, so a peer that trickles bytes cannot restart the limit with
  // each piece.
  const TransferClock clock(waitLimit);
  int64_t got = 0;
  while (got < n) {
    // The cap keeps the length within the int that the socket call takes; 2.5 GiB needs at least
    // three calls.
    const int64_t chunk = n - got < kChunkBytes ? n - got : kChunkBytes;
    const int r = SocketReceive(socket, bytes + got, static_cast<int>(chunk), clock.RemainingMs());
    if (r <= 0) {
      // Only negative results are error codes; a result of 0 ends the transfer without changing
      // lastError.
      if (r < 0) lastError = r;
      return 0;
    }
    got += r;
  }
  return 1;
}

// Sends may also be accepted in part, hence the loop. Bytes already sent cannot be recalled, so
// after a failure the peer may hold part of the block.
int WinSockIO::SendAll(const void* buffer, int64_t n) {
  if (socket == SOCKET_INVALID || n < 0) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  const TransferClock clock(waitLimit);
  int64_t sent = 0;
  while (sent < n) {
    const int64_t chunk = n - sent < kChunkBytes ? n - sent : kChunkBytes;
    const int r = SocketSend(socket, bytes + sent, static_cast<int>(chunk), clock.RemainingMs());
    if (r <= 0) {
      if (r < 0) lastError = r;
      return 0;
    }
    sent += r;
  }
  return 1;
}

// ---- scalars ----

int WinSockIO::GetInt(int32_t* value) {
  uint32_t v = 0;
  // The null check comes before any byte is taken from the stream, and the value arrives in a
  // local, so a failure leaves the caller's variable unchanged.
  if (value == nullptr || !ReceiveAll(&v, sizeof v)) return 0;
  if (socketFlags & kSwapped) v = Swap32(v);
  *value = static_cast<int32_t>(v);
  return 1;
}

int WinSockIO::PutInt(int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  // On a little-endian host 1 becomes 0x01000000, which lies in memory, and so travels, as 00 00
  // 00 01.
  if (socketFlags & kSwapped) v = Swap32(v);
  return SendAll(&v, sizeof v);
}

int WinSockIO::GetShort(int16_t* value) {
  uint16_t v = 0;
  if (value == nullptr || !ReceiveAll(&v, sizeof v)) return 0;
  if (socketFlags & kSwapped) v = Swap16(v);
  *value = static_cast<int16_t>(v);
  return 1;
}

int WinSockIO::PutShort(int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  if (socketFlags & kSwapped) v = Swap16(v);
  return SendAll(&v, sizeof v);
}

// Longs are 32 bits wide here and share the wire form of ints, so the two calls are
// interchangeable.
int WinSockIO::GetLong(int32_t* value) { return GetInt(value); }
int WinSockIO::PutLong(int32_t value) { return PutInt(value); }

int WinSockIO::GetFloat(float* value) {
  float v = 0.0f;
  // No swap is applied, even with kSwapped set, so both ends must store floats in the same byte
  // order.
  if (value == nullptr || !ReceiveAll(&v, sizeof v)) return 0;
  *value = v;
  return 1;
}

int WinSockIO::PutFloat(float value) { return SendAll(&value, sizeof value); }

int WinSockIO::GetDouble(double* value) {
  double v = 0.0;
  if (value == nullptr || !ReceiveAll(&v, sizeof v)) return 0;
  *value = v;
  return 1;
}

int WinSockIO::PutDouble(double value) { return SendAll(&value, sizeof value); }

int WinSockIO::GetChar(uint8_t* value) {
  uint8_t v = 0;
  if (value == nullptr || !ReceiveAll(&v, 1)) return 0;
  *value = v;
  return 1;
}

int WinSockIO::PutChar(uint8_t value) { return SendAll(&value, 1); }

int WinSockIO::GetBytes(void* buffer, int n) {
  // Bad arguments return 0 without setting kErrRead, since nothing was read; only a failed
  // transfer sets it.
  if (n < 0 || (buffer == nullptr && n > 0)) return 0;
  if (!ReceiveAll(buffer, n)) {
    flags |= kErrRead;
    return 0;
  }
  return 1;
}

// Unlike GetBytes, a failed transfer sets no error flag, so the caller has to check the result.
int WinSockIO::PutBytes(const void* buffer, int n) {
  if (n < 0 || (buffer == nullptr && n > 0)) return 0;
  return SendAll(buffer, n);
}

// ---- arrays ----

// Swapped arrays arrive in the scratch array and are converted into the caller's, so a failed
// transfer leaves the caller's values as they were.
int WinSockIO::GetInts(int32_t* values, int n) {
  if (n < 0 || (values == nullptr && n > 0)) return 0;
  if (n == 0) return socket != SOCKET_INVALID ? 1 : 0;
  // The byte count is computed in 64 bits: 600,000,000 ints make 2,400,000,000 bytes, more than an
  // int32_t holds.
  const int64_t bytes = int64_t{n} * 4;
  // Without swapping, the bytes land directly in the caller's array, so a failed transfer can
  // leave it partly overwritten.
  if (!(socketFlags & kSwapped)) return ReceiveAll(values, bytes);
  if (!intScratch.SetCapacity(n)) return 0;
  if (!ReceiveAll(intScratch.data, bytes)) return 0;
  for (int i = 0; i < n; ++i) {
    values[i] = static_cast<int32_t>(Swap32(static_cast<uint32_t>(intScratch.data[i])));
  }
  return 1;
}

int WinSockIO::PutInts(const int32_t* values, int n) {
  if (n < 0 || (values == nullptr && n > 0)) return 0;
  if (n == 0) return socket != SOCKET_INVALID ? 1 : 0;
  const int64_t bytes = int64_t{n} * 4;
  if (!(socketFlags & kSwapped)) return SendAll(values, bytes);
  // The caller's array is const, so the swapped values are built in the scratch array, which also
  // lets them go out as one block.
  if (!intScratch.SetCapacity(n)) return 0;
  for (int i = 0; i < n; ++i) {
    intScratch.data[i] = static_cast<int32_t>(Swap32(static_cast<uint32_t>(values[i])));
  }
  return SendAll(intScratch.data, bytes);
}

int WinSockIO::GetShorts(int16_t* values, int n) {
  if (n < 0 || (values == nullptr && n > 0)) return 0;
  if (n == 0) return socket != SOCKET_INVALID ? 1 : 0;
  const int64_t bytes = int64_t{n} * 2;
  if (!(socketFlags & kSwapped)) return ReceiveAll(values, bytes);
  // Growing the scratch array comes before receiving, so a failed allocation consumes nothing from
  // the stream.
  if (!shortScratch.SetCapacity(n)) return 0;
  if (!ReceiveAll(shortScratch.data, bytes)) return 0;
  for (int i = 0; i < n; ++i) values[i] = static_cast<int16_t>(Swap16(shortScratch.data[i]));
  return 1;
}

int WinSockIO::PutShorts(const int16_t* values, int n) {
  if (n < 0 || (values == nullptr && n > 0)) return 0;
  if (n == 0) return socket != SOCKET_INVALID ? 1 : 0;
  const int64_t bytes = int64_t{n} * 2;
  if (!(socketFlags & kSwapped)) return SendAll(values, bytes);
  if (!shortScratch.SetCapacity(n)) return 0;
  for (int i = 0; i < n; ++i) shortScratch.data[i] = Swap16(static_cast<uint16_t>(values[i]));
  return SendAll(shortScratch.data, bytes);
}

int WinSockIO::GetLongs(int32_t* values, int n) { return GetInts(values, n); }
int WinSockIO::PutLongs(const int32_t* values, int n) { return PutInts(values, n); }

int WinSockIO::GetFloats(float* values, int n) {
  if (n < 0 || (values == nullptr && n > 0)) return 0;
  if (n == 0) return socket != SOCKET_INVALID ? 1 : 0;
  // Floats need no conversion and go straight into the caller's array, which may be partly filled
  // after a failure.
  return ReceiveAll(values, int64_t{n} * 4);
}

int WinSockIO::PutFloats(const float* values, int n) {
  if (n < 0 || (values == nullptr && n > 0)) return 0;
  if (n == 0) return socket != SOCKET_INVALID ? 1 : 0;
  return SendAll(values, int64_t{n} * 4);
}

int WinSockIO::GetDoubles(double* values, int n) {
  if (n < 0 || (values == nullptr && n > 0)) return 0;
  if (n == 0) return socket != SOCKET_INVALID ? 1 : 0;
  return ReceiveAll(values, int64_t{n} * 8);
}

int WinSockIO::PutDoubles(const double* values, int n) {
  if (n < 0 || (values == nullptr && n > 0)) return 0;
  if (n == 0) return socket != SOCKET_INVALID ? 1 : 0;
  return SendAll(values, int64_t{n} * 8);
}

// ---- strings ----

int WinSockIO::GetString(char* buffer, int capacity) {
  int32_t n = 0;
  ReadInt(n);
  // The count's value is used only after Good confirms the read; n would otherwise be meaningless.
  if (!Good()) return 0;
  // The count is checked before any text is stored. "abc" has a count of 4 and needs a capacity of
  // at least 4. A refused count leaves its text unread in the stream, so later reads would not
  // start at a value.
  if (n < 0 || n > capacity || (buffer == nullptr && n > 0)) {
    flags |= kErrRead;
    return 0;
  }
  if (n == 0) {
    // Not sent by our writer (its count includes the zero), but harmless: an empty text.
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 1;
  }
  if (!ReceiveAll(buffer, n)) {
    // Part of the text may have arrived; cutting it to an empty string keeps the buffer
    // terminated. Here n is at least 1, so the first byte exists.
    buffer[0] = '\0';
    flags |= kErrRead;
    return 0;
  }
  // Text without its terminator would run past the buffer in every later use.
  if (buffer[n - 1] != '\0') {
    buffer[n - 1] = '\0';
    flags |= kErrRead;
    return 0;
  }
  return 1;
}

int WinSockIO::PutString(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  // One is added for the zero, so a length of INT32_MAX would overflow the count.
  if (length >= static_cast<size_t>(INT32_MAX)) return 0;
  const int32_t n = static_cast<int32_t>(length) + 1;
  WriteInt(n);
  if (!Good()) return 0;
  // The count includes the text's own terminator, so no separate zero is sent: "abc" makes four
  // count bytes and four text bytes.
  return SendAll(text, n);
}

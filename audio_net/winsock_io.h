// WinSockIO: the persistence stream on a TCP connection, with connecting, listening and accepting.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/type_io.h"
#include "platform/sockets.h"

// Integers travel big-endian (network order), 16-bit values likewise; floats and doubles go as
// the host stores them (little-endian IEEE), bytes as they are. A string is a big-endian count
// of its bytes including the terminating zero, then those bytes. The stream is binary only.
//
// Sockets block. Only Accept and DataReady wait a bounded time, unless waitLimit bounds every
// transfer as well.
class WinSockIO : public TypeIO {
public:
  // socketFlags bits.
  static constexpr uint32_t kHasSocket = 0x1;   // has a socket and holds the socket library
  static constexpr uint32_t kConnected = 0x2;   // a connection was made or attempted
  static constexpr uint32_t kListening = 0x4;   // bound and listening
  static constexpr uint32_t kSwapped = 0x8;     // integers are swapped to network order

  // Connect results.
  static constexpr int kConnectOk = 1;
  static constexpr int kConnectNetworkDown = 2;
  static constexpr int kConnectHostDown = 3;    // down, unreachable or not found
  static constexpr int kConnectRefused = 4;
  static constexpr int kConnectFailed = 6;      // anything else, or a stream without socket

  // The socket library version every stream asks for.
  static constexpr int kLibraryVersion = SOCKETS_VERSION_1_1;
  // How long Accept waits for a pending connection and DataReady for data, in milliseconds.
  static constexpr int kReadyWaitMs = 5;
  // waitLimit value that lets transfers block for as long as the peer stays connected.
  static constexpr int32_t kWaitForever = SOCKET_WAIT_FOREVER;

  // A new TCP socket with the small-packet delay off; starts the socket library when no stream
  // holds it. socketFlags has kHasSocket when the socket exists (and kSwapped on a
  // little-endian host).
  WinSockIO();
  // Takes over an accepted socket (closed when the library is held by no other stream, which
  // leaves the stream without socket).
  WinSockIO(int acceptedSocket, const SocketAddress& peer);
  ~WinSockIO() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // 0 without socket or when the stream was not open; else forgets the socket after shutting
  // it down and closing it: 1, or 0 when either failed (lastError keeps why).
  int Close() override;

  // Each transfer moves its exact byte count; 1 on success, 0 when the peer ended, failed or
  // (with a waitLimit) went quiet before all of it arrived. GetBytes also sets kErrRead.
  int GetInt(int32_t* value) override;
  int PutInt(int32_t value) override;
  int GetShort(int16_t* value) override;
  int PutShort(int16_t value) override;
  int GetLong(int32_t* value) override;
  int PutLong(int32_t value) override;
  int GetFloat(float* value) override;
  int PutFloat(float value) override;
  int GetDouble(double* value) override;
  int PutDouble(double value) override;
  int GetChar(uint8_t* value) override;
  int PutChar(uint8_t value) override;
  int GetBytes(void* buffer, int n) override;
  int PutBytes(const void* buffer, int n) override;
  int GetInts(int32_t* values, int n) override;
  int PutInts(const int32_t* values, int n) override;
  int GetShorts(int16_t* values, int n) override;
  int PutShorts(const int16_t* values, int n) override;
  int GetLongs(int32_t* values, int n) override;
  int PutLongs(const int32_t* values, int n) override;
  int GetFloats(float* values, int n) override;
  int PutFloats(const float* values, int n) override;
  int GetDoubles(double* values, int n) override;
  int PutDoubles(const double* values, int n) override;

  // Reads the count n (bytes with the terminating zero) and the n bytes into buffer. A count
  // that is negative or beyond capacity, or text without its terminating zero, is a read
  // failure (kErrRead, 0); on success the buffer is zero-terminated.
  virtual int GetString(char* buffer, int capacity);
  // Sends the text's count with its zero, then the text and the zero; null is sent as "".
  virtual int PutString(const char* text);

  // direction kRead, kWrite or both; host a name (resolved when it holds any letter) or a
  // dotted address. kConnectOk .. kConnectFailed.
  int Connect(int direction, const char* host, int port);
  // Binds and listens at the port once (on every local address), then, when acceptNow, accepts
  // one pending connection: the accepted stream, or null.
  WinSockIO* Listen(int direction, int port, int backlog, int acceptNow);
  // A new open stream on the next connection pending within kReadyWaitMs, or null.
  WinSockIO* Accept(int direction);
  // 1 when the stream is open for reading and data (or the peer's end) is there within
  // kReadyWaitMs; else 0.
  int DataReady();
  // The same with a wait of waitMs milliseconds (0 only looks).
  int DataReady(int waitMs);

  // Streams holding the socket library now.
  static int LibraryUsers();

  uint32_t socketFlags;
  int32_t port;
  int32_t backlog;
  int32_t lastError;      // the last socket error (a SOCKET_ERR_ code), for diagnosis
  int socket;             // SOCKET_INVALID when none
  SocketAddress address;  // peer (connect, accept) or local (listen, with the port taken)
  IntArray intScratch;
  WordArray shortScratch;
  // Longest time, in milliseconds, one transfer may wait for its bytes; kWaitForever blocks.
  int32_t waitLimit;

private:
  void TakeLibrary();
  int ReceiveAll(void* buffer, int64_t n);
  int SendAll(const void* buffer, int64_t n);
};

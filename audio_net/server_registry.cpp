// The server registry and the one-machine server's creation and teardown.
#include "audio_net/server_registry.h"

#include <new>

#include "audio_net/local_server.h"

List& ServerRegistry() {
  static List registry;
  return registry;
}

int CreateLocalServer(IServer** out) {
  if (out == nullptr) return kServerBadArgument;
  LocalServer* server = new (std::nothrow) LocalServer();
  if (server == nullptr) return kServerNoMemory;
  // A failed append has destroyed the server already.
  if (ServerRegistry().Append(server) == 0) return kServerNoMemory;
  *out = server;
  return kServerOk;
}

int DestroyServer(IServer* server) {
  if (server == nullptr) return kServerBadArgument;
  List& registry = ServerRegistry();
  const int32_t index = registry.IndexOf(server);
  if (index < 0) return kServerBadArgument;
  if (registry.RemoveAt(index) == 0) return kServerBadArgument;
  return kServerOk;
}

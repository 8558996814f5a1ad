// The server registry: owns the program's servers from their creation to teardown.
#pragma once

#include "core/list.h"

class IServer;

// Registry results.
constexpr int kServerOk = 0;
constexpr int kServerBadArgument = -9;
constexpr int kServerNoMemory = -11;

// The one list of the program's servers; owns its items and deletes what is left at exit.
List& ServerRegistry();

// A new LocalServer in the registry: *out and 0; -9 for a null out; -11 when it cannot be made
// or added (a made server is then destroyed).
int CreateLocalServer(IServer** out);
// Removes the server from the registry, which deletes it: 0; -9 when it is null, not in the
// registry or cannot be removed (nothing is deleted).
int DestroyServer(IServer* server);

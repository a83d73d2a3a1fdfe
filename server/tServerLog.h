// The server's log: one line on standard error per connection opened, closed
// or refused and when the server stops. stdio writes each line whole, so
// lines of concurrent connections never interleave.
#pragma once

#include "outside/tarpc/tarpc.h"

// A peer as "a.b.c.d:port", and the resource it named with every byte outside
// printable ASCII escaped and long names cut, so a peer cannot forge lines.
struct tLoggedConnection {
  char peer[24];
  char resource[96];
  const char* kind;  // "device", "host" or "version query"

  tLoggedConnection(const tRpcPeer& from, const char* named, const char* what);
};

void logConnectionOpened(const tLoggedConnection& connection, bool fullAccess);
void logConnectionClosed(const tLoggedConnection& connection, bool runDown);
void logConnectionRefused(const tLoggedConnection& connection, i32 code);
void logServerStopping(const char* reason);

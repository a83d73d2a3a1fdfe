// The RPC bindings of this process, one per string binding (so one per server
// and port), shared by every transport to that server: a process holds one
// connection per server however many sessions and host objects it opens, and
// the calls of all of them travel on it with their own call ids.
#pragma once

#include "outside/tarpc/tarpc.h"
#include "taorda/protons/tStatus.h"

class tSharedRpcBindings {
 public:
  // The binding for the string binding text, made when none is usable (a
  // binding whose connection dropped stays with its holders only), counted
  // until release. Null with -52000 or -52003 when none can be made.
  static tRpcBinding* acquire(const char* text, tStatus& status);
  // Ends one use; the last one frees the binding, which closes its connection.
  static void release(tRpcBinding* binding);
};

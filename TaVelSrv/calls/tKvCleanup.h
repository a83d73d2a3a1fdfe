// The clean-up registration of sessions with the host environment, shared by
// every family whose sessions the environment may close on its own.
#pragma once

#include "TaVelSrv/calls/tKvRuntime.h"
#include "taorda/protons/tStatus.h"

class tFpgaSessionTable;

extern "C" {
// Handed to the environment with a session handle: closes it. Returns 0. The
// environment calls it from outside, as it calls an export, so it is defined
// with the exports, which find the current library.
i32 kvCleanupCloseSession(u64 session);
}

// The registrations of one environment's function over the table it is
// handed; a null function registers nothing.
class tKvCleanup {
 public:
  tKvCleanup(tFpgaSessionTable* table, tKvCleanupRegistrationFunction registration)
      : table_(table), registration_(registration) {}

  // Registers kvCleanupCloseSession for session and records in its entry
  // whether the environment now holds the registration. True when it does.
  bool registerSession(u32 session);
  // Withdraws the registration; true when the environment reported it done.
  bool withdraw(u32 session);
  // Withdraws and registers again: the session is re-armed after it changed.
  bool renew(u32 session);
  // Whether the environment holds a registration that closes session.
  bool registered(u32 session);
  // Closes a session: an unregistered one directly, a registered one only
  // when its registration could be withdrawn (else the environment closes it
  // and the status is left as it is).
  void closeSession(u32 session, tStatus& status);

 private:
  i32 call(u32 session, i32 mode);
  // The entry's record follows what the environment answered.
  void record(u32 session, u8 registered);

  tFpgaSessionTable* table_;
  tKvCleanupRegistrationFunction registration_;
};

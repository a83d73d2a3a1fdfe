// The clean-up registration of sessions with the host environment, shared by
// every family whose sessions the environment may close on its own.
#pragma once

#include "TaVelSrv/calls/tKvRuntime.h"
#include "taorda/protons/tStatus.h"

extern "C" {
// Handed to the environment with a session handle: closes it. Returns 0.
i32 kvCleanupCloseSession(u64 session);
}

// Registers kvCleanupCloseSession for session and records in its entry
// whether the environment now holds the registration. True when it does.
bool registerSessionCleanup(tKvCleanupRegistrationFunction registration, u32 session);
// Withdraws the registration; true when the environment reported it done.
bool withdrawSessionCleanup(tKvCleanupRegistrationFunction registration, u32 session);
// Withdraws and registers again: the session is re-armed after it changed.
bool renewSessionCleanup(tKvCleanupRegistrationFunction registration, u32 session);
// Whether the environment holds a registration that closes session.
bool sessionCleanupRegistered(u32 session);
// Closes a session: an unregistered one directly, a registered one only when
// its registration could be withdrawn (else the environment closes it and the
// status is left as it is).
void closeHostEnvironmentSession(tKvCleanupRegistrationFunction registration, u32 session,
                                 tStatus& status);

// How the host-environment families reach the call layer: their call objects
// over the current library, and a fresh status around one call.
#pragma once

#include "TaVelSrv/calls/tKvDeviceCalls.h"
#include "TaVelSrv/calls/tKvHostCalls.h"
#include "TaVelSrv/calls/tKvReferenceCalls.h"
#include "TaVelSrv/exports/tExportCalls.h"

inline tKvDeviceCalls kvDeviceCalls() {
  tLibraryRoot* library = tLibraryRoot::current();
  if (!library) return tKvDeviceCalls(nullptr, nullptr, libraryAttachCode());
  return tKvDeviceCalls(&library->sessionTable(), &library->kvReservations(), libraryAttachCode());
}

inline tKvReferenceCalls kvReferenceCalls() {
  return tKvReferenceCalls(currentSessionTable(), kvDeviceCalls());
}

inline auto kvReferenceRegisters() {
  return tKvReferenceRegisters<tFpgaSessionTable* (*)()>(currentSessionTable);
}

inline tKvHostCalls kvHostCalls() { return tKvHostCalls(hostCalls(), libraryAttachCode()); }

// One call on a status that starts at 0: these calls report a failed attach
// themselves, after the checks of their caller's arguments. Its code.
template <class Call>
i32 onKvCall(Call call) {
  tStatus status;
  call(status);
  return status.code;
}

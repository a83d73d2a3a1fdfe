// How the fpga and cfpga exports reach the call layer: a fresh status for
// each call, and the family's operations over the current library's parts.
#pragma once

#include "TaVelSrv/calls/tBrokerCalls.h"
#include "TaVelSrv/calls/tFpgaDataCalls.h"
#include "TaVelSrv/calls/tFpgaSessionCalls.h"
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/library/tLibrary.h"

// The status of one call. The families have no incoming word, so it starts at
// 0, or at the code of a failed attach, which every export reports.
inline tStatus fpgaCallStatus() {
  tStatus status;
  const i32 attach = libraryAttachCode();
  if (attach < 0) TAVEL_SET_STATUS(status, attach);
  return status;
}

// One call on a fresh status; its code.
template <class Call>
i32 onFpgaCall(Call call) {
  tStatus status = fpgaCallStatus();
  call(status);
  return status.code;
}

// Handed to the environment with a session handle: closes the session in the
// current library. Returns 0.
i32 fpgaSessionCleanupProc(u64 session);

inline tFpgaSessionCalls fpgaSessionCalls() {
  tLibraryRoot* library = tLibraryRoot::current();
  if (!library) return tFpgaSessionCalls(nullptr, nullptr, nullptr, fpgaSessionCleanupProc);
  return tFpgaSessionCalls(&library->sessionTable(), &library->retiredHostLibraries(),
                           &library->fpgaReservations(), fpgaSessionCleanupProc);
}

inline tFpgaDataCalls fpgaDataCalls() {
  tLibraryRoot* library = tLibraryRoot::current();
  if (!library) return tFpgaDataCalls(nullptr, nullptr);
  return tFpgaDataCalls(&library->sessionTable(), &library->fpgaReservations());
}

inline tBrokerCalls brokerCalls() { return tBrokerCalls(currentBroker(), currentSessionTable()); }

// The procedures the host environment calls back to clean up after a caller:
// they come in from outside, as exports do, and find the current library.
#include "TaVelSrv/calls/tKvCleanup.h"
#include "TaVelSrv/calls/tKvReferences.h"
#include "TaVelSrv/library/tLibrary.h"

i32 kvCleanupCloseSession(u64 session) {
  tFpgaSessionTable* table = currentSessionTable();
  if (!table) return 0;
  tStatus status;
  table->close(static_cast<u32>(session), status);
  return 0;
}

i32 kvCleanupFreeReference(u64 block) {
  (void)tKvReferences::destroy(reinterpret_cast<tKvReference*>(block), currentSessionTable());
  return 0;
}

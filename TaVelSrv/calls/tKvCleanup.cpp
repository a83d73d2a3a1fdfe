#include "TaVelSrv/calls/tKvCleanup.h"

#include "TaVelSrv/calls/tDeviceCalls.h"
#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tavelsrv/tavelsrv.h"

namespace {

i32 withRegistration(tKvCleanupRegistrationFunction registration, u32 session, i32 mode) {
  if (!registration) return 0;
  return registration(kvCleanupCloseSession, session, mode);
}

// The entry's record follows what the environment answered. The environment
// is never called with an entry lock held: its clean-up may be running on
// another thread and waiting for that lock.
void recordRegistration(u32 session, u8 registered) {
  tStatus status;
  tSessionWriteAccess access(currentSessionTable(), session, status);
  if (!status.isError()) access.recordCleanupRegistered(registered);
}

}  // namespace

i32 kvCleanupCloseSession(u64 session) {
  tFpgaSessionTable* table = currentSessionTable();
  if (!table) return 0;
  tStatus status;
  table->close(static_cast<u32>(session), status);
  return 0;
}

bool registerSessionCleanup(tKvCleanupRegistrationFunction registration, u32 session) {
  bool done = withRegistration(registration, session, kKvCleanupRegister) == kKvCleanupDone;
  recordRegistration(session, done ? 1 : 0);
  return done;
}

bool withdrawSessionCleanup(tKvCleanupRegistrationFunction registration, u32 session) {
  bool done = withRegistration(registration, session, kKvCleanupWithdraw) == kKvCleanupDone;
  if (done) recordRegistration(session, 0);
  return done;
}

bool renewSessionCleanup(tKvCleanupRegistrationFunction registration, u32 session) {
  (void)withRegistration(registration, session, kKvCleanupWithdraw);
  return registerSessionCleanup(registration, session);
}

bool sessionCleanupRegistered(u32 session) {
  tStatus status;
  tSessionReadAccess access(currentSessionTable(), session, status);
  return !status.isError() && access.cleanupRegistered();
}

void closeHostEnvironmentSession(tKvCleanupRegistrationFunction registration, u32 session,
                                 tStatus& status) {
  if (sessionCleanupRegistered(session) && !withdrawSessionCleanup(registration, session)) return;
  tDeviceCalls(currentSessionTable()).close(session, status);
}

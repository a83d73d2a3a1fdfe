#include "TaVelSrv/calls/tKvCleanup.h"

#include "TaVelSrv/calls/tDeviceCalls.h"
#include "TaVelSrv/table/tSessionAccess.h"

i32 tKvCleanup::call(u32 session, i32 mode) {
  if (!registration_) return 0;
  return registration_(kvCleanupCloseSession, session, mode);
}

// The environment is never called with an entry lock held: its clean-up may
// be running on another thread and waiting for that lock.
void tKvCleanup::record(u32 session, u8 registered) {
  tStatus status;
  tSessionWriteAccess access(table_, session, status);
  if (!status.isError()) access.recordCleanupRegistered(registered);
}

bool tKvCleanup::registerSession(u32 session) {
  bool done = call(session, kKvCleanupRegister) == kKvCleanupDone;
  record(session, done ? 1 : 0);
  return done;
}

bool tKvCleanup::withdraw(u32 session) {
  bool done = call(session, kKvCleanupWithdraw) == kKvCleanupDone;
  if (done) record(session, 0);
  return done;
}

bool tKvCleanup::renew(u32 session) {
  (void)call(session, kKvCleanupWithdraw);
  return registerSession(session);
}

bool tKvCleanup::registered(u32 session) {
  tStatus status;
  tSessionReadAccess access(table_, session, status);
  return !status.isError() && access.cleanupRegistered();
}

void tKvCleanup::closeSession(u32 session, tStatus& status) {
  if (registered(session) && !withdraw(session)) return;
  tDeviceCalls(table_).close(session, status);
}

#include "TaVelSrv/calls/tTypedSessionCalls.h"

#include "TaVelSrv/fpgasession/FpgaSessionTaVelSrv.h"
#include "TaVelSrv/session/tOwnedSession.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsession.h"

namespace {

// The typed session bound to handle, or null with the code; heldByAnother
// tells whether the failure met a session of someone else in the entry.
FpgaSessionTaVelSrv* bindTypedSession(tFpgaSessionTable& sessions, iFpgaSettings& settings,
                                      const char* resource, u32 handle, bool& heldByAnother,
                                      tStatus& status) {
  tTableEntry* entry = sessions.entryFor(handle, status);
  if (status.isError()) return nullptr;
  // Someone else's session: nothing of it is touched.
  if (!tFpgaSessionTable::isFree(entry)) {
    heldByAnother = true;
    TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  tString text(resource);
  if (text.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  tOwnedSession<tFpgaSession> device(
      sessions.openDeviceSession(text, 1, kTypedSessionOpenMode, status));
  if (status.isError()) return nullptr;
  FpgaSessionTaVelSrv* object = FpgaSessionTaVelSrv::create(
      sessions, settings, device.get(), entry, handle & TAVELSESSION_TAG_MASK, nullptr, 0);
  if (!object) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  tFpgaSession* bound = device.release();
  sessions.bindOwned(handle, bound, object, kTypedSessionOpenMode, status);
  if (!status.isError()) return object;
  // Never bound, so this releases only the object and its session; an entry
  // that holds a session now got someone else's in the meantime.
  object->release();
  heldByAnother = !tFpgaSessionTable::isFree(entry);
  return nullptr;
}

}  // namespace

tFpgaSessionTable* tTypedSessionCalls::table(tStatus& status) const {
  if (!table_ || !settings_) TAVEL_SET_STATUS(status, kStatusInternal);
  return status.isError() ? nullptr : table_;
}

void tTypedSessionCalls::open(const char* resource, u32 handle, IFpgaSession** out,
                              tStatus& status) {
  bool heldByAnother = false;
  if (tFpgaSessionTable* sessions = table(status))
    *out = bindTypedSession(*sessions, *settings_, resource, handle, heldByAnother, status);
  if (!*out && !heldByAnother) tFpgaSessionTable::abandonHandle(handle);
}

void tTypedSessionCalls::populate(u32 handle, tFpgaSession* deviceSession, tStatus& status) {
  if (tFpgaSessionTable* sessions = table(status))
    sessions->populateTraditionalSession(handle, deviceSession, status);
}

void tTypedSessionCalls::unpopulate(u32 handle, tStatus& status) {
  if (tFpgaSessionTable* sessions = table(status))
    sessions->unpopulateTraditionalSession(handle, status);
}

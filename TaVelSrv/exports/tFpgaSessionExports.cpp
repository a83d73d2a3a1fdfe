// The typed session's exports: hand out an FpgaSession for a handle the
// caller holds, and bind or unbind a device session opened elsewhere. Each
// runs on a fresh status and returns its code.
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/fpgasession/FpgaSessionTaVelSrv.h"
#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/session/tOwnedSession.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "tavelsrv/IFpgaSession.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsession.h"

namespace {

u32 tagOf(u32 handle) { return handle & TAVELSESSION_TAG_MASK; }

// The current library, or null with -52003 when there is none.
tLibraryRoot* library(tStatus& status) {
  tLibraryRoot* library = tLibraryRoot::current();
  if (!library) TAVEL_SET_STATUS(status, kStatusInternal);
  return status.isError() ? nullptr : library;
}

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
  FpgaSessionTaVelSrv* object = FpgaSessionTaVelSrv::create(sessions, settings, device.get(), entry,
                                                            tagOf(handle), nullptr, 0);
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

extern "C" {

i32 TaVelSrv_open_IFpgaSession(const char* resource, u32 session, IFpgaSession** out) {
  // The handle library never hands out tag 0.
  if (!resource || !out || tagOf(session) == 0) return kStatusInvalidArgument;
  *out = nullptr;
  i32 code = 0;
  {
    tEntryStatus status(&code);
    tLibraryRoot* root = library(status.status());
    bool heldByAnother = false;
    if (root) {
      *out = bindTypedSession(root->sessionTable(), root->fpgaSettings(), resource, session,
                              heldByAnother, status.status());
    }
    // A failed open gives the caller's handle back, unless the handle is
    // bound to a session of someone else.
    if (!*out && !heldByAnother) tFpgaSessionTable::abandonHandle(session);
  }
  return code;
}

i32 TaVelSrv_populate_traditionalSession(u32 session, tFpgaSession* deviceSession) {
  if (!deviceSession) return kStatusInvalidArgument;
  i32 code = 0;
  {
    tEntryStatus status(&code);
    tLibraryRoot* root = library(status.status());
    if (root)
      root->sessionTable().populateTraditionalSession(session, deviceSession, status.status());
  }
  return code;
}

i32 TaVelSrv_unpopulate_traditionalSession(u32 session) {
  i32 code = 0;
  {
    tEntryStatus status(&code);
    tLibraryRoot* root = library(status.status());
    if (root) root->sessionTable().unpopulateTraditionalSession(session, status.status());
  }
  return code;
}

}  // extern "C"

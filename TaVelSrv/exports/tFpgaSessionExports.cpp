// The typed session's exports: hand out an FpgaSession for a handle the
// caller holds, and bind or unbind a device session opened elsewhere. Each
// runs on a fresh status and returns its code.
#include "TaVelSrv/calls/tTypedSessionCalls.h"
#include "TaVelSrv/exports/tExportCalls.h"
#include "tavelsrv/IFpgaSession.h"
#include "tavelsrv/device/tSessionCodes.h"
#include "tavelsrv/tavelsession.h"

namespace {

tTypedSessionCalls typedSessionCalls() {
  tLibraryRoot* library = tLibraryRoot::current();
  if (!library) return tTypedSessionCalls(nullptr, nullptr);
  return tTypedSessionCalls(&library->sessionTable(), &library->fpgaSettings());
}

}  // namespace

extern "C" {

i32 TaVelSrv_open_IFpgaSession(const char* resource, u32 session, IFpgaSession** out) {
  // The handle library never hands out tag 0.
  if (!resource || !out || (session & TAVELSESSION_TAG_MASK) == 0) return kStatusInvalidArgument;
  *out = nullptr;
  return onCall([&](tStatus& status) { typedSessionCalls().open(resource, session, out, status); });
}

i32 TaVelSrv_populate_traditionalSession(u32 session, tFpgaSession* deviceSession) {
  if (!deviceSession) return kStatusInvalidArgument;
  return onCall(
      [&](tStatus& status) { typedSessionCalls().populate(session, deviceSession, status); });
}

i32 TaVelSrv_unpopulate_traditionalSession(u32 session) {
  return onCall([&](tStatus& status) { typedSessionCalls().unpopulate(session, status); });
}

}  // extern "C"

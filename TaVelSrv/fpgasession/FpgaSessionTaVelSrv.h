// The typed session this library hands out: for a handle the caller holds,
// or for a shared session on a handle of its own.
#pragma once

#include <utility>

#include "TaVelSrv/fpgasession/FpgaSession.h"

class tFpgaSessionTable;

class FpgaSessionTaVelSrv : public FpgaSession {
 public:
  // Takes over deviceSession and holds info; entry is one of table's, and
  // settings outlives the object as the table does.
  // ownedHandle is the handle of a shared session, which the object closes
  // when it goes (0 for the caller's handle). Null when memory runs out; the
  // session is then still the caller's.
  [[nodiscard]] static FpgaSessionTaVelSrv* create(tFpgaSessionTable& table,
                                                   iFpgaSettings& settings,
                                                   tFpgaSession* deviceSession, tTableEntry* entry,
                                                   u32 ownTag, tSessionInfoRef info,
                                                   u32 ownedHandle);
  ~FpgaSessionTaVelSrv() override;

  // Never hands out its session: -52003 and null.
  tFpgaSession* getDeviceSession(u32 reserved, tStatus& status) override;
  // Holds this object's information: the shared session keeps it when this
  // object is opened again or released.
  IFpgaSession* openSharedSession(tStatus& status) override;

 private:
  FpgaSessionTaVelSrv(tFpgaSessionTable& table, iFpgaSettings& settings,
                      tFpgaSession* deviceSession, tTableEntry* entry, u32 ownTag,
                      tSessionInfoRef info, u32 ownedHandle)
      : FpgaSession(settings, deviceSession, entry, ownTag, std::move(info)),
        table_(table),
        ownedHandle_(ownedHandle) {}
  // The resource name of the device, after the checks of a shared open.
  tString sharedResource(tStatus& status) const;
  // The shared session on the handle opened for it, bound as that entry's
  // owner, while this object's entry stays as it was checked.
  FpgaSessionTaVelSrv* bindShared(const tSessionInfoRef& target, u32 handle, tStatus& status)
      TAVEL_REQUIRES_SHARED(entryLock());

  tFpgaSessionTable& table_;
  u32 ownedHandle_;
};

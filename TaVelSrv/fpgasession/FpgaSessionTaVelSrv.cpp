#include "TaVelSrv/fpgasession/FpgaSessionTaVelSrv.h"

#include <new>
#include <utility>

#include "TaVelSrv/fpga/tFpgaControl.h"
#include "TaVelSrv/session/getStringAttribute.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tafpga/tSessionInfoForwarder.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/tavelsession.h"

FpgaSessionTaVelSrv* FpgaSessionTaVelSrv::create(tFpgaSessionTable& table, iFpgaSettings& settings,
                                                 tFpgaSession* deviceSession, tTableEntry* entry,
                                                 u32 ownTag, tSessionInfoRef info,
                                                 u32 ownedHandle) {
  return new FpgaSessionTaVelSrv(table, settings, deviceSession, entry, ownTag, std::move(info),
                                 ownedHandle);
}

FpgaSessionTaVelSrv::~FpgaSessionTaVelSrv() {
  if (!ownedHandle_) return;
  // Detaches this object, which then releases the session itself.
  tStatus ignored;
  table_.close(ownedHandle_, ignored);
}

tFpgaSession* FpgaSessionTaVelSrv::getDeviceSession(u32, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusInternal);
  return nullptr;
}

tString FpgaSessionTaVelSrv::sharedResource(tStatus& status) const {
  tReadLockGuard hold(entryLock());
  if (!ready(status) || enableRemoved(status)) return tString();
  char* name = getStringAttribute(deviceSession(), tDeviceAttribute::tText::kResourceName, status);
  tString resource(name ? name : "");
  void* text = name;
  freeOwnedBuffer(&text);
  if (resource.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  return resource;
}

IFpgaSession* FpgaSessionTaVelSrv::openSharedSession(tStatus& status) {
  tString resource = sharedResource(status);
  if (status.isError()) return nullptr;
  // Opened without this entry's lock: opening takes segment locks, which
  // must never wait behind an entry lock.
  u32 handle = table_.open(resource, 1, kTypedSessionOpenMode, status);
  if (status.isError()) return nullptr;
  FpgaSessionTaVelSrv* shared = nullptr;
  {
    // Checked again: an open of another bitfile may have come in between.
    tReadLockGuard hold(entryLock());
    if (ready(status) && !enableRemoved(status)) {
      shared = bindShared(sharedInfo(), handle, status);
    }
  }
  if (!status.isError()) return shared;
  if (shared) {
    shared->release();
  } else {
    tStatus ignored;
    table_.close(handle, ignored);
  }
  return nullptr;
}

FpgaSessionTaVelSrv* FpgaSessionTaVelSrv::bindShared(const tSessionInfoRef& target, u32 handle,
                                                     tStatus& status) {
  tSessionWriteAccess access(&table_, handle, status);
  if (status.isError()) return nullptr;
  tSessionInfoRef forwarder =
      tSessionInfoRef::adopt(new (std::nothrow) tSessionInfoForwarder(target), status);
  if (!forwarder) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  if (status.isError()) return nullptr;
  iSessionInfo& info = *forwarder.get();
  FpgaSessionTaVelSrv* shared =
      create(table_, settings(), access.session(), access.entry(), handle & TAVELSESSION_TAG_MASK,
             std::move(forwarder), handle);
  if (!shared) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  // From here the object, not the entry, owns the session.
  access.bindOwner(shared);
  configureFromInfo(info, access.session(), 0, 0, nullptr, status);
  return shared;
}

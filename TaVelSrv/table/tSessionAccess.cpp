#include "TaVelSrv/table/tSessionAccess.h"

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/session/tFpgaSessionNull.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {
constexpr i32 kNoCleanupFunction = 42;
}

tSessionAccess::tSessionAccess(tFpgaSessionTable* table, u32 handle, bool exclusive,
                               tStatus& status)
    : session_(staticNullSession()),
      entry_(nullptr),
      readerSlot_(nullptr),
      locked_(0),
      exclusive_(exclusive) {
  if (table) {
    entry_ = table->lookup(handle, status);
  } else {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
  }
  if (!entry_) TAVEL_SET_STATUS(status, kStatusInternal);
  if (status.isError()) return;
  if (exclusive_) {
    entry_->lock.acquireWrite();
  } else {
    readerSlot_ = entry_->lock.acquireRead();
  }
  locked_ = 1;
  if (entry_->holdsHandle(handle)) {
    session_ = entry_->session;
  } else {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
  }
}

tSessionAccess::~tSessionAccess() {
  if (!locked_) return;
  if (exclusive_) {
    entry_->lock.releaseWrite();
  } else {
    entry_->lock.releaseRead(readerSlot_);
  }
}

i32 tSessionAccess::resizeArray(u32 typeCode, u32 dimensions, tKvHandle* array, u64 count) {
  if (!usable() || !entry_->arrayResize) return kStatusInternal;
  return kvResizeCode(
      entry_->arrayResize(static_cast<i32>(typeCode), static_cast<i32>(dimensions), array, count));
}

tKvHandle tSessionAccess::newHandle(u64 size) {
  if (!usable() || !entry_->newHandle) return nullptr;
  return entry_->newHandle(size);
}

u32 tSessionAccess::mode() const { return entry_ ? entry_->mode : 0; }

i32 tSessionAccess::registerCleanup(tKvCleanupProcedure procedure, u64 argument, u32 mode) {
  if (!usable() || !entry_->cleanupRegistration) return kNoCleanupFunction;
  return entry_->cleanupRegistration(procedure, argument, static_cast<i32>(mode));
}

tKvCleanupRegistrationFunction tSessionAccess::cleanupFunction() const {
  return entry_ ? entry_->cleanupRegistration : nullptr;
}

tKvArrayResizeFunction tSessionAccess::resizeFunction() const {
  return entry_ ? entry_->arrayResize : nullptr;
}

const tRegisterAccessTable& tSessionAccess::registers() const {
  const tRegisterAccessTable* table = entry_ ? entry_->accessTable.load() : &kThroughSessionAccess;
  return *table->lockHeld;
}

tNamedItem* tSessionAccess::findNamedItem(u32 index, tStatus& status) {
  if (status.isError()) return nullptr;
  if (entry_ && index >= entry_->namedBase) {
    u64 slot = static_cast<u64>(index) - entry_->namedBase;
    if (slot < entry_->namedItems.size() && entry_->namedItems[slot].used) {
      return &entry_->namedItems[slot];
    }
  }
  if (!entry_) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  tIndexBrokerLock hold(*entry_->broker);
  TAVEL_SET_STATUS(status, entry_->broker->checkParent(index));
  return nullptr;
}

u32 tSessionAccess::translate(u32 handle, u32 value, u8* flag, tStatus& status) {
  if (flag) *flag = 0;
  if (!entry_ || entry_->namedItems.empty() || !(handle & kHandleNamedRegisters)) return value;
  tNamedItem* item = findNamedItem(value, status);
  if (!item) return 0;
  if (flag) *flag = item->flag;
  return item->value;
}

void tSessionAccess::namesToHostArray(tKvHandle* array, tStatus& status) {
  if (status.isError()) return;
  u32 used = 0;
  if (entry_) {
    for (const tNamedItem& item : entry_->namedItems) used += item.used ? 1 : 0;
  }
  resizeHostHandleArray(*this, array, used, status);
  if (status.isError() || !entry_) return;
  u32 position = 0;
  for (const tNamedItem& item : entry_->namedItems) {
    if (item.used) putHostStringElement(*this, item.name, array, position++, status);
  }
}

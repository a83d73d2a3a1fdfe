#include "TaVelSrv/table/tSessionAccess.h"

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/session/tFpgaSessionNull.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {
constexpr i32 kNoCleanupFunction = 42;
}

// The lock is taken only when the handle's entry is found, which the analysis
// cannot follow; the operations below say it is held where they rely on it.
tSessionAccess::tSessionAccess(tFpgaSessionTable* table, u32 handle, bool exclusive,
                               tStatus& status) TAVEL_NO_THREAD_SAFETY_ANALYSIS
    : session_(staticNullSession()),
      entry_(nullptr),
      broker_(table ? &table->broker() : nullptr),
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
    entry_->entryLock().acquireWrite();
  } else {
    readerSlot_ = entry_->entryLock().acquireRead();
  }
  locked_ = 1;
  if (entry_->holdsHandle(handle)) {
    session_ = entry_->session();
  } else {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
  }
}

tSessionAccess::~tSessionAccess() TAVEL_NO_THREAD_SAFETY_ANALYSIS {
  if (!locked_) return;
  if (exclusive_) {
    entry_->entryLock().releaseWrite();
  } else {
    entry_->entryLock().releaseRead(readerSlot_);
  }
}

i32 tSessionAccess::resizeArray(u32 typeCode, u32 dimensions, tKvHandle* array, u64 count) {
  if (!usable()) return kStatusInternal;
  entry_->assertHeld();
  tKvArrayResizeFunction resize = entry_->arrayResize();
  if (!resize) return kStatusInternal;
  return kvResizeCode(
      resize(static_cast<i32>(typeCode), static_cast<i32>(dimensions), array, count));
}

tKvHandle tSessionAccess::newHandle(u64 size) {
  if (!usable()) return nullptr;
  entry_->assertHeld();
  tKvNewHandleFunction make = entry_->newHandle();
  return make ? make(size) : nullptr;
}

u32 tSessionAccess::mode() const {
  tTableEntry* entry = lockedEntry();
  if (!entry) return 0;
  entry->assertHeld();
  return entry->mode();
}

i32 tSessionAccess::registerCleanup(tKvCleanupProcedure procedure, u64 argument, u32 mode) {
  if (!usable()) return kNoCleanupFunction;
  entry_->assertHeld();
  tKvCleanupRegistrationFunction registration = entry_->cleanupRegistration();
  if (!registration) return kNoCleanupFunction;
  return registration(procedure, argument, static_cast<i32>(mode));
}

tKvCleanupRegistrationFunction tSessionAccess::cleanupFunction() const {
  tTableEntry* entry = lockedEntry();
  if (!entry) return nullptr;
  entry->assertHeld();
  return entry->cleanupRegistration();
}

tKvArrayResizeFunction tSessionAccess::resizeFunction() const {
  tTableEntry* entry = lockedEntry();
  if (!entry) return nullptr;
  entry->assertHeld();
  return entry->arrayResize();
}

bool tSessionAccess::cleanupRegistered() const {
  tTableEntry* entry = lockedEntry();
  if (!entry) return false;
  entry->assertHeld();
  return entry->cleanupRegistered();
}

bool tSessionAccess::hasNamedItems() const {
  tTableEntry* entry = lockedEntry();
  if (!entry) return false;
  entry->assertHeld();
  return entry->hasNamedItems();
}

const tRegisterAccessTable& tSessionAccess::registers() const {
  tTableEntry* entry = lockedEntry();
  if (!entry) return *kThroughSessionAccess.lockHeld;
  entry->assertHeld();
  return entry->registersHeld();
}

const tNamedItem* tSessionAccess::findNamedItem(u32 index, tStatus& status) {
  if (status.isError()) return nullptr;
  tTableEntry* entry = lockedEntry();
  if (entry) {
    entry->assertHeld();
    const tNamedItem* item = entry->namedItem(index);
    if (item) return item;
  }
  if (!broker_) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  tIndexBrokerLock hold(*broker_);
  TAVEL_SET_STATUS(status, broker_->checkParent(index));
  return nullptr;
}

u32 tSessionAccess::translate(u32 handle, u32 value, u8* flag, tStatus& status) {
  if (flag) *flag = 0;
  if (!hasNamedItems() || !(handle & kHandleNamedRegisters)) return value;
  const tNamedItem* item = findNamedItem(value, status);
  if (!item) return 0;
  if (flag) *flag = item->flag;
  return item->value;
}

void tSessionAccess::namesToHostArray(tKvHandle* array, tStatus& status) {
  if (status.isError()) return;
  tTableEntry* entry = lockedEntry();
  u32 used = 0;
  if (entry) {
    entry->assertHeld();
    for (const tNamedItem& item : entry->namedItems_) used += item.used ? 1 : 0;
  }
  resizeHostHandleArray(*this, array, used, status);
  if (status.isError() || !entry) return;
  entry->assertHeld();
  u32 position = 0;
  for (const tNamedItem& item : entry->namedItems_) {
    if (item.used) putHostStringElement(*this, item.name, array, position++, status);
  }
}

void tSessionWriteAccess::storeEnvironment(tKvCleanupRegistrationFunction cleanupRegistration,
                                           tKvArrayResizeFunction arrayResize,
                                           tKvNewHandleFunction newHandle) {
  tTableEntry* entry = lockedEntry();
  if (!entry) return;
  entry->assertHeldExclusively();
  entry->storeEnvironment(cleanupRegistration, arrayResize, newHandle);
}

void tSessionWriteAccess::adoptHostLibrary(tLibrary* library) {
  tTableEntry* entry = lockedEntry();
  if (!entry) return;
  entry->assertHeldExclusively();
  entry->adoptHostLibrary(library);
}

tLibrary* tSessionWriteAccess::takeHostLibrary() {
  tTableEntry* entry = lockedEntry();
  if (!entry) return nullptr;
  entry->assertHeldExclusively();
  return entry->takeHostLibrary();
}

void tSessionWriteAccess::recordCleanupRegistered(u8 registered) {
  tTableEntry* entry = lockedEntry();
  if (!entry) return;
  entry->assertHeldExclusively();
  entry->recordCleanupRegistered(registered);
}

void tSessionWriteAccess::bindOwner(FpgaSession* owner) {
  tTableEntry* entry = lockedEntry();
  if (!entry) return;
  entry->assertHeldExclusively();
  entry->bindOwner(owner);
}

void tSessionWriteAccess::selectAccessPath(tStatus& status) {
  if (status.isError()) return;
  tTableEntry* entry = lockedEntry();
  if (!entry) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  entry->assertHeldExclusively();
  tTableEntry::selectAccessPath(session(), entry, status);
}

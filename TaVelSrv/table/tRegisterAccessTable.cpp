#include "TaVelSrv/table/tRegisterAccessTable.h"

#include <cstring>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/table/tTableEntry.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// The session's peek and poke of each width.
u8 sessionPeek(tFpgaSession* s, u32 offset, u8*, tStatus& st) { return s->peek8(offset, st); }
// The unnamed pointer serves only to pick the overload by width, which a return type cannot do.
u16 sessionPeek(tFpgaSession* s, u32 offset, u16*, tStatus& st) { return s->peek16(offset, st); }
u32 sessionPeek(tFpgaSession* s, u32 offset, u32*, tStatus& st) { return s->peek32(offset, st); }
u64 sessionPeek(tFpgaSession* s, u32 offset, u64*, tStatus& st) { return s->peek64(offset, st); }
void sessionPoke(tFpgaSession* s, u32 offset, u8 v, tStatus& st) { s->poke8(offset, v, st); }
void sessionPoke(tFpgaSession* s, u32 offset, u16 v, tStatus& st) { s->poke16(offset, v, st); }
void sessionPoke(tFpgaSession* s, u32 offset, u32 v, tStatus& st) { s->poke32(offset, v, st); }
void sessionPoke(tFpgaSession* s, u32 offset, u64 v, tStatus& st) { s->poke64(offset, v, st); }

i32 brokerReason(tIndexBroker& broker, u32 number) {
  tIndexBrokerLock hold(broker);
  return broker.checkParent(number);
}

// The item of a named-register number, or null and the broker's reason.
const tNamedItem* findNamed(const tTableEntry* entry, u32 number, i32* reason)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  const tNamedItem* item = entry->namedItem(number);
  if (!item) *reason = brokerReason(entry->broker(), number);
  return item;
}

// Only the handle's bit is looked at on the common path, not the items.
bool namesRegisters(const tTableEntry* entry, u32 handle)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  return __builtin_expect((handle & kHandleNamedRegisters) != 0, 0) && entry->hasNamedItems();
}

i32 finish(const tNamedItem* item, i32 code) {
  return (code == 0 && item->flag) ? kWarningFlaggedItem : code;
}

// Only 32-bit accesses are rounded down, so 0x1006 becomes 0x1004; other widths keep their offset
// and may reach the window unaligned.
template <class T>
u32 alignedOffset(u32 offset) {
  return sizeof(T) == 4 ? (offset & ~3u) : offset;
}

// One memory access of the width; the window is shared with the device, so
// aligned accesses are atomic loads and stores (plain moves on this target).
template <class T>
T loadWindow(const u8* p) {
  if (reinterpret_cast<uintptr_t>(p) % sizeof(T) == 0) {
    return __atomic_load_n(reinterpret_cast<const T*>(p), __ATOMIC_RELAXED);
  }
  // An unaligned address is copied bytewise in effect, so the device may see more than one access.
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void storeWindow(u8* p, T v) {
  if (reinterpret_cast<uintptr_t>(p) % sizeof(T) == 0) {
    __atomic_store_n(reinterpret_cast<T*>(p), v, __ATOMIC_RELAXED);
    return;
  }
  memcpy(p, &v, sizeof v);
}

// The access at a register offset.
template <class T, bool kDirect>
i32 readAt(tTableEntry* entry, u32 offset, T* value) TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  offset = alignedOffset<T>(offset);
  if (kDirect) {
    u8* slot = entry->windowSlot<T>(offset);
    if (!slot) return kStatusWindowFault;
    *value = loadWindow<T>(slot);
    return 0;
  }
  tStatus status;
  *value = sessionPeek(entry->session(), offset, value, status);
  return status.code;
}

template <class T, bool kDirect>
i32 writeAt(tTableEntry* entry, u32 offset, T value) TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  offset = alignedOffset<T>(offset);
  if (kDirect) {
    u8* slot = entry->windowSlot<T>(offset);
    if (!slot) return kStatusWindowFault;
    storeWindow<T>(slot, value);
    return 0;
  }
  tStatus status;
  sessionPoke(entry->session(), offset, value, status);
  return status.code;
}

// Through a named-register number, out of the common path's way.
template <class T, bool kDirect>
[[gnu::noinline]] i32 readNamed(tTableEntry* entry, u32 number, T* value)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  i32 reason;
  const tNamedItem* item = findNamed(entry, number, &reason);
  return item ? finish(item, readAt<T, kDirect>(entry, item->value, value)) : reason;
}

template <class T, bool kDirect>
[[gnu::noinline]] i32 writeNamed(tTableEntry* entry, u32 number, T value)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  i32 reason;
  const tNamedItem* item = findNamed(entry, number, &reason);
  return item ? finish(item, writeAt<T, kDirect>(entry, item->value, value)) : reason;
}

template <class T, bool kDirect>
i32 readHeld(tTableEntry* entry, u32 handle, u32 offset, T* value)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  if (!entry->holdsHandle(handle)) return kStatusInvalidSession;
  if (namesRegisters(entry, handle)) return readNamed<T, kDirect>(entry, offset, value);
  return readAt<T, kDirect>(entry, offset, value);
}

template <class T, bool kDirect>
i32 writeHeld(tTableEntry* entry, u32 handle, u32 offset, T value)
    TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  if (!entry->holdsHandle(handle)) return kStatusInvalidSession;
  if (namesRegisters(entry, handle)) return writeNamed<T, kDirect>(entry, offset, value);
  return writeAt<T, kDirect>(entry, offset, value);
}

// The path was chosen before the lock was taken; a download, reset or close
// may have set the window aside while the lock was waited for.
template <bool kDirect>
bool pathChanged(const tTableEntry* entry) TAVEL_REQUIRES_SHARED(entry->entryLock()) {
  return __builtin_expect(entry->usesDirectAccess() != kDirect, 0);
}

template <class T, bool kDirect>
i32 readLocking(tTableEntry* entry, u32 handle, u32 offset, T* value) {
  tReadLockGuard hold(entry->entryLock());
  if (pathChanged<kDirect>(entry)) return readHeld<T, !kDirect>(entry, handle, offset, value);
  return readHeld<T, kDirect>(entry, handle, offset, value);
}

template <class T, bool kDirect>
i32 writeLocking(tTableEntry* entry, u32 handle, u32 offset, T value) {
  tReadLockGuard hold(entry->entryLock());
  if (pathChanged<kDirect>(entry)) return writeHeld<T, !kDirect>(entry, handle, offset, value);
  return writeHeld<T, kDirect>(entry, handle, offset, value);
}

}  // namespace

// lockHeld points back to the table itself, so following it again ends at the same accessors.
const tRegisterAccessTable kThroughSessionAccessLockHeld = {
    readHeld<u8, false>,   readHeld<u16, false>,  readHeld<u32, false>,
    readHeld<u64, false>,  writeHeld<u8, false>,  writeHeld<u16, false>,
    writeHeld<u32, false>, writeHeld<u64, false>, &kThroughSessionAccessLockHeld};

const tRegisterAccessTable kDirectAccessLockHeld = {
    readHeld<u8, true>,   readHeld<u16, true>,  readHeld<u32, true>,
    readHeld<u64, true>,  writeHeld<u8, true>,  writeHeld<u16, true>,
    writeHeld<u32, true>, writeHeld<u64, true>, &kDirectAccessLockHeld};

const tRegisterAccessTable kThroughSessionAccess = {
    readLocking<u8, false>,   readLocking<u16, false>,  readLocking<u32, false>,
    readLocking<u64, false>,  writeLocking<u8, false>,  writeLocking<u16, false>,
    writeLocking<u32, false>, writeLocking<u64, false>, &kThroughSessionAccessLockHeld};

const tRegisterAccessTable kDirectAccess = {
    readLocking<u8, true>,   readLocking<u16, true>,  readLocking<u32, true>,
    readLocking<u64, true>,  writeLocking<u8, true>,  writeLocking<u16, true>,
    writeLocking<u32, true>, writeLocking<u64, true>, &kDirectAccessLockHeld};

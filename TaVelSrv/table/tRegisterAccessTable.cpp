#include "TaVelSrv/table/tRegisterAccessTable.h"

#include <cstring>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/table/tTableEntry.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// The session's peek and poke of each width.
u8 sessionPeek(tFpgaSession* s, u32 offset, u8*, tStatus& st) { return s->peek8(offset, st); }
u16 sessionPeek(tFpgaSession* s, u32 offset, u16*, tStatus& st) { return s->peek16(offset, st); }
u32 sessionPeek(tFpgaSession* s, u32 offset, u32*, tStatus& st) { return s->peek32(offset, st); }
u64 sessionPeek(tFpgaSession* s, u32 offset, u64*, tStatus& st) { return s->peek64(offset, st); }
void sessionPoke(tFpgaSession* s, u32 offset, u8 v, tStatus& st) { s->poke8(offset, v, st); }
void sessionPoke(tFpgaSession* s, u32 offset, u16 v, tStatus& st) { s->poke16(offset, v, st); }
void sessionPoke(tFpgaSession* s, u32 offset, u32 v, tStatus& st) { s->poke32(offset, v, st); }
void sessionPoke(tFpgaSession* s, u32 offset, u64 v, tStatus& st) { s->poke64(offset, v, st); }

i32 brokerReason(u32 number) {
  tIndexBroker* broker = tIndexBroker::instance();
  if (!broker) return kStatusInternal;
  tIndexBrokerLock hold(*broker);
  return broker->checkParent(number);
}

// Turns a named-register number into its offset. REQUIRES: entry lock held.
i32 resolveNamed(const tTableEntry* entry, u32* offset, const tNamedItem** item) {
  u32 number = *offset;
  u64 slot = static_cast<u64>(number) - entry->namedBase;
  if (number < entry->namedBase || slot >= entry->namedItems.size() ||
      !entry->namedItems[slot].used) {
    return brokerReason(number);
  }
  *item = &entry->namedItems[slot];
  *offset = (*item)->value;
  return 0;
}

// Only the handle's bit is looked at on the common path, not the items.
inline i32 resolveOffset(const tTableEntry* entry, u32 handle, u32* offset,
                         const tNamedItem** item) {
  *item = nullptr;
  if (__builtin_expect(!(handle & kHandleNamedRegisters), 1) || entry->namedItems.empty()) return 0;
  return resolveNamed(entry, offset, item);
}

i32 finish(const tNamedItem* item, i32 code) {
  return (code == 0 && item && item->flag) ? kWarningFlaggedItem : code;
}

template <class T>
u32 alignedOffset(u32 offset) {
  return sizeof(T) == 4 ? (offset & ~3u) : offset;
}

// The window address of a T at offset, or null when it is not wholly inside.
template <class T>
u8* windowSlot(const tTableEntry* entry, u32 offset) {
  u64 base = entry->registerWindow.load(std::memory_order_acquire);
  u64 size = entry->registerWindowSize.load(std::memory_order_relaxed);
  if (base == 0 || static_cast<u64>(offset) + sizeof(T) > size) return nullptr;
  return reinterpret_cast<u8*>(base) + offset;
}

// One memory access of the width; the window is shared with the device, so
// aligned accesses are atomic loads and stores (plain moves on this target).
template <class T>
T loadWindow(const u8* p) {
  if (reinterpret_cast<uintptr_t>(p) % sizeof(T) == 0) {
    return __atomic_load_n(reinterpret_cast<const T*>(p), __ATOMIC_RELAXED);
  }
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

// REQUIRES: entry lock held.
template <class T, bool kDirect>
i32 readHeld(tTableEntry* entry, u32 handle, u32 offset, T* value) {
  if (!entry->holdsHandle(handle)) return kStatusInvalidSession;
  const tNamedItem* item;
  i32 code = resolveOffset(entry, handle, &offset, &item);
  if (code) return code;
  offset = alignedOffset<T>(offset);
  if (kDirect) {
    u8* slot = windowSlot<T>(entry, offset);
    if (!slot) return kStatusWindowFault;
    *value = loadWindow<T>(slot);
    return finish(item, 0);
  }
  tStatus status;
  *value = sessionPeek(entry->session, offset, value, status);
  return finish(item, status.code);
}

// REQUIRES: entry lock held.
template <class T, bool kDirect>
i32 writeHeld(tTableEntry* entry, u32 handle, u32 offset, T value) {
  if (!entry->holdsHandle(handle)) return kStatusInvalidSession;
  const tNamedItem* item;
  i32 code = resolveOffset(entry, handle, &offset, &item);
  if (code) return code;
  offset = alignedOffset<T>(offset);
  if (kDirect) {
    u8* slot = windowSlot<T>(entry, offset);
    if (!slot) return kStatusWindowFault;
    storeWindow<T>(slot, value);
    return finish(item, 0);
  }
  tStatus status;
  sessionPoke(entry->session, offset, value, status);
  return finish(item, status.code);
}

template <class T, bool kDirect>
i32 readLocking(tTableEntry* entry, u32 handle, u32 offset, T* value) {
  tReadLockGuard hold(entry->lock);
  return readHeld<T, kDirect>(entry, handle, offset, value);
}

template <class T, bool kDirect>
i32 writeLocking(tTableEntry* entry, u32 handle, u32 offset, T value) {
  tReadLockGuard hold(entry->lock);
  return writeHeld<T, kDirect>(entry, handle, offset, value);
}

}  // namespace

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

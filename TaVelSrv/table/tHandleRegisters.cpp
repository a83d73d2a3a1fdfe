/*
 * Reads and writes single registers for callers that hold only a handle. The handle is looked up
 * in the session table, and the entry's current access table then supplies the accessor of the
 * right width. No lock is held between those two steps: the accessor takes it and checks the
 * handle, so an entry that changed hands meanwhile is refused there.
 */
#include "TaVelSrv/table/tHandleRegisters.h"

#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// The entry a handle names; the accessor checks its tag under the lock.
tTableEntry* entryFor(u32 handle, tStatus& status) {
  if (status.isError()) return nullptr;
  tFpgaSessionTable* table = tFpgaSessionTable::instance();
  if (!table) {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
    return nullptr;
  }
  return table->lookup(handle, status);
}

void report(i32 code, tStatus& status) {
  if (code) TAVEL_SET_STATUS(status, code);
}

}  // namespace

template <class T>
T readRegister(u32 handle, u32 offset, tStatus& status) {
  T value = 0;
  tTableEntry* entry = entryFor(handle, status);
  if (!entry) return 0;
  const tRegisterAccessTable* table = entry->accessTable.load(std::memory_order_acquire);
  // The member pointer picks the slot for T, so u16 calls read16. A non-zero code may be a
  // warning, with the value still delivered.
  report((table->*tRegisterWidth<T>::read)(entry, handle, offset, &value), status);
  return value;
}

template <class T>
void writeRegister(u32 handle, u32 offset, T value, tStatus& status) {
  tTableEntry* entry = entryFor(handle, status);
  if (!entry) return;
  const tRegisterAccessTable* table = entry->accessTable.load(std::memory_order_acquire);
  report((table->*tRegisterWidth<T>::write)(entry, handle, offset, value), status);
}

// The header declares these extern, so a new width needs its line here as well.
template u8 readRegister<u8>(u32, u32, tStatus&);
template u16 readRegister<u16>(u32, u32, tStatus&);
template u32 readRegister<u32>(u32, u32, tStatus&);
template u64 readRegister<u64>(u32, u32, tStatus&);
template void writeRegister<u8>(u32, u32, u8, tStatus&);
template void writeRegister<u16>(u32, u32, u16, tStatus&);
template void writeRegister<u32>(u32, u32, u32, tStatus&);
template void writeRegister<u64>(u32, u32, u64, tStatus&);

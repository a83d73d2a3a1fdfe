// Register peeks and pokes by handle, for the exported families: the entry's
// access table does the work, straight on the mapped window where the session
// has one, and takes the entry's lock itself. Inline, since this is the whole
// of the exported register functions.
#pragma once

#include "TaVelSrv/table/tFpgaSessionTable.h"

// The entry a handle names in sessions (null: no library); its accessor
// checks the tag under the lock.
inline tTableEntry* registerEntry(tFpgaSessionTable* sessions, u32 handle, tStatus& status) {
  if (status.isError()) return nullptr;
  if (!sessions) {
    TAVEL_SET_STATUS(status, kStatusInvalidSession);
    return nullptr;
  }
  return sessions->lookup(handle, status);
}

// Nothing is accessed when the status already holds an error; the value is 0
// when the access fails before reaching the register.
template <class T>
T readRegister(tFpgaSessionTable* sessions, u32 handle, u32 offset, tStatus& status) {
  T value = 0;
  tTableEntry* entry = registerEntry(sessions, handle, status);
  if (!entry) return 0;
  const tRegisterAccessTable& table = entry->registers();
  TAVEL_MERGE_CODE(status, (table.*tRegisterWidth<T>::read)(entry, handle, offset, &value));
  return value;
}

template <class T>
void writeRegister(tFpgaSessionTable* sessions, u32 handle, u32 offset, T value, tStatus& status) {
  tTableEntry* entry = registerEntry(sessions, handle, status);
  if (!entry) return;
  const tRegisterAccessTable& table = entry->registers();
  TAVEL_MERGE_CODE(status, (table.*tRegisterWidth<T>::write)(entry, handle, offset, value));
}

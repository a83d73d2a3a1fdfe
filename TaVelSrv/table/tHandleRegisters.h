// Register peeks and pokes by handle, for the exported families: the entry's
// access table does the work, straight on the mapped window where the session
// has one, and takes the entry's lock itself.
#pragma once

#include "taorda/protons/tStatus.h"

// Nothing is accessed when the status already holds an error; the value is 0
// when the access fails before reaching the register.
template <class T>
T readRegister(u32 handle, u32 offset, tStatus& status);
template <class T>
void writeRegister(u32 handle, u32 offset, T value, tStatus& status);

extern template u8 readRegister<u8>(u32, u32, tStatus&);
extern template u16 readRegister<u16>(u32, u32, tStatus&);
extern template u32 readRegister<u32>(u32, u32, tStatus&);
extern template u64 readRegister<u64>(u32, u32, tStatus&);
extern template void writeRegister<u8>(u32, u32, u8, tStatus&);
extern template void writeRegister<u16>(u32, u32, u16, tStatus&);
extern template void writeRegister<u32>(u32, u32, u32, tStatus&);
extern template void writeRegister<u64>(u32, u32, u64, tStatus&);

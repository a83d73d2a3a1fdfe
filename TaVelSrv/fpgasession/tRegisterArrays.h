// Typed arrays in the FPGA program's registers: one register access when the
// elements fit a register, else a block of 32-bit words, packed big-endian.
// Every offset is used with bit 31 (the may-time-out flag of named
// registers) cleared, so the mapped window and the session path touch the
// same register.
#pragma once

#include "TaVelSrv/table/tTableEntry.h"

// A block of count 32-bit words through the entry's device session; -52005
// above 4294967295 words, with nothing transferred.
void readRegisterBlock32Held(tTableEntry* entry, u32 offset, u64 count, u32* words, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock());
void writeRegisterBlock32Held(tTableEntry* entry, u32 offset, u64 count, const u32* words,
                              tStatus& status) TAVEL_REQUIRES_SHARED(entry->entryLock());
// The same, taking the entry's lock for reading around the call.
void readRegisterBlock32(tTableEntry* entry, u32 offset, u64 count, u32* words, tStatus& status)
    TAVEL_EXCLUDES(entry->entryLock());
void writeRegisterBlock32(tTableEntry* entry, u32 offset, u64 count, const u32* words,
                          tStatus& status) TAVEL_EXCLUDES(entry->entryLock());

// bus16: the session information's is16BitBus. Booleans are one byte each,
// read back as 0 or 1. A null element pointer is -52005.
void readBooleanArray(tTableEntry* entry, u32 offset, u8* elements, u64 count, u8 bus16,
                      tStatus& status) TAVEL_REQUIRES_SHARED(entry->entryLock());
void readArray8(tTableEntry* entry, u32 offset, u8* elements, u64 count, u8 bus16, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock());
void readArray16(tTableEntry* entry, u32 offset, u16* elements, u64 count, u8 bus16,
                 tStatus& status) TAVEL_REQUIRES_SHARED(entry->entryLock());
void readArray32(tTableEntry* entry, u32 offset, u32* elements, u64 count, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock());
void readArray64(tTableEntry* entry, u32 offset, u64* elements, u64 count, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock());
void readElement8(tTableEntry* entry, u32 offset, u8* element, u8 bus16, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock());
void writeBooleanArray(tTableEntry* entry, u32 offset, const u8* elements, u64 count, u8 bus16,
                       tStatus& status) TAVEL_REQUIRES_SHARED(entry->entryLock());
void writeArray8(tTableEntry* entry, u32 offset, const u8* elements, u64 count, u8 bus16,
                 tStatus& status) TAVEL_REQUIRES_SHARED(entry->entryLock());
void writeArray16(tTableEntry* entry, u32 offset, const u16* elements, u64 count, u8 bus16,
                  tStatus& status) TAVEL_REQUIRES_SHARED(entry->entryLock());
void writeArray32(tTableEntry* entry, u32 offset, const u32* elements, u64 count, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock());
void writeArray64(tTableEntry* entry, u32 offset, const u64* elements, u64 count, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock());

// Reads ViControl through the register access table: its code, and -61046
// when bit 4 (a register access timed out) is set. It reads also after a
// failed access, which may be what timed out.
void checkViControlTimeout(tTableEntry* entry, u32 viControl, tStatus& status)
    TAVEL_REQUIRES_SHARED(entry->entryLock());

// The eight register accessors of a session-table entry: through the session's
// peek and poke, or straight onto the mapped register window.
#pragma once

#include "tavelsrv/tTypes.h"
#include "tavelsrv/tavelsession.h"

class tTableEntry;

typedef i32 (*tRegisterRead8)(tTableEntry* entry, u32 handle, u32 offset, u8* value);
typedef i32 (*tRegisterRead16)(tTableEntry* entry, u32 handle, u32 offset, u16* value);
typedef i32 (*tRegisterRead32)(tTableEntry* entry, u32 handle, u32 offset, u32* value);
typedef i32 (*tRegisterRead64)(tTableEntry* entry, u32 handle, u32 offset, u64* value);
typedef i32 (*tRegisterWrite8)(tTableEntry* entry, u32 handle, u32 offset, u8 value);
typedef i32 (*tRegisterWrite16)(tTableEntry* entry, u32 handle, u32 offset, u16 value);
typedef i32 (*tRegisterWrite32)(tTableEntry* entry, u32 handle, u32 offset, u32 value);
typedef i32 (*tRegisterWrite64)(tTableEntry* entry, u32 handle, u32 offset, u64 value);

struct tRegisterAccessTable {
  tRegisterRead8 read8;
  tRegisterRead16 read16;
  tRegisterRead32 read32;
  tRegisterRead64 read64;
  tRegisterWrite8 write8;
  tRegisterWrite16 write16;
  tRegisterWrite32 write32;
  tRegisterWrite64 write64;
  // The same accessors for callers that already hold the entry's lock: the
  // lock is not re-entrant for readers, so a second shared acquisition could
  // deadlock against a writer queued in between.
  const tRegisterAccessTable* lockHeld;
};

// Take the entry's lock shared for the access.
extern const tRegisterAccessTable kThroughSessionAccess;
extern const tRegisterAccessTable kDirectAccess;
// For a holder of the entry's lock (shared or exclusive): a table of function
// pointers cannot say so to the analysis, so they are reached through
// tTableEntry::registersHeld(), which does, and the accessors behind them say
// it too.
extern const tRegisterAccessTable kThroughSessionAccessLockHeld;
extern const tRegisterAccessTable kDirectAccessLockHeld;

// The accessors of one width, so that code written once serves all four:
// (table.*tRegisterWidth<T>::read)(entry, handle, offset, &value).
template <class T>
struct tRegisterWidth;
#define TAVEL_REGISTER_WIDTH(T, bits)                                 \
  template <>                                                         \
  struct tRegisterWidth<T> {                                          \
    static constexpr auto read = &tRegisterAccessTable::read##bits;   \
    static constexpr auto write = &tRegisterAccessTable::write##bits; \
  };
TAVEL_REGISTER_WIDTH(u8, 8)
TAVEL_REGISTER_WIDTH(u16, 16)
TAVEL_REGISTER_WIDTH(u32, 32)
TAVEL_REGISTER_WIDTH(u64, 64)
#undef TAVEL_REGISTER_WIDTH

// Bit 14 of a handle: register offsets are named-register numbers.
constexpr u32 kHandleNamedRegisters = 1u << 14;
static_assert((kHandleNamedRegisters & TAVELSESSION_FLAG_BITS) == kHandleNamedRegisters,
              "a flag of the caller's bits");

// The host environment's three run-time functions, found by name in the
// host's run-time module at the moment of each call. Several copies of the
// run time may live in one process; each function keeps the addresses it
// found in up to eight of them.
#pragma once

#include <mutex>

#include "korvuv/tKvModule.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

namespace korvuv {

constexpr u32 kSlotsPerFunction = 8;

struct tBindingSlot {
  tModuleIdentity module;
  // The module's version marker, an extra check that the slot is still its
  // module's; null when the module has none.
  const u32* versionAt;
  u32 version;
  void* function;  // null when the module lacks the name
  u8 used;
  char fileName[kModuleNameMax];
};

// One per function, process-wide and never freed. Slots are claimed and
// published under the lock; the loader is asked only outside it.
struct tBindingRecord {
  const char* name;
  std::mutex lock;
  tBindingSlot slots[kSlotsPerFunction];
};

// The function's address in the calling thread's host module; never null:
// without a host module, or without a place for one more, the process ends
// with a fatal message.
void* resolve(tBindingRecord& record);

// Called as the host functions themselves: same arguments, same result.
i32 Brolvane(i32 typeCode, i32 dimensions, tKvHandle* handleAddress, u64 count);
i32 Vintrasp(tKvCleanupProcedure procedure, u64 argument, i32 mode);
tKvHandle Kestrip(u64 size);

}  // namespace korvuv

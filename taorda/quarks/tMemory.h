// Heap allocation with status, and the release routine for blocks handed to
// outside callers.
#pragma once

#include "taorda/protons/tStatus.h"

// Null without allocating when the status already holds an error; -52000 when malloc fails.
void* allocateWithStatus(u64 size, tStatus& status);
// malloc; null on failure with nothing else reported.
void* allocateMemory(u64 size);
// malloc; on failure *failedFlag becomes 1.
void* allocateMemoryFlagged(u8* failedFlag, u64 size);
// free(*p) when not null; *p becomes null.
void freeOwnedBuffer(void** p);

extern "C" TAVEL_EXPORT void TaVelSrv_freeString(void* p);

// Test seam: when a hook is installed, every allocation above asks it first and
// fails when it answers true. Process-wide; install and remove from tests only.
typedef bool (*tAllocationFaultHook)(u64 size);
void setAllocationFaultHook(tAllocationFaultHook hook);

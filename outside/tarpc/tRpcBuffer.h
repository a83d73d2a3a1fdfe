// Memory of one call's request or reply on the server. Small blocks come from
// the heap; larger ones are mapped from the system and unmapped when freed,
// because the allocator keeps freed large blocks in its per-thread arenas and
// a burst of large calls would leave the server that large for good.
#pragma once

#include "tavelsrv/tTypes.h"

// Blocks up to this size come from the heap.
constexpr u64 kRpcHeapBlockBytes = 64u << 10;

struct tRpcBuffer {
  u8* data = nullptr;
  u64 capacity = 0;
};

// Gives the buffer room for at least size bytes, keeping its first kept
// bytes. With zeroed, a buffer that has to grow drops its bytes and comes back
// all zero; one that is large enough is left as it is. False when no memory
// could be had; the buffer is unchanged then.
[[nodiscard]] bool growRpcBuffer(tRpcBuffer& buffer, u64 size, u64 kept, bool zeroed);
void freeRpcBuffer(tRpcBuffer& buffer);

/*
 * Grows and frees call buffers, choosing heap or mapping by size alone; every growth secures the
 * new block before the old one is given up, so failure leaves the buffer intact.
 */
#include "outside/tarpc/tRpcBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "taorda/quarks/tMemory.h"

namespace {

// Capacity is the only record of a block's origin, so freeing relies on heap blocks never
// exceeding this limit and mapped ones always doing so.
bool isMapped(u64 capacity) { return capacity > kRpcHeapBlockBytes; }

u64 pageRounded(u64 size) {
  static const u64 page = static_cast<u64>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, 65537 becomes 69632, which munmap later gets as the length.
  return (size + page - 1) / page * page;
}

u8* mapBlock(u64 size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : static_cast<u8*>(block);
}

}  // namespace

bool growRpcBuffer(tRpcBuffer& buffer, u64 size, u64 kept, bool zeroed) {
  if (buffer.capacity >= size) return true;
  if (zeroed) kept = 0;
  if (!isMapped(size)) {
    u8* data = static_cast<u8*>(allocateMemory(size));
    if (!data) return false;
    if (kept) memcpy(data, buffer.data, kept);
    if (zeroed) memset(data, 0, size);
    freeRpcBuffer(buffer);
    buffer = {data, size};
    return true;
  }
  const u64 capacity = pageRounded(size);
  // With nothing to keep, a fresh mapping replaces the old one, which also provides the zeroes.
  if (isMapped(buffer.capacity) && kept) {
    // The kernel moves the pages instead of copying them.
    void* moved = mremap(buffer.data, buffer.capacity, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return false;
    buffer = {static_cast<u8*>(moved), capacity};
    return true;
  }
  // A fresh mapping is zero already.
  u8* data = mapBlock(capacity);
  if (!data) return false;
  if (kept) memcpy(data, buffer.data, kept);
  freeRpcBuffer(buffer);
  buffer = {data, capacity};
  return true;
}

void freeRpcBuffer(tRpcBuffer& buffer) {
  if (isMapped(buffer.capacity)) {
    munmap(buffer.data, buffer.capacity);
  } else {
    void* memory = buffer.data;
    freeOwnedBuffer(&memory);
  }
  buffer = tRpcBuffer();
}

/*
 * Puts the null-answering, flag-setting and status-setting allocators on one malloc call in
 * allocateMemory, so a fault hook reaches them all, along with the operator new of three tavelsrv
 * classes. Releases go through free, and freeOwnedBuffer also clears the caller's pointer.
 */
#include "taorda/quarks/tMemory.h"

#include <atomic>
#include <cstdlib>

#include "tavelsrv/device/tFpgaSession.h"
#include "tavelsrv/iAccessChecker.h"
#include "tavelsrv/tTransport.h"

namespace {
std::atomic<tAllocationFaultHook> gFaultHook{nullptr};
}

void setAllocationFaultHook(tAllocationFaultHook hook) { gFaultHook.store(hook); }

void* allocateMemory(u64 size) {
  tAllocationFaultHook hook = gFaultHook.load(std::memory_order_relaxed);
  if (hook && hook(size)) return nullptr;
  // malloc(0) may answer null on success; ask for one byte so null means failure.
  return malloc(size ? size : 1);
}

void* allocateMemoryFlagged(u8* failedFlag, u64 size) {
  void* p = allocateMemory(size);
  if (!p && failedFlag) *failedFlag = 1;
  return p;
}

void* allocateWithStatus(u64 size, tStatus& status) {
  if (status.isError()) return nullptr;
  void* p = allocateMemory(size);
  if (!p) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  return p;
}

void freeOwnedBuffer(void** p) {
  if (*p) {
    free(*p);
    *p = nullptr;
  }
}

extern "C" void TaVelSrv_freeString(void* p) {
  if (p) free(p);
}

// Being noexcept, this makes a new-expression skip the constructor and yield null when memory runs
// out; without it the constructor would run on a null address.
void* tFpgaSession::operator new(std::size_t size) noexcept { return allocateMemory(size); }
void tFpgaSession::operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }
void* tTransport::operator new(std::size_t size) noexcept { return allocateMemory(size); }
void tTransport::operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }
void* iAccessChecker::operator new(std::size_t size) noexcept { return allocateMemory(size); }
void iAccessChecker::operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

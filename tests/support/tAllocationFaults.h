// Scoped allocation failures for tests, through the allocator's fault hook.
#pragma once

#include <atomic>

#include "taorda/quarks/tMemory.h"

namespace tavel_test {

inline std::atomic<int> gFailuresLeft{0};
inline std::atomic<u64> gFailSize{0};

inline bool failWhileArmed(u64) {
  int left = gFailuresLeft.load();
  while (left > 0 && !gFailuresLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}
inline bool failOneSize(u64 size) {
  u64 wanted = gFailSize.load();
  return wanted == 0 || size == wanted;
}

// The next n allocations fail.
struct FailNextAllocations {
  explicit FailNextAllocations(int n) {
    gFailuresLeft.store(n);
    setAllocationFaultHook(failWhileArmed);
  }
  ~FailNextAllocations() {
    setAllocationFaultHook(nullptr);
    gFailuresLeft.store(0);
  }
};

// Every allocation of one size fails; size 0 fails every allocation.
struct FailAllocationsOfSize {
  explicit FailAllocationsOfSize(u64 size) {
    gFailSize.store(size);
    setAllocationFaultHook(failOneSize);
  }
  ~FailAllocationsOfSize() { setAllocationFaultHook(nullptr); }
};

}  // namespace tavel_test

// The floor of a thread-safe, handle-checked 32-bit register read: a pthread
// read lock, the tag check, one load and the unlock. Run on several threads,
// they all share the one lock, as readers of one session share its entry.
#pragma once

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdint>

inline pthread_rwlock_t gFloorLock = PTHREAD_RWLOCK_INITIALIZER;
alignas(64) inline uint32_t gFloorRegister = 0;
inline uint32_t gFloorTag = 0x123;

inline void BM_FloorRwlockLoad32(benchmark::State& state) {
  const uint32_t handle = 0x123;
  for (auto _ : state) {
    pthread_rwlock_rdlock(&gFloorLock);
    uint32_t value =
        gFloorTag == (handle & 0xFFF) ? __atomic_load_n(&gFloorRegister, __ATOMIC_RELAXED) : 0;
    pthread_rwlock_unlock(&gFloorLock);
    benchmark::DoNotOptimize(value);
  }
}

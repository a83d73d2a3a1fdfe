// A 32-bit register read through the exported fpga fast path of the real
// library on the simulated board VEL0, whose registers are mapped into the
// process, against the least a thread-safe, handle-checked read costs: a
// pthread read lock, a load and an unlock.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdlib>

#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

uint32_t gSession = 0;

void BM_FpgaRead32MappedWindow(benchmark::State& state) {
  uint32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TaVelSrv_fpga_Read32(gSession, 0x10, &value));
    benchmark::DoNotOptimize(value);
  }
}

void BM_FpgaWrite32MappedWindow(benchmark::State& state) {
  uint32_t value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TaVelSrv_fpga_Write32(gSession, 0x10, ++value));
}

pthread_rwlock_t gFloorLock = PTHREAD_RWLOCK_INITIALIZER;
alignas(64) uint32_t gFloorRegister = 0;
uint32_t gFloorTag = 0x123;

void BM_FloorRwlockRead32(benchmark::State& state) {
  uint32_t handle = 0x123;
  for (auto _ : state) {
    pthread_rwlock_rdlock(&gFloorLock);
    uint32_t value =
        (gFloorTag == (handle & 0xFFF)) ? __atomic_load_n(&gFloorRegister, __ATOMIC_RELAXED) : 0;
    pthread_rwlock_unlock(&gFloorLock);
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(BM_FloorRwlockRead32)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_FpgaRead32MappedWindow)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_FpgaWrite32MappedWindow)->Threads(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int32_t status = 0;
  // A plain open binds the same entry the fpga family's fast path reads.
  gSession = TaVelSrv_device_open("VEL0", &status);
  if (status != 0) abort();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TaVelSrv_device_close(gSession, &status);
  return 0;
}

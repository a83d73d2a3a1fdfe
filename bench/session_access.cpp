// One 32-bit register read through the session table, against the least a
// thread-safe, handle-checked read costs: a pthread read lock, a load, an unlock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/session/tFpgaSessionNull.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "bench/tFloor.h"
#include "tests/support/tTestLibrary.h"

namespace {

constexpr u32 kWindowBytes = 4096;

// A device whose registers are plain memory, mapped or read through peek32.
class tMemorySession : public tFpgaSessionNull {
 public:
  // The flag is fixed for the session's life, so one class serves both register paths.
  explicit tMemorySession(bool window) : tFpgaSessionNull(-52002), window_(window) {
    memset(registers_, 0, sizeof registers_);
  }
  // The offset counts bytes, so 0x10 reads the fifth 32-bit word. It must be a multiple of 4 and
  // at most 4092 to stay inside the array. The relaxed atomic load lets eight threads read one
  // word without adding any ordering cost.
  u32 peek32(u32 offset, tStatus&) override {
    return __atomic_load_n(reinterpret_cast<u32*>(registers_ + offset), __ATOMIC_RELAXED);
  }
  // Size 0 reports that there is nothing to map, which leaves peek32 as the way to the registers.
  u32 getRegisterWindowSize(tStatus&) override { return window_ ? kWindowBytes : 0; }
  u64 mapRegisterWindow(u32, tStatus&) override { return reinterpret_cast<u64>(registers_); }

 private:
  alignas(64) u8 registers_[kWindowBytes];
  bool window_;
};

// The opener's signature has no room for this choice, so openTable sets it before each open and
// openMemory reads it.
bool gWindow = false;
tFpgaSession* openMemory(const tString&, u8, u32, tStatus&) { return new tMemorySession(gWindow); }

// One library for the program; the threads of a run share one handle each.
tOpenerFunction gOpener(openMemory);
tTestLibrary* gLibrary = nullptr;
tFpgaSessionTable* gTable = nullptr;
u32 gSessionHandle = 0;
u32 gWindowHandle = 0;
tTableEntry* gWindowEntry = nullptr;

// Must run before the benchmarks, which use these globals unchecked and only read them.
void openTable() {
  gLibrary = new tTestLibrary(openingWith(&gOpener));
  tStatus status = gLibrary->status();
  tFpgaSessionTable* table = gTable = &(*gLibrary)->sessionTable();
  gWindow = false;
  gSessionHandle = table->open(tString("VEL0"), 1, 0, status);
  gWindow = true;
  gWindowHandle = table->open(tString("VEL1"), 1, 0, status);
  gWindowEntry = table->lookup(gWindowHandle, status);
  if (status.code != 0) abort();
}

// Both sessions are closed before the library is deleted, because the table belongs to it.
void closeTable() {
  tStatus status;
  gTable->close(gSessionHandle, status);
  gTable->close(gWindowHandle, status);
  delete gLibrary;
  gLibrary = nullptr;
  gTable = nullptr;
}

// The holder is built and destroyed in every iteration, so the time covers taking and giving up
// access as well as the virtual peek32.
void BM_ReadAccessHolderPeek32(benchmark::State& state) {
  for (auto _ : state) {
    tStatus status;
    tSessionReadAccess access(gTable, gSessionHandle, status);
    benchmark::DoNotOptimize(access.session()->peek32(0x10, status));
  }
}

// The entry was looked up once in openTable, so no lookup is timed; the handle still goes in with
// each read.
void BM_DirectTableRead32(benchmark::State& state) {
  tTableEntry* entry = gWindowEntry;
  for (auto _ : state) {
    u32 value;
    benchmark::DoNotOptimize(entry->registers().read32(entry, gWindowHandle, 0x10, &value));
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(BM_FloorRwlockLoad32)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ReadAccessHolderPeek32)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_DirectTableRead32)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  openTable();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  closeTable();
  return 0;
}

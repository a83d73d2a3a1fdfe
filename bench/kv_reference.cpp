// A 32-bit register read through a reference block of the host environment's
// family, against the entry's own accessor underneath it: the difference is
// the check of the caller's reference against the library's live blocks.
// After the table the program prints the ratio on one and on eight threads.
#include <benchmark/benchmark.h>

#include <cstring>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/calls/tKvReferences.h"
#include "TaVelSrv/session/tFpgaSessionNull.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "bench/tRatioReporter.h"
#include "tavelsrv/tavelsrvkv.h"
#include "tests/support/tTestLibrary.h"

namespace {

constexpr u32 kWindowBytes = 4096;

// A device whose registers are plain memory, mapped as the window.
class tMemorySession : public tFpgaSessionNull {
 public:
  tMemorySession() : tFpgaSessionNull(-52002) { memset(registers_, 0, sizeof registers_); }
  u32 getRegisterWindowSize(tStatus&) override { return kWindowBytes; }
  u64 mapRegisterWindow(u32, tStatus&) override { return reinterpret_cast<u64>(registers_); }

 private:
  alignas(64) u8 registers_[kWindowBytes];
};

tFpgaSession* openMemory(const tString&, u8, u32, tStatus&) { return new tMemorySession(); }

tOpenerFunction gOpener(openMemory);
u32 gHandle = 0;
tTableEntry* gEntry = nullptr;
tKvReference* gReference = nullptr;

void openTable() {
  // The program's one library, for its whole run.
  tTestLibrary* library = new tTestLibrary(openingWith(&gOpener));
  tStatus status = library->status();
  tFpgaSessionTable* table = &(*library)->sessionTable();
  gHandle = table->open(tString("VEL0"), 1, 0, status);
  gEntry = table->lookup(gHandle, status);
  // A few other live blocks, so the lookup searches.
  for (u32 i = 0; i < 15; ++i) tKvReferences::create(gHandle, status);
  gReference = tKvReferences::create(gHandle, status);
  if (status.code != 0) abort();
}

void BM_EntryTableRead32(benchmark::State& state) {
  for (auto _ : state) {
    u32 value;
    benchmark::DoNotOptimize(gEntry->registers().read32(gEntry, gHandle, 0x10, &value));
    benchmark::DoNotOptimize(value);
  }
}

void BM_ReferencePeek32(benchmark::State& state) {
  tKvReference* reference = gReference;
  for (auto _ : state) {
    u32 value;
    benchmark::DoNotOptimize(TaVelSrvKVRef_device_peek32(&reference, 0x10, &value));
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(BM_EntryTableRead32)->Threads(1)->Threads(8);
BENCHMARK(BM_ReferencePeek32)->Threads(1)->Threads(8);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  openTable();
  tRatioReporter reporter({
      {"KVRef peek32 / the entry's accessor, 1 thread", "BM_ReferencePeek32/threads:1",
       "BM_EntryTableRead32/threads:1", "goal: at most 1.3"},
      {"KVRef peek32 / the entry's accessor, 8 threads", "BM_ReferencePeek32/threads:8",
       "BM_EntryTableRead32/threads:8", "goal: at most 1.3"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

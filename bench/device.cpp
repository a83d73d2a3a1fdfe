// The exported peek32, the fpga family's Read32 and Write32 and a 16 KiB
// readBlock on the simulated board "VEL0", each beside the bare cost
// underneath it: a pthread read lock, a load and an unlock for the registers
// (the board maps them), a memcpy of the same bytes for the block. After the
// table the program prints the ratios.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/tRatioReporter.h"
#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

constexpr uint32_t kBlockBytes = 16 * 1024;
constexpr uint32_t kRegister = 0x10;

// One session for the program, opened with settings of its own.
class tBoard {
 public:
  tBoard() {
    char folder[] = "/tmp/tavel-bench-device-XXXXXX";
    if (mkdtemp(folder)) setenv("TAVEL_COMMON_APPDATA", folder, 1);
    unsetenv("TAVEL_DEVENUM_CONFIG");
    int32_t status = 0;
    handle_ = TaVelSrv_device_open("VEL0", &status);
    if (status != 0) handle_ = 0;
  }
  ~tBoard() { TaVelSrv_device_close(handle_, nullptr); }
  uint32_t handle() const { return handle_; }

 private:
  uint32_t handle_ = 0;
};

tBoard& board() {
  static tBoard instance;
  return instance;
}

void BM_ExportPeek32(benchmark::State& state) {
  const uint32_t h = board().handle();
  for (auto _ : state) {
    int32_t status = 0;
    benchmark::DoNotOptimize(TaVelSrv_device_peek32(h, kRegister, &status));
    if (status != 0) return state.SkipWithError("peek32 failed");
  }
}

// The fpga family's fast path works on any open handle.
void BM_FpgaRead32(benchmark::State& state) {
  const uint32_t h = board().handle();
  uint32_t value = 0;
  for (auto _ : state) {
    if (TaVelSrv_fpga_Read32(h, kRegister, &value) != 0)
      return state.SkipWithError("Read32 failed");
    benchmark::DoNotOptimize(value);
  }
}

void BM_FpgaWrite32(benchmark::State& state) {
  const uint32_t h = board().handle();
  uint32_t value = 0;
  for (auto _ : state) {
    if (TaVelSrv_fpga_Write32(h, kRegister, ++value) != 0)
      return state.SkipWithError("Write32 failed");
  }
}

// The floor of a thread-safe, handle-checked register read.
pthread_rwlock_t gFloorLock = PTHREAD_RWLOCK_INITIALIZER;
alignas(64) uint32_t gFloorRegister = 0;
uint32_t gFloorTag = 0x123;

void BM_FloorRwlockLoad32(benchmark::State& state) {
  const uint32_t handle = 0x123;
  for (auto _ : state) {
    pthread_rwlock_rdlock(&gFloorLock);
    uint32_t value =
        gFloorTag == (handle & 0xFFF) ? __atomic_load_n(&gFloorRegister, __ATOMIC_RELAXED) : 0;
    pthread_rwlock_unlock(&gFloorLock);
    benchmark::DoNotOptimize(value);
  }
}

void BM_ExportReadBlock16KiB(benchmark::State& state) {
  const uint32_t h = board().handle();
  std::vector<uint8_t> buffer(kBlockBytes);
  for (auto _ : state) {
    int32_t status = 0;
    TaVelSrv_device_readBlock(h, 0, kBlockBytes / 4, buffer.data(), 4, &status);
    if (status != 0) return state.SkipWithError("readBlock failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockBytes);
}

void BM_FloorMemcpy16KiB(benchmark::State& state) {
  // Page-aligned like the board's register file.
  void* source = nullptr;
  if (posix_memalign(&source, 4096, kBlockBytes) != 0) return state.SkipWithError("no memory");
  memset(source, 0x5A, kBlockBytes);
  std::vector<uint8_t> buffer(kBlockBytes);
  for (auto _ : state) {
    memcpy(buffer.data(), source, kBlockBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockBytes);
  free(source);
}

BENCHMARK(BM_FloorRwlockLoad32);
BENCHMARK(BM_ExportPeek32);
BENCHMARK(BM_FpgaRead32);
BENCHMARK(BM_FpgaWrite32);
BENCHMARK(BM_FloorMemcpy16KiB);
BENCHMARK(BM_ExportReadBlock16KiB);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (board().handle() == 0) {
    std::fprintf(stderr, "VEL0 did not open\n");
    return 1;
  }
  tRatioReporter reporter({
      {"peek32 through the export / rwlock + load + unlock", "BM_ExportPeek32",
       "BM_FloorRwlockLoad32", "goal: at most 2"},
      {"fpga Read32 / rwlock + load + unlock", "BM_FpgaRead32", "BM_FloorRwlockLoad32",
       "goal: at most 2"},
      {"fpga Write32 / rwlock + load + unlock", "BM_FpgaWrite32", "BM_FloorRwlockLoad32",
       "goal: at most 2"},
      {"16 KiB readBlock through the export / memcpy", "BM_ExportReadBlock16KiB",
       "BM_FloorMemcpy16KiB", "goal: at most 1.5"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

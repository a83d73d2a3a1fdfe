// The typed session's U32 register read and 1024-element U32 FIFO read on the
// simulated board "VEL0", each beside the device-family export it stands on:
// TaVelSrv_device_peek32 of the same register and TaVelSrv_device_fifoRead of
// the same FIFO, which the board's program keeps full; the register read also
// beside the floor of any register read (a pthread read lock, a load and an
// unlock). After the table the program prints the ratios.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <vector>

#include "bench/tFloor.h"
#include "bench/tRatioReporter.h"
#include "taveldevenum_sim.h"
#include "tavelsrv/IFpgaSession.h"
#include "tavelsrv/tavelsession.h"

namespace {

constexpr uint32_t kScratch = 4608;  // "Scratch" of the bitfile
constexpr uint32_t kFromBoard = 1;   // "SamplesFromBoard", U32
constexpr uint32_t kElements = 1024;
constexpr uint32_t kTimeoutMs = 1000;

// A typed session and a device-family session on one board, with settings
// of their own.
class tBench {
 public:
  // Each early return leaves ready_ false, which main checks before any benchmark uses the
  // sessions.
  tBench() {
    char folder[] = "/tmp/tavel-bench-fpga-XXXXXX";
    if (mkdtemp(folder)) setenv("TAVEL_COMMON_APPDATA", folder, 1);
    unsetenv("TAVEL_DEVENUM_CONFIG");
    int32_t status = 0;
    device_ = TaVelSrv_device_open("VEL0", &status);
    if (status != 0) return;
    if (tavelsession_initialize() != 0 || tavelsession_GetSessionHandle(&handle_) != 0) return;
    if (TaVelSrv_open_IFpgaSession("VEL0", handle_, &typed_) != 0) return;
    tStatus open;
    typed_->open(TAVEL_BENCH_BITFILE, "0123456789ABCDEF0123456789ABCDEF", 0, open);
    uint64_t depth = 0;
    // Asks for 4 * 1024 = 4096 elements, room for four of the measured reads. The same status goes
    // through open, configure and start and is looked at once, below.
    typed_->configureFifo(kFromBoard, 4 * kElements, &depth, open);
    typed_->startFifo(kFromBoard, open);
    // The board's program keeps the FIFO full.
    void* board = dlopen("libtaveldevenum.so", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD yields a handle only when the library is already in the process, so the feeder
    // is set in the copy that is already loaded and no second one is brought in. A null handle
    // leaves feed null and the bench not ready.
    auto feed = board ? reinterpret_cast<decltype(&taveldevenum_sim_setCounterFeeder)>(
                            dlsym(board, "taveldevenum_sim_setCounterFeeder"))
                      : nullptr;
    ready_ = open.code == 0 && feed && feed(0, kFromBoard, 1, 0) == 0;
    // Gives back only the reference the dlopen above took; the library stays loaded for its other
    // users.
    if (board) dlclose(board);
  }
  // The typed session was opened on handle_, so it is released before that handle is closed.
  ~tBench() {
    releaseSession(typed_);
    TaVelSrv_device_close(handle_, nullptr);
    TaVelSrv_device_close(device_, nullptr);
  }
  bool ready() const { return ready_; }
  IFpgaSession* typed() const { return typed_; }
  uint32_t device() const { return device_; }

 private:
  uint32_t device_ = 0;
  uint32_t handle_ = 0;
  IFpgaSession* typed_ = nullptr;
  bool ready_ = false;
};

// Built on the first call, which main makes before running the benchmarks, so opening the board
// and loading the bitfile are never timed.
tBench& bench() {
  static tBench instance;
  return instance;
}

void BM_DevicePeek32(benchmark::State& state) {
  const uint32_t h = bench().device();
  for (auto _ : state) {
    int32_t status = 0;
    benchmark::DoNotOptimize(TaVelSrv_device_peek32(h, kScratch, &status));
    if (status != 0) return state.SkipWithError("peek32 failed");
  }
}

// Reads the same register as BM_DevicePeek32, and both start each iteration with a fresh status,
// so the ratio shows what the typed layer adds.
void BM_TypedReadU32(benchmark::State& state) {
  IFpgaSession* s = bench().typed();
  for (auto _ : state) {
    tStatus status;
    benchmark::DoNotOptimize(s->readU32(kScratch, 0, status));
    if (status.code != 0) return state.SkipWithError("readU32 failed");
  }
}

void BM_DeviceFifoRead1024(benchmark::State& state) {
  const uint32_t h = bench().device();
  // Allocated once outside the loop, so only the read itself is timed.
  std::vector<uint32_t> data(kElements);
  for (auto _ : state) {
    int32_t status = 0;
    uint32_t read = 0, remaining = 0;
    TaVelSrv_device_fifoRead(h, kFromBoard, data.data(), kElements, kTimeoutMs, &read, &remaining,
                             &status);
    if (status != 0) return state.SkipWithError("fifoRead failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}

void BM_TypedReadFifoU32x1024(benchmark::State& state) {
  IFpgaSession* s = bench().typed();
  std::vector<uint32_t> data(kElements);
  for (auto _ : state) {
    tStatus status;
    uint8_t timedOut = 0;
    uint64_t remaining = 0;
    s->readFifoU32(kFromBoard, data.data(), kElements, kTimeoutMs, &timedOut, &remaining, status);
    // A timeout is reported apart from the status code and has to be tested too; otherwise a wait
    // of up to 1000 ms could count as a normal read of 1024 elements.
    if (status.code != 0 || timedOut) return state.SkipWithError("readFifoU32 failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}

BENCHMARK(BM_FloorRwlockLoad32);
BENCHMARK(BM_DevicePeek32);
BENCHMARK(BM_TypedReadU32);
BENCHMARK(BM_DeviceFifoRead1024);
BENCHMARK(BM_TypedReadFifoU32x1024);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!bench().ready()) {
    std::fprintf(stderr, "VEL0 did not open with the bitfile\n");
    return 1;
  }
  tRatioReporter reporter({
      {"typed readU32 / device peek32", "BM_TypedReadU32", "BM_DevicePeek32", "goal: at most 1.2"},
      {"typed readU32 / rwlock + load + unlock", "BM_TypedReadU32", "BM_FloorRwlockLoad32",
       "goal: at most 2"},
      {"typed readFifoU32 of 1024 / device fifoRead", "BM_TypedReadFifoU32x1024",
       "BM_DeviceFifoRead1024", "goal: at most 1.2"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// The exported peek32, the fpga family's Read32 and Write32 and a 16 KiB
// readBlock on the simulated board "VEL0", each beside the bare cost
// underneath it: a pthread read lock, a load and an unlock for the registers
// (the board maps them), a memcpy of the same bytes for the block. Then peek32
// on 1, 2, 4 and 8 threads, all on one session and each on a session of its
// own, beside the floor on as many threads. After the table the program
// prints the cost per thread and the ratios.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/tFloor.h"
#include "bench/tRatioReporter.h"
#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

constexpr uint32_t kBlockBytes = 16 * 1024;
constexpr uint32_t kRegister = 0x10;
constexpr int kMostThreads = 8;

// Sessions for the program, opened with settings of their own: the first is
// the one that every single-session benchmark uses.
class tBoard {
 public:
  tBoard() {
    char folder[] = "/tmp/tavel-bench-device-XXXXXX";
    if (mkdtemp(folder)) setenv("TAVEL_COMMON_APPDATA", folder, 1);
    unsetenv("TAVEL_DEVENUM_CONFIG");
    for (uint32_t& handle : handles_) {
      int32_t status = 0;
      handle = TaVelSrv_device_open("VEL0", &status);
      if (status != 0) handle = 0;
    }
    // Written once, as the floor's source is: pages that were never written
    // are all one zero page, which copies at a speed of its own.
    std::vector<uint8_t> bytes(kBlockBytes, 0x5A);
    int32_t status = 0;
    TaVelSrv_device_writeBlock(handles_[0], 0, kBlockBytes / 4, bytes.data(), 4, &status);
    if (status != 0) handles_[0] = 0;
  }
  ~tBoard() {
    for (uint32_t handle : handles_) TaVelSrv_device_close(handle, nullptr);
  }
  uint32_t handle(int n = 0) const { return handles_[n]; }
  bool ready() const {
    for (uint32_t handle : handles_)
      if (handle == 0) return false;
    return true;
  }

 private:
  uint32_t handles_[kMostThreads] = {};
};

tBoard& board() {
  static tBoard instance;
  return instance;
}

void peekLoop(benchmark::State& state, uint32_t handle) {
  for (auto _ : state) {
    int32_t status = 0;
    benchmark::DoNotOptimize(TaVelSrv_device_peek32(handle, kRegister, &status));
    if (status != 0) return state.SkipWithError("peek32 failed");
  }
}

void BM_ExportPeek32(benchmark::State& state) { peekLoop(state, board().handle()); }

void BM_Peek32OneSession(benchmark::State& state) { peekLoop(state, board().handle()); }

void BM_Peek32OwnSessions(benchmark::State& state) {
  peekLoop(state, board().handle(state.thread_index()));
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

// Page-aligned block buffers, as the board's register file is: memcpy is a
// quarter slower when source and destination sit 16 bytes apart within a
// cache line, which a heap buffer's placement decides by chance.
class tPageBuffer {
 public:
  explicit tPageBuffer(uint8_t fill) {
    if (posix_memalign(&bytes_, 4096, kBlockBytes) != 0) bytes_ = nullptr;
    if (bytes_) memset(bytes_, fill, kBlockBytes);
  }
  ~tPageBuffer() { free(bytes_); }
  tPageBuffer(const tPageBuffer&) = delete;
  tPageBuffer& operator=(const tPageBuffer&) = delete;
  void* bytes() const { return bytes_; }

 private:
  void* bytes_ = nullptr;
};

void BM_ExportReadBlock16KiB(benchmark::State& state) {
  const uint32_t h = board().handle();
  tPageBuffer buffer(0);
  if (!buffer.bytes()) return state.SkipWithError("no memory");
  for (auto _ : state) {
    int32_t status = 0;
    TaVelSrv_device_readBlock(h, 0, kBlockBytes / 4, buffer.bytes(), 4, &status);
    if (status != 0) return state.SkipWithError("readBlock failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockBytes);
}

void BM_FloorMemcpy16KiB(benchmark::State& state) {
  tPageBuffer source(0x5A), buffer(0);
  if (!source.bytes() || !buffer.bytes()) return state.SkipWithError("no memory");
  for (auto _ : state) {
    memcpy(buffer.bytes(), source.bytes(), kBlockBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockBytes);
}

BENCHMARK(BM_FloorRwlockLoad32);
BENCHMARK(BM_ExportPeek32);
BENCHMARK(BM_FpgaRead32);
BENCHMARK(BM_FpgaWrite32);
BENCHMARK(BM_FloorMemcpy16KiB);
BENCHMARK(BM_ExportReadBlock16KiB);
BENCHMARK(BM_FloorRwlockLoad32)->ThreadRange(1, kMostThreads);
BENCHMARK(BM_Peek32OneSession)->ThreadRange(1, kMostThreads);
BENCHMARK(BM_Peek32OwnSessions)->ThreadRange(1, kMostThreads);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!board().ready()) {
    std::fprintf(stderr, "VEL0 did not open\n");
    return 1;
  }
  tRatioReporter reporter(
      {
          {"peek32 through the export / rwlock + load + unlock", "BM_ExportPeek32",
           "BM_FloorRwlockLoad32", "goal: at most 2, stretch 1.5"},
          {"fpga Read32 / rwlock + load + unlock", "BM_FpgaRead32", "BM_FloorRwlockLoad32",
           "goal: at most 2, stretch 1.5"},
          {"fpga Write32 / rwlock + load + unlock", "BM_FpgaWrite32", "BM_FloorRwlockLoad32",
           "goal: at most 2, stretch 1.5"},
          {"16 KiB readBlock through the export / memcpy", "BM_ExportReadBlock16KiB",
           "BM_FloorMemcpy16KiB", "goal: at most 1.25"},
          {"peek32, 8 threads on one session / 1 thread", "BM_Peek32OneSession/threads:8",
           "BM_Peek32OneSession/threads:1", "goal: at most 2"},
          {"peek32, 8 threads on their own sessions / 1 thread", "BM_Peek32OwnSessions/threads:8",
           "BM_Peek32OwnSessions/threads:1", "goal: at most 1.1"},
      },
      {
          {"peek32, all on one session", "BM_Peek32OneSession"},
          {"peek32, each on its own session", "BM_Peek32OwnSessions"},
          {"the floor, one pthread rwlock", "BM_FloorRwlockLoad32"},
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

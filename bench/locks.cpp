// Read side of tReaderWriterLock against the bare pthread_rwlock_t it stands
// beside, on one and on eight threads sharing one lock. After the table the
// program prints our time over the pthread time for each thread count.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "taorda/quarks/tReaderWriterLock.h"

namespace {

tReaderWriterLock& sharedLock() {
  static tStatus status;
  static tReaderWriterLock lock(status);
  return lock;
}

pthread_rwlock_t sharedRwlock = PTHREAD_RWLOCK_INITIALIZER;

void BM_ReaderWriterLockRead(benchmark::State& state) {
  tReaderWriterLock& lock = sharedLock();
  for (auto _ : state) {
    lock.releaseRead(lock.acquireRead());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReaderWriterLockRead)->Threads(1)->Threads(8)->UseRealTime();

void BM_PthreadRwlockRead(benchmark::State& state) {
  for (auto _ : state) {
    pthread_rwlock_rdlock(&sharedRwlock);
    pthread_rwlock_unlock(&sharedRwlock);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PthreadRwlockRead)->Threads(1)->Threads(8)->UseRealTime();

// Console output as usual, then one ratio line per thread count.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      (name == "BM_ReaderWriterLockRead" ? ours_ : theirs_)[run.threads] =
          run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& entry : ours_) {
      auto other = theirs_.find(entry.first);
      if (other == theirs_.end() || other->second <= 0) continue;
      std::printf("read acquire+release, %d thread(s): tReaderWriterLock / pthread_rwlock = %.2f\n",
                  entry.first, entry.second / other->second);
    }
  }

 private:
  std::map<int, double> ours_, theirs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// One host run-time call through the binding, against the bare call of the
// same function through its address: what finding the module and scanning the
// cache add, for each way the module is chosen.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "korvuv/tKvBinding.h"
#include "korvuv/tKvHostModule.h"
#include "tavelsrv/tavelsrv.h"

namespace {
// A mode the run time answers at once: the call costs its lock and no more.
constexpr i32 kIdleMode = 99;

void* runTime() {
  static void* module = [] {
    void* loaded = dlopen(TAVEL_KVRT_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!loaded) {
      fprintf(stderr, "dlopen: %s\n", dlerror());
      abort();
    }
    return loaded;
  }();
  return module;
}

void BM_BareCall(benchmark::State& state) {
  auto vintrasp = reinterpret_cast<tKvCleanupRegistrationFunction>(dlsym(runTime(), "Vintrasp"));
  for (auto _ : state) benchmark::DoNotOptimize(vintrasp(nullptr, 0, kIdleMode));
}
BENCHMARK(BM_BareCall);

void BM_BoundCallGivenModule(benchmark::State& state) {
  SetKVRTModule(runTime());
  for (auto _ : state) benchmark::DoNotOptimize(korvuv::Vintrasp(nullptr, 0, kIdleMode));
  SetKVRTModule(nullptr);
}
BENCHMARK(BM_BoundCallGivenModule);

void BM_BoundCallThreadValue(benchmark::State& state) {
  pthread_key_t key;
  pthread_key_create(&key, nullptr);
  pthread_setspecific(key, runTime());
  SetKVRTTLSIndex(key);
  for (auto _ : state) benchmark::DoNotOptimize(korvuv::Vintrasp(nullptr, 0, kIdleMode));
  SetKVRTTLSIndex(korvuv::kNoTlsIndex);
  pthread_key_delete(key);
}
BENCHMARK(BM_BoundCallThreadValue);

// Nothing handed in: the program and the loaded libraries are asked each time.
void BM_BoundCallLoadedLibrary(benchmark::State& state) {
  runTime();
  for (auto _ : state) benchmark::DoNotOptimize(korvuv::Vintrasp(nullptr, 0, kIdleMode));
}
BENCHMARK(BM_BoundCallLoadedLibrary);

}  // namespace

BENCHMARK_MAIN();

// The access check that every remote connection pays: a loopback peer
// against a 100-entry list of addresses and prefixes (no name lookups), next
// to a plain scan of the same entries by strcmp as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TaVelSrv/host/tDeviceAccessCheck.h"

namespace {

// 99 entries that do not match, then the grant for the peer first in text
// order, so the walk from the end meets every entry.
std::string hundredEntries() {
  std::string list = "+127.0.0.1";
  for (int i = 0; i < 99; ++i)
    list += i % 2 ? ";-10." + std::to_string(i) + ".*" : ";-192.168." + std::to_string(i) + ".7";
  return list;
}

void BM_CheckLoopbackPeer(benchmark::State& state) {
  tStatus status;
  std::unique_ptr<tDeviceAccessCheck> check(
      tDeviceAccessCheck::create(tString(hundredEntries().c_str()), status));
  if (!check) {
    state.SkipWithError("the list does not parse");
    return;
  }
  for (auto _ : state) {
    tStatus checking;
    benchmark::DoNotOptimize(check->check("127.0.0.1", checking));
  }
}
BENCHMARK(BM_CheckLoopbackPeer);

// Floor: the same 100 patterns compared with the peer's text.
void BM_PlainScanOfTheSameEntries(benchmark::State& state) {
  std::vector<std::string> patterns;
  const std::string list = hundredEntries();
  size_t at = 0;
  for (size_t stop; (stop = list.find(';', at)) != std::string::npos; at = stop + 1)
    patterns.push_back(list.substr(at + 1, stop - at - 1));
  patterns.push_back(list.substr(at + 1));
  const char* peer = "127.0.0.1";
  for (auto _ : state) {
    int matched = -1;
    for (size_t i = patterns.size(); i-- > 0;) {
      const std::string& p = patterns[i];
      const bool prefix = p.back() == '*';
      if (prefix ? strncmp(p.c_str(), peer, p.size() - 1) == 0 : p == peer) {
        matched = static_cast<int>(i);
        break;
      }
    }
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_PlainScanOfTheSameEntries);

}  // namespace

BENCHMARK_MAIN();

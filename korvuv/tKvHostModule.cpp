/*
 * Chooses the host's run-time module by trying sources from the most specific to the most general.
 * Two process-wide atomics, set through the exported C functions, feed the first two steps. No
 * result is cached, so a changed setting counts from the next lookup.
 */
#include "korvuv/tKvHostModule.h"

#include <atomic>

#include "korvuv/tKvModule.h"
#include "tavelsrv/tavelsrv.h"

namespace korvuv {
namespace {
std::atomic<u32> gTlsIndex{kNoTlsIndex};
std::atomic<void*> gModule{nullptr};

constexpr const char* kRunTimeMarkers[] = {"gKVRTVersion", "Ulmerand"};
// "kvrt.dll" and "kvffrt.dll" of the host environment.
constexpr const char* kRunTimeLibraries[] = {"libkvrt.so", "libkvffrt.so"};
}  // namespace

void* findHostModule() {
  u32 index = gTlsIndex.load(std::memory_order_acquire);
  if (index != kNoTlsIndex) {
    // A thread with no value under the key falls through to the process-wide choices instead of
    // failing.
    if (void* own = threadModule(index)) return own;
  }
  if (void* given = gModule.load(std::memory_order_acquire)) return given;
  constexpr u32 kMarkers = sizeof kRunTimeMarkers / sizeof kRunTimeMarkers[0];
  if (void* main = markedMainProgram(kRunTimeMarkers, kMarkers)) return main;
  for (const char* library : kRunTimeLibraries) {
    if (void* loaded = loadedModule(library)) return loaded;
  }
  return nullptr;
}

}  // namespace korvuv

extern "C" {
// Kept out of line: a debugger or tracer stops here to see the module change.
TAVELSRV_API __attribute__((noinline)) void SetKVRTModuleHook(void) { __asm__ volatile(""); }
TAVELSRV_API void SetKVRTTLSIndexHook(void) __attribute__((alias("SetKVRTModuleHook")));

TAVELSRV_API void SetKVRTModule(void* module) {
  // The store comes before the hook, so a debugger stopped there already sees the new module.
  korvuv::gModule.store(module, std::memory_order_release);
  SetKVRTModuleHook();
}

TAVELSRV_API void SetKVRTTLSIndex(uint32_t index) {
  korvuv::gTlsIndex.store(index, std::memory_order_release);
  SetKVRTTLSIndexHook();
}
}

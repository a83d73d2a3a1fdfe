// Reaches the control functions of a fake device library loaded by path.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "fake_devenum.h"

struct tFakeLibrary {
  explicit tFakeLibrary(const char* path) {
    // Held open here too, so its state outlives an unload by the device list.
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    configure = reinterpret_cast<fake_devenum_configure_function>(dlsym(handle, kFakeConfigure));
    fail = reinterpret_cast<fake_devenum_fail_function>(dlsym(handle, kFakeFail));
    refreshes = reinterpret_cast<fake_devenum_counter_function>(dlsym(handle, kFakeRefreshes));
    finalizes = reinterpret_cast<fake_devenum_counter_function>(dlsym(handle, kFakeFinalizes));
  }
  void* handle = nullptr;
  fake_devenum_configure_function configure = nullptr;
  fake_devenum_fail_function fail = nullptr;
  fake_devenum_counter_function refreshes = nullptr;
  fake_devenum_counter_function finalizes = nullptr;
};

// The simulated boards' test control, reached with dlsym on the copy of the
// device library that the device list loaded.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "taveldevenum_sim.h"

// Holds its own reference to the loaded library, taken in the constructor and dropped in the
// destructor. RTLD_NOLOAD never brings the library in, so the object must be made after the list
// has loaded it; otherwise loaded() answers false.
class tSimControl {
 public:
  // name: the path or soname the device list loaded; RTLD_NOLOAD finds that copy.
  explicit tSimControl(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {}
  ~tSimControl() {
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }

  // F is a function type, not a pointer to one. A missing symbol or library records a test failure
  // that names the symbol, and the result is null.
  template <class F>
  F* get(const char* symbol) const {
    void* address = handle_ ? dlsym(handle_, symbol) : nullptr;
    EXPECT_NE(nullptr, address) << symbol;
    return reinterpret_cast<F*>(address);
  }

// The signature comes from the declaration in the simulator's header and the symbol is looked up
// at each call: sim.setPresent(7, 0) resolves taveldevenum_sim_setPresent and passes on its
// result.
#define TAVEL_SIM_CALL(name)                                                        \
  template <class... A>                                                             \
  auto name(A... a) const {                                                         \
    return get<decltype(taveldevenum_sim_##name)>("taveldevenum_sim_" #name)(a...); \
  }
  TAVEL_SIM_CALL(plugDevices)
  TAVEL_SIM_CALL(unplugDevice)
  TAVEL_SIM_CALL(setPresent)
  TAVEL_SIM_CALL(liveObjects)
  TAVEL_SIM_CALL(setSessionFault)
  TAVEL_SIM_CALL(getAttribute)
  TAVEL_SIM_CALL(setAttribute)
  TAVEL_SIM_CALL(readRegisters)
  TAVEL_SIM_CALL(writeRegisters)
  TAVEL_SIM_CALL(getDownload)
  TAVEL_SIM_CALL(downloadCount)
  TAVEL_SIM_CALL(raiseIrq)
  TAVEL_SIM_CALL(feedFifo)
  TAVEL_SIM_CALL(drainFifo)
  TAVEL_SIM_CALL(getFifoInfo)
  TAVEL_SIM_CALL(getStringAttribute)
  TAVEL_SIM_CALL(setStringAttribute)
  TAVEL_SIM_CALL(readLog)
  TAVEL_SIM_CALL(clearLog)
  TAVEL_SIM_CALL(setControl)
  TAVEL_SIM_CALL(setRunTiming)
  TAVEL_SIM_CALL(setChildDelay)
  TAVEL_SIM_CALL(injectFault)
  TAVEL_SIM_CALL(clearFaults)
  TAVEL_SIM_CALL(setLoopback)
  TAVEL_SIM_CALL(timeOutFifo)
  TAVEL_SIM_CALL(logReads)
  TAVEL_SIM_CALL(lastInvoke1)
  TAVEL_SIM_CALL(getAssertedIrqs)
  TAVEL_SIM_CALL(setCounterFeeder)
#undef TAVEL_SIM_CALL

 private:
  void* handle_;
};

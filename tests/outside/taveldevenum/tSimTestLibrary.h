// Loads the real libtaveldevenum.so the way the device list does (dlopen and
// dlsym) and reaches its test control through the same loaded copy.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "outside/taveldevenum/taveldevenum_sim.h"
#include "tavelsrv/IFpgaSession.h"
#include "tavelsrv/device/iDeviceEnumerator.h"
#include "tavelsrv/device/tFpgaSession.h"

// Binds the simulator library's control functions and its three enumeration entry points into one
// table, and builds a test fixture on top of it. The name list is expanded twice, once into typed
// pointers and once into dlsym lookups, so a function added to the list gets both. A test calls
// start() first, which loads a configuration, initializes the library and refreshes the
// enumerator; sessions can then be opened by device number. Sessions have to be released before
// TearDown finalizes the library.
#define SIM_API_FUNCTIONS(X)                                                                       \
  X(loadConfig)                                                                                    \
  X(configErrorLine)                                                                               \
  X(plugDevices)                                                                                   \
  X(unplugDevice) X(setPresent) X(renumberDevice) X(setLibraryFault) X(liveObjects)                \
      X(notificationCount) X(getAttribute) X(setAttribute) X(getStringAttribute)                   \
          X(setStringAttribute) X(readRegisters) X(writeRegisters) X(getDownload) X(downloadCount) \
              X(setControl) X(setRunTiming) X(setChildDelay) X(raiseIrq) X(getAssertedIrqs)        \
                  X(signalEvent) X(feedFifo) X(drainFifo) X(getFifoInfo) X(setLoopback)            \
                      X(setCounterFeeder) X(timeOutFifo) X(injectFault) X(clearFaults)             \
                          X(setSessionFault) X(readLog) X(clearLog) X(logReads) X(lastInvoke1)

struct tSimApi {
// decltype takes each pointer's type from the declaration in the simulator header, so a changed
// signature shows up when the tests are compiled.
#define SIM_API_MEMBER(name) decltype(&taveldevenum_sim_##name) name = nullptr;
  SIM_API_FUNCTIONS(SIM_API_MEMBER)
#undef SIM_API_MEMBER
  tDevEnumInitializeFunction initialize = nullptr;
  tDevEnumGetAllVelDevicesFunction getAllVelDevices = nullptr;
  tDevEnumFinalizeFunction finalize = nullptr;
};

// The library stays loaded for the whole test program, as it does under the
// device list.
inline const tSimApi& simApi() {
  // The lambda runs once, on the first call; later calls return the same table and so reach the
  // same library state.
  static tSimApi api = [] {
    tSimApi a;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a test, and
    // RTLD_LOCAL keeps the library's symbols from satisfying those of other modules.
    void* module = dlopen(TAVEL_DEVENUM_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      fprintf(stderr, "dlopen: %s\n", dlerror());
      abort();
    }
#define SIM_API_LOOKUP(name) \
  a.name = reinterpret_cast<decltype(a.name)>(dlsym(module, "taveldevenum_sim_" #name));
    SIM_API_FUNCTIONS(SIM_API_LOOKUP)
#undef SIM_API_LOOKUP
    a.initialize =
        reinterpret_cast<tDevEnumInitializeFunction>(dlsym(module, kDevEnumInitializeName));
    a.getAllVelDevices = reinterpret_cast<tDevEnumGetAllVelDevicesFunction>(
        dlsym(module, kDevEnumGetAllVelDevicesName));
    a.finalize = reinterpret_cast<tDevEnumFinalizeFunction>(dlsym(module, kDevEnumFinalizeName));
    return a;
  }();
  return api;
}

// A configuration file that lives as long as the object.
class tTempConfig {
 public:
  explicit tTempConfig(const std::string& text) {
    // mkstemp replaces the X characters in place, so this has to be a writable array, and path_ is
    // copied from it afterwards.
    char name[] = "/tmp/taveldevenum-test-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) path_.clear();
      close(fd);
    }
  }
  ~tTempConfig() { unlink(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Initializes the library over a configuration text and finalizes it again.
class tSimTest : public ::testing::Test {
 protected:
  const tSimApi& sim = simApi();
  iDeviceEnumerator* enumerator = nullptr;

  // Empty text: no configuration at all (one device VEL0).
  void start(const std::string& config) {
    unsetenv("TAVEL_DEVENUM_CONFIG");
    if (!config.empty()) {
      // The file is deleted at the end of this block, before initialize() runs, so loadConfig has
      // to take in the text during its call.
      tTempConfig file(config);
      ASSERT_EQ(0, sim.loadConfig(file.path()));
    }
    ASSERT_EQ(0u, sim.initialize());
    started_ = true;
    ASSERT_EQ(0u, sim.getAllVelDevices(0, &enumerator));
    tStatus status;
    enumerator->refresh(status);
    ASSERT_EQ(0, status.code);
  }
  void TearDown() override {
    // A fatal assertion in start() can end it before initialize() has succeeded, and then there is
    // nothing to finalize.
    if (started_) sim.finalize();
  }

  // Searches by the device's own number because the index in the list need not equal it. Returns
  // null when no device matches; start() must have set the enumerator.
  iDevice* deviceNumbered(u32 number) {
    tStatus status;
    for (u32 i = 0; i < enumerator->count(); ++i) {
      iDevice* d = enumerator->device(i, 0, status);
      if (d && d->number() == number) return d;
    }
    return nullptr;
  }

  // A device session the way the device list takes one: typed object, inner
  // session, release.
  tFpgaSession* openSession(u32 number) {
    iDevice* device = deviceNumbered(number);
    if (!device) return nullptr;
    tStatus status;
    // The typed object is needed just long enough to fetch the inner session, which stays usable
    // after the release. The caller owns the result and must release it; null means the device was
    // not found or could not be opened.
    IFpgaSession* typed = device->openFpgaSession(0, status);
    tFpgaSession* session = typed ? typed->getDeviceSession(0, status) : nullptr;
    releaseSession(typed);
    EXPECT_EQ(0, status.code);
    return session;
  }

 private:
  bool started_ = false;
};

constexpr char kOneBoard[] = "[VEL0]\n";

// The host object over the simulated boards, with its settings in a scratch
// folder: a device configuration per test, the settings file's text, and the
// simulated library's controls.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "TaVelSrv/client/tClientManager.h"
#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/host/tHost.h"
#include "support/tTestLibrary.h"
#include "tabexa/tabexa_test_support.h"
#include "taveldevenum_sim.h"

namespace hosttest {

// Two devices that do not keep their own aliases, one that does.
constexpr const char kThreeBoards[] =
    "[VEL0]\ntoken = TOKEN-A\nsecondary = rack-a\n"
    "[VEL1]\ntoken = TOKEN-B\nsecondary = rack-b\n"
    "[VEL2]\ntoken = TOKEN-C\nsecondary = rack-c\nalias = bench\n";

class HostFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tStatus status;
    tDeviceList::setLibraryPath(TAVELDEVENUM_PATH, status);
    ASSERT_EQ(0, status.code);
  }

  void SetUp() override { start(kThreeBoards); }
  void TearDown() override { stop(); }

  void start(const std::string& boards) {
    setenv("TAVEL_COMMON_APPDATA", scratch_.path().c_str(), 1);
    root_.reset(new tTestLibrary());
    ASSERT_EQ(0, root_->status().code);
    host = &(*root_)->host();
    tStatus status;
    tString names;
    (*root_)->deviceList().getDeviceNames(tString(""), names, status);
    ASSERT_EQ(0, status.code);
    library_ = dlopen(TAVELDEVENUM_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, library_);
    loadBoards(boards);
  }

  void stop() {
    root_.reset();
    if (library_) dlclose(library_);
    library_ = nullptr;
    host = nullptr;
  }

  template <class F>
  F* sim(const char* name) {
    return reinterpret_cast<F*>(dlsym(library_, name));
  }
#define HOSTTEST_SIM(name) sim<decltype(taveldevenum_sim_##name)>("taveldevenum_sim_" #name)

  void loadBoards(const std::string& boards) {
    const std::string path = scratch_ / "boards.conf";
    std::ofstream(path) << boards;
    ASSERT_EQ(0, HOSTTEST_SIM(loadConfig)(path.c_str()));
  }

  std::string iniText() const { return tabexatest::readFile(host->iniPath().cStr()); }

  // A host text operation as a string; the code goes to *code.
  template <class Call>
  static std::string text(Call call, i32* code) {
    char buffer[4096] = {};
    u32 required = 0;
    tStatus status;
    call(buffer, static_cast<u32>(sizeof buffer), &required, status);
    *code = status.code;
    return status.isError() ? std::string() : std::string(buffer);
  }

  std::string allAliases(i32* code) {
    return text([&](char* b, u32 n, u32* r, tStatus& s) { host->getString(0, b, n, r, s); }, code);
  }
  std::string resolve(const char* name, u32 reverse, i32* code) {
    return text(
        [&](char* b, u32 n, u32* r, tStatus& s) { host->resolveAlias(name, b, n, r, reverse, s); },
        code);
  }
  // The previous holder, or "" ; the code goes to *code.
  std::string rename(const char* resource, const char* alias, u32 flags, i32* code) {
    tStatus status;
    char* previous = host->renameAlias(resource, alias, flags, status);
    *code = status.code;
    std::string result = previous ? previous : "";
    TaVelSrv_freeString(previous);
    return result;
  }

  tHost* host = nullptr;
  tabexatest::ScratchFolder scratch_;
  std::unique_ptr<tTestLibrary> root_;
  void* library_ = nullptr;
};

}  // namespace hosttest

// The simulated boards' test control for a suite of system tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tSimControl.h"
#include "tavelsrv/tavelsrv.h"

namespace tavel_system {

inline tSimControl* gSim = nullptr;

// The device's call log.
inline std::vector<taveldevenum_sim_log_record> boardLog(uint32_t device) {
  std::vector<taveldevenum_sim_log_record> log(gSim->readLog(device, nullptr, 0));
  log.resize(gSim->readLog(device, log.data(), static_cast<uint32_t>(log.size())));
  return log;
}

// How often the device's call log holds operation.
inline uint32_t boardOperations(uint32_t device, uint32_t operation) {
  uint32_t n = 0;
  for (const auto& r : boardLog(device)) n += r.operation == operation;
  return n;
}

// The first open loads the device library, so the suite opens and closes one
// session of VEL0 before it looks for that copy.
class tBoardSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int32_t status = 0;
    uint32_t h = TaVelSrv_device_open("VEL0", &status);
    ASSERT_EQ(0, status);
    TaVelSrv_device_close(h, &status);
    gSim = new tSimControl("libtaveldevenum.so");
    ASSERT_TRUE(gSim->loaded());
  }
  static void TearDownTestSuite() {
    delete gSim;
    gSim = nullptr;
  }
};

}  // namespace tavel_system

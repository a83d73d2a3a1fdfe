// What the fpga family promises the host environment about its results and
// its host arrays, through the exports of the real libtavelsrv.so on the
// simulated boards, with the stand-in run-time as the environment's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tArrayReaders.h"
#include "tBoardControl.h"
#include "tHostHandles.h"
#include "taveldevenum_sim.h"
#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrv_codes.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

constexpr int32_t kWordType = 7;
constexpr int32_t kHandleType = 8;
constexpr uint32_t kOutputCount = 3;  // what an output array holds before the call

using tavel_system::boardOperations;
using tavel_system::expectNegativeCountsUnusable;
using tavel_system::gSim;
using tavel_system::tHostArray;
using tavel_system::tHostString;

const char* const kRuntimeNames[3] = {"Vintrasp", "Brolvane", "Kestrip"};

class FpgaHostRules : public tavel_system::tBoardSuite {
 protected:
  void SetUp() override {
    kvrt_test_reset();
    ASSERT_EQ(0, gSim->clearLog(0));
    ASSERT_EQ(0, gSim->clearFaults(0));
  }
  void TearDown() override {
    for (uint32_t h : plain) {
      int32_t status = 0;
      TaVelSrv_device_close(h, &status);
    }
    gSim->clearFaults(0);
    kvrt_test_runCleanup();
    kvrt_test_reset();
  }

  uint32_t openFpga() {
    tHostString resource("VEL0"), target("");
    uint32_t session = 0;
    EXPECT_EQ(0, TaVelSrv_fpga_Open(resource.get(), target.get(), &session));
    return session;
  }

  std::vector<uint32_t> plain;  // plain sessions the test opened
};

// A warning that arose on the way, here the table's for a session beyond its
// first segment, is not what the open reports.
TEST_F(FpgaHostRules, AnOpenThatSucceedsReturns0) {
  for (int32_t status = 0; status != TAVELSRV_W_SEGMENT_GROWN;) {
    ASSERT_LT(plain.size(), 4096u) << "the table never grew";
    status = 0;
    plain.push_back(TaVelSrv_device_open("VEL0", &status));
    ASSERT_GE(status, 0);
  }
  struct {
    const char* why;
    std::function<int32_t(void**, void**, uint32_t*)> open;
  } const rows[] = {
      {"Open", [](void** r, void** t, uint32_t* s) { return TaVelSrv_fpga_Open(r, t, s); }},
      {"OpenEx mode 1",
       [](void** r, void** t, uint32_t* s) { return TaVelSrv_fpga_OpenEx(r, t, 1, s); }},
      {"OpenEx mode 2",
       [](void** r, void** t, uint32_t* s) { return TaVelSrv_fpga_OpenEx(r, t, 2, s); }},
      {"Open_myCall",
       [](void** r, void** t, uint32_t* s) {
         return TaVelSrv_fpga_Open_myCall(r, t, s, KVFFRT_PATH, 3, kRuntimeNames);
       }},
  };
  tHostString resource("VEL0"), target("");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    uint32_t session = 0;
    EXPECT_EQ(0, row.open(resource.get(), target.get(), &session));
    EXPECT_EQ(0, TaVelSrv_fpga_Write32(session, 0x40, 1)) << "the session is usable";
    EXPECT_EQ(0, TaVelSrv_fpga_Close(session, 0));
  }
}

// The resource is opened before the target is converted: a resource that
// cannot be opened gives the open's code whatever the target, and a good
// resource with an unusable target is opened and closed again.
TEST_F(FpgaHostRules, TheOpenComesBeforeTheTarget) {
  void* noBlock = nullptr;
  int32_t negative[2] = {-1, 0};
  void* negativeBlock = negative;
  struct {
    const char* why;
    const char* resource;
    void** target;
    int32_t expected;
    bool reachesTheBoard;
  } const rows[] = {
      {"an absent device, no target handle", "VEL9", nullptr, TAVELSRV_E_INVALID_RESOURCE, false},
      {"an absent device, a target without a block", "VEL9", &noBlock, TAVELSRV_E_INVALID_RESOURCE,
       false},
      {"VEL0, no target handle", "VEL0", nullptr, TAVELSRV_E_INVALID_ARGUMENT, true},
      {"VEL0, a target without a block", "VEL0", &noBlock, TAVELSRV_E_INVALID_ARGUMENT, true},
      {"VEL0, a target of negative length", "VEL0", &negativeBlock, TAVELSRV_E_INVALID_ARGUMENT,
       true},
  };
  const uint32_t liveBefore = gSim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    gSim->clearLog(0);
    tHostString resource(row.resource);
    uint32_t session = 77;
    EXPECT_EQ(row.expected, TaVelSrv_fpga_Open(resource.get(), row.target, &session));
    EXPECT_EQ(0u, session);
    EXPECT_EQ(row.reachesTheBoard, boardOperations(0, TAVELDEVENUM_SIM_OP_WINDOW_SIZE) > 0)
        << "the device session was opened";
    EXPECT_EQ(liveBefore, gSim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS))
        << "and closed again";
    EXPECT_EQ(0, kvrt_test_registrations());
  }
}

// Every export that fills a host array leaves it with count 0 on an error,
// whatever the error: a handle that names no session among them.
TEST_F(FpgaHostRules, OnAnErrorTheOutputArraysHaveCount0) {
  struct tFill {
    const char* name;
    int32_t typeCode;
    std::function<int32_t(uint32_t, void**)> call;
  };
  const tFill fills[] = {
      {"ReadBig", kWordType,
       [](uint32_t s, void** a) { return TaVelSrv_fpga_ReadBig(s, 0x40, 4, a); }},
      {"DMAReadWithScalarType", kWordType,
       [](uint32_t s, void** a) {
         uint32_t remaining = 0;
         return TaVelSrv_fpga_DMAReadWithScalarType(s, 1, 4, 7, 32, 0, a, &remaining);
       }},
      {"IsItOKToDownload", kHandleType,
       [](uint32_t s, void** a) {
         uint32_t ok = 0;
         return TaVelSrv_fpga_IsItOKToDownload(s, &ok, a);
       }},
      {"PrepareForDownload", kHandleType,
       [](uint32_t s, void** a) {
         uint32_t value = 0;
         return TaVelSrv_fpga_PrepareForDownload(s, &value, a);
       }},
  };
  const uint32_t closed = openFpga();
  ASSERT_EQ(0, TaVelSrv_fpga_Close(closed, 0));
  struct {
    const char* why;
    uint32_t session;
  } const noSession[] = {
      {"a closed handle", closed},
      {"a handle never opened", 0x7FFF0001u},
      {"handle 0", 0},
  };
  for (const tFill& fill : fills) {
    for (const auto& handle : noSession) {
      SCOPED_TRACE(std::string(fill.name) + ", " + handle.why);
      tHostArray array(fill.typeCode, kOutputCount);
      EXPECT_EQ(TAVELSRV_E_INVALID_SESSION, fill.call(handle.session, array.get()));
      EXPECT_EQ(0, array.count());
    }
  }

  // Errors of an open session, and of the arguments.
  const uint32_t session = openFpga();
  gSim->setStringAttribute(0, 1, "one\ntwo\n");
  struct {
    const char* why;
    int32_t typeCode;
    std::function<int32_t(void**)> call;
    int32_t expected;
  } const rows[] = {
      {"ReadBig past the registers", kWordType,
       [&](void** a) { return TaVelSrv_fpga_ReadBig(session, 0xFFFFFFF0u, 4, a); },
       TAVELSRV_E_WINDOW_FAULT},
      {"DMAReadWithScalarType without remaining", kWordType,
       [&](void** a) {
         return TaVelSrv_fpga_DMAReadWithScalarType(session, 1, 4, 7, 32, 0, a, nullptr);
       },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"DMAReadWithScalarType of a width that does not fit", kWordType,
       [&](void** a) {
         uint32_t remaining = 0;
         return TaVelSrv_fpga_DMAReadWithScalarType(session, 1, 4, 7, 64, 0, a, &remaining);
       },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"IsItOKToDownload without ok", kHandleType,
       [&](void** a) { return TaVelSrv_fpga_IsItOKToDownload(session, nullptr, a); },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"PrepareForDownload whose last read fails after the lines", kHandleType,
       [&](void** a) {
         gSim->injectFault(0, TAVELDEVENUM_SIM_OP_GET32, 58, -50150, 1);
         uint32_t value = 0;
         return TaVelSrv_fpga_PrepareForDownload(session, &value, a);
       },
       -50150},
      // Last: the environment refuses every resize from here on.
      {"ReadBig refused by the environment's resize", kWordType,
       [&](void** a) {
         kvrt_test_forceResult(KVRT_TEST_RESIZE, 2);
         return TaVelSrv_fpga_ReadBig(session, 0x40, 4, a);
       },
       TAVELSRV_E_OUT_OF_MEMORY},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    tHostArray array(row.typeCode, kOutputCount);
    EXPECT_EQ(row.expected, row.call(array.get()));
    EXPECT_EQ(0, array.count());
  }
  EXPECT_EQ(0, TaVelSrv_fpga_Close(session, 0));
}

// A host array whose count is negative is an unusable handle: nothing of it
// reaches the device.
TEST_F(FpgaHostRules, AnArrayWithANegativeCountIsUnusable) {
  const uint32_t session = openFpga();

  int32_t status = 0;
  TaVelSrv_device_configAddFifoOutputEx(session, 0, 0x100, 64, 0, &status);
  TaVelSrv_device_configSet(session, 0, &status);
  ASSERT_EQ(0, status);
  ASSERT_EQ(0, TaVelSrv_fpga_DMAConfigure(session, 0, 64));
  ASSERT_EQ(0, TaVelSrv_fpga_DMAStart(session, 0));
  expectNegativeCountsUnusable({
      {"WriteBig", [&](void** a) { return TaVelSrv_fpga_WriteBig(session, 0x40, a); },
       TAVELDEVENUM_SIM_OP_WRITE_BLOCK},
      {"DMAWriteWithScalarType",
       [&](void** a) {
         uint32_t remaining = 0;
         return TaVelSrv_fpga_DMAWriteWithScalarType(session, 0, a, 7, 32, 0, &remaining);
       },
       TAVELDEVENUM_SIM_OP_FIFO_WRITE},
  });
  EXPECT_EQ(0, TaVelSrv_fpga_Close(session, 0));
}

}  // namespace

// What the KV and KVRef families promise the host environment about the host
// arrays it hands them and the status it passes in, through the exports of
// the real libtavelsrv.so on the simulated board, with the stand-in run-time
// as the environment's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tArrayReaders.h"
#include "tBoardControl.h"
#include "tHostHandles.h"
#include "taveldevenum_sim.h"
#include "tavelsrv/tavelsrv_codes.h"
#include "tavelsrv/tavelsrvkv.h"

namespace {

constexpr int32_t kWordType = 7;
constexpr uint32_t kToBoard = 1;  // host-to-target FIFO
constexpr uint32_t kBlockOffset = 0x40;
constexpr uint32_t kTooMany = 0x80000000u;  // past the i32 count of a host array

using tavel_system::boardOperations;
using tavel_system::expectNegativeCountsUnusable;
using tavel_system::gSim;
using tavel_system::tHostArray;
using tavel_system::tHostString;

class KvHostRules : public tavel_system::tBoardSuite {
 protected:
  void SetUp() override {
    kvrt_test_reset();
    tHostString resource("VEL0");
    ASSERT_EQ(0, TaVelSrvKV_device_open(resource.get(), &session));
    ASSERT_EQ(0, TaVelSrvKVRef_device_open(resource.get(), &ref));
    ASSERT_EQ(0, TaVelSrvKV_device_configAddFifoInputEx(session, 0, 0x3000, 64, 1));
    ASSERT_EQ(0, TaVelSrvKV_device_configAddFifoOutputEx(session, kToBoard, 0x3100, 64, 1));
    ASSERT_EQ(0, TaVelSrvKV_device_configSet(session, 0));
    ASSERT_EQ(0, TaVelSrvKV_device_fifoStart(session, kToBoard));
    ASSERT_EQ(0, gSim->clearLog(0));
  }
  void TearDown() override {
    EXPECT_EQ(0, TaVelSrvKVRef_device_close(&ref));
    EXPECT_EQ(0, TaVelSrvKV_device_close(session));
    kvrt_test_reset();
  }

  uint32_t session = 0;
  tKvReference* ref = nullptr;
};

// The FIFO writes keep a negative statusIn: the word starts at it, so an
// unusable array cannot replace the caller's error; it does replace a
// warning. Nothing is written either way.
TEST_F(KvHostRules, FifoWritesKeepANegativeStatusIn) {
  void* noBlock = nullptr;
  int32_t negative[3] = {-1, 0, 0};
  void* negativeBlock = negative;
  struct {
    const char* why;
    void** data;
    int32_t statusIn;
    int32_t expected;
  } const rows[] = {
      {"no data handle, statusIn -1", nullptr, -1, -1},
      {"a data handle without a block, statusIn -1", &noBlock, -1, -1},
      {"an array of negative count, statusIn -1", &negativeBlock, -1, -1},
      {"an array of negative count, statusIn -63033", &negativeBlock, -63033, -63033},
      {"no data handle, statusIn 0", nullptr, 0, TAVELSRV_E_INVALID_ARGUMENT},
      {"a data handle without a block, statusIn 0", &noBlock, 0, TAVELSRV_E_INVALID_ARGUMENT},
      {"an array of negative count, a warning in statusIn", &negativeBlock,
       TAVELSRV_W_IRQ_TIMED_OUT, TAVELSRV_E_INVALID_ARGUMENT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    uint32_t remaining = 0;
    EXPECT_EQ(row.expected, TaVelSrvKV_device_fifoWrite(session, kToBoard, 0, row.statusIn,
                                                        row.data, &remaining));
    EXPECT_EQ(row.expected, TaVelSrvKVRef_device_fifoWrite(&ref, kToBoard, 0, row.statusIn,
                                                           row.data, &remaining));
  }
  EXPECT_EQ(0u, boardOperations(0, TAVELDEVENUM_SIM_OP_FIFO_WRITE));
}

// Every export that fills a host array leaves it with count 0 on an error,
// whatever the error: a handle that names no session, an invalid reference,
// a missing output pointer (before the reference and statusIn are looked at),
// a count no host array can hold, a device that refuses.
TEST_F(KvHostRules, OnAnErrorTheOutputArraysHaveCount0) {
  uint32_t closed = 0;
  {
    tHostString resource("VEL0");
    ASSERT_EQ(0, TaVelSrvKV_device_open(resource.get(), &closed));
    ASSERT_EQ(0, TaVelSrvKV_device_close(closed));
  }
  tKvReference* none = nullptr;
  tKvReference* freed = nullptr;
  {
    tHostString resource("VEL0");
    ASSERT_EQ(0, TaVelSrvKVRef_device_open(resource.get(), &freed));
    tKvReference* owner = freed;
    ASSERT_EQ(0, TaVelSrvKVRef_device_close(&owner));
  }
  uint32_t remaining = 0;
  struct {
    const char* why;
    std::function<int32_t(void**)> call;
    int32_t expected;
  } const rows[] = {
      {"KV fifoRead of a closed handle",
       [&](void** a) { return TaVelSrvKV_device_fifoRead(closed, 0, 0, 0, 4, a, &remaining); },
       TAVELSRV_E_INVALID_SESSION},
      {"KV fifoRead of handle 0",
       [&](void** a) { return TaVelSrvKV_device_fifoRead(0, 0, 0, 0, 4, a, &remaining); },
       TAVELSRV_E_INVALID_SESSION},
      {"KV fifoRead without remaining",
       [&](void** a) { return TaVelSrvKV_device_fifoRead(session, 0, 0, 0, 4, a, nullptr); },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"KV fifoRead that times out",
       [&](void** a) { return TaVelSrvKV_device_fifoRead(session, 0, 0, 0, 4, a, &remaining); },
       TAVELSRV_E_FIFO_TIMED_OUT},
      {"KVRef fifoRead of an empty reference variable",
       [&](void** a) { return TaVelSrvKVRef_device_fifoRead(&none, 0, 0, 0, 4, a, &remaining); },
       TAVELSRV_E_INVALID_SESSION},
      {"KVRef fifoRead of a closed reference",
       [&](void** a) { return TaVelSrvKVRef_device_fifoRead(&freed, 0, 0, 0, 4, a, &remaining); },
       TAVELSRV_E_INVALID_SESSION},
      {"KVRef fifoRead without remaining",
       [&](void** a) { return TaVelSrvKVRef_device_fifoRead(&ref, 0, 0, 0, 4, a, nullptr); },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"KVRef fifoRead without remaining, an error in statusIn",
       [&](void** a) { return TaVelSrvKVRef_device_fifoRead(&ref, 0, 0, -1, 4, a, nullptr); },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"KVRef fifoRead of an empty reference variable without remaining",
       [&](void** a) { return TaVelSrvKVRef_device_fifoRead(&none, 0, 0, 0, 4, a, nullptr); },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"KV fifoRead of more elements than a host array holds",
       [&](void** a) {
         return TaVelSrvKV_device_fifoRead(session, 0, 0, 0, kTooMany, a, &remaining);
       },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"KVRef fifoRead of more elements than a host array holds",
       [&](void** a) {
         return TaVelSrvKVRef_device_fifoRead(&ref, 0, 0, 0, kTooMany, a, &remaining);
       },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"KVRef fifoRead of a closed reference, a warning in statusIn",
       [&](void** a) {
         return TaVelSrvKVRef_device_fifoRead(&freed, 0, 0, TAVELSRV_W_IRQ_TIMED_OUT, 4, a,
                                              &remaining);
       },
       TAVELSRV_E_INVALID_SESSION},
      {"KV readBlock of a closed handle",
       [&](void** a) { return TaVelSrvKV_device_readBlock(closed, kBlockOffset, 4, a, 4); },
       TAVELSRV_E_INVALID_SESSION},
      {"KV readBlock past the registers",
       [&](void** a) { return TaVelSrvKV_device_readBlock(session, 0xFFFFFFF0u, 4, a, 4); },
       TAVELSRV_E_WINDOW_FAULT},
      {"KV readBlock of more elements than a host array holds",
       [&](void** a) { return TaVelSrvKV_device_readBlock(session, kBlockOffset, kTooMany, a, 4); },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"KV atomicRead32 of every element a count can name",
       [&](void** a) {
         return TaVelSrvKV_device_atomicRead32(session, kBlockOffset, 0, 0xFFFFFFFFu, a);
       },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"KVRef readBlock of more elements than a host array holds",
       [&](void** a) { return TaVelSrvKVRef_device_readBlock(&ref, kBlockOffset, kTooMany, a, 4); },
       TAVELSRV_E_INVALID_ARGUMENT},
      {"KV atomicRead32 of handle 0",
       [&](void** a) { return TaVelSrvKV_device_atomicRead32(0, kBlockOffset, 0, 4, a); },
       TAVELSRV_E_INVALID_SESSION},
      {"KVRef readBlock of an empty reference variable",
       [&](void** a) { return TaVelSrvKVRef_device_readBlock(&none, kBlockOffset, 4, a, 4); },
       TAVELSRV_E_INVALID_SESSION},
      {"KVRef readBlock of a closed reference",
       [&](void** a) { return TaVelSrvKVRef_device_readBlock(&freed, kBlockOffset, 4, a, 4); },
       TAVELSRV_E_INVALID_SESSION},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    tHostArray array(kWordType, 3);
    EXPECT_EQ(row.expected, row.call(array.get()));
    EXPECT_EQ(0, array.count());
  }
}

// A host array whose count is negative is an unusable handle, as a string of
// negative length is: -52005, and nothing reaches the device.
TEST_F(KvHostRules, AnArrayWithANegativeCountIsUnusable) {
  uint32_t remaining = 0;
  expectNegativeCountsUnusable({
      {"KV writeBlock",
       [&](void** a) { return TaVelSrvKV_device_writeBlock(session, kBlockOffset, a, 4); },
       TAVELDEVENUM_SIM_OP_WRITE_BLOCK},
      {"KV atomicWrite32",
       [&](void** a) { return TaVelSrvKV_device_atomicWrite32(session, kBlockOffset, 0, a); },
       TAVELDEVENUM_SIM_OP_WRITE_BLOCK},
      {"KVRef writeBlock",
       [&](void** a) { return TaVelSrvKVRef_device_writeBlock(&ref, kBlockOffset, a, 4); },
       TAVELDEVENUM_SIM_OP_WRITE_BLOCK},
      {"KV fifoWrite",
       [&](void** a) {
         return TaVelSrvKV_device_fifoWrite(session, kToBoard, 0, 0, a, &remaining);
       },
       TAVELDEVENUM_SIM_OP_FIFO_WRITE},
      {"KVRef fifoWrite",
       [&](void** a) {
         return TaVelSrvKVRef_device_fifoWrite(&ref, kToBoard, 0, 0, a, &remaining);
       },
       TAVELDEVENUM_SIM_OP_FIFO_WRITE},
  });
}

}  // namespace

#include <gtest/gtest.h>

#include "taorda/quarks/tMemory.h"

namespace {

bool failEverything(u64) { return true; }

struct FaultHook {
  explicit FaultHook(tAllocationFaultHook hook) { setAllocationFaultHook(hook); }
  ~FaultHook() { setAllocationFaultHook(nullptr); }
};

TEST(Memory, AllocateWithStatusSkipsWorkAfterAnError) {
  tStatus failed;
  failed.code = -52005;
  EXPECT_EQ(nullptr, allocateWithStatus(16, failed));
  EXPECT_EQ(-52005, failed.code);

  tStatus ok;
  void* p = allocateWithStatus(16, ok);
  EXPECT_NE(nullptr, p);
  EXPECT_EQ(0, ok.code);
  TaVelSrv_freeString(p);
}

TEST(Memory, FailuresReportThroughStatusOrFlag) {
  FaultHook hook(failEverything);
  tStatus status;
  EXPECT_EQ(nullptr, allocateWithStatus(16, status));
  EXPECT_EQ(-52000, status.code);

  u8 flag = 0;
  EXPECT_EQ(nullptr, allocateMemoryFlagged(&flag, 16));
  EXPECT_EQ(1, flag);
  EXPECT_EQ(nullptr, allocateMemory(1));
}

TEST(Memory, ReleaseRoutinesAcceptNull) {
  TaVelSrv_freeString(nullptr);
  void* p = allocateMemory(0);
  ASSERT_NE(nullptr, p);
  freeOwnedBuffer(&p);
  EXPECT_EQ(nullptr, p);
  freeOwnedBuffer(&p);
}

}  // namespace

/*
 * Drives the allocation and ownership helpers through success, an earlier error and refused
 * memory. A hook object makes allocations fail for as long as it is in scope and takes the hook
 * off again, so later tests get memory. A class that counts its living instances shows whether the
 * owner constructs, moves, releases and deletes exactly once.
 */
#include <gtest/gtest.h>

#include "taorda/quarks/tMemory.h"
#include "taorda/quarks/tOwned.h"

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

// A C-heap object that counts its living instances.
struct Counted {
  explicit Counted(int* living) : living_(living) { ++*living_; }
  ~Counted() { --*living_; }
  // Being noexcept, a null result makes the whole new-expression yield null and skip the
  // constructor, which is how make can report a lack of memory.
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }
  int* living_;
};

TEST(Owned, MakesOrReportsAndDeletesWhatItStillHolds) {
  int living = 0;
  {
    tStatus status;
    tOwned<Counted> held = tOwned<Counted>::make(status, &living);
    ASSERT_TRUE(held);
    EXPECT_EQ(1, living);
    // The cast makes held an rvalue, so ownership moves; the count staying at 1 proves the object
    // was not duplicated.
    tOwned<Counted> moved(static_cast<tOwned<Counted>&&>(held));
    EXPECT_FALSE(held);
    EXPECT_EQ(1, living);
  }
  EXPECT_EQ(0, living);

  tStatus status;
  Counted* kept = tOwned<Counted>::make(status, &living).release();
  EXPECT_EQ(1, living);
  delete kept;
  EXPECT_EQ(0, living);
}

TEST(Owned, NothingIsMadeOnAnErrorOrWithoutMemory) {
  int living = 0;
  tStatus failed;
  failed.code = -1;
  EXPECT_FALSE(tOwned<Counted>::make(failed, &living));
  EXPECT_EQ(-1, failed.code);
  // Installed only now, so the refusal above comes from the status alone.
  FaultHook hook(failEverything);
  tStatus status;
  EXPECT_FALSE(tOwned<Counted>::make(status, &living));
  EXPECT_EQ(-52000, status.code);
  EXPECT_EQ(0, living);
}

}  // namespace

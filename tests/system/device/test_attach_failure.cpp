// The library's attach with an allocation failure at each of its steps: every
// export then reports the failure and does nothing, and the detach that
// follows leaves nothing behind (the leak checker sees the end of the run).
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "TaVelSrv/library/tLibrary.h"
#include "support/tAllocationFaults.h"
#include "tDeviceCalls.h"

using namespace tavel_system;

namespace {

std::vector<u64> gSizes;
bool recordSize(u64 size) {
  gSizes.push_back(size);
  return false;
}

// The sizes of the allocations that one whole attach makes.
std::set<u64> attachAllocationSizes() {
  gSizes.clear();
  setAllocationFaultHook(recordSize);
  tStatus status;
  tLibraryRoot::attach(tLibrarySeams(), status);
  setAllocationFaultHook(nullptr);
  EXPECT_EQ(0, status.code);
  tLibraryRoot::detach();
  return std::set<u64>(gSizes.begin(), gSizes.end());
}

void expectEveryExportReports(i32 code) {
  gContext = 5;
  for (const tCall& call : kDeviceCalls) {
    i32 word = 0;
    EXPECT_EQ(0u, call.run(1u << 16, &word)) << call.name;
    EXPECT_EQ(code, word) << call.name;
    call.run(1u << 16, nullptr);
  }
  EXPECT_EQ(0u, gContext);
  for (const char* resource : {"NULL", "VEL0"}) {
    i32 word = 0;
    EXPECT_EQ(0u, TaVelSrv_device_open(resource, &word)) << resource;
    EXPECT_EQ(code, word) << resource;
    EXPECT_EQ(0u, TaVelSrv_device_open(resource, nullptr));
  }
  i32 word = 0;
  TaVelSrv_device_close(1u << 16, &word);
  EXPECT_EQ(code, word);
  TaVelSrv_releaseDevice(0, nullptr);
}

TEST(AttachFailure, AFailedAllocationInAnyStepLeavesEveryExportReportingIt) {
  const std::set<u64> sizes = attachAllocationSizes();
  ASSERT_FALSE(sizes.empty());
  for (u64 size : sizes) {
    tStatus status;
    {
      tavel_test::FailAllocationsOfSize failing(size);
      tLibraryRoot::attach(tLibrarySeams(), status);
    }
    EXPECT_EQ(-52000, status.code) << size << "-byte allocation";
    // Whatever the attach had created before the failure is gone again.
    EXPECT_EQ(nullptr, tLibraryRoot::current()) << size;
    expectEveryExportReports(status.code);
    tLibraryRoot::detach();
  }

  // A later attach that succeeds makes the library usable again.
  tStatus status;
  tLibraryRoot::attach(tLibrarySeams(), status);
  ASSERT_EQ(0, status.code);
  i32 word = 0;
  u32 h = TaVelSrv_device_open("NULL", &word);
  EXPECT_EQ(0, word);
  EXPECT_NE(0u, h);
  TaVelSrv_device_get32(h, 2, &word);
  EXPECT_EQ(-63195, word);
  word = 0;
  TaVelSrv_device_close(h, &word);
  EXPECT_EQ(0, word);
  tLibraryRoot::detach();
}

TEST(AttachFailure, EveryAllocationFailingStillLeavesTheLibraryCallable) {
  tStatus status;
  {
    tavel_test::FailAllocationsOfSize failing(0);
    tLibraryRoot::attach(tLibrarySeams(), status);
  }
  EXPECT_EQ(-52000, status.code);
  expectEveryExportReports(-52000);
  tLibraryRoot::detach();
  tLibraryRoot::detach();  // detach of nothing is harmless
}

}  // namespace

// The library's attach with an allocation failure at each of its steps: every
// export then reports the failure and does nothing, and the detach that
// follows leaves nothing behind (the leak checker sees the end of the run).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "TaVelSrv/conversions/tHostData.h"
#include "TaVelSrv/library/tLibrary.h"
#include "kvrt.h"
#include "support/tAllocationFaults.h"
#include "tDeviceCalls.h"
#include "tavelsrv/IFpgaSession.h"
#include "tavelsrv/tavelsrv_fpga.h"
#include "tavelsrv/tavelsrvkv.h"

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

// One export of another family, called on a handle of no library's making.
// Without a library it answers its own code, after a failed attach that
// code; the argument checks a family makes first answer ahead of both.
struct tFamilyCall {
  const char* name;
  i32 (*run)(void** text, void** array);
  i32 withoutLibrary;
  bool argumentsFirst;
};

constexpr u32 kHandle = 1u << 16;
tKvReference* gReference = nullptr;

const tFamilyCall kFamilyCalls[] = {
    {"KV open",
     [](void** text, void**) {
       u32 h = 7;
       const i32 code = TaVelSrvKV_device_open(text, &h);
       return h == 0 ? code : 1;
     },
     -52003, false},
    {"KV open of a null text checks it first",
     [](void**, void**) {
       u32 h;
       return TaVelSrvKV_device_open(nullptr, &h);
     },
     -52005, true},
    {"KV get32",
     [](void**, void**) {
       u32 v;
       return TaVelSrvKV_device_get32(kHandle, 2, &v);
     },
     -63195, false},
    {"KV getString",
     [](void**, void** array) { return TaVelSrvKV_device_getString(kHandle, 1, array); }, -63195,
     false},
    {"KV fifoRead",
     [](void**, void** array) {
       u32 remaining;
       return TaVelSrvKV_device_fifoRead(kHandle, 0, 0, 0, 2, array, &remaining);
     },
     -63195, false},
    {"KV downloadBegin", [](void**, void**) { return TaVelSrvKV_device_downloadBegin(kHandle); },
     -63195, false},
    // No table holds the handle any more, so there is nothing left to close.
    {"KV close", [](void**, void**) { return TaVelSrvKV_device_close(kHandle); }, 0, false},
    {"KVRef open",
     [](void** text, void**) {
       gReference = nullptr;
       const i32 code = TaVelSrvKVRef_device_open(text, &gReference);
       return gReference ? 1 : code;
     },
     -52003, false},
    {"KVRef peek32",
     [](void**, void**) {
       u32 v;
       return TaVelSrvKVRef_device_peek32(&gReference, 0, &v);
     },
     -63195, true},
    {"KVRef close", [](void**, void**) { return TaVelSrvKVRef_device_close(&gReference); }, -63195,
     true},
    {"KV host get32",
     [](void** text, void**) {
       u32 v;
       return TaVelSrvKV_host_get32(text, 0, &v);
     },
     -52003, false},
    {"KV host getString",
     [](void** text, void** array) { return TaVelSrvKV_host_getString(text, 0, array); }, -52003,
     false},
    {"fpga open",
     [](void** text, void**) {
       u32 h = 7;
       const i32 code = TaVelSrv_fpga_Open(text, text, &h);
       return h == 0 ? code : 1;
     },
     -52003, false},
    {"fpga Read32",
     [](void**, void**) {
       u32 v;
       return TaVelSrv_fpga_Read32(kHandle, 0, &v);
     },
     -63195, false},
    {"fpga ReadBig",
     [](void**, void** array) { return TaVelSrv_fpga_ReadBig(kHandle, 0, 2, array); }, -63195,
     false},
    {"fpga Reset", [](void**, void**) { return TaVelSrv_fpga_Reset(kHandle); }, -63195, false},
    {"fpga Close", [](void**, void**) { return TaVelSrv_fpga_Close(kHandle, 0); }, -63195, false},
    {"cfpga DMARead",
     [](void**, void**) {
       u32 data[2], remaining;
       return TaVelSrv_cfpga_DMAReadWithScalarType(kHandle, 0, 2, 7, 32, 0, data, &remaining);
     },
     -63195, false},
    {"fpga IrqReserve", [](void**, void**) { return TaVelSrv_fpga_IrqReserve(); }, 0, false},
    {"broker GetResourceName",
     [](void**, void**) {
       const char* name = "untouched";
       const i32 code = TaVelSrv_broker_GetResourceName(1, &name);
       return name == nullptr || strcmp(name, "untouched") == 0 ? code : 1;
     },
     -52003, false},
    {"broker GetResourceIndex",
     [](void**, void**) { return static_cast<i32>(TaVelSrv_broker_GetResourceIndex("a")); }, -1,
     true},
    {"typed session open",
     [](void**, void**) {
       IFpgaSession* session = nullptr;
       const i32 code = TaVelSrv_open_IFpgaSession("NULL", kHandle | 5, &session);
       return session ? 1 : code;
     },
     -52003, false},
    {"populate", [](void**, void**) { return TaVelSrv_unpopulate_traditionalSession(kHandle); },
     -52003, false},
};

// Each call answers, and an array it was handed is as it was or emptied.
void expectEveryFamilyAnswers(i32 attachCode) {
  kvrt_test_reset();
  void** text = kvrt_test_newString("VEL0", 4);
  for (const tFamilyCall& call : kFamilyCalls) {
    void** array = kvrt_test_newArray(kKvTypeU32, 3);
    const i32 expected = attachCode < 0 && !call.argumentsFirst ? attachCode : call.withoutLibrary;
    EXPECT_EQ(expected, call.run(text, array)) << call.name;
    i32 count;
    memcpy(&count, *array, sizeof count);
    EXPECT_TRUE(count == 3 || count == 0) << call.name << ": " << count;
    kvrt_test_freeHandle(array);
  }
  kvrt_test_freeHandle(text);
  EXPECT_EQ(0, kvrt_test_registrations());
  kvrt_test_reset();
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
    expectEveryFamilyAnswers(status.code);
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
  expectEveryFamilyAnswers(-52000);
  tLibraryRoot::detach();
  tLibraryRoot::detach();  // detach of nothing is harmless
}

// A refused second attach is its caller's failure: the current library and
// the code its exports report stay as they were.
TEST(AttachFailure, ASecondAttachLeavesTheCurrentLibraryAnswering) {
  tStatus status;
  tLibraryRoot::attach(tLibrarySeams(), status);
  ASSERT_EQ(0, status.code);
  tLibraryRoot* first = tLibraryRoot::current();
  tStatus again;
  tLibraryRoot::attach(tLibrarySeams(), again);
  EXPECT_EQ(-63151, again.code);
  EXPECT_EQ(first, tLibraryRoot::current());
  i32 word = 0;
  u32 h = TaVelSrv_device_open("NULL", &word);
  EXPECT_EQ(0, word);
  EXPECT_NE(0u, h);
  TaVelSrv_device_close(h, &word);
  EXPECT_EQ(0, word);
  tLibraryRoot::detach();
}

TEST(AttachFailure, AfterADetachEveryFamilyAnswersWithoutALibrary) {
  tStatus status;
  tLibraryRoot::attach(tLibrarySeams(), status);
  ASSERT_EQ(0, status.code);
  tLibraryRoot::detach();
  ASSERT_EQ(nullptr, tLibraryRoot::current());
  expectEveryFamilyAnswers(0);
}

}  // namespace

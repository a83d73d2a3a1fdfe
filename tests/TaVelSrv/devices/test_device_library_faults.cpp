// Each failure leaves nothing loaded, so the next test loads afresh; the last
// one loads for good.
#include <gtest/gtest.h>

#include "TaVelSrv/devices/tDeviceList.h"
#include "tFakeLibrary.h"

namespace {

i32 namesCode(const char* libraryPath) {
  tStatus status;
  tDeviceList::setLibraryPath(libraryPath, status);
  EXPECT_EQ(0, status.code);
  tDeviceList list;
  list.initialize(status);
  tString out;
  list.getDeviceNames(tString(""), out, status);
  return status.code;
}

TEST(DeviceLibraryFaults, EachFailureReportsItsCodeAndAFixedLibraryLoadsAfterIt) {
  tFakeLibrary fake(FAKE_DEVENUM_PATH);
  ASSERT_NE(nullptr, fake.fail);

  EXPECT_EQ(-52005, namesCode("/nonexistent/libtaveldevenum.so"));
  EXPECT_EQ(-52005, namesCode(FAKE_DEVENUM_NO_FINALIZE_PATH));

  fake.fail(static_cast<uint32_t>(-63900), 0);
  EXPECT_EQ(-63900, namesCode(FAKE_DEVENUM_PATH));
  EXPECT_EQ(0u, fake.finalizes());  // a failed initialize is not finalized

  fake.fail(0, static_cast<uint32_t>(-63901));
  EXPECT_EQ(-63901, namesCode(FAKE_DEVENUM_PATH));
  EXPECT_EQ(1u, fake.finalizes());

  fake.fail(0, 0);
  fake_devenum_device one{9, 1, "a", "b", "c", 0};
  fake.configure(&one, 1);
  EXPECT_EQ(0, namesCode(FAKE_DEVENUM_PATH));
  EXPECT_EQ(1u, fake.finalizes());
}

}  // namespace

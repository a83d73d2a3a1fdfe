// The typed session's open export over the tests' own sessions: which failed
// opens keep the caller's handle and which give it back.
#include <gtest/gtest.h>

#include "tTableFixture.h"
#include "tavelsrv/IFpgaSession.h"
#include "tavelsrv/tavelsession.h"

namespace {

constexpr i32 kInternal = -52003;

// Opens nothing and reports nothing, as a broken device library might.
tFpgaSession* openNothing(const tString&, u8, u32, tStatus&) { return nullptr; }

class TypedSessionExport : public tabletest::TableTest {
 protected:
  // A fresh handle of the handle library, bound to no entry yet.
  u32 freshHandle() {
    tStatus status;
    u32 probe = open(status);  // the table's first use starts the handle library
    EXPECT_EQ(0, close(probe));
    u32 handle = 0;
    EXPECT_EQ(0, tavelsession_GetSessionHandle(&handle));
    return handle;
  }
  // Whether the handle's index is handed out again, that is, was given back.
  static bool indexIsFreeAgain(u32 handle) {
    u32 again = 0;
    EXPECT_EQ(0, tavelsession_GetSessionHandle(&again));
    const bool same = (again >> 16) == (handle >> 16);
    EXPECT_EQ(0, tavelsession_ReleaseSessionHandle(again));
    return same;
  }
};

TEST_F(TypedSessionExport, AnOpenerThatGivesNothingGivesTheHandleBack) {
  const u32 handle = freshHandle();
  opener = tOpenerFunction(openNothing);
  IFpgaSession* out = reinterpret_cast<IFpgaSession*>(0x1);
  EXPECT_EQ(kInternal, TaVelSrv_open_IFpgaSession("VEL0", handle, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_TRUE(indexIsFreeAgain(handle));
}

TEST_F(TypedSessionExport, AnEntryWithSomeoneElsesSessionKeepsItsHandle) {
  const u32 other = open();
  IFpgaSession* out = nullptr;
  EXPECT_EQ(kInternal, TaVelSrv_open_IFpgaSession("VEL0", other, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_FALSE(indexIsFreeAgain(other));
  u32 value = 0;
  EXPECT_EQ(0, call(other, &value)) << "the other session still answers";
}

}  // namespace

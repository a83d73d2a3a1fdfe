/*
 * Checks the null session, which answers operations with zero, reports the code it was built with
 * and leaves output arguments alone. The generated calls run against the static instance and a
 * heap-built one. Others fix how its code combines with one already in the status: an older error
 * stays, a warning is replaced.
 */
#include <gtest/gtest.h>

#include "TaVelSrv/session/tFpgaSessionNull.h"
#include "tRecordingSession.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

using namespace sessiontest;

// Runs during dynamic initialisation, in whatever order the linker chose: only a
// constant-initialised static null session can answer here.
const i32 gCodeSeenBeforeMain = [] {
  tStatus status;
  staticNullSession()->get32(2, status);
  return status.code;
}();

class NullSessionOperation : public testing::TestWithParam<tOperation> {};

TEST_P(NullSessionOperation, ReportsInvalidSessionAndTouchesNothing) {
  tFpgaSessionNull* heapSession = new tFpgaSessionNull(kStatusInvalidSession);
  ASSERT_NE(nullptr, heapSession);
  // The cast gives both list elements one type, which a braced range needs. Scratch and status are
  // fresh per session, so the first cannot hide a failure of the second.
  for (tFpgaSession* session : {staticNullSession(), static_cast<tFpgaSession*>(heapSession)}) {
    tScratch scratch;
    tStatus status;
    tOutcome outcome = GetParam().call(*session, scratch, status);
    EXPECT_EQ(kStatusInvalidSession, status.code);
    EXPECT_EQ(0u, outcome.result);
    EXPECT_TRUE(scratch.untouched());
  }
  // Only the heap session is released; the static one stays usable for the other tests.
  releaseSession(heapSession);
}

TEST_P(NullSessionOperation, KeepsAnOlderError) {
  tScratch scratch;
  tStatus status;
  status.code = kStatusInvalidArgument;
  EXPECT_EQ(0u, GetParam().call(*staticNullSession(), scratch, status).result);
  EXPECT_EQ(kStatusInvalidArgument, status.code);
}

TEST_P(NullSessionOperation, AnErrorOutranksAWarning) {
  tScratch scratch;
  tStatus status;
  status.code = kWarningIrqTimedOut;
  GetParam().call(*staticNullSession(), scratch, status);
  EXPECT_EQ(kStatusInvalidSession, status.code);
}

INSTANTIATE_TEST_SUITE_P(AllOperations, NullSessionOperation, testing::ValuesIn(allOperations()),
                         operationName);

TEST(NullSession, StaticInstanceAnswersBeforeMain) {
  EXPECT_EQ(kStatusInvalidSession, gCodeSeenBeforeMain);
}

TEST(NullSession, ReportsTheCodeItWasBuiltWith) {
  tFpgaSessionNull session(kStatusNotAvailable);
  tStatus status;
  EXPECT_EQ(0u, session.peek32(0x100, status));
  EXPECT_EQ(kStatusNotAvailable, status.code);
}

TEST(NullSession, FullStatusNamesTheNullSessionSource) {
  tStatusFull full{};
  // The size marks the block as the full form and must be set before the call, which sees it only
  // as a tStatus.
  full.size = tStatus::kFullSize;
  staticNullSession()->reset(reinterpret_cast<tStatus&>(full));
  EXPECT_EQ(kStatusInvalidSession, full.code);
  EXPECT_STREQ("TaVelSrv", full.component);
  // Matched as a substring, since the folder in front of the file name may vary.
  EXPECT_NE(nullptr, std::strstr(full.file, "tFpgaSessionNull"));
}

}  // namespace

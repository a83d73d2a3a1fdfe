/*
 * Checks that tFpgaSessionAdapter hands calls to the session it wraps and brings back result and
 * code unchanged. The parameterised tests run over allOperations() with a tRecordingSession as the
 * inner device. The adapter owns that device, so the tests release only the adapter and read the
 * recorded calls while it still lives.
 */
#include <gtest/gtest.h>

#include "TaVelSrv/session/tFpgaSessionAdapter.h"
#include "tRecordingSession.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

using namespace sessiontest;

class AdapterOperation : public testing::TestWithParam<tOperation> {};

// Calls the operation on the device directly and through an adapter with the
// same arguments: the device must see the same call and the caller the same answer.
TEST_P(AdapterOperation, ForwardsArgumentsResultsAndCodeUnchanged) {
  const i32 deviceCodes[] = {0, kStatusFifoTimedOut, kWarningIrqTimedOut};
  for (i32 deviceCode : deviceCodes) {
    SCOPED_TRACE(deviceCode);
    // Both calls share one scratch block because pointers are recorded by address; with two blocks
    // the sent words would differ.
    tScratch scratch;
    tRecordingSession direct;
    direct.replyCode = deviceCode;
    tStatus directStatus;
    tOutcome expected = GetParam().call(direct, scratch, directStatus);

    tRecordingSession* device = new tRecordingSession();
    device->replyCode = deviceCode;
    tStatus status;
    tFpgaSessionAdapter* adapter = new tFpgaSessionAdapter(device, status);
    ASSERT_EQ(0, status.code);
    tOutcome outcome = GetParam().call(*adapter, scratch, status);

    ASSERT_EQ(1u, device->calls.size());
    EXPECT_EQ(GetParam().slot, device->calls[0].slot);
    EXPECT_EQ(expected.sent, device->calls[0].words);
    EXPECT_EQ(expected.result, outcome.result);
    EXPECT_EQ(deviceCode, status.code);
    // Destroys the device too, so its calls must be read before this.
    releaseSession(adapter);
  }
}

// The status convention belongs to the device session, so a call with an error
// standing still goes through.
TEST_P(AdapterOperation, ForwardsAlsoWithAnErrorStanding) {
  tRecordingSession* device = new tRecordingSession();
  tStatus status;
  tFpgaSessionAdapter adapterOnStack(device, status);
  // Set after construction, since the constructor reports through the same status.
  status.code = kStatusInvalidArgument;
  tScratch scratch;
  GetParam().call(adapterOnStack, scratch, status);
  ASSERT_EQ(1u, device->calls.size());
  // The status is the last recorded word, holding the code on arrival, sign-extended to 64 bits as
  // toWord does.
  EXPECT_EQ(u64(i64(kStatusInvalidArgument)), device->calls[0].words.back());
  EXPECT_EQ(kStatusInvalidArgument, status.code);
}

INSTANTIATE_TEST_SUITE_P(AllOperations, AdapterOperation, testing::ValuesIn(allOperations()),
                         operationName);

TEST(AdapterSession, AcquireForWritePassesTheBooleanAndTheDeviceCode) {
  tRecordingSession* device = new tRecordingSession();
  device->replyCode = kStatusFifoTimedOut;
  tStatus status;
  tFpgaSessionAdapter adapter(device, status);
  tFifoElementType type = {kFifoTypeI16, 16, 0};
  void* elements = nullptr;
  u32 acquired = 0, remaining = 0;
  adapter.fifoAcquireElements(3, &elements, 10, &type, true, 50, &acquired, &remaining, status);
  ASSERT_EQ(1u, device->calls.size());
  // Word 4 is the fifth argument, the boolean, recorded as 1.
  EXPECT_EQ(1u, device->calls[0].words[4]);
  EXPECT_EQ(kStatusFifoTimedOut, status.code);
}

TEST(AdapterSession, NullInnerIsReportedAndReleasedSafely) {
  tStatus status;
  // The adapter object exists even though its constructor reported an error, so it still has to be
  // released.
  tFpgaSessionAdapter* adapter = new tFpgaSessionAdapter(nullptr, status);
  EXPECT_EQ(kStatusInvalidArgument, status.code);
  releaseSession(adapter);
}

TEST(AdapterSession, ReleasesItsInnerSessionOnce) {
  // Counts destructor runs: 0 would mean a leak, 2 a double release.
  int destroyed = 0;
  tStatus status;
  releaseSession(new tFpgaSessionAdapter(new tRecordingSession(&destroyed), status));
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, destroyed);
}

}  // namespace

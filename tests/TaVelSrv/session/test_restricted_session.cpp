/*
 * Checks which calls tFpgaSessionRestrictedAccess lets through to the session it wraps. The
 * parameterised test expects a refusal for each generated operation except getString, get32 and
 * set32, whose fate depends on the attribute and is covered by kAttributeCases. In both, a
 * recorder sits beneath the restricted session, so an empty call list proves that nothing reached
 * the device.
 */
#include <gtest/gtest.h>

#include <set>

#include "TaVelSrv/session/tFpgaSessionRestrictedAccess.h"
#include "tRecordingSession.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

using namespace sessiontest;
typedef tDeviceAttribute::tNumeric tNumeric;

// Members are initialised in this order and each needs the one before it, so they must not be
// rearranged. Releasing the session also destroys the device, which then still finds the destroyed
// counter alive.
struct RestrictedFixture {
  int destroyed = 0;
  tRecordingSession* device = new tRecordingSession(&destroyed);
  tFpgaSession* session = new tFpgaSessionRestrictedAccess(device);
  ~RestrictedFixture() { releaseSession(session); }
};

// The attribute operations get cases of their own below; with the generated
// arguments every other operation must be refused before it reaches the device.
const std::set<std::string> kAttributeOperations = {"getString", "get32", "set32"};

class RestrictedSessionOperation : public testing::TestWithParam<tOperation> {};

TEST_P(RestrictedSessionOperation, DeviceOperationsAreRefused) {
  if (kAttributeOperations.count(GetParam().name)) GTEST_SKIP() << "judged by attribute";
  RestrictedFixture f;
  tScratch scratch;
  tStatus status;
  tOutcome outcome = GetParam().call(*f.session, scratch, status);
  EXPECT_EQ(kStatusRestrictedAccess, status.code);
  EXPECT_EQ(0u, outcome.result);
  EXPECT_TRUE(f.device->calls.empty());
  EXPECT_TRUE(scratch.untouched());
}

INSTANTIATE_TEST_SUITE_P(AllOperations, RestrictedSessionOperation,
                         testing::ValuesIn(allOperations()), operationName);

// kAnswersZero and kDropped both end with code 0 and no device call, the first for a read and the
// second for a write; kRefused sets kStatusRestrictedAccess.
enum tFate { kPasses, kAnswersZero, kDropped, kRefused };

// An operation without a result returns 0 from its call. The slot is compared only for kPasses, as
// the other fates record no call.
struct tAttributeCase {
  const char* what;
  std::function<u64(tFpgaSession&, tStatus&)> call;
  u32 slot;
  tFate fate;
};

// Reading and writing are judged apart: attribute 41 reads as 0 without an error, yet writing it
// is refused. Among the writes, 16 passes, 34 is dropped silently and 17 is refused.
const tAttributeCase kAttributeCases[] = {
    {"getString",
     [](tFpgaSession& s, tStatus& st) {
       char buffer[8];
       u32 needed = 0;
       s.getString(tDeviceAttribute::tText::kResourceName, buffer, sizeof buffer, &needed, st);
       return u64(0);
     },
     1, kPasses},
    {"get32 of an ordinary attribute",
     [](tFpgaSession& s, tStatus& st) { return u64(s.get32(tNumeric::kDeviceIdentifier, st)); }, 2,
     kPasses},
    {"get32 of 41",
     [](tFpgaSession& s, tStatus& st) {
       return u64(s.get32(tNumeric::kHiddenFromRestrictedPeer, st));
     },
     2, kAnswersZero},
    {"set32 of 16",
     [](tFpgaSession& s, tStatus& st) {
       s.set32(tNumeric::kPeerByteOrderSwapped, 1, st);
       return u64(0);
     },
     4, kPasses},
    {"set32 of 34",
     [](tFpgaSession& s, tStatus& st) {
       s.set32(tNumeric::kDroppedForRestrictedPeer, 7, st);
       return u64(0);
     },
     4, kDropped},
    {"set32 of 17",
     [](tFpgaSession& s, tStatus& st) {
       s.set32(tNumeric::kInterruptEnableAddress, 7, st);
       return u64(0);
     },
     4, kRefused},
    {"set32 of 41",
     [](tFpgaSession& s, tStatus& st) {
       s.set32(tNumeric::kHiddenFromRestrictedPeer, 7, st);
       return u64(0);
     },
     4, kRefused},
    {"setString of 1",
     [](tFpgaSession& s, tStatus& st) {
       s.setString(tDeviceAttribute::tText::kPersonality, "interactive", st);
       return u64(0);
     },
     3, kRefused},
};

TEST(RestrictedSession, AttributeOperationsPassDropOrRefuse) {
  for (const tAttributeCase& c : kAttributeCases) {
    SCOPED_TRACE(c.what);
    RestrictedFixture f;
    f.device->replyCode = kWarningIrqTimedOut;  // any code the device sets comes back
    tStatus status;
    u64 result = c.call(*f.session, status);
    // The device would set a nonzero code if asked, so code 0 in the dropped cases is a second
    // sign that it was not reached.
    switch (c.fate) {
      case kPasses:
        ASSERT_EQ(1u, f.device->calls.size());
        EXPECT_EQ(c.slot, f.device->calls[0].slot);
        EXPECT_EQ(kWarningIrqTimedOut, status.code);
        // Slot 2, get32, is the only passing case with a result. The recorder's 64-bit reply is
        // cut to its low half, 0x12345602.
        if (c.slot == 2) {
          EXPECT_EQ(u32(replyFor(2)), result);
        }
        break;
      case kAnswersZero:
      case kDropped:
        EXPECT_TRUE(f.device->calls.empty());
        EXPECT_EQ(0, status.code);
        EXPECT_EQ(0u, result);
        break;
      case kRefused:
        EXPECT_TRUE(f.device->calls.empty());
        EXPECT_EQ(kStatusRestrictedAccess, status.code);
        break;
    }
  }
}

TEST(RestrictedSession, PassedCallsCarryTheirArguments) {
  RestrictedFixture f;
  tStatus status;
  f.session->set32(tNumeric::kPeerByteOrderSwapped, 0, status);
  ASSERT_EQ(1u, f.device->calls.size());
  // The words are attribute 16, value 0 and the status code 0. Value 0 complements the table,
  // which writes 1.
  EXPECT_EQ((std::vector<u64>{16, 0, 0}), f.device->calls[0].words);
}

TEST(RestrictedSession, OwnsItsInnerSession) {
  int destroyed = 0;
  releaseSession(new tFpgaSessionRestrictedAccess(new tRecordingSession(&destroyed)));
  EXPECT_EQ(1, destroyed);
}

}  // namespace

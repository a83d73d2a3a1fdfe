// The keep-alive thread of a remote session: pings at its period, stops when a
// ping fails, and ends at once when the session is destroyed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "TaVelSrv/remote/tFpgaSessionIndirectRemote.h"
#include "tRemoteFixtures.h"

namespace {

using namespace remotetest;
using tClock = std::chrono::steady_clock;

// Counts the pings (get32 of attribute 2) that pass, and fails on request.
class tPingCounter : public tTransport {
 public:
  // Lives in the test and not in the transport, because the session destroys the transport and the
  // tests still read the pings after that. The mutex guards pings, otherCalls and failWith.
  struct tShared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<tClock::time_point> pings;
    u32 otherCalls = 0;
    i32 failWith = 0;
  };
  explicit tPingCounter(tShared& shared) : shared_(shared) {}
  void transact(const void* request, u32, void* reply, u32, tStatus& status) override {
    if (status.isError()) return;
    tIndirectRequest rq = tIndirectRequest::decode(static_cast<const u8*>(request));
    std::lock_guard<std::mutex> hold(shared_.mutex);
    if (rq.function == 1 && rq.arg1 == 2) {
      shared_.pings.push_back(tClock::now());
    } else {
      ++shared_.otherCalls;
    }
    // Zeroed before the status is set, so a failing ping leaves a readable record too.
    memset(reply, 0, kIndirectReplySize);
    if (shared_.failWith) TAVEL_SET_STATUS(status, shared_.failWith);
    shared_.changed.notify_all();
  }

 private:
  tShared& shared_;
};

// Counts the pings since the start, not new ones. False means that the limit ran out, which one of
// the tests wants.
bool waitForPings(tPingCounter::tShared& shared, size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(shared.mutex);
  return shared.changed.wait_for(hold, limit, [&] { return shared.pings.size() >= count; });
}

TEST(KeepAlivePeriod, IsHalfTheSessionTimeOutHeldToItsBounds) {
  // Seconds in, milliseconds out: 300 gives 300 * 1000 / 2 = 150000. 1 would give 500 and is
  // raised to 1000; 86401 would give 43200500 and is cut to 43200000. Half of the largest value no
  // longer fits 32 bits in milliseconds and must still land on the upper bound.
  const u32 cases[][2] = {{0, 1000},
                          {1, 1000},
                          {2, 1000},
                          {300, 150000},
                          {86400, 43200000},
                          {86401, 43200000},
                          {0xFFFFFFFFu, 43200000}};
  for (const auto& c : cases) EXPECT_EQ(c[1], keepAlivePeriodMs(c[0])) << c[0];
}

// A setting of 0 pings once a second, not in a storm.
TEST(KeepAlive, PingsAtThePeriodAndNotBefore) {
  tPingCounter::tShared shared;
  tStatus status;
  // Taken before the thread can exist, so the first gap is never measured too short. 950 leaves 50
  // ms of slack below the period of 1000.
  const auto start = tClock::now();
  auto* session =
      new tFpgaSessionIndirectRemote(new tPingCounter(shared), tString("vel://h/"), 0, status);
  ASSERT_EQ(0, status.code);
  ASSERT_TRUE(waitForPings(shared, 2, std::chrono::seconds(10)));
  {
    std::lock_guard<std::mutex> hold(shared.mutex);
    EXPECT_GE(shared.pings[0] - start, std::chrono::milliseconds(950));
    EXPECT_GE(shared.pings[1] - shared.pings[0], std::chrono::milliseconds(950));
  }
  releaseSession(session);
  std::lock_guard<std::mutex> hold(shared.mutex);
  // A third ping may slip in between the wait and the release.
  EXPECT_LE(shared.pings.size(), 3u);
}

TEST(KeepAlive, DestroyingTheSessionEndsTheWaitAtOnce) {
  tPingCounter::tShared shared;
  tStatus status;
  auto* session =
      new tFpgaSessionIndirectRemote(new tPingCounter(shared), tString("vel://h/"), 86400, status);
  ASSERT_EQ(0, status.code);
  const auto start = tClock::now();
  releaseSession(session);
  // The period is twelve hours; only the stop event can have ended the wait.
  EXPECT_LT(tClock::now() - start, std::chrono::seconds(5));
  // Ending the thread must not send a last ping.
  EXPECT_TRUE(shared.pings.empty());
}

TEST(KeepAlive, AFailedPingStopsThePingsButNotTheSession) {
  tPingCounter::tShared shared;
  shared.failWith = -63043;
  tStatus status;
  auto* session =
      new tFpgaSessionIndirectRemote(new tPingCounter(shared), tString("vel://h/"), 2, status);
  ASSERT_TRUE(waitForPings(shared, 1, std::chrono::seconds(10)));
  // A time-out of 2 seconds gives a period of 1000 ms, so 2500 ms would have room for two more
  // pings. Here the wait has to run out.
  EXPECT_FALSE(waitForPings(shared, 2, std::chrono::milliseconds(2500)));
  {
    std::lock_guard<std::mutex> hold(shared.mutex);
    shared.failWith = 0;
  }
  // The failure must stay with the ping: once the transport answers again, an ordinary call with a
  // new status succeeds.
  tStatus later;
  session->set32(16, 0, later);
  EXPECT_EQ(0, later.code);
  releaseSession(session);
}

// Callers and the keep-alive thread share one chain down to the device.
TEST(KeepAlive, CallersAndPingsShareTheChain) {
  auto* device = new tFakeDevice();
  // Set before the session exists, because from then on several threads use the device. The
  // time-out of 2 makes a ping fall due after 1000 ms, inside the 1200 ms for which the callers
  // run.
  device->numbers[5] = 5;
  device->texts[2] = "VEL7";
  tStatus status;
  auto* end = new tDeviceTransportEnd(device, status);
  auto* unflatten = new tTransportFilterUnflatten15(end, 64, 24, status);
  auto* flatten = new tTransportFilterFlatten15(new tLoopbackTransport(unflatten), status);
  auto* session = new tFpgaSessionIndirectRemote(flatten, tString("vel://h/"), 2, status);
  ASSERT_EQ(0, status.code);
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([session] {
      const auto until = tClock::now() + std::chrono::milliseconds(1200);
      while (tClock::now() < until) {
        tStatus s;
        u32 buffer[4];
        char name[32];
        EXPECT_EQ(5u, session->get32(5, s));
        session->readBlock(0, 4, buffer, 4, s);
        session->getString(2, name, sizeof name, nullptr, s);
        EXPECT_EQ(0, s.code);
        EXPECT_STREQ("vel://h/VEL7", name);
      }
    });
  }
  // The callers hold a bare pointer, so they must all have ended before the session is released.
  for (std::thread& t : callers) t.join();
  releaseSession(session);
}

}  // namespace

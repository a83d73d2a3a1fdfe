// Many threads calling through the exports of libtavelsrv.so while sessions
// are closed under them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tSimControl.h"
#include "taveldevenum_sim.h"
#include "tavelsrv/tavelsrv.h"

namespace {

constexpr int32_t kInvalidSession = -63195;
constexpr uint32_t kDeviceIdAttribute = 2;
constexpr uint32_t kDeviceId = 0x7A51;

uint32_t liveDeviceSessions() {
  tSimControl sim("libtaveldevenum.so");
  return sim.liveObjects(static_cast<uint32_t>(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS));
}

class DeviceThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t status = 0;
    uint32_t h = TaVelSrv_device_open("VEL0", &status);  // loads the device library
    ASSERT_EQ(0, status);
    baseline = liveDeviceSessions();
    TaVelSrv_device_close(h, &status);
    ASSERT_EQ(0, status);
    --baseline;
  }
  void TearDown() override { EXPECT_EQ(baseline, liveDeviceSessions()); }
  uint32_t baseline = 0;
};

// What one caller saw: every call before the close succeeded, every one after
// it was refused, and none came back to life.
struct tCallerRecord {
  uint64_t succeeded = 0;
  uint64_t refused = 0;
  uint64_t wrong = 0;  // a bad value, another code, or a success after a refusal
};

TEST_F(DeviceThreads, CallsThroughOneHandleWhileAnotherThreadClosesIt) {
  constexpr int kCallers = 8;
  constexpr uint64_t kCallsAfterRefusal = 200;
  int32_t status = 0;
  const uint32_t h = TaVelSrv_device_open("VEL0", &status);
  ASSERT_EQ(0, status);

  std::mutex mutex;
  std::condition_variable allStarted;
  int started = 0;
  std::vector<tCallerRecord> records(kCallers);
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      tCallerRecord& r = records[t];
      const uint32_t offset = 0x100 + 8 * static_cast<uint32_t>(t);
      bool reported = false;
      // Bounded: stops after the close, or after a long while without one.
      for (uint64_t i = 0; i < 2000000 && r.refused < kCallsAfterRefusal; ++i) {
        int32_t s = 0;
        uint32_t value = 0;
        switch (i % 3) {
          case 0:
            value = TaVelSrv_device_get32(h, kDeviceIdAttribute, &s);
            if (s == 0 && value != kDeviceId) ++r.wrong;
            break;
          case 1:
            TaVelSrv_device_poke32(h, offset, static_cast<uint32_t>(i), &s);
            break;
          default:
            value = TaVelSrv_device_peek32(h, offset, &s);
            if (s == 0 && value != static_cast<uint32_t>(i - 1)) ++r.wrong;
            break;
        }
        if (s == 0) {
          if (r.refused) ++r.wrong;
          ++r.succeeded;
        } else if (s == kInvalidSession && value == 0) {
          ++r.refused;
        } else {
          ++r.wrong;
        }
        if (!reported && r.succeeded) {
          reported = true;
          std::lock_guard<std::mutex> lock(mutex);
          if (++started == kCallers) allStarted.notify_one();
        }
      }
      if (!reported) {
        std::lock_guard<std::mutex> lock(mutex);
        if (++started == kCallers) allStarted.notify_one();
      }
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    allStarted.wait(lock, [&] { return started == kCallers; });
  }
  status = 0;
  TaVelSrv_device_close(h, &status);
  EXPECT_EQ(0, status);
  for (std::thread& t : callers) t.join();

  for (int t = 0; t < kCallers; ++t) {
    EXPECT_GT(records[t].succeeded, 0u) << t;
    EXPECT_EQ(kCallsAfterRefusal, records[t].refused) << t;
    EXPECT_EQ(0u, records[t].wrong) << t;
  }
}

// Writes into the mapped window reach no board call, while the board reads and
// rewrites the same control word on its own calls from other threads.
TEST_F(DeviceThreads, WindowWritesToTheControlWordMeetTheBoardsOwnAccesses) {
  constexpr uint32_t kViControlAttribute = 39;
  constexpr uint32_t kViControl = 0x300;
  constexpr int kRounds = 20000;
  int32_t status = 0;
  const uint32_t h = TaVelSrv_device_open("VEL0", &status);
  ASSERT_EQ(0, status);
  TaVelSrv_device_set32(h, kViControlAttribute, kViControl, &status);
  std::atomic<int> failures{0};
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      int32_t s = 0;
      TaVelSrv_device_poke32(h, kViControl, i % 2 ? 2u : 4u, &s);  // run, abort
      if (TaVelSrv_device_peek32(h, kViControl, &s) > 0xFF || s != 0) ++failures;
    }
  });
  std::thread board([&] {
    for (int i = 0; i < kRounds; ++i) {
      int32_t s = 0;
      if (TaVelSrv_device_get32(h, kDeviceIdAttribute, &s) != kDeviceId || s != 0) ++failures;
    }
  });
  writer.join();
  board.join();
  EXPECT_EQ(0, failures.load());
  // The last write was a run; an abort written now is taken up by the next call.
  TaVelSrv_device_poke32(h, kViControl, 4, &status);
  TaVelSrv_device_get32(h, kDeviceIdAttribute, &status);
  EXPECT_EQ(0u, TaVelSrv_device_peek32(h, kViControl, &status));
  EXPECT_EQ(0, status);
  // An address past the registers leaves the board without a control word again.
  TaVelSrv_device_set32(h, kViControlAttribute, 0xFFFFFFF0u, &status);
  TaVelSrv_device_close(h, &status);
  EXPECT_EQ(0, status);
}

TEST_F(DeviceThreads, ThreadsOpeningAndClosingTheirOwnSessionsNeverShareAHandle) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::mutex mutex;
  std::set<uint32_t> live;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        int32_t status = 0;
        uint32_t h = TaVelSrv_device_open((round + t) % 2 ? "VEL0" : "NULL", &status);
        if (status != 0 || h == 0) {
          ++failures;
          continue;
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (!live.insert(h).second) ++failures;
        }
        TaVelSrv_device_get32(h, kDeviceIdAttribute, &status);
        if (status != 0 && status != kInvalidSession) ++failures;  // NULL refuses every call
        {
          std::lock_guard<std::mutex> lock(mutex);
          live.erase(h);
        }
        status = 0;
        TaVelSrv_device_close(h, &status);
        if (status != 0) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace

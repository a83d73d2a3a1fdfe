// The environment may run its clean-up on any thread while the fpga family is
// in use: sessions then close under the callers' feet, and a close that races
// the clean-up must neither fail to close nor touch a session twice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "outside/kvrt/kvrt.h"
#include "tHostHandles.h"
#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

constexpr int32_t kInvalidSession = -63195;
constexpr int32_t kInternal = -52003;
constexpr auto kBound = std::chrono::seconds(20);

using tavel_system::tHostString;

uint32_t openFpga() {
  tHostString resource("VEL0"), target("");
  uint32_t session = 0;
  EXPECT_EQ(0, TaVelSrv_fpga_Open(resource.get(), target.get(), &session));
  return session;
}

// Register access, line lists and interrupt waits until the session is gone.
void useUntilClosed(uint32_t session, std::atomic<int>* unexpected) {
  void** lines = kvrt_test_newArray(8, 0);
  for (int i = 0; i < 2000; ++i) {
    uint32_t value = 0, ok = 0;
    int32_t codes[] = {TaVelSrv_fpga_Write32(session, 0x80, static_cast<uint32_t>(i)),
                       TaVelSrv_fpga_Read32(session, 0x80, &value),
                       TaVelSrv_fpga_IsItOKToDownload(session, &ok, lines)};
    bool closed = false;
    for (int32_t code : codes) {
      if (code == kInvalidSession)
        closed = true;
      else if (code != 0)
        ++*unexpected;
    }
    if (closed) break;
  }
  kvrt_test_freeHandle(lines);
}

TEST(FpgaCleanupRace, TheEnvironmentsCleanUpClosesSessionsInUse) {
  std::vector<uint32_t> sessions;
  for (int i = 0; i < 4; ++i) sessions.push_back(openFpga());
  std::atomic<int> unexpected{0};
  std::vector<std::future<void>> users;
  for (uint32_t session : sessions)
    users.push_back(std::async(std::launch::async, useUntilClosed, session, &unexpected));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto cleanup = std::async(std::launch::async, [] { return kvrt_test_runCleanup(); });
  ASSERT_EQ(std::future_status::ready, cleanup.wait_for(kBound)) << "deadlocked";
  EXPECT_EQ(4, cleanup.get());
  for (auto& user : users) ASSERT_EQ(std::future_status::ready, user.wait_for(kBound));
  EXPECT_EQ(0, unexpected.load());
  for (uint32_t session : sessions) EXPECT_EQ(kInvalidSession, TaVelSrv_fpga_Close(session, 0));
  EXPECT_EQ(0, kvrt_test_registrations());
}

// Whoever comes first closes; the other finds the handle closed or the
// registration gone. Either way every session ends closed exactly once.
TEST(FpgaCleanupRace, ACloseRacingTheCleanUpClosesOnce) {
  for (int round = 0; round < 20; ++round) {
    std::vector<uint32_t> sessions;
    for (int i = 0; i < 3; ++i) sessions.push_back(openFpga());
    std::vector<std::future<int32_t>> closes;
    for (uint32_t session : sessions)
      closes.push_back(std::async(std::launch::async, TaVelSrv_fpga_Close, session, 0u));
    auto cleanup = std::async(std::launch::async, [] { return kvrt_test_runCleanup(); });
    ASSERT_EQ(std::future_status::ready, cleanup.wait_for(kBound)) << "deadlocked";
    cleanup.get();
    for (auto& close : closes) {
      ASSERT_EQ(std::future_status::ready, close.wait_for(kBound)) << "deadlocked";
      const int32_t code = close.get();
      EXPECT_TRUE(code == 0 || code == kInvalidSession || code == kInternal) << code;
    }
    for (uint32_t session : sessions) {
      uint32_t value = 0;
      EXPECT_EQ(kInvalidSession, TaVelSrv_fpga_Read32(session, 0, &value));
    }
    EXPECT_EQ(0, kvrt_test_registrations());
  }
}

}  // namespace

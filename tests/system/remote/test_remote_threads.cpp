// Many threads on one remote session at once, against a real server.
#include <atomic>
#include <thread>

#include "tests/system/remote/tRemoteSystem.h"

namespace systemtest {
namespace {

TEST(RemoteThreads, EightThreadsShareOneRemoteSession) {
  useScratchSettingsFolder();
  tServer server;
  ASSERT_NE(server.port(), 0);
  tHandle h(server.resource());
  ASSERT_EQ(h.openStatus(), 0);
  constexpr int kThreads = 8;
  constexpr uint32_t kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint32_t offset = 0x400 + 4 * uint32_t(t);
      for (uint32_t i = 0; i < kRounds; ++i) {
        int32_t s = 0;
        const uint32_t value = uint32_t(t) << 24 | i;
        TaVelSrv_device_poke32(*h, offset, value, &s);
        // Each thread owns its register: a reply that went to the wrong
        // caller reads another thread's value.
        if (TaVelSrv_device_peek32(*h, offset, &s) != value) ++wrong;
        std::vector<uint8_t> block(256);
        TaVelSrv_device_readBlock(*h, 0x400, 64, block.data(), 4, &s);
        if (TaVelSrv_device_get32(*h, 2, &s) != 0x7A51u || s != 0) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace systemtest

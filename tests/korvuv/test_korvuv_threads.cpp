// Threads that make their first call at once on a module the cache has not
// seen yet all reach the one function.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "korvuv/tKvBinding.h"
#include "korvuv/tKvHostModule.h"
#include "outside/kvrt/tKvrtTestLibrary.h"
#include "tavelsrv/tavelsrv.h"

namespace {
constexpr int kThreads = 8;
// More copies than slots, so later rounds take over the slots of unloaded ones.
constexpr int kRounds = 12;

class tStartLine {
 public:
  void wait() {
    std::unique_lock<std::mutex> hold(lock_);
    if (++waiting_ == kThreads) changed_.notify_all();
    changed_.wait(hold, [this] { return waiting_ >= kThreads; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int waiting_ = 0;
};

TEST(BindingThreads, EightFirstCallsAtOnceResolveTheSameFunction) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    tKvrtCopy copy;
    SetKVRTModule(copy.handle());
    tStartLine start;
    std::vector<tKvHandle> handles(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.wait();
        handles[t] = korvuv::Kestrip(8);
        korvuv::Brolvane(6, 1, &handles[t], 3);
        korvuv::Vintrasp(nullptr, t, 2);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (tKvHandle handle : handles) EXPECT_NE(nullptr, handle);
    EXPECT_EQ(kThreads, copy.api().liveHandles());
    EXPECT_EQ(3 * kThreads, copy.api().calls());
    SetKVRTModule(nullptr);
  }
}

}  // namespace

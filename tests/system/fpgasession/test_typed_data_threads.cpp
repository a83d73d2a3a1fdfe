// The data operations' locks under ThreadSanitizer: endless FIFO and
// interrupt waits give the entry's lock up between their slices, so a close
// of the handle gets through and ends them; a reset races typed register
// reads of several threads.
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "tests/system/fpgasession/tTypedDataSuite.h"

namespace tavel_system {
namespace {

constexpr int32_t kInvalidSession = -63195;
// One FIFO slice and a margin for a loaded machine.
constexpr long long kFifoBoundMs = 3000 + 2500;
constexpr long long kIrqBoundMs = 100 + 2500;

class TypedDataThreads : public tTypedDataSuite {
 protected:
  // Starts wait on a thread, closes the handle while it waits, and checks
  // that the close and the wait both end within boundMs.
  void closeDuring(std::function<int32_t()> wait, long long boundMs) {
    auto start = std::chrono::steady_clock::now();
    std::future<int32_t> waiting = std::async(std::launch::async, wait);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    int32_t word = 0;
    TaVelSrv_device_close(handle, &word);
    EXPECT_EQ(0, word);
    EXPECT_GT(boundMs, elapsedMs(start)) << "the close got through";
    handle = 0;
    ASSERT_EQ(std::future_status::ready,
              waiting.wait_for(std::chrono::milliseconds(boundMs - elapsedMs(start))));
    EXPECT_EQ(kInvalidSession, waiting.get());
  }
};

TEST_F(TypedDataThreads, ACloseEndsAnEndlessFifoRead) {
  closeDuring(
      [this] {
        uint32_t data[4];
        uint8_t timedOut = 0;
        uint64_t remaining = 0;
        tStatus status;
        session->readFifoU32(toHost(3), data, 4, kForever, &timedOut, &remaining, status);
        return status.code;
      },
      kFifoBoundMs);
}

TEST_F(TypedDataThreads, ACloseEndsAnEndlessInterruptWait) {
  closeDuring(
      [this] {
        uint8_t timedOut = 0;
        tStatus status;
        (void)session->waitOnIrqs(0x1, kForever, &timedOut, status);
        return status.code;
      },
      kIrqBoundMs);
}

TEST_F(TypedDataThreads, AResetIsNotHeldUpByAnEndlessWait) {
  std::promise<uint32_t> asserted;
  std::thread waiter([&] {
    uint8_t timedOut = 0;
    tStatus status;
    asserted.set_value(session->waitOnIrqs(0x1, kForever, &timedOut, status));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto start = std::chrono::steady_clock::now();
  tStatus status;
  session->reset(status);
  EXPECT_EQ(0, status.code);
  EXPECT_GT(kIrqBoundMs, elapsedMs(start));
  ASSERT_EQ(0, gSim->raiseIrq(0, 0x1));
  std::future<uint32_t> result = asserted.get_future();
  EXPECT_EQ(std::future_status::ready, result.wait_for(std::chrono::milliseconds(kIrqBoundMs)));
  waiter.join();
  EXPECT_EQ(0x1u, result.get());
}

TEST_F(TypedDataThreads, TypedReadsNeverSeeTheWindowGoneDuringResets) {
  setWord(kScratchRegister, 0x600D);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done.load()) {
        tStatus status;
        const uint16_t value = session->readU16(kScratchRegister, 0, status);
        // A reset clears the registers; every read either sees the value or
        // the cleared register, never a failure.
        if (status.code != 0 || (value != 0x600D && value != 0)) wrong.fetch_add(1);
        reads.fetch_add(1);
      }
    });
  }
  // The resets start once every reader has read.
  while (reads.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 10; ++i) {
    tStatus status;
    session->reset(status);
    EXPECT_EQ(0, status.code);
    // Through the session: the test control's own writes are not atomic.
    session->writeU16(kScratchRegister, 0x600D, 0, status);
  }
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_LT(0, reads.load());
}

}  // namespace
}  // namespace tavel_system

// The typed session's locks under ThreadSanitizer: a reset against register
// reads of other threads, against a close of its handle, and against an open
// that replaces the session information.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/system/fpgasession/tTypedSessionSuite.h"

namespace tavel_system {
namespace {

constexpr int32_t kNotOpened = -52010;
constexpr int kResets = 20;

class TypedSessionThreads : public tTypedSessionSuite {};

TEST_F(TypedSessionThreads, RegisterReadsWaitOutAResetAndNeverSeeTheWindowGone) {
  ASSERT_EQ(0, openWith(boardRecipe()));
  std::atomic<bool> done{false};
  // The threads only count, and the main thread does the checking after they are joined.
  std::atomic<int> failures{0}, reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done.load()) {
        int32_t status = 0;
        (void)TaVelSrv_device_peek32(handle, kScratchRegister, &status);
        // A read that meets a reset has to wait and then succeed; any error code means it saw the
        // window while it was unmapped.
        if (status != 0) failures.fetch_add(1);
        reads.fetch_add(1);
      }
    });
  }
  // On a loaded machine the resets could all finish before a reader runs.
  while (reads.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < kResets; ++i) {
    tStatus status;
    session->reset(status);
    EXPECT_EQ(0, status.code);
  }
  // Set only after the last reset, so the readers stay busy during all of them.
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_LT(0, reads.load());
}

TEST_F(TypedSessionThreads, ClosingTheHandleDuringResetsEndsCleanly) {
  ASSERT_EQ(0, openWith(boardRecipe()));
  // Twenty resets of at least 2 ms each take about 40 ms, so a close after 5 ms falls among them.
  ASSERT_EQ(0, gSim->setChildDelay(0, 2));
  std::atomic<int> unexpected{0};
  std::thread resetter([&] {
    for (int i = 0; i < kResets; ++i) {
      tStatus status;
      session->reset(status);
      // Both results are right, depending on which side of the close a reset lands. Anything else
      // means that a reset saw a half-closed session.
      if (status.code != 0 && status.code != kNotOpened) unexpected.fetch_add(1);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int32_t word = 0;
  TaVelSrv_device_close(handle, &word);
  EXPECT_EQ(0, word);
  resetter.join();
  EXPECT_EQ(0, unexpected.load());
  tStatus after;
  session->reset(after);
  // With the close finished and the thread joined, only one answer is left.
  EXPECT_EQ(kNotOpened, after.code);
  dropSession();
  handle = 0;
}

TEST_F(TypedSessionThreads, AResetReadsTheInformationThatAnOpenReplaces) {
  ASSERT_EQ(0, openWith(boardRecipe(), 0x1));
  // The file is written once before the thread starts, so the loop repeats just the open.
  const std::string path = bitfileFile(boardRecipe());
  std::atomic<int> unexpected{0};
  std::thread opener([&] {
    for (int i = 0; i < 10; ++i) {
      tStatus status;
      session->open(path.c_str(), kSignature, 0x1, status);
      if (status.code != 0) unexpected.fetch_add(1);
    }
  });
  for (int i = 0; i < kResets; ++i) {
    tStatus status;
    session->reset(status);
    if (status.code != 0) unexpected.fetch_add(1);
  }
  opener.join();
  EXPECT_EQ(0, unexpected.load());
}

TEST_F(TypedSessionThreads, SharedSessionsComeAndGoWhileThePrimaryRuns) {
  // With this recipe, sharing is refused with -61214 when the program is not running. The loop
  // below therefore also checks that the program stays up while the other thread calls run.
  fixture::tSessionBitfileRecipe removal = boardRecipe();
  removal.allowImplicitEnableRemoval = std::string("true");
  ASSERT_EQ(0, openWith(removal));
  std::atomic<int> unexpected{0};
  std::thread runner([&] {
    for (int i = 0; i < kResets; ++i) {
      tStatus status;
      uint8_t running = 0;
      // The program already runs, so each call only finds that out and changes nothing.
      session->run(0, &running, status);
      if (status.code != 0) unexpected.fetch_add(1);
    }
  });
  for (int i = 0; i < 5; ++i) {
    tStatus status;
    IFpgaSession* shared = session->openSharedSession(status);
    if (status.code != 0 || !shared) unexpected.fetch_add(1);
    releaseSession(shared);
  }
  runner.join();
  EXPECT_EQ(0, unexpected.load());
}

}  // namespace
}  // namespace tavel_system

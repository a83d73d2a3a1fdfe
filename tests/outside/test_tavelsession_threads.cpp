/*
 * Runs eight threads that get and release tavelsession handles at once and checks that no index is
 * live twice. Each thread runs churn, which marks an index in the shared tLiveSet after getting
 * it, clears the mark before releasing it, and counts what went wrong in its own tThreadResult.
 * The tests read the counts after runThreads has joined the threads, first with plenty of free
 * indexes and then with only 16.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "tavelsrv/tavelsession.h"

namespace {

constexpr uint32_t kIndexCount = 65536;
constexpr uint32_t kThreads = 8;

// Marks which indexes a thread holds, so two live copies of one index show up.
class tLiveSet {
 public:
  tLiveSet() : owned_(kIndexCount) {}
  // Swaps 0 for 1 in one atomic step, so of two threads claiming one index only one succeeds; the
  // tag plays no part.
  [[nodiscard]] bool claim(uint32_t handle) {
    uint8_t expected = 0;
    return owned_[handle >> 16].compare_exchange_strong(expected, 1);
  }
  void drop(uint32_t handle) { owned_[handle >> 16].store(0); }

 private:
  std::vector<std::atomic<uint8_t>> owned_;
};

// Plain integers suffice: one thread writes each result, and it is read only after the join.
struct tThreadResult {
  uint32_t duplicates = 0;
  uint32_t badBits = 0;
  uint32_t failedReleases = 0;
  uint32_t unexpectedCodes = 0;
  uint32_t refusals = 0;
};

// Each thread holds up to maxHeld handles, getting or releasing as a small
// per-thread generator says, and gives everything back at the end.
void churn(tLiveSet& live, uint32_t seed, uint32_t rounds, uint32_t maxHeld,
           tThreadResult& result) {
  std::vector<uint32_t> held;
  uint32_t state = seed;
  for (uint32_t round = 0; round < rounds; ++round) {
    state = state * 1664525u + 1013904223u;
    // The top four bits give 0 to 15, so a thread free to do either gets 9 times in 16 and tends
    // to fill up.
    const bool wantGet = held.empty() || (held.size() < maxHeld && (state >> 28) < 9);
    if (wantGet) {
      uint32_t handle = 0;
      const int32_t code = tavelsession_GetSessionHandle(&handle);
      if (code == TAVELSESSION_ERROR_NO_FREE_HANDLE) {
        ++result.refusals;
        continue;
      }
      if (code != TAVELSESSION_SUCCESS) {
        ++result.unexpectedCodes;
        continue;
      }
      result.badBits += (handle & 0xF000) != 0 || (handle & 0xFFF) == 0;
      if (!live.claim(handle)) {
        ++result.duplicates;
        // The handle stays out of held, so this thread won't clear the other holder's mark.
        continue;
      }
      held.push_back(handle);
    } else {
      const uint32_t handle = held[(state >> 8) % held.size()];
      held.erase(std::find(held.begin(), held.end(), handle));
      // The mark goes first: once released, the index may be claimed by another thread, which
      // would count a false duplicate.
      live.drop(handle);
      result.failedReleases += tavelsession_ReleaseSessionHandle(handle) != TAVELSESSION_SUCCESS;
    }
  }
  for (uint32_t handle : held) {
    live.drop(handle);
    result.failedReleases += tavelsession_ReleaseSessionHandle(handle) != TAVELSESSION_SUCCESS;
  }
}

std::vector<tThreadResult> runThreads(tLiveSet& live, uint32_t rounds, uint32_t maxHeld) {
  // Sized up front, because the threads keep references to its elements.
  std::vector<tThreadResult> results(kThreads);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back(churn, std::ref(live), 0x9E3779B9u * (t + 1), rounds, maxHeld,
                         std::ref(results[t]));
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  return results;
}

class TavelSessionThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_initialize()); }
  void TearDown() override { tavelsession_finalize(); }
};

TEST_F(TavelSessionThreadsTest, ConcurrentGetsAndReleasesGiveUniqueLiveHandles) {
  tLiveSet live;
  const std::vector<tThreadResult> results = runThreads(live, 20000, 16);
  for (uint32_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(0u, results[t].duplicates) << "thread " << t;
    EXPECT_EQ(0u, results[t].badBits) << "thread " << t;
    EXPECT_EQ(0u, results[t].failedReleases) << "thread " << t;
    EXPECT_EQ(0u, results[t].unexpectedCodes) << "thread " << t;
    // Eight threads hold at most 128 handles together, so a refusal can't be for lack of indexes.
    EXPECT_EQ(0u, results[t].refusals) << "thread " << t;
  }
  uint32_t handle = 0;
  ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_GetSessionHandle(&handle));
  EXPECT_EQ(0u, handle >> 16) << "an index stayed taken after every thread gave its handles back";
}

TEST_F(TavelSessionThreadsTest, ThreadsCompetingForTheLastIndexesNeverShareOne) {
  constexpr uint32_t kLeftFree = 16;
  std::vector<uint32_t> filler;
  // Takes indexes 0 to 65519 and leaves 65520 to 65535 free.
  for (uint32_t i = 0; i < kIndexCount - kLeftFree; ++i) {
    uint32_t handle = 0;
    ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_GetSessionHandle(&handle));
    filler.push_back(handle);
  }
  tLiveSet live;
  // Marks the filler as held, so a thread given one of these indexes reports a duplicate.
  for (uint32_t handle : filler) {
    ASSERT_TRUE(live.claim(handle));
  }

  // One more than is free, so that even a thread running alone runs the space dry.
  const std::vector<tThreadResult> results = runThreads(live, 5000, kLeftFree + 1);
  uint32_t refusals = 0;
  for (uint32_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(0u, results[t].duplicates) << "thread " << t;
    EXPECT_EQ(0u, results[t].failedReleases) << "thread " << t;
    EXPECT_EQ(0u, results[t].unexpectedCodes) << "thread " << t;
    refusals += results[t].refusals;
  }
  EXPECT_GT(refusals, 0u) << "the threads never ran the space dry";

  // The last 16 indexes must be free again and come out in ascending order from 65520.
  for (uint32_t i = 0; i < kLeftFree; ++i) {
    uint32_t handle = 0;
    ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_GetSessionHandle(&handle));
    EXPECT_EQ(kIndexCount - kLeftFree + i, handle >> 16);
  }
}

}  // namespace

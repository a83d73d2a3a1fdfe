/*
 * Tests the clock, the unit conversion, the raw thread record and the controller that runs one
 * runnable at a time. Started threads report through gates and through fields that the test reads
 * after the gate opens or after a join, which orders the accesses. Waits on gates are bounded, so
 * a broken thread gives a failed check instead of a wait without end. A thread record or
 * controller must be joined before it can be used for the next start.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "taorda/protons/tThreadController.h"
#include "taorda/quarks/tClock.h"
#include "taorda/quarks/tThread.h"

namespace {

using namespace std::chrono_literals;
// Upper bound for waits that normally end at once; it is used up only when something has gone
// wrong.
constexpr auto kGenerous = 10s;

// First on purpose: the clock state is initialised by whichever thread gets
// there first.
TEST(Clock, FirstUseFromManyThreadsAgrees) {
  constexpr int kThreads = 8;
  std::vector<u64> intervals(kThreads), nows(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Captures i by value because the loop changes it while threads run. Each thread writes only
    // its own elements, so no lock is needed before the joins.
    threads.emplace_back([&, i] {
      nows[i] = clockNowNs();
      intervals[i] = systemTimerIntervalNs();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(intervals[0], intervals[i]);
    EXPECT_NE(0u, intervals[i]);
    // A reading is always a whole number of timer intervals, even when it is taken during the
    // first initialisation.
    EXPECT_EQ(0u, nows[i] % intervals[i]);
  }
}

TEST(Clock, FollowsTheMonotonicClockInNanoseconds) {
  auto monotonicNs = [] {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<u64>(now.tv_sec) * 1000000000ull + static_cast<u64>(now.tv_nsec);
  };
  // The reading under test sits between two readings of the reference clock, so the time spent
  // between calls cannot fail the check.
  const u64 before = monotonicNs();
  const u64 now = clockNowNs();
  const u64 after = monotonicNs();
  // Whole milliseconds rounded up to one interval: within 1 ms below, one interval above.
  EXPECT_GE(now + 1000000u, before);
  EXPECT_LE(now, after + systemTimerIntervalNs());
}

struct RoundingCase {
  u64 tickMs;
  u64 intervalNs;
  u64 expectedNs;
};

class ClockRoundingTest : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(ClockRoundingTest, RoundsUpToWholeIntervals) {
  const RoundingCase& c = GetParam();
  // With 16 ms the tick is 16000000 ns, just over one interval of 15625000, so it becomes two
  // intervals, 31250000.
  EXPECT_EQ(c.expectedNs, roundTickToInterval(c.tickMs, c.intervalNs));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClockRoundingTest,
    ::testing::Values(RoundingCase{0, 15625000, 0},          // no time yet
                      RoundingCase{1, 15625000, 15625000},   // one tick of a 15.625 ms timer
                      RoundingCase{15, 15625000, 15625000},  //
                      RoundingCase{16, 15625000, 31250000},
                      RoundingCase{2, 2000000, 2000000},  // exact multiple stays
                      RoundingCase{3, 2000000, 4000000},  //
                      RoundingCase{7, 1, 7000000},        // a 1 ns timer leaves milliseconds whole
                      RoundingCase{0, 0, 0},              // an interval of 0 counts as 1 ms
                      RoundingCase{5, 0, 5000000}));

// Length of each unit in picoseconds: an independent statement of the steps.
constexpr u64 kUnitPs[7] = {1ull,
                            1000ull,
                            1000000ull,
                            1000000000ull,
                            1000000000000ull,
                            60ull * 1000000000000ull,
                            3600ull * 1000000000000ull};

// Unit numbers grow with unit length, and each length divides every longer one, so the ratios are
// exact. 3599 seconds to hours is 3599 / 3600, which truncates to 0.
u64 expectedConversion(u64 value, int from, int to) {
  if (from <= to) return value / (kUnitPs[to] / kUnitPs[from]);
  return value * (kUnitPs[from] / kUnitPs[to]);  // wraps modulo 2^64
}

TEST(ConvertTimeUnits, EveryUnitPairTruncatesUpAndWrapsDown) {
  // 59, 1999 and 3599 sit one below a multiple of 60, 1000 and 3600 and expose rounding; the last
  // two are large enough to wrap when multiplied.
  const u64 values[] = {0, 1, 59, 1999, 3599, 123456789012ull, 0x8000000000000123ull, ~0ull};
  for (int from = 0; from <= 6; ++from) {
    for (int to = 0; to <= 6; ++to) {
      for (u64 value : values) {
        EXPECT_EQ(expectedConversion(value, from, to), convertTimeUnits(value, from, to))
            << value << " from " << from << " to " << to;
      }
    }
  }
}

struct ConversionCase {
  u64 value;
  i32 from;
  i32 to;
  u64 expected;
};

class ConvertTimeUnitsTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertTimeUnitsTest, KnownValues) {
  const ConversionCase& c = GetParam();
  EXPECT_EQ(c.expected, convertTimeUnits(c.value, c.from, c.to));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConvertTimeUnitsTest,
    ::testing::Values(ConversionCase{1500, kTimeUnitMilliseconds, kTimeUnitSeconds, 1},
                      ConversionCase{2, kTimeUnitMinutes, kTimeUnitMilliseconds, 120000},
                      ConversionCase{7, kTimeUnitNanoseconds, kTimeUnitNanoseconds, 7},
                      ConversionCase{3599, kTimeUnitSeconds, kTimeUnitHours, 0},
                      ConversionCase{1, kTimeUnitHours, kTimeUnitPicoseconds, 3600000000000000ull},
                      // 2^64 / 1000 + 1 microseconds wrap to 384 ns past zero
                      ConversionCase{18446744073709552ull, kTimeUnitMicroseconds,
                                     kTimeUnitNanoseconds, 384},
                      // Units outside 0..6 leave the value alone.
                      ConversionCase{42, -1, kTimeUnitSeconds, 42},  //
                      ConversionCase{42, kTimeUnitSeconds, 7, 42},
                      ConversionCase{42, 7, kTimeUnitPicoseconds, 42},
                      ConversionCase{42, kTimeUnitHours, -100, 42},
                      ConversionCase{42, 99, 99, 42}));

// A gate that a test opens once.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    // Notifies under the lock, so a waiter can return only after the opener has finished with the
    // condition variable.
    changed_.notify_all();
  }
  bool waitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate makes an already open gate return at once and ignores spurious wakeups. False
    // means the limit passed with the gate still closed.
    return changed_.wait_for(hold, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

struct Observation {
  // Linux thread names take at most 16 bytes with their NUL.
  char name[16] = {0};
  int nice = 0;
  u32 threadId = 0;
  Gate done;
};

void observe(void* argument) {
  Observation* seen = static_cast<Observation*>(argument);
  pthread_getname_np(pthread_self(), seen->name, sizeof seen->name);
  errno = 0;
  // On Linux the nice value belongs to a thread, so the thread id is passed instead of the process
  // id.
  seen->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  seen->threadId = static_cast<u32>(gettid());
  // Opened last, so whoever waits finds the fields above filled in.
  seen->done.open();
}

struct PriorityCase {
  i32 priority;
  int expectedNice;  // -1000: the nice value of the starting thread
};

class ThreadStartTest : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(ThreadStartTest, NamesTheThreadAndAppliesItsPriority) {
  errno = 0;
  const int starterNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  // Nice values run from -20 to 19, so -1000 cannot be mistaken for a real expectation.
  const int expectedNice = GetParam().expectedNice == -1000 ? starterNice : GetParam().expectedNice;

  Observation seen;
  tThread record;
  tStatus status;
  // The thread writes into seen on this stack frame, which therefore has to outlive it; the join
  // below ensures that.
  tThread::start(&observe, &seen, GetParam().priority, record, status);
  ASSERT_EQ(0, status.code);
  EXPECT_EQ(1, record.running);
  EXPECT_EQ(1, record.ownsHandle);
  ASSERT_TRUE(seen.done.waitFor(kGenerous));
  tThread::join(record, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0, record.running);
  EXPECT_STREQ("TaVelSrv", seen.name);
  EXPECT_EQ(expectedNice, seen.nice);
  EXPECT_EQ(seen.threadId, record.threadId);
}

INSTANTIATE_TEST_SUITE_P(Priorities, ThreadStartTest,
                         ::testing::Values(PriorityCase{kThreadPriorityLowest, 19},
                                           PriorityCase{kThreadPriorityNormal, -1000}));

// An error already in the status stops start before the record is touched. The same idle record
// then makes setPriority report that there is no thread.
TEST(Thread, NothingStartsAfterAnErrorAndNothingIsSetWithoutAThread) {
  Observation seen;
  tThread record;
  tStatus failed;
  failed.code = kStatusOutOfMemory;
  tThread::start(&observe, &seen, kThreadPriorityNormal, record, failed);
  EXPECT_EQ(0, record.running);
  EXPECT_EQ(0, record.ownsHandle);
  EXPECT_EQ(kStatusOutOfMemory, failed.code);

  tStatus status;
  tThread::setPriority(record, kThreadPriorityLowest, status);
  EXPECT_EQ(kStatusNotRunning, status.code);
}

// Runs until released; counts its runs.
class HeldRunnable : public iRunnable {
 public:
  std::atomic<int> runs{0};
  Gate started;
  Gate release;
  i32 run() override {
    ++runs;
    started.open();
    // Holds the thread in a known running state until the test lets go, or until the limit ends
    // it.
    release.waitFor(kGenerous);
    return 0;
  }
};

TEST(ThreadController, RefusesASecondStartUntilJoinedThenStartsAgain) {
  HeldRunnable first;
  tThreadController controller;
  tStatus status;
  controller.start(&first, status);
  ASSERT_EQ(0, status.code);
  ASSERT_TRUE(first.started.waitFor(kGenerous));

  HeldRunnable second;
  tStatus again;
  // The refused runnable must not run at all; the count of 1 at the end covers this call together
  // with the later accepted start.
  controller.start(&second, again);
  EXPECT_EQ(kStatusAlreadyRunning, again.code);

  first.release.open();
  controller.join(status);
  EXPECT_FALSE(controller.isRunning());

  // Opened before the start, so the second run passes its gate without waiting.
  second.release.open();
  controller.start(&second, status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(second.started.waitFor(kGenerous));
  controller.join(status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, first.runs.load());
  EXPECT_EQ(1, second.runs.load());
}

// Joins its own controller from inside the thread.
class SelfJoiningRunnable : public iRunnable {
 public:
  tThreadController* controller = nullptr;
  // Starts at a value that is neither success nor an error, so a run that never stored its result
  // cannot look like a pass.
  std::atomic<i32> code{1};
  i32 run() override {
    tStatus status;
    controller->join(status);
    code = status.code;
    return 0;
  }
};

TEST(ThreadController, JoinFromInsideReportsInsteadOfWaiting) {
  SelfJoiningRunnable runnable;
  tThreadController controller;
  // Must be set before the start, because the new thread reads it straight away.
  runnable.controller = &controller;
  tStatus status;
  controller.start(&runnable, status);
  ASSERT_EQ(0, status.code);
  // This join comes from outside and does wait, so the code stored by the thread can be read
  // afterwards. The refused inner join must not have marked the thread as joined.
  controller.join(status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(kStatusInternal, runnable.code.load());
  EXPECT_FALSE(controller.isRunning());
}

TEST(ThreadController, DestructorLeavesARunningThreadAlone) {
  // Reachable to the end of the process: the forgotten thread may still use it.
  static HeldRunnable* runnable = new HeldRunnable;
  {
    tThreadController controller;
    tStatus status;
    // The runnable stays held while the controller goes out of scope, so its destructor meets a
    // thread that is certainly still running.
    controller.start(runnable, status);
    ASSERT_EQ(0, status.code);
    ASSERT_TRUE(runnable->started.waitFor(kGenerous));
  }
  // Had the destructor joined, the scope above would never have ended.
  runnable->release.open();
}

}  // namespace

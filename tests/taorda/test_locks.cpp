/*
 * Tests for the locks, events and notifiers, run against real threads. Most tests start a thread
 * that should block, check that it stays blocked for a short time, then release it and require
 * progress within a generous limit. Flag, eventually and Waiters carry the signals between the
 * test thread and its helpers, so that each step begins only after the state before it has been
 * reached. Listeners that count, hold or destroy from inside their own call do the same for the
 * notifier. Threads are joined before the locks and flags they use by reference go out of scope.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "taorda/quarks/tEventObject.h"
#include "taorda/quarks/tLibrary.h"
#include "taorda/quarks/tMemory.h"
#include "taorda/quarks/tMutex.h"
#include "taorda/quarks/tNotifier.h"
#include "taorda/quarks/tReaderWriterLock.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a blocked thread is given to show that it really stays blocked.
constexpr auto kStaysBlocked = 100ms;
// Upper bound for anything that should happen promptly, even on a loaded machine.
constexpr auto kGenerous = 10s;

// Set once, awaited by any number of threads.
class Flag {
 public:
  // Writes under the mutex, so a waiter that has just found the flag unset cannot miss the
  // notification before it goes to sleep.
  void set() {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool isSet() {
    std::lock_guard<std::mutex> hold(mutex_);
    return set_;
  }
  // Returns at once if the flag is already set, and false if the limit runs out first. Since
  // nothing clears the flag, the same one can be checked for "not yet" and later awaited.
  bool waitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Polls state that offers no notification of its own (the waiter count).
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kGenerous;
  // The condition is tested before the deadline, so it is evaluated at least once.
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct RwLockFixture : ::testing::Test {
  // Must stay declared before the lock, because members are initialised in declaration order and
  // the lock's constructor takes this status.
  tStatus status;
  tReaderWriterLock lock{status};
  void SetUp() override { ASSERT_EQ(0, status.code); }
};

TEST_F(RwLockFixture, ReadersShareTheLock) {
  constexpr int kReaders = 10;
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  std::atomic<int> sawAllInside{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      tReadLockGuard read(lock);
      // The wait below gives up this mutex but not the read lock, so later readers can come in and
      // count themselves while earlier ones still hold the lock.
      std::unique_lock<std::mutex> hold(mutex);
      ++inside;
      changed.notify_all();
      // Only possible when every reader holds the lock at once.
      if (changed.wait_for(hold, kGenerous, [&] { return inside == kReaders; })) ++sawAllInside;
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(kReaders, sawAllInside.load());
}

// One thread holds two reads of the same lock. Releasing the first must not let the writer in,
// which shows that both reads are accounted for separately.
TEST_F(RwLockFixture, WriterWaitsUntilEveryReaderHasLeft) {
  tReadLockGuard first(lock);
  tReadLockGuard second(lock);
  Flag writing;
  std::thread writer([&] {
    tWriteLockGuard write(lock);
    writing.set();
  });
  EXPECT_FALSE(writing.waitFor(kStaysBlocked));
  first.release();
  EXPECT_FALSE(writing.waitFor(kStaysBlocked));
  second.release();
  EXPECT_TRUE(writing.waitFor(kGenerous));
  writer.join();
}

TEST_F(RwLockFixture, ReaderArrivingDuringWriteWaitsForIt) {
  tWriteLockGuard write(lock);
  Flag reading;
  std::thread reader([&] {
    tReadLockGuard read(lock);
    reading.set();
  });
  EXPECT_FALSE(reading.waitFor(kStaysBlocked));
  write.release();
  EXPECT_TRUE(reading.waitFor(kGenerous));
  reader.join();
}

TEST_F(RwLockFixture, ReaderArrivingWhileWriterWaitsDoesNotHoldTheWriterUp) {
  tReadLockGuard early(lock);
  Flag writing, writerMayLeave, lateReading;
  std::thread writer([&] {
    tWriteLockGuard write(lock);
    writing.set();
    // Keeps the write lock held after reporting it, so the test can check that the late reader is
    // still shut out during the write.
    writerMayLeave.waitFor(kGenerous);
  });
  EXPECT_FALSE(writing.waitFor(kStaysBlocked));
  std::thread lateReader([&] {
    tReadLockGuard read(lock);
    lateReading.set();
  });
  // At this point only a reader holds the lock, so what stops the second reader is the waiting
  // writer.
  EXPECT_FALSE(lateReading.waitFor(kStaysBlocked));
  early.release();
  // The late reader backed off without a count, so only the early one mattered.
  EXPECT_TRUE(writing.waitFor(kGenerous));
  EXPECT_FALSE(lateReading.waitFor(kStaysBlocked));
  writerMayLeave.set();
  EXPECT_TRUE(lateReading.waitFor(kGenerous));
  writer.join();
  lateReader.join();
}

TEST_F(RwLockFixture, WritersNeverOverlap) {
  Flag secondWriting;
  // Declared outside the block, since the thread must outlive the write guard: it gets the lock
  // only when the block ends, and is joined after that.
  std::thread second;
  {
    tWriteLockGuard write(lock);
    second = std::thread([&] {
      tWriteLockGuard other(lock);
      secondWriting.set();
    });
    EXPECT_FALSE(secondWriting.waitFor(kStaysBlocked));
  }
  EXPECT_TRUE(secondWriting.waitFor(kGenerous));
  second.join();
}

// A writer waits for readers however they came in: through a slot of their
// own thread, through a slot that threads share (more threads than have
// slots of their own), or counted (a thread holding more locks than it has
// slots).
TEST(ReaderWriterLock, WriterWaitsForReadersOfEveryKind) {
  constexpr int kReaders = 80;
  // Reader r holds lock r; the first reader also holds the locks past them.
  constexpr int kLocks = kReaders + kReaderSlotsPerThread + 1;
  tStatus status;
  std::vector<std::unique_ptr<tReaderWriterLock>> locks;
  for (int i = 0; i < kLocks; ++i) locks.push_back(std::make_unique<tReaderWriterLock>(status));
  ASSERT_EQ(0, status.code);

  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  Flag leave;
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      // The guards live until the thread function returns, so the reads are held across the wait
      // for leave and dropped together afterwards.
      std::vector<std::unique_ptr<tReadLockGuard>> held;
      for (int i = 0; i < kLocks; ++i) {
        if (i == r || (r == 0 && i >= kReaders))
          held.push_back(std::make_unique<tReadLockGuard>(*locks[i]));
      }
      {
        std::lock_guard<std::mutex> hold(mutex);
        ++inside;
        changed.notify_all();
      }
      leave.waitFor(kGenerous);
    });
  }
  {
    std::unique_lock<std::mutex> hold(mutex);
    // The writers may start only when every read is in place. A writer that came first would find
    // its lock free and be counted too early.
    ASSERT_TRUE(changed.wait_for(hold, kGenerous, [&] { return inside == kReaders; }));
  }
  std::atomic<int> writing{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < kLocks; ++i) {
    // One writer for each lock, so a single overlooked read is enough to make the count differ
    // from zero.
    writers.emplace_back([&, i] {
      tWriteLockGuard write(*locks[i]);
      ++writing;
    });
  }
  std::this_thread::sleep_for(kStaysBlocked);
  EXPECT_EQ(0, writing.load());
  leave.set();
  for (auto& t : readers) t.join();
  // A writer that was never woken by its reader's departure would hang here.
  for (auto& t : writers) t.join();
  EXPECT_EQ(kLocks, writing.load());
}

class RwLockThreadsTest : public RwLockFixture, public ::testing::WithParamInterface<int> {};

// Past 64 threads, threads share their slots.
INSTANTIATE_TEST_SUITE_P(Threads, RwLockThreadsTest, ::testing::Values(8, 72));

TEST_P(RwLockThreadsTest, RandomReadersAndWritersKeepTheInvariant) {
  const int kThreads = GetParam();
  // Splits the work between the threads: 8 threads do 3000 rounds each, 72 threads do 333 each,
  // 23976 in all.
  const int kRounds = 24000 / kThreads;
  std::atomic<int> readers{0}, writers{0}, violations{0};
  u64 guarded = 0;  // written only under the write lock: a data race shows a broken lock
  std::atomic<u64> writes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Seeded by thread number, so each thread draws the same sequence on every run, though the
      // interleaving still varies.
      std::mt19937 random(1234 + t);
      for (int i = 0; i < kRounds; ++i) {
        if (random() % 4 == 0) {
          tWriteLockGuard write(lock);
          // Writers and readers both announce themselves before they look for the other side, so
          // if two of them overlap, at least one sees the other. fetch_add returns the old value,
          // which must be zero for a lone writer.
          if (writers.fetch_add(1) != 0 || readers.load() != 0) ++violations;
          ++guarded;
          ++writes;
          if (random() % 8 == 0) std::this_thread::yield();
          // Has to come before the guard releases the lock, or the next holder could see a count
          // left over from this write and report a violation that never happened.
          writers.fetch_sub(1);
        } else {
          tReadLockGuard read(lock);
          readers.fetch_add(1);
          if (writers.load() != 0) ++violations;
          // The volatile target keeps the compiler from dropping the read, so a race detector can
          // see it collide with an unprotected write.
          volatile u64 seen = guarded;
          (void)seen;
          if (random() % 8 == 0) std::this_thread::yield();
          readers.fetch_sub(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, violations.load());
  // The plain counter loses increments if writers overlap, while the atomic one does not, so a
  // difference betrays a broken lock. With all threads joined, it can be read without the lock.
  EXPECT_EQ(writes.load(), guarded);
  // Idle again: a writer gets straight in.
  tWriteLockGuard write(lock);
}

// A thread that read through the locks of a library lives on after the
// library is unloaded; its end must not call back into the library.
TEST(ReaderWriterLock, ThreadThatReadOutlivesAnUnloadOfTheLibrary) {
  tLibrary library;
  tStatus status;
  library.load(TAVEL_LOCK_PROBE_PATH, status);
  ASSERT_EQ(0, status.code);
  auto read =
      reinterpret_cast<void (*)()>(tLibrary::getSymbol(library, "tavelLockProbeRead", status));
  ASSERT_NE(nullptr, read);
  Flag hasRead, mayEnd;
  std::thread reader([&] {
    read();
    hasRead.set();
    mayEnd.waitFor(kGenerous);
  });
  // Kept for later instead of asserted here, because the reader has to be released and joined
  // before the test may return.
  const bool readInTime = hasRead.waitFor(kGenerous);
  library.unload();
  // RTLD_NOLOAD loads nothing and yields a handle only if the library is still resident. Such a
  // handle adds a reference, hence the dlclose.
  void* stillLoaded = dlopen(TAVEL_LOCK_PROBE_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (stillLoaded) dlclose(stillLoaded);
  // Only now may the thread end, so that whatever it runs on exit comes after the unload.
  mayEnd.set();
  reader.join();
  ASSERT_TRUE(readInTime);
  if (stillLoaded) GTEST_SKIP() << "the loader kept the library, so nothing was unmapped";
}

TEST(Mutex, IsRecursiveForItsOwnerAndExcludesOthers) {
  tStatus status;
  tMutex mutex;
  mutex.initialize(status);
  ASSERT_EQ(0, status.code);
  ASSERT_TRUE(mutex.isInitialized());
  mutex.lock();
  // The owner locks twice, so the first unlock below must leave the other thread blocked and only
  // the second lets it in.
  mutex.lock();
  Flag otherIn;
  std::thread other([&] {
    tMutexLock hold(mutex);
    otherIn.set();
  });
  EXPECT_FALSE(otherIn.waitFor(kStaysBlocked));
  mutex.unlock();
  EXPECT_FALSE(otherIn.waitFor(kStaysBlocked));
  mutex.unlock();
  EXPECT_TRUE(otherIn.waitFor(kGenerous));
  other.join();
  mutex.destroy();
  EXPECT_FALSE(mutex.isInitialized());
}

TEST(Mutex, InitializeAfterAnErrorLeavesItUninitialised) {
  tStatus status;
  status.code = kStatusInvalidArgument;
  tMutex mutex;
  mutex.initialize(status);
  EXPECT_EQ(kStatusInvalidArgument, status.code);
  EXPECT_FALSE(mutex.isInitialized());
  // Destroying a mutex that was never initialised has to be harmless.
  mutex.destroy();
  EXPECT_FALSE(mutex.isInitialized());
}

TEST(ReaderWriterLock, ConstructionAfterAnErrorCreatesNothing) {
  tStatus status;
  status.code = kStatusOsFault;
  tReaderWriterLock lock(status);
  EXPECT_EQ(kStatusOsFault, status.code);
}

struct EventKindCase {
  tEventReset reset;
  tWaitResult secondPoll;  // after one signal and one successful poll
};

class EventKindTest : public ::testing::TestWithParam<EventKindCase> {};

TEST_P(EventKindTest, SignalResetAndPoll) {
  tStatus status;
  tEventObject event;
  event.create(GetParam().reset, false, status);
  ASSERT_EQ(0, status.code);
  EXPECT_EQ(tWaitResult::kTimedOut, event.wait(0));
  event.signal();
  EXPECT_EQ(tWaitResult::kSignalled, event.wait(0));
  // The poll before this one succeeded. A manual event stays signalled and succeeds again, while
  // an automatic one was used up by that poll and times out.
  EXPECT_EQ(GetParam().secondPoll, event.wait(0));
  event.signal();
  // With nobody waiting, a reset discards the signal for both kinds of event.
  event.reset();
  EXPECT_EQ(tWaitResult::kTimedOut, event.wait(0));

  tEventObject initially;
  initially.create(GetParam().reset, true, status);
  EXPECT_EQ(tWaitResult::kSignalled, initially.wait(0));
}

TEST_P(EventKindTest, TimedWaitReturnsAfterItsTimeout) {
  tStatus status;
  tEventObject event;
  event.create(GetParam().reset, false, status);
  const auto start = Clock::now();
  EXPECT_EQ(tWaitResult::kTimedOut, event.wait(100));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, kGenerous);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EventKindTest,
    ::testing::Values(EventKindCase{tEventReset::kManual, tWaitResult::kSignalled},
                      EventKindCase{tEventReset::kAuto, tWaitResult::kTimedOut}));

TEST(EventObject, WaitOnAnEventNeverCreatedFails) {
  tEventObject event;
  // An infinite wait must fail at once here; if it blocked, the test would never end.
  EXPECT_EQ(tWaitResult::kFailed, event.wait(kWaitInfinite));
  tStatus failed;
  failed.code = kStatusOutOfMemory;
  // The status already holds an error, so nothing is created, even though an initially signalled
  // event was asked for.
  event.create(tEventReset::kAuto, true, failed);
  EXPECT_FALSE(event.isCreated());
}

// Parks n threads in a long wait on the event; each counts its release. The
// limit only keeps a broken event from hanging the test.
struct Waiters {
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  // Returns when the event counts n waiters, so a signal sent afterwards finds them all parked.
  // The threads refer to the event and to this object, so both must outlive join.
  Waiters(tEventObject& event, int n) {
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&] {
        // Twenty seconds is twice kGenerous, so a missing release fails the test's own check
        // before the waits start to time out.
        if (event.wait(20000) == tWaitResult::kSignalled) ++released;
      });
    }
    EXPECT_TRUE(eventually([&] { return event.waiterCount() == static_cast<u32>(n); }));
  }
  void join() {
    for (auto& t : threads) t.join();
  }
};

TEST(EventObject, ManualSignalReleasesEveryWaiterEvenWhenResetAtOnce) {
  constexpr int kWaiters = 6;
  tStatus status;
  tEventObject event;
  event.create(tEventReset::kManual, false, status);
  Waiters waiters(event, kWaiters);
  event.signal();
  // Threads released by the signal may run only after this reset, and must still report kSignalled
  // rather than go back to waiting.
  event.reset();
  EXPECT_TRUE(eventually([&] { return waiters.released.load() == kWaiters; }));
  waiters.join();
  EXPECT_EQ(tWaitResult::kTimedOut, event.wait(0));
}

TEST(EventObject, AutoSignalReleasesOneWaiterPerSignal) {
  tStatus status;
  tEventObject event;
  event.create(tEventReset::kAuto, false, status);
  Waiters waiters(event, 3);
  event.signal();
  EXPECT_TRUE(eventually([&] { return waiters.released.load() == 1; }));
  // Gives a wrongly released second waiter time to show up before the count is checked again.
  std::this_thread::sleep_for(kStaysBlocked);
  EXPECT_EQ(1, waiters.released.load());
  // Two signals in a row free both remaining waiters, as on Windows, even if
  // neither has woken in between.
  event.signal();
  event.signal();
  EXPECT_TRUE(eventually([&] { return waiters.released.load() == 3; }));
  waiters.join();
  // Three signals were spent on three waiters, so none may be left over.
  EXPECT_EQ(tWaitResult::kTimedOut, event.wait(0));
}

// Counts its calls; may hold its first call until told to go on.
class CountingListener : public iChangeListener {
 public:
  explicit CountingListener(bool holdFirstCall = false) : holdFirstCall_(holdFirstCall) {}

  void onChange() override {
    std::unique_lock<std::mutex> hold(mutex_);
    ++calls_;
    changed_.notify_all();
    // Waiting gives up the mutex, so the test can read the count and release the call while it is
    // held. Later calls pass straight through.
    if (holdFirstCall_ && calls_ == 1) {
      changed_.wait_for(hold, kGenerous, [&] { return released_; });
    }
  }
  // Also true when more than n calls have been made; tests that need the exact number compare
  // calls() afterwards.
  bool waitForCalls(int n) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, kGenerous, [&] { return calls_ >= n; });
  }
  void releaseFirstCall() {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holdFirstCall_;
  bool released_ = false;
  int calls_ = 0;
};

TEST(Notifier, SignalsWhileTheListenerIsBusyCollapseIntoOneCall) {
  CountingListener listener(true);
  tStatus status;
  tNotifier* notifier = tNotifier::create(&listener, status);
  ASSERT_NE(nullptr, notifier);
  notifier->onChange();
  // The first call must already be in progress before more signals are sent, or they could merge
  // with the first one.
  ASSERT_TRUE(listener.waitForCalls(1));
  notifier->onChange();
  notifier->onChange();
  notifier->onChange();
  listener.releaseFirstCall();
  EXPECT_TRUE(listener.waitForCalls(2));
  // Leaves time for surplus calls. Four signals should give two calls: the one that was held, and
  // one for the three that arrived meanwhile.
  std::this_thread::sleep_for(kStaysBlocked);
  tNotifier::destroy(notifier, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(2, listener.calls());
}

TEST(Notifier, DestroyWithAnIdleListenerCallsNothingMore) {
  CountingListener listener;
  tStatus status;
  tNotifier* idle = tNotifier::create(&listener, status);
  ASSERT_NE(nullptr, idle);
  tNotifier::destroy(idle, status);
  EXPECT_EQ(0, listener.calls());

  tNotifier* once = tNotifier::create(&listener, status);
  ASSERT_NE(nullptr, once);
  once->onChange();
  ASSERT_TRUE(listener.waitForCalls(1));
  // The listener may still be returning from its call at this point, and destroy must cope with
  // that without an error or another call.
  tNotifier::destroy(once, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, listener.calls());
}

// Destroys its own notifier from inside the call, as a device list being torn
// down by its own notification might.
class SelfDestroyingListener : public iChangeListener {
 public:
  // Set by the test before it triggers the first notification, since onChange passes it to
  // destroy.
  tNotifier* notifier = nullptr;
  std::atomic<i32> code{1};
  Flag returned;

  void onChange() override {
    tStatus status;
    tNotifier::destroy(notifier, status);
    // Stored before the flag is set, so the test reads the final code once it has seen the flag.
    code = status.code;
    returned.set();
  }
};

TEST(Notifier, ListenerThatDestroysItsNotifierNeitherHangsNorFaults) {
  // Kept to the end: the workers may still be on their way out.
  std::vector<std::unique_ptr<SelfDestroyingListener>> listeners;
  for (int round = 0; round < 20; ++round) {
    listeners.push_back(std::make_unique<SelfDestroyingListener>());
    SelfDestroyingListener& listener = *listeners.back();
    tStatus status;
    listener.notifier = tNotifier::create(&listener, status);
    ASSERT_NE(nullptr, listener.notifier);
    listener.notifier->onChange();
    ASSERT_TRUE(listener.returned.waitFor(kGenerous));
    // Destroying from inside the notifier's own call is reported as kStatusInternal, but it still
    // has to return to the listener.
    EXPECT_EQ(kStatusInternal, listener.code.load());
  }
}

// Ignores its argument and answers true each time, so that as a fault hook it refuses every
// allocation put to it.
bool failEverything(u64) { return true; }

TEST(Notifier, CreateReportsWhyItFailed) {
  CountingListener listener;
  tStatus noListener;
  EXPECT_EQ(nullptr, tNotifier::create(nullptr, noListener));
  EXPECT_EQ(kStatusInvalidArgument, noListener.code);

  setAllocationFaultHook(failEverything);
  tStatus noMemory;
  tNotifier* notifier = tNotifier::create(&listener, noMemory);
  // Removed right after the call, so that later allocations are not refused as well.
  setAllocationFaultHook(nullptr);
  EXPECT_EQ(nullptr, notifier);
  EXPECT_EQ(kStatusOutOfMemory, noMemory.code);
}

}  // namespace

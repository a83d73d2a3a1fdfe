// Mutex and condition for the simulated boards. The platform's tMutex is
// recursive and has no condition, and a condition wait needs a plain mutex.
#pragma once

#include <pthread.h>

#include <atomic>

#include "tavelsrv/tTypes.h"

constexpr u32 kSimWaitForever = 0xFFFFFFFFu;

// Monotonic nanoseconds: a clock change must not stretch a wait.
u64 simNowNs();

// Also counts how often it was taken and given up: the count is odd while a
// thread holds the mutex, so a reader that takes no lock can tell afterwards
// whether anybody held it while the reader looked.
class tSimMutex {
 public:
  tSimMutex() { pthread_mutex_init(&mutex_, nullptr); }
  ~tSimMutex() { pthread_mutex_destroy(&mutex_); }
  tSimMutex(const tSimMutex&) = delete;
  tSimMutex& operator=(const tSimMutex&) = delete;
  void lock() {
    pthread_mutex_lock(&mutex_);
    taken();
  }
  void unlock() {
    givenUp();
    pthread_mutex_unlock(&mutex_);
  }
  pthread_mutex_t* native() { return &mutex_; }
  // Even while nobody holds the mutex; heldSince checks it after the look.
  u64 handOvers() const { return handOvers_.load(std::memory_order_acquire); }
  bool heldSince(u64 handOvers) const {
    std::atomic_thread_fence(std::memory_order_acquire);
    return handOvers_.load(std::memory_order_relaxed) != handOvers;
  }

 private:
  // A wait gives the mutex up and takes it again.
  friend class tSimCondition;
  // Only the holder counts, so a load and a store are enough.
  void taken() {
    handOvers_.store(handOvers_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // What the holder writes must not show before the odd count does.
    std::atomic_thread_fence(std::memory_order_release);
  }
  void givenUp() {
    handOvers_.store(handOvers_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  pthread_mutex_t mutex_;
  std::atomic<u64> handOvers_{0};
};

// Copies memory that holders of a tSimMutex may write meanwhile, for a reader
// that keeps the copy only when heldSince says nobody came. ThreadSanitizer
// cannot see that check, so the reads are hidden from it; the writes into
// the destination are not.
void simCheckedCopy(void* destination, const void* source, u64 bytes);

class tSimLock {
 public:
  explicit tSimLock(tSimMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~tSimLock() { mutex_.unlock(); }
  tSimLock(const tSimLock&) = delete;
  tSimLock& operator=(const tSimLock&) = delete;

 private:
  tSimMutex& mutex_;
};

class tSimCondition {
 public:
  tSimCondition();
  ~tSimCondition() { pthread_cond_destroy(&cond_); }
  tSimCondition(const tSimCondition&) = delete;
  tSimCondition& operator=(const tSimCondition&) = delete;
  // REQUIRES: mutex held. False once deadlineNs (simNowNs scale, 0 = never) has
  // passed.
  bool waitUntil(tSimMutex& mutex, u64 deadlineNs);
  void broadcast() { pthread_cond_broadcast(&cond_); }

 private:
  pthread_cond_t cond_;
};

// Deadline of a wait of timeoutMs from now; 0 for kSimWaitForever.
u64 simDeadline(u32 timeoutMs);

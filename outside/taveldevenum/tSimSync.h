// Mutex and condition for the simulated boards. The platform's tMutex is
// recursive and has no condition, and a condition wait needs a plain mutex.
#pragma once

#include <pthread.h>

#include "tavelsrv/tTypes.h"

constexpr u32 kSimWaitForever = 0xFFFFFFFFu;

// Monotonic nanoseconds: a clock change must not stretch a wait.
u64 simNowNs();

class tSimMutex {
 public:
  tSimMutex() { pthread_mutex_init(&mutex_, nullptr); }
  ~tSimMutex() { pthread_mutex_destroy(&mutex_); }
  tSimMutex(const tSimMutex&) = delete;
  tSimMutex& operator=(const tSimMutex&) = delete;
  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  pthread_mutex_t* native() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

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

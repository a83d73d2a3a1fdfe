// Re-entrant critical section that knows whether it was initialised, and a
// scoped holder for it.
#pragma once

#include <pthread.h>

#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tThreadSafety.h"

class TAVEL_CAPABILITY("mutex") tMutex {
 public:
  tMutex();
  ~tMutex();
  tMutex(const tMutex&) = delete;
  tMutex& operator=(const tMutex&) = delete;

  // Clears the flag (destroying a mutex made before); when the status holds no
  // error, creates a recursive mutex: -52000 for want of memory, -52008 for any
  // other refusal.
  void initialize(tStatus& status);
  // Recursive for one thread. Only valid on an initialised mutex.
  void lock() TAVEL_ACQUIRE();
  void unlock() TAVEL_RELEASE();
  // Safe on a mutex that was never (or not successfully) initialised.
  void destroy();

  bool isInitialized() const { return initialized_ != 0; }

 private:
  pthread_mutex_t mutex_;
  u8 initialized_;
};

// Holds a tMutex for the scope of one block.
class TAVEL_SCOPED_CAPABILITY tMutexLock {
 public:
  explicit tMutexLock(tMutex& mutex) TAVEL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~tMutexLock() TAVEL_RELEASE() { mutex_.unlock(); }
  tMutexLock(const tMutexLock&) = delete;
  tMutexLock& operator=(const tMutexLock&) = delete;

 private:
  tMutex& mutex_;
};

// A mutex that is ready before any code runs and is never torn down: safe as
// a process-wide lock that threads may still take while the process exits.
class TAVEL_CAPABILITY("mutex") tStaticMutex {
 public:
  constexpr tStaticMutex() : mutex_(PTHREAD_MUTEX_INITIALIZER) {}
  tStaticMutex(const tStaticMutex&) = delete;
  tStaticMutex& operator=(const tStaticMutex&) = delete;

  void lock() TAVEL_ACQUIRE() TAVEL_NO_THREAD_SAFETY_ANALYSIS { pthread_mutex_lock(&mutex_); }
  void unlock() TAVEL_RELEASE() TAVEL_NO_THREAD_SAFETY_ANALYSIS { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

class TAVEL_SCOPED_CAPABILITY tStaticMutexLock {
 public:
  explicit tStaticMutexLock(tStaticMutex& mutex) TAVEL_ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.lock();
  }
  ~tStaticMutexLock() TAVEL_RELEASE() { mutex_.unlock(); }
  tStaticMutexLock(const tStaticMutexLock&) = delete;
  tStaticMutexLock& operator=(const tStaticMutexLock&) = delete;

 private:
  tStaticMutex& mutex_;
};

// Re-entrant critical section that knows whether it was initialised, and a
// scoped holder for it.
#pragma once

#include <pthread.h>

#include "taorda/protons/tStatus.h"

class tMutex {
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
  void lock();
  void unlock();
  // Safe on a mutex that was never (or not successfully) initialised.
  void destroy();

  bool isInitialized() const { return initialized_ != 0; }

 private:
  pthread_mutex_t mutex_;
  u8 initialized_;
};

// Holds a tMutex for the scope of one block.
class tMutexLock {
 public:
  explicit tMutexLock(tMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~tMutexLock() { mutex_.unlock(); }
  tMutexLock(const tMutexLock&) = delete;
  tMutexLock& operator=(const tMutexLock&) = delete;

 private:
  tMutex& mutex_;
};

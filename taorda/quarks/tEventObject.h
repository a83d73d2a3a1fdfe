// Event with manual or automatic reset, on a mutex and a condition variable
// that times on CLOCK_MONOTONIC so a clock change cannot stretch a wait.
#pragma once

#include <pthread.h>

#include "taorda/protons/tStatus.h"

enum class tEventReset : u8 { kManual, kAuto };

enum class tWaitResult : u8 {
  kSignalled,
  kTimedOut,
  kFailed,  // the event was never created
};

constexpr u32 kWaitInfinite = 0xFFFFFFFFu;

class tEventObject {
 public:
  tEventObject();
  ~tEventObject();
  tEventObject(const tEventObject&) = delete;
  tEventObject& operator=(const tEventObject&) = delete;

  // Nothing when the status holds an error; -52008 when the platform refuses.
  void create(tEventReset reset, bool initiallySignalled, tStatus& status);
  // Safe on an event that was never created. Nobody may wait on it then.
  void close();
  bool isCreated() const { return created_ != 0; }

  // Manual reset: releases every thread waiting at this moment, even when a
  // reset follows at once, and keeps the event signalled for later waiters.
  // Auto reset: releases one waiter, or the next one to come.
  void signal();
  void reset();
  // timeoutMs 0 only polls; kWaitInfinite waits without a limit.
  [[nodiscard]] tWaitResult wait(u32 timeoutMs);

  // Threads inside wait right now; lets tests know that waiters are parked.
  u32 waiterCount() const;

 private:
  mutable pthread_mutex_t mutex_;
  pthread_cond_t changed_;
  u64 generation_;  // counts manual-reset signals
  u32 waiters_;
  u32 handedOver_;  // auto-reset signals already given to parked waiters
  u8 signalled_;
  u8 manual_;
  u8 created_;
};

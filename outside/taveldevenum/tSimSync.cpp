/*
 * Puts timed waits on the monotonic clock: simDeadline makes an absolute nanosecond time, and
 * waitUntil sleeps against it.
 */
#include "outside/taveldevenum/tSimSync.h"

#include <time.h>

u64 simNowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<u64>(now.tv_sec) * 1000000000u + static_cast<u64>(now.tv_nsec);
}

u64 simDeadline(u32 timeoutMs) {
  if (timeoutMs == kSimWaitForever) return 0;
  // The added 1 keeps a deadline from being 0, which means forever.
  return simNowNs() + static_cast<u64>(timeoutMs) * 1000000u + 1;
}

tSimCondition::tSimCondition() {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attributes);
  pthread_condattr_destroy(&attributes);
}

bool tSimCondition::waitUntil(tSimMutex& mutex, u64 deadlineNs) {
  if (deadlineNs == 0) {
    pthread_cond_wait(&cond_, mutex.native());
    return true;
  }
  if (simNowNs() >= deadlineNs) return false;
  timespec until;
  until.tv_sec = static_cast<time_t>(deadlineNs / 1000000000u);
  until.tv_nsec = static_cast<long>(deadlineNs % 1000000000u);
  // The result is ignored: true may follow a time-out or stray wake-up, so callers recheck their
  // condition and loop.
  pthread_cond_timedwait(&cond_, mutex.native(), &until);
  return true;
}

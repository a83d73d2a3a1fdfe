/*
 * Turns relative time-outs into absolute monotonic deadlines, waits on them, and copies memory for
 * readers that hold no lock. Deadlines and condition waits share one clock, with 0 meaning no
 * deadline.
 */
#include "outside/taveldevenum/tSimSync.h"

#include <time.h>

#include <cstring>

#if defined(__SANITIZE_THREAD__)
#define TAVEL_SIM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVEL_SIM_TSAN 1
#endif
#endif

#ifdef TAVEL_SIM_TSAN
extern "C" {
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void __tsan_write_range(void* address, unsigned long size);
}
#endif

u64 simNowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<u64>(now.tv_sec) * 1000000000u + static_cast<u64>(now.tv_nsec);
}

u64 simDeadline(u32 timeoutMs) {
  if (timeoutMs == kSimWaitForever) return 0;
  // The extra nanosecond keeps the result from ever being 0, which would wait forever; 5 ms gives
  // now + 5000001.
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
  // A wait that times out below still returns true, so the caller rechecks its condition and only
  // the next call reports false.
  if (deadlineNs != 0 && simNowNs() >= deadlineNs) return false;
  // pthread releases the mutex without going through unlock(), so the count must be made even here
  // and odd again after the wait.
  mutex.givenUp();
  if (deadlineNs == 0) {
    pthread_cond_wait(&cond_, mutex.native());
  } else {
    timespec until;
    until.tv_sec = static_cast<time_t>(deadlineNs / 1000000000u);
    until.tv_nsec = static_cast<long>(deadlineNs % 1000000000u);
    pthread_cond_timedwait(&cond_, mutex.native(), &until);
  }
  mutex.taken();
  return true;
}

void simCheckedCopy(void* destination, const void* source, u64 bytes) {
#ifdef TAVEL_SIM_TSAN
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
  memcpy(destination, source, bytes);
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  __tsan_write_range(destination, bytes);
#else
  memcpy(destination, source, bytes);
#endif
}

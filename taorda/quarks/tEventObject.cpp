/*
 * Builds auto-reset and manual-reset events from a pthread mutex and condition variable. create
 * must succeed first; until then signal and reset do nothing and wait fails. A manual event stays
 * signalled and counts its signals in generation_. An auto event either assigns a release to a
 * parked waiter through handedOver_ or remembers one signal in signalled_ for the next wait. The
 * mutex guards these fields between create and close.
 */
#include "taorda/quarks/tEventObject.h"

#include <cerrno>
#include <ctime>

namespace {

timespec deadlineAfter(u32 timeoutMs) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds may pass one second: 900000000 plus 250 ms is 1150000000, which carries 1 into
  // tv_sec and leaves 150000000.
  u64 ns = static_cast<u64>(now.tv_nsec) + static_cast<u64>(timeoutMs % 1000) * 1000000ull;
  timespec deadline;
  deadline.tv_sec =
      now.tv_sec + static_cast<time_t>(timeoutMs / 1000) + static_cast<time_t>(ns / 1000000000ull);
  deadline.tv_nsec = static_cast<long>(ns % 1000000000ull);
  return deadline;
}

class tPthreadLock {
 public:
  explicit tPthreadLock(pthread_mutex_t& mutex) : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
  ~tPthreadLock() { pthread_mutex_unlock(&mutex_); }
  tPthreadLock(const tPthreadLock&) = delete;
  tPthreadLock& operator=(const tPthreadLock&) = delete;

 private:
  pthread_mutex_t& mutex_;
};

}  // namespace

tEventObject::tEventObject()
    : mutex_(PTHREAD_MUTEX_INITIALIZER),
      changed_(PTHREAD_COND_INITIALIZER),
      generation_(0),
      waiters_(0),
      handedOver_(0),
      signalled_(0),
      manual_(0),
      created_(0) {}

tEventObject::~tEventObject() { close(); }

void tEventObject::create(tEventReset reset, bool initiallySignalled, tStatus& status) {
  close();
  if (status.isError()) return;
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) != 0) {
    TAVEL_SET_STATUS(status, kStatusOsFault);
    return;
  }
  // deadlineAfter uses the same clock; with the default realtime clock the deadlines of timed
  // waits would not match.
  int rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (rc == 0) rc = pthread_cond_init(&changed_, &attr);
  pthread_condattr_destroy(&attr);
  if (rc != 0) {
    TAVEL_SET_STATUS(status, kStatusOsFault);
    return;
  }
  if (pthread_mutex_init(&mutex_, nullptr) != 0) {
    pthread_cond_destroy(&changed_);
    TAVEL_SET_STATUS(status, kStatusOsFault);
    return;
  }
  generation_ = 0;
  waiters_ = 0;
  handedOver_ = 0;
  signalled_ = initiallySignalled ? 1 : 0;
  manual_ = reset == tEventReset::kManual ? 1 : 0;
  // Set last, because close destroys both pthread objects whenever this is set.
  created_ = 1;
}

void tEventObject::close() {
  if (!created_) return;
  // No thread may still be waiting here: destroying a condition variable in use is undefined.
  pthread_cond_destroy(&changed_);
  pthread_mutex_destroy(&mutex_);
  created_ = 0;
}

void tEventObject::signal() {
  if (!created_) return;
  tPthreadLock hold(mutex_);
  if (manual_) {
    signalled_ = 1;
    ++generation_;
    pthread_cond_broadcast(&changed_);
  } else if (waiters_ > handedOver_) {
    // The release goes to a parked waiter at once, so a second signal before
    // it wakes frees a second waiter rather than being swallowed.
    ++handedOver_;
    pthread_cond_signal(&changed_);
  } else {
    // With 2 waiters, two quick signals raise handedOver_ to 2 and a third lands here. Further
    // ones collapse into it.
    signalled_ = 1;
  }
}

void tEventObject::reset() {
  if (!created_) return;
  tPthreadLock hold(mutex_);
  signalled_ = 0;
}

tWaitResult tEventObject::wait(u32 timeoutMs) {
  if (!created_) return tWaitResult::kFailed;
  tPthreadLock hold(mutex_);
  if (signalled_) {
    if (!manual_) signalled_ = 0;
    return tWaitResult::kSignalled;
  }
  if (timeoutMs == 0) return tWaitResult::kTimedOut;

  // A manual-reset waiter is released by any signal it slept through, even if
  // the event was reset before it woke.
  const u64 generation = generation_;
  auto released = [&] {
    return manual_ ? signalled_ != 0 || generation_ != generation
                   : handedOver_ > 0 || signalled_ != 0;
  };
  // Computed once, so spurious wakes do not extend the timeout.
  const timespec deadline = deadlineAfter(timeoutMs);
  bool expired = false;
  ++waiters_;
  while (!released() && !expired) {
    if (timeoutMs == kWaitInfinite) {
      pthread_cond_wait(&changed_, &mutex_);
    } else {
      expired = pthread_cond_timedwait(&changed_, &mutex_, &deadline) == ETIMEDOUT;
    }
  }
  --waiters_;
  // Checked again after a timeout, so a signal that arrived just before the mutex was regained
  // still counts and its handover is not left behind.
  if (!released()) return tWaitResult::kTimedOut;
  if (!manual_) {
    // A handover is used up first, which leaves a remembered signal for a later wait.
    if (handedOver_ > 0) {
      --handedOver_;
    } else {
      signalled_ = 0;
    }
  }
  return tWaitResult::kSignalled;
}

u32 tEventObject::waiterCount() const {
  if (!created_) return 0;
  tPthreadLock hold(mutex_);
  return waiters_;
}

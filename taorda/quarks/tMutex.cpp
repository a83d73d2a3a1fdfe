#include "taorda/quarks/tMutex.h"

#include <cerrno>

tMutex::tMutex() : mutex_(PTHREAD_MUTEX_INITIALIZER), initialized_(0) {}

tMutex::~tMutex() { destroy(); }

void tMutex::initialize(tStatus& status) {
  // A second initialise must not leave the first mutex behind.
  destroy();
  if (status.isError()) return;
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc == 0) {
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutex_init(&mutex_, &attr);
    // pthread_mutex_init is done with the attributes, so they go on success and failure alike.
    pthread_mutexattr_destroy(&attr);
  }
  if (rc != 0) {
    TAVEL_SET_STATUS(status, rc == ENOMEM ? kStatusOutOfMemory : kStatusOsFault);
    return;
  }
  initialized_ = 1;
}

// The analysis sees the acquisition at the caller; the body is the pthread call.
void tMutex::lock() TAVEL_NO_THREAD_SAFETY_ANALYSIS { pthread_mutex_lock(&mutex_); }

void tMutex::unlock() TAVEL_NO_THREAD_SAFETY_ANALYSIS { pthread_mutex_unlock(&mutex_); }

void tMutex::destroy() {
  if (!initialized_) return;
  pthread_mutex_destroy(&mutex_);
  initialized_ = 0;
}

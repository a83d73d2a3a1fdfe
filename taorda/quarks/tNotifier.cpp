/*
 * Ties a heap-built notifier to the worker thread that serves it. create makes the object and
 * starts the worker on body_; destroy asks the worker to stop, then joins it and frees the object.
 * On the worker itself destroy only sets freeOnExit_ and detaches, and run frees the object once
 * tEvent::run has returned.
 */
#include "taorda/quarks/tNotifier.h"

#include <new>

#include "taorda/quarks/tMemory.h"

tNotifier::tNotifier(iChangeListener* listener, tStatus& status)
    : body_(this, listener, status), freeOnExit_(false) {}

tNotifier* tNotifier::create(iChangeListener* listener, tStatus& status) {
  if (status.isError()) return nullptr;
  if (!listener) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return nullptr;
  }
  void* memory = allocateWithStatus(sizeof(tNotifier), status);
  if (!memory) return nullptr;
  tNotifier* notifier = new (memory) tNotifier(listener, status);
  notifier->controller_.start(&notifier->body_, status);
  if (status.isError()) {
    // The caller's status already holds the reason for the failure, so the teardown reports into a
    // throwaway one.
    tStatus ignored;
    destroy(notifier, ignored);
    return nullptr;
  }
  return notifier;
}

void tNotifier::destroy(tNotifier* notifier, tStatus& status) {
  if (!notifier) return;
  notifier->body_.requestStop();
  if (notifier->controller_.isCurrentThread()) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    notifier->freeOnExit_ = true;
    notifier->controller_.closeHandle();
    return;
  }
  notifier->controller_.join(status);
  release(notifier);
}

void tNotifier::release(tNotifier* notifier) {
  notifier->~tNotifier();
  void* memory = notifier;
  freeOwnedBuffer(&memory);
}

i32 tNotifier::tBody::run() {
  const i32 result = tEvent::run();
  // The listener destroyed its notifier from this thread: nobody else will
  // free it now, and nothing touches it after this.
  if (notifier_->freeOnExit_) release(notifier_);
  return result;
}

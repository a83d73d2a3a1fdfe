/*
 * Calls the listener after each wake of the worker until a stop is requested.
 */
#include "taorda/quarks/tEvent.h"

tEvent::tEvent(iChangeListener* owner, tStatus& status) : owner_(owner), stop_(0) {
  event_.create(tEventReset::kAuto, false, status);
  if (status.isError()) stop_.store(1);
}

i32 tEvent::run() {
  while (!stop_.load()) {
    (void)event_.wait(kWaitInfinite);
    if (!stop_.load() && owner_) owner_->onChange();
  }
  return stop_.load();
}

void tEvent::requestStop() {
  // Set before the signal, so the woken worker already sees the stop.
  stop_.store(1);
  event_.signal();
}

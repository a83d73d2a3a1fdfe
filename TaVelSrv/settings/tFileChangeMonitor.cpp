/*
 * Runs a thread that sleeps in the directory monitor and calls the listener after a change. The
 * constructor opens the monitor and starts the thread, run() loops until the stop flag is set or
 * an error occurs, and the destructor stops, wakes and joins it. The flag is atomic because both
 * threads use it.
 */
#include "TaVelSrv/settings/tFileChangeMonitor.h"

#include <new>

#include "TaVelSrv/settings/foldJsonStatus.h"
#include "taorda/quarks/tMemory.h"

tFileChangeMonitor* tFileChangeMonitor::create(const char* folder, iChangeListener* listener,
                                               tStatus& status) {
  if (status.isError()) return nullptr;
  void* memory = allocateWithStatus(sizeof(tFileChangeMonitor), status);
  if (!memory) return nullptr;
  tFileChangeMonitor* monitor = new (memory) tFileChangeMonitor(folder, listener, status);
  // The object was fully constructed even though its setup failed, so it goes through the normal
  // destructor.
  if (status.isError()) {
    destroy(monitor);
    return nullptr;
  }
  return monitor;
}

void tFileChangeMonitor::destroy(tFileChangeMonitor* monitor) {
  if (!monitor) return;
  monitor->~tFileChangeMonitor();
  void* memory = monitor;
  freeOwnedBuffer(&memory);
}

// The monitor is opened from folder_ and reports into json_, so both must be declared before it.
tFileChangeMonitor::tFileChangeMonitor(const char* folder, iChangeListener* listener,
                                       tStatus& status)
    : folder_(folder ? folder : ""),
      listener_(listener),
      monitor_(folder_.cStr(), json_),
      stop_(0) {
  if (folder_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  foldJsonStatus(json_, status);
  if (status.isError()) {
    stop_.store(1);
    return;
  }
  controller_.start(this, status);
}

tFileChangeMonitor::~tFileChangeMonitor() {
  // The flag is set before the wake; otherwise the thread could wake, find no stop and wait again.
  stop_.store(1);
  if (monitor_.isOpen()) monitor_.wake();
  if (controller_.isRunning()) {
    tStatus ignored;
    controller_.join(ignored);
  }
  controller_.closeHandle();
  // Closed only after the join, when run() can no longer be waiting on it.
  monitor_.close();
}

i32 tFileChangeMonitor::run() {
  tStatus status;
  tJsonStatus json;
  while (!stop_.load()) {
    if (status.isError()) break;
    u32 index = 0;
    if (!monitor_.wait(index, json)) {
      foldJsonStatus(json, status);
      break;
    }
    // The wake may have come with the change: a stop wins.
    if (stop_.load()) break;
    if (index == 0) {
      if (listener_) listener_->onChange();
    } else {
      TAVEL_SET_STATUS(status, kStatusInternal);
    }
    foldJsonStatus(json, status);
  }
  // A failure ends the thread quietly; the owner makes a new monitor.
  return status.code;
}

// Thread body that turns signals of an auto-reset event into calls of a
// listener, until it is stopped.
#pragma once

#include <atomic>

#include "taorda/quarks/tEventObject.h"
#include "taorda/quarks/tRunnable.h"
#include "tavelsrv/device/iChangeListener.h"

class tEvent : public iRunnable {
 public:
  // owner is not owned. -52008 when the event cannot be created; the body
  // then starts stopped and run returns at once.
  tEvent(iChangeListener* owner, tStatus& status);
  ~tEvent() override = default;
  tEvent(const tEvent&) = delete;
  tEvent& operator=(const tEvent&) = delete;

  // Returns the stop flag.
  i32 run() override;

  // Any thread. Signals that arrive before the worker gets round to them
  // collapse into one call of the owner.
  void signal() { event_.signal(); }
  // Any thread; the worker ends after the listener call it may be in.
  void requestStop();

 private:
  iChangeListener* owner_;
  tEventObject event_;
  std::atomic<u8> stop_;
};

// Change listener that moves each notification onto a worker thread of its
// own and calls the real listener there.
#pragma once

#include "taorda/protons/tThreadController.h"
#include "taorda/quarks/tEvent.h"

class tNotifier : public iChangeListener {
 public:
  // Starts the worker. Null, with the status set, when anything fails
  // (-52005 without a listener, -52000, -52008). The listener is not owned.
  [[nodiscard]] static tNotifier* create(iChangeListener* listener, tStatus& status);

  // Stops the worker and frees the notifier; null is accepted. No listener
  // call starts after it returns. Called from inside the listener (on the
  // worker) it cannot wait for its own thread: it reports -52003, and the
  // worker frees the notifier itself once the listener call returns. The
  // destructor is private so that this is the only way out.
  static void destroy(tNotifier* notifier, tStatus& status);

  // What the notifying thread calls: wakes the worker and returns at once.
  void onChange() override { body_.signal(); }

  tNotifier(const tNotifier&) = delete;
  tNotifier& operator=(const tNotifier&) = delete;

 private:
  class tBody : public tEvent {
   public:
    tBody(tNotifier* notifier, iChangeListener* listener, tStatus& status)
        : tEvent(listener, status), notifier_(notifier) {}
    i32 run() override;

   private:
    tNotifier* notifier_;
  };

  tNotifier(iChangeListener* listener, tStatus& status);
  ~tNotifier() override = default;
  static void release(tNotifier* notifier);

  tBody body_;
  tThreadController controller_;
  bool freeOnExit_;  // touched only on the worker thread once it runs
};

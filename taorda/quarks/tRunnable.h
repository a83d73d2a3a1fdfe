// The two small interfaces of the worker threads: something a thread runs, and
// something told that a watched thing changed.
#pragma once

#include "taorda/quarks/tTypes.h"

class iRunnable {
 public:
  virtual ~iRunnable() = default;
  // Runs on the worker thread; the result is not used.
  virtual i32 run() = 0;
};

class iChangeListener {
 public:
  virtual void onChange() = 0;

 protected:
  // Listeners belong to whoever made them, never to whoever tells them of a
  // change, so nobody deletes one through this interface.
  virtual ~iChangeListener() = default;
};

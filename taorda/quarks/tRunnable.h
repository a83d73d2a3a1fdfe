// What a worker thread runs.
#pragma once

#include "tavelsrv/tTypes.h"

class iRunnable {
 public:
  virtual ~iRunnable() = default;
  // Runs on the worker thread; the result is not used.
  virtual i32 run() = 0;
};

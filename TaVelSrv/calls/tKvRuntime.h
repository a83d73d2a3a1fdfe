// The host environment's three run-time functions as one record: the lazy
// binding's, which a reference open stores in its entry and the KV family
// registers its clean-up with, or those an fpga open finds in a library the
// caller names.
#pragma once

#include "tavelsrv/tKvRuntimeFunctions.h"

struct tKvRuntime {
  tKvArrayResizeFunction resize;
  tKvCleanupRegistrationFunction cleanup;
  tKvNewHandleFunction newHandle;
};

// The binding's functions, which find the run-time module at each call.
const tKvRuntime& kvBoundRuntime();

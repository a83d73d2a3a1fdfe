// The host environment's three run-time functions as one record, as the lazy
// binding reaches them: the functions a reference open stores in its entry
// and the clean-up registration of the KV family.
#pragma once

#include "tavelsrv/tKvRuntimeFunctions.h"

struct tKvRuntime {
  tKvArrayResizeFunction resize;
  tKvCleanupRegistrationFunction cleanup;
  tKvNewHandleFunction newHandle;
};

// The binding's functions, which find the run-time module at each call.
const tKvRuntime& kvBoundRuntime();

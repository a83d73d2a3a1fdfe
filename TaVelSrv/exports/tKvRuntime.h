// The host environment's three run-time functions as one record: the ones the
// lazy binding resolves per call, or the ones stored in a session's entry.
#pragma once

#include "tavelsrv/tKvRuntimeFunctions.h"

struct tKvRuntime {
  tKvArrayResizeFunction resize;
  tKvCleanupRegistrationFunction cleanup;
  tKvNewHandleFunction newHandle;
};

// The functions of the environment's run-time module, found at each call.
const tKvRuntime& kvBoundRuntime();

// The host environment's three functions of an fpga session, and the clean-up
// procedure an fpga open registers.
#pragma once

#include "tavelsrv/tKvRuntimeFunctions.h"

struct tFpgaHostFunctions {
  tKvCleanupRegistrationFunction cleanup;
  tKvArrayResizeFunction resize;
  tKvNewHandleFunction newHandle;
};

// Handed to the environment with a session handle: closes the session.
i32 fpgaSessionCleanupProc(u64 session);

// The host environment's three functions of an fpga session, the library an
// fpga open may take them from, and the clean-up procedure it registers.
#pragma once

#include "taorda/quarks/tLibrary.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

struct tFpgaHostFunctions {
  tKvCleanupRegistrationFunction cleanup;
  tKvArrayResizeFunction resize;
  tKvNewHandleFunction newHandle;
};

// Handed to the environment with a session handle: closes the session.
i32 fpgaSessionCleanupProc(u64 session);

// Keeps a library loaded until detach. The clean-up procedure is called by the
// library whose functions the session used, so it must not unload that
// library under its caller's feet. A second reference to a module already
// kept is dropped at once.
void retireHostLibrary(tLibrary* library);
// At detach.
void releaseRetiredHostLibraries();

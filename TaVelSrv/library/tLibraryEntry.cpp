// The shared library's attach and detach. dlopen cannot be made to fail from
// here, so a failed attach is kept and every export reports it.
#include "TaVelSrv/exports/tLibraryLifecycle.h"

namespace {

__attribute__((constructor)) void attachLibrary() {
  tStatus status;
  processAttach(status);
}

__attribute__((destructor)) void detachLibrary() { processDetach(); }

}  // namespace

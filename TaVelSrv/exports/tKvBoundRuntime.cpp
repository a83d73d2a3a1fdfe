// Until the lazy binding lands: the functions as the process exports them.
#include <dlfcn.h>

#include "TaVelSrv/exports/tKvRuntime.h"

namespace {
template <class F>
F find(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}
}  // namespace

const tKvRuntime& kvBoundRuntime() {
  static const tKvRuntime runtime = {
      find<tKvArrayResizeFunction>(kKvArrayResizeName),
      find<tKvCleanupRegistrationFunction>(kKvCleanupRegistrationName),
      find<tKvNewHandleFunction>(kKvNewHandleName)};
  return runtime;
}

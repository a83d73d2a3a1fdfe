#include "TaVelSrv/calls/tRetiredHostLibraries.h"

tRetiredHostLibraries::~tRetiredHostLibraries() {
  for (tLibrary* library : libraries_) delete library;
}

void tRetiredHostLibraries::retire(tLibrary* library) {
  if (!library) return;
  std::lock_guard<std::mutex> hold(lock_);
  for (tLibrary* kept : libraries_) {
    if (kept->sameModule(*library)) {
      delete library;
      return;
    }
  }
  libraries_.pushBack(library);
  // Without room to keep it the library stays loaded for good: a leak of one
  // reference, never an unload under a caller.
  if (libraries_.allocFailed) libraries_.allocFailed = 0;
}

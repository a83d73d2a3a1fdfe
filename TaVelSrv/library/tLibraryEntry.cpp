// The shared library's attach and detach. dlopen cannot be made to fail from
// here, so a failed attach is kept and every export reports it.
#include "TaVelSrv/library/tLibrary.h"

namespace {

__attribute__((constructor)) void attachLibrary() {
  tStatus status;
  tLibraryRoot::attach(tLibrarySeams(), status);
}

__attribute__((destructor)) void detachLibrary() { tLibraryRoot::detach(); }

}  // namespace

#include "TaVelSrv/exports/tFpgaHostFunctions.h"

#include <mutex>

#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tamur/tVector.h"

namespace {

struct tRetiredLibraries {
  // A static's destructor may run before the detach at exit; whichever runs
  // first releases them.
  ~tRetiredLibraries() {
    for (tLibrary* library : libraries) delete library;
  }

  std::mutex lock;
  tVector<tLibrary*> libraries;
};

tRetiredLibraries& retired() {
  static tRetiredLibraries list;
  return list;
}

}  // namespace

i32 fpgaSessionCleanupProc(u64 session) {
  const u32 handle = static_cast<u32>(session);
  tFpgaSessionTable* table = tFpgaSessionTable::instance();
  if (!table) return 0;
  tLibrary* library = nullptr;
  {
    tStatus status;
    tSessionWriteAccess access(handle, status);
    if (!status.isError()) library = access.takeHostLibrary();
  }
  retireHostLibrary(library);
  tStatus status;
  table->close(handle, status);
  return 0;
}

void retireHostLibrary(tLibrary* library) {
  if (!library) return;
  tRetiredLibraries& list = retired();
  std::lock_guard<std::mutex> hold(list.lock);
  for (tLibrary* kept : list.libraries) {
    if (kept->sameModule(*library)) {
      delete library;
      return;
    }
  }
  list.libraries.pushBack(library);
  // Without room to keep it the library stays loaded for good: a leak of one
  // reference, never an unload under a caller.
  if (list.libraries.allocFailed) list.libraries.allocFailed = 0;
}

void releaseRetiredHostLibraries() {
  tRetiredLibraries& list = retired();
  std::lock_guard<std::mutex> hold(list.lock);
  for (tLibrary* library : list.libraries) delete library;
  list.libraries.clear();
}

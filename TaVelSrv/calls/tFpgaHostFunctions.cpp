#include "TaVelSrv/calls/tFpgaHostFunctions.h"
#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"

i32 fpgaSessionCleanupProc(u64 session) {
  const u32 handle = static_cast<u32>(session);
  tLibraryRoot* root = tLibraryRoot::current();
  if (!root) return 0;
  tFpgaSessionTable& table = root->sessionTable();
  tLibrary* library = nullptr;
  {
    tStatus status;
    tSessionWriteAccess access(&table, handle, status);
    if (!status.isError()) library = access.takeHostLibrary();
  }
  root->retiredHostLibraries().retire(library);
  tStatus status;
  table.close(handle, status);
  return 0;
}

#include "TaVelSrv/exports/tLibraryLifecycle.h"

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"

void processAttach(tStatus& status) {
  tFpgaSessionTable::create(status);
  tIndexBroker::create(status);
  if (status.isError()) processDetach();
  setLibraryAttachCode(status.code);
}

void processDetach() {
  tIndexBroker::destroy();
  tFpgaSessionTable::destroy();
}

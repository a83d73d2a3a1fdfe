#include "TaVelSrv/exports/tLibraryLifecycle.h"

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/client/tClientManager.h"
#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"

void processAttach(tStatus& status) {
  tDeviceList::create(status);
  tClientManager::create(status);
  tFpgaSessionTable::create(status);
  tIndexBroker::create(status);
  if (status.isError()) processDetach();
  setLibraryAttachCode(status.code);
}

void processDetach() {
  tIndexBroker::destroy();
  tFpgaSessionTable::destroy();
  tClientManager::destroy();
  tDeviceList::destroy();
}

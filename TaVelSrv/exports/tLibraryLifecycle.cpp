/*
 * Attach builds the process-wide objects one after another on one shared status, and detach takes
 * them down from last to first. The order matters because the host is given the device list
 * created just before it.
 */
#include "TaVelSrv/exports/tLibraryLifecycle.h"

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/client/tClientManager.h"
#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/exports/tFpgaCall.h"
#include "TaVelSrv/exports/tFpgaHostFunctions.h"
#include "TaVelSrv/exports/tListCaches.h"
#include "TaVelSrv/exports/tReservationCounter.h"
#include "TaVelSrv/host/tHost.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"

void processAttach(tStatus& status) {
  fpgaReservations().reset();
  tDeviceList::create(status);
  if (!status.isError()) tHost::initialize(tDeviceList::instance(), status);
  tClientManager::create(status);
  tFpgaSessionTable::create(status);
  tIndexBroker::create(status);
  entryPointsInitialize(status);
  kvReservations().reset();
  // Detach takes no status, so the code of the failure survives the roll-back and is what gets
  // recorded below.
  if (status.isError()) processDetach();
  setLibraryAttachCode(status.code);
}

void processDetach() {
  entryPointsFinalize();
  tIndexBroker::destroy();
  tFpgaSessionTable::destroy();
  // After the table: sessions still bound may hold functions of these.
  releaseRetiredHostLibraries();
  tClientManager::destroy();
  tHost::destroy();
  tDeviceList::destroy();
}

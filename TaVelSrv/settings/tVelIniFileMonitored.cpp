/*
 * Adds an optional folder watch to the settings file; monitor_ owns at most one running monitor,
 * and no lock here guards it, so calls to start and stop must not overlap.
 */
#include "TaVelSrv/settings/tVelIniFileMonitored.h"

#include "TaVelSrv/settings/tFileChangeMonitor.h"

tVelIniFileMonitored::tVelIniFileMonitored(iChangeListener* listener, const char* folder,
                                           const char* path, tStatus& status)
    : tVelIniFile(path, status),
      listener_(listener),
      folder_(folder ? folder : ""),
      monitor_(nullptr) {
  if (!status.isError() && folder_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

tVelIniFileMonitored::~tVelIniFileMonitored() { stopMonitor(); }

void tVelIniFileMonitored::startMonitor(tStatus& status) {
  if (status.isError()) return;
  tFileChangeMonitor* fresh = tFileChangeMonitor::create(folder_.cStr(), listener_, status);
  // The old monitor goes only after the new one was attempted, and it goes even when that attempt
  // failed.
  stopMonitor();
  monitor_ = fresh;
}

void tVelIniFileMonitored::stopMonitor() {
  tFileChangeMonitor::destroy(monitor_);
  monitor_ = nullptr;
}

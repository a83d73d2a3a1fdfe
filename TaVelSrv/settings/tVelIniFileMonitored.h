// The settings file with the settings-folder monitor, which the host starts
// while notification handlers are registered.
#pragma once

#include "TaVelSrv/settings/tVelIniFile.h"

class iChangeListener;
class tFileChangeMonitor;

class tVelIniFileMonitored : public tVelIniFile {
 public:
  tVelIniFileMonitored(iChangeListener* listener, const char* folder, const char* path,
                       tStatus& status);
  ~tVelIniFileMonitored() override;

  // Replaces a running monitor; on an error none is left.
  void startMonitor(tStatus& status);
  // Returns once the monitor thread has ended.
  void stopMonitor();
  bool isMonitoring() const { return monitor_ != nullptr; }

 private:
  iChangeListener* listener_;
  tString folder_;
  tFileChangeMonitor* monitor_;
};

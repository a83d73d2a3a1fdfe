// The worker thread that waits for any change in the settings folder and
// tells a listener, so that changes made by other processes are noticed.
#pragma once

#include <atomic>

#include "tabexa/internal/DirectoryMonitorImpl.h"
#include "tamur/tString.h"
#include "taorda/protons/tThreadController.h"
#include "tavelsrv/device/iChangeListener.h"

class tFileChangeMonitor : public iRunnable {
 public:
  // Starts watching folder and the thread. On an error the thread is not
  // left running and the caller deletes the object.
  [[nodiscard]] static tFileChangeMonitor* create(const char* folder, iChangeListener* listener,
                                                  tStatus& status);
  static void destroy(tFileChangeMonitor* monitor);

  // Stops and joins the thread; a listener call in progress is waited for, so
  // the caller must not hold a lock that the listener takes.
  ~tFileChangeMonitor() override;
  tFileChangeMonitor(const tFileChangeMonitor&) = delete;
  tFileChangeMonitor& operator=(const tFileChangeMonitor&) = delete;

  i32 run() override;

 private:
  tFileChangeMonitor(const char* folder, iChangeListener* listener, tStatus& status);

  tString folder_;
  iChangeListener* listener_;
  tJsonStatus json_;
  DirectoryMonitorImpl monitor_;
  std::atomic<u8> stop_;
  tThreadController controller_;
};

// Waits until something in one folder changes, or until woken to stop.
#pragma once

#include "tabexa/internal/tFileDescriptor.h"
#include "tabexa/internal/tJsonStatus.h"

// One thread waits in a loop; any other thread may wake it. Close only after
// the waiting thread has been joined.
class DirectoryMonitorImpl {
 public:
  // -52008 when the folder cannot be watched (missing, not a folder, no
  // descriptors left); nothing when the status already holds an error.
  DirectoryMonitorImpl(const char* path, tJsonStatus& status);
  ~DirectoryMonitorImpl() { close(); }
  DirectoryMonitorImpl(const DirectoryMonitorImpl&) = delete;
  DirectoryMonitorImpl& operator=(const DirectoryMonitorImpl&) = delete;

  // Blocks without a time limit. True with index 0 after a change in the
  // folder; false after a wake (status untouched) or a failure (status set),
  // including the folder itself being deleted or moved.
  [[nodiscard]] bool wait(u32& index, tJsonStatus& status);
  // Ends the present wait and every later one: the wake stays signalled.
  void wake();
  void close();

  bool isOpen() const { return notify_.valid() && wake_.valid(); }

 private:
  tFileDescriptor wake_;
  tFileDescriptor notify_;
  bool gone_ = false;  // touched by the waiting thread only
};

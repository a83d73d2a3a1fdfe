// Exclusive lock over a whole open file, held between processes and between
// two opens of the file in one process.
#pragma once

#include "tabexa/internal/tFileDescriptor.h"
#include "tabexa/internal/tJsonStatus.h"

// Opens the lock file read-only, creating it (0644) and its folders (0755)
// when missing. Its contents are never used.
void openLockFile(const char* path, tFileDescriptor& out, tJsonStatus& status);

// Threads of one process also exclude each other through it, but owners take
// their own mutex first so that a thread waits on the mutex, not on the file.
class FileLockImpl {
 public:
  // The descriptor is not owned and must stay open while the lock lives.
  FileLockImpl(int fd, tJsonStatus& status);
  // Unlocks when still locked.
  ~FileLockImpl() { unlock(); }
  FileLockImpl(const FileLockImpl&) = delete;
  FileLockImpl& operator=(const FileLockImpl&) = delete;

  // Waits as long as another holder has the file locked.
  void lock(tJsonStatus& status);
  // A failed unlock is not reported; closing the descriptor drops the lock too.
  void unlock();
  bool isLocked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

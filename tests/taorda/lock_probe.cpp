// A library with locks of its own, which the lock tests load and unload.
#include "taorda/quarks/tReaderWriterLock.h"

// Takes and leaves a read of the library's own lock.
extern "C" __attribute__((visibility("default"))) void tavelLockProbeRead() {
  static tStatus status;
  static tReaderWriterLock lock(status);
  tReadLockGuard read(lock);
}

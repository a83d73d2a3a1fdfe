#include "tabexa/internal/FileLockImpl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tabexa/internal/tFolders.h"
#include "tamur/tString.h"

namespace {

constexpr mode_t kLockFileMode = 0644;

void makeParentFolders(const char* path, tJsonStatus& status) {
  const char* slash = strrchr(path, '/');
  if (!slash || slash == path) return;
  tString parent(path, slash);
  if (parent.allocFailed) {
    TABEXA_REPORT_MEMORY_FULL(status);
    return;
  }
  makeFolders(parent.cStr(), status);
}

}  // namespace

void openLockFile(const char* path, tFileDescriptor& out, tJsonStatus& status) {
  if (status.isError()) return;
  if (!path || !*path) {
    TABEXA_REPORT_OS_ERROR(status, ENOENT);
    return;
  }
  // Every settings operation opens the lock file: the folders are made only
  // when the plain open finds something missing.
  bool foldersMade = false;
  for (;;) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      out.reset(fd);
      return;
    }
    if (errno != ENOENT) {
      TABEXA_REPORT_ERRNO(status);
      return;
    }
    if (!foldersMade) {
      makeParentFolders(path, status);
      if (status.isError()) return;
      foldersMade = true;
    }
    fd = open(path, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, kLockFileMode);
    if (fd >= 0) {
      out.reset(fd);
      // Other users' processes must open it too, whatever our umask.
      fchmod(fd, kLockFileMode);
      return;
    }
    if (errno != EEXIST) {
      TABEXA_REPORT_ERRNO(status);
      return;
    }
  }
}

FileLockImpl::FileLockImpl(int fd, tJsonStatus& status) : fd_(fd) {
  if (status.isError()) return;
  if (fcntl(fd, F_GETFD) < 0) TABEXA_REPORT_ERRNO(status);
}

// flock: fcntl locks want a writable fd and do not exclude two opens in one process.
void FileLockImpl::lock(tJsonStatus& status) {
  if (status.isError()) return;
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      TABEXA_REPORT_ERRNO(status);
      return;
    }
  }
  locked_ = true;
}

void FileLockImpl::unlock() {
  if (!locked_) return;
  while (flock(fd_, LOCK_UN) != 0 && errno == EINTR) {
  }
  locked_ = false;
}

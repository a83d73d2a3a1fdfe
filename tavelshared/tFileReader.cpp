#include "tavelshared/tFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "taorda/quarks/tMemory.h"

tFileReader::tFileReader(const char* path, tStatus& status)
    : file(nullptr), size(0), errorCode(kStatusFileUnreadable) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it does not
  // change reads of a regular file.
  int fd = open(path ? path : "", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    TAVEL_SET_STATUS(status, errorCode);
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    TAVEL_SET_STATUS(status, errorCode);
    return;
  }
  file = fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    TAVEL_SET_STATUS(status, errorCode);
    return;
  }
  size = static_cast<u64>(info.st_size);
}

tFileReader::~tFileReader() { close(); }

void tFileReader::close() {
  if (file) fclose(file);
  file = nullptr;
}

char* tFileReader::readAll(u64* length, tStatus& status) {
  *length = 0;
  if (status.isError()) return nullptr;
  if (!file) {
    TAVEL_SET_STATUS(status, errorCode);
    return nullptr;
  }
  char* buffer = static_cast<char*>(allocateWithStatus(size + 1, status));
  if (!buffer) return nullptr;
  u64 done = 0;
  while (done < size) {
    size_t n = fread(buffer + done, 1, size - done, file);
    if (n == 0) break;
    done += n;
  }
  if (ferror(file)) {
    void* p = buffer;
    freeOwnedBuffer(&p);
    TAVEL_SET_STATUS(status, errorCode);
    return nullptr;
  }
  buffer[done] = 0;
  *length = done;
  return buffer;
}

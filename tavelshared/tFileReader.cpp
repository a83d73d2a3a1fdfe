#include "tavelshared/tFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "taorda/quarks/tMemory.h"

tFileReader::tFileReader(const char* path)
    : size_(0), mode_(0), openFailure_(tFileReadFailure::kUnreadable) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it does not
  // change reads of a regular file.
  tFileDescriptor fd(open(path ? path : "", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) openFailure_ = tFileReadFailure::kMissing;
    return;
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return;
  size_ = static_cast<u64>(info.st_size);
  mode_ = static_cast<u32>(info.st_mode & 0777);
  fd_ = static_cast<tFileDescriptor&&>(fd);
  openFailure_ = tFileReadFailure::kNone;
}

tFileReader::tFileReader(const char* path, tStatus& status) : tFileReader(path) {
  if (!isOpen()) TAVEL_SET_STATUS(status, kStatusFileUnreadable);
}

tFileReadFailure tFileReader::readToEndThrough(tRoomFunction room, void* context, u64* length) {
  *length = 0;
  if (!isOpen()) return openFailure_;
  // One byte beyond the file's size stays free for a NUL. A 10-byte file gets capacity 11; after
  // 10 bytes a single-byte probe finds the end without growing. If the probe finds an eleventh
  // byte, the capacity becomes 22 and that byte is stored after the 10 kept ones.
  u64 capacity = size_ + 1;
  char* buffer = room(context, capacity, 0);
  if (!buffer) return tFileReadFailure::kOutOfMemory;
  u64 have = 0;
  for (;;) {
    if (have == capacity - 1) {
      // A byte past the size read at open: the file grew, or this is its end.
      if (capacity > (~static_cast<u64>(0) >> 2)) return tFileReadFailure::kOutOfMemory;
      char end;
      ssize_t n = ::read(fd_.get(), &end, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return tFileReadFailure::kReadFailed;
      if (n == 0) break;
      capacity *= 2;
      buffer = room(context, capacity, have);
      if (!buffer) return tFileReadFailure::kOutOfMemory;
      buffer[have++] = end;
      continue;
    }
    ssize_t n = ::read(fd_.get(), buffer + have, capacity - 1 - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tFileReadFailure::kReadFailed;
    if (n == 0) break;
    have += static_cast<u64>(n);
  }
  *length = have;
  return tFileReadFailure::kNone;
}

char* tFileReader::readAll(u64* length, tStatus& status) {
  *length = 0;
  if (status.isError()) return nullptr;
  char* buffer = nullptr;
  auto room = [&buffer](u64 capacity, u64 have) -> char* {
    char* larger = static_cast<char*>(allocateMemory(capacity));
    if (!larger) return nullptr;
    if (have) memcpy(larger, buffer, have);
    // The old block is freed only after its bytes are copied. When the allocation fails, buffer
    // still holds it and the failure path below frees it.
    void* old = buffer;
    freeOwnedBuffer(&old);
    buffer = larger;
    return larger;
  };
  u64 have = 0;
  const tFileReadFailure failure = readToEnd(room, &have);
  if (failure != tFileReadFailure::kNone) {
    void* p = buffer;
    freeOwnedBuffer(&p);
    TAVEL_SET_STATUS(status, failure == tFileReadFailure::kOutOfMemory ? kStatusOutOfMemory
                                                                       : kStatusFileUnreadable);
    return nullptr;
  }
  buffer[have] = 0;
  *length = have;
  return buffer;
}

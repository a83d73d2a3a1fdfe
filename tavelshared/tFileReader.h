// The one whole-file read of the library: a regular file opened without
// blocking, read to its end into memory its caller provides.
#pragma once

#include <type_traits>

#include "tabexa/internal/tFileDescriptor.h"
#include "taorda/protons/tStatus.h"

enum class tFileReadFailure : u8 {
  kNone,
  kMissing,     // no such file or folder on the path
  kUnreadable,  // cannot be opened, or is no regular file
  kReadFailed,
  kOutOfMemory,
};

class tFileReader {
 public:
  // Only a regular file is opened: a directory cannot be read and a FIFO or a
  // device could block or never end.
  explicit tFileReader(const char* path);
  // The same, -63101 when the file is not open.
  tFileReader(const char* path, tStatus& status);
  tFileReader(const tFileReader&) = delete;
  tFileReader& operator=(const tFileReader&) = delete;

  bool isOpen() const { return fd_.valid(); }
  tFileReadFailure openFailure() const { return openFailure_; }
  // The size when it was opened.
  u64 size() const { return size_; }
  // The permission bits when it was opened.
  u32 mode() const { return mode_; }

  // Reads to the end, also past size() when the file grew meanwhile.
  // room(u64 capacity, u64 have) gives a buffer of capacity bytes that holds
  // the have bytes read so far, or null; it is asked for size() + 1 first and
  // for twice as much whenever that fills up, so the bytes read always leave
  // one byte free for a NUL. *length is the bytes read.
  template <class Room>
  tFileReadFailure readToEnd(Room&& room, u64* length);

  // Reads the whole file into a new NUL-terminated buffer (free with
  // freeOwnedBuffer); null with -63101 or -52000 on failure.
  [[nodiscard]] char* readAll(u64* length, tStatus& status);
  void close() { fd_.reset(); }

 private:
  typedef char* (*tRoomFunction)(void* context, u64 capacity, u64 have);
  tFileReadFailure readToEndThrough(tRoomFunction room, void* context, u64* length);

  tFileDescriptor fd_;
  u64 size_;
  u32 mode_;
  tFileReadFailure openFailure_;
};

template <class Room>
tFileReadFailure tFileReader::readToEnd(Room&& room, u64* length) {
  typedef std::remove_reference_t<Room> tCallable;
  tRoomFunction through = [](void* context, u64 capacity, u64 have) -> char* {
    return (*static_cast<tCallable*>(context))(capacity, have);
  };
  return readToEndThrough(through, const_cast<void*>(static_cast<const void*>(&room)), length);
}

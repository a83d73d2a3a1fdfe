// Opens a file for a whole-file read.
#pragma once

#include <cstdio>

#include "taorda/protons/tStatus.h"

enum : i32 { kStatusFileUnreadable = -63101 };

class tFileReader {
 public:
  // Only a regular file is opened: a directory cannot be read and a FIFO or a
  // device could block or never end. -63101 otherwise.
  tFileReader(const char* path, tStatus& status);
  ~tFileReader();
  tFileReader(const tFileReader&) = delete;
  tFileReader& operator=(const tFileReader&) = delete;

  // Reads the whole file into a new NUL-terminated buffer (free with
  // freeOwnedBuffer); *length is the bytes actually read, which is less than
  // size when the file shrank meanwhile. Null on failure.
  [[nodiscard]] char* readAll(u64* length, tStatus& status);
  void close();

  FILE* file;
  u64 size;
  i32 errorCode;
};

// Status of the file services: an error code plus a JSON text describing the
// error, which callers fold into a tStatus.
#pragma once

#include "tavelsrv/tTypes.h"

// Created as {0, 0, tJsonStatus::grow, nullptr} (or default-constructed); the
// text is freed by calling grow with 0, and by the destructor. The callback
// field cannot share the name of the static function in C++, hence growCallback.
struct tJsonStatus {
  i32 code = 0;
  u32 capacity = 0;
  bool (*growCallback)(tJsonStatus* status, u32 size) = &tJsonStatus::grow;
  // The text, its NUL, zero bytes and a final 'J': the zeros are the room the
  // writer may fill without growing.
  char* json = nullptr;

  tJsonStatus() = default;
  tJsonStatus(const tJsonStatus&) = delete;
  tJsonStatus& operator=(const tJsonStatus&) = delete;
  ~tJsonStatus() { grow(this, 0); }

  bool isError() const { return code < 0; }

  // 0 frees the text; otherwise ensures size bytes (512, or the next power of
  // two), keeping the text or starting with "{}". False when it cannot grow.
  static bool grow(tJsonStatus* status, u32 size);
};

// Copies source (or keeps the buffer's own text when null), zero-fills the rest
// and ends the buffer with 'J'. Returns the text's last character, or null
// when NUL and 'J' do not fit beside it.
char* jsonInitText(char* buffer, u64 size, const char* source);

// Doubles the status's buffer and returns the same offset in it, or null.
char* jsonGrowRelocating(char* position, tJsonStatus* status);

// Error descriptions; only the first error of a status is kept.
void jsonReportOsFault(tJsonStatus& status, int error, const char* file, u32 line);
void jsonReportMemoryFull(tJsonStatus& status, const char* file, u32 line);
void jsonReportTimedOut(tJsonStatus& status, const char* file, u32 line);

// Reads errno right here, so call it on the line after the failing call.
#define TABEXA_REPORT_ERRNO(status) jsonReportOsFault((status), errno, __FILE__, __LINE__)
#define TABEXA_REPORT_OS_ERROR(status, error) \
  jsonReportOsFault((status), (error), __FILE__, __LINE__)
#define TABEXA_REPORT_MEMORY_FULL(status) jsonReportMemoryFull((status), __FILE__, __LINE__)

/*
 * Keeps an error code together with a growable JSON text that describes it. The report functions
 * all go through describe, which starts an object and adds members before its closing brace with
 * the JSON writer. When the writer lacks room, it calls back into jsonGrowRelocating, which moves
 * the text and translates the position. The code is set before any text is written, so it survives
 * a failed allocation.
 */
#include "tabexa/internal/tJsonStatus.h"

#include <cstdlib>
#include <cstring>

#include "tabexa/internal/tJsonReader.h"
#include "tabexa/internal/tJsonWriter.h"
#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"

namespace {

constexpr u32 kFirstCapacity = 512;
// The largest request for which doubling from 512 still ends within u32, at 2^31; one more
// doubling would wrap to 0 and the loop in grow would not end.
constexpr u32 kLargestSize = 0x7FFFFFFF;
constexpr u32 kLargestRelocated = 1u << 30;

enum class tDetail { kNone, kOsFault, kTimedOut };

void describe(tJsonStatus& status, i32 code, const char* constant, const char* file, u32 line,
              tDetail detail, int error) {
  if (status.code < 0) return;
  status.code = code;
  if (status.json) {
    // A text left from earlier use is replaced by an empty object, not extended.
    if (!tJsonStatus::grow(&status, 4)) return;
    jsonInitText(status.json, status.capacity, "{}");
  }
  if (status.capacity < 4 && !tJsonStatus::grow(&status, 4)) return;
  const tJsonGrower grower{jsonGrowRelocating, &status};
  // Each add returns the new place of the closing brace, which keeps members in call order. After
  // one failure the null position passes through the remaining calls, which then add nothing.
  char* at = jsonEndOfTop(status.json);
  at = jsonAddString(at, "error_constant", constant, grower);
  at = jsonAddString(at, "file", file ? file : "", grower);
  at = jsonAddInt(at, "line", static_cast<i32>(line), grower);
  at = jsonAddString(at, "component", kTaVelSrvComponent, grower);
  if (detail == tDetail::kOsFault) {
    char* inner = jsonAddObject(at, "internal_error", grower);
    if (!inner) return;
    // inner is just past the new "{}", so one less is its closing brace. at is not used again,
    // because growing may move the buffer.
    inner = jsonAddString(inner - 1, "api", "posix", grower);
    inner = jsonAddUInt(inner, "code", static_cast<u32>(error), grower);
    char buffer[256];
    // The GNU strerror_r returns the message, which need not lie in buffer.
    jsonAddString(inner, "string", strerror_r(error, buffer, sizeof buffer), grower);
  } else if (detail == tDetail::kTimedOut) {
    char* inner = jsonAddObject(at, "tabexa_debug", grower);
    if (inner) jsonAddUInt(inner - 1, "requested_timeout_ms", 4294967295u, grower);
  }
}

}  // namespace

bool tJsonStatus::grow(tJsonStatus* status, u32 size) {
  if (size == 0) {
    free(status->json);
    status->json = nullptr;
    status->capacity = 0;
    return true;
  }
  if (size <= status->capacity) return true;
  if (size > kLargestSize) return false;
  u32 capacity = kFirstCapacity;
  while (capacity < size) capacity *= 2;
  char* buffer = static_cast<char*>(allocateMemory(capacity));
  if (!buffer) return false;
  // The text is copied before the old buffer is freed, so a failure leaves the status as it was.
  if (!jsonInitText(buffer, capacity, status->json ? status->json : "{}")) {
    free(buffer);
    return false;
  }
  free(status->json);
  status->json = buffer;
  status->capacity = capacity;
  return true;
}

char* jsonInitText(char* buffer, u64 size, const char* source) {
  if (!buffer || size < 2) return nullptr;
  const u64 length = source ? strlen(source) : strnlen(buffer, size);
  // Two bytes are reserved, for the NUL and the final 'J'. With size 8, "{}" is followed by five
  // zeros and 'J'.
  if (size - 2 < length) return nullptr;
  if (source) memmove(buffer, source, length);
  memset(buffer + length, 0, size - length - 1);
  buffer[size - 1] = 'J';
  return buffer + (length ? length - 1 : 0);
}

char* jsonGrowRelocating(char* position, tJsonStatus* status) {
  // A capacity of 1 would ask grow for 0 bytes, which frees the text.
  if (!position || !status || status->capacity < 2 || status->capacity > kLargestRelocated) {
    return nullptr;
  }
  const u64 offset = static_cast<u64>(position - status->json);
  // Asking for 1022 bytes at capacity 512 rounds up to 1024, and at 2^30 the request still stays
  // within kLargestSize.
  if (!tJsonStatus::grow(status, 2 * status->capacity - 2)) return nullptr;
  if (!jsonEndOfTop(status->json)) return nullptr;
  return status->json + offset;
}

void jsonReportOsFault(tJsonStatus& status, int error, const char* file, u32 line) {
  describe(status, kStatusOsFault, "taordaerr_osFault", file, line, tDetail::kOsFault, error);
}

void jsonReportMemoryFull(tJsonStatus& status, const char* file, u32 line) {
  describe(status, kStatusOutOfMemory, "taordaerr_memoryFull", file, line, tDetail::kNone, 0);
}

void jsonReportTimedOut(tJsonStatus& status, const char* file, u32 line) {
  describe(status, kStatusTimedOut, "taordaerr_operationTimedOut", file, line, tDetail::kTimedOut,
           0);
}

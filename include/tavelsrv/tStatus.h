// The status record that crosses every boundary of the library, passed last.
#pragma once

#include <cstddef>

#include "tavelsrv/tStatusCodes.h"
#include "tavelsrv/tTypes.h"

// Compact form: {size 8, code}. A record whose size is 208 or more is the full
// form (tStatusFull); such records come from outside callers, so the full
// fields are only ever reached through the byte offsets below.
struct tStatus {
  u32 size;
  i32 code;

  tStatus() : size(kCompactSize), code(0) {}

  bool isError() const { return code < 0; }
  bool isWarning() const { return code > 0; }
  bool isFull() const { return size >= kFullSize; }

  static bool set(tStatus& status, i32 code, const char* component, const char* file, u32 line);
  static bool merge(tStatus& dest, const tStatus& src);
  // A code that arrives as a value (a device's word, an i32 result), taken
  // by the rule of set as the library's own ("TaVelSrv") from file and line.
  // A 0 returns at once, touching nothing: success costs a compare, on the
  // register paths too.
  static bool mergeCode(tStatus& status, i32 code, const char* file, u32 line) {
    if (code == 0) return false;
    return mergeNonZeroCode(status, code, file, line);
  }
  static void clear(tStatus& status);

  static constexpr u32 kCompactSize = 8;
  static constexpr u32 kFullSize = 208;

 private:
  static bool mergeNonZeroCode(tStatus& status, i32 code, const char* file, u32 line);
};
static_assert(sizeof(tStatus) == 8, "compact status is 8 bytes");

// Layout of the full form, byte for byte as outside callers hand it in.
struct tStatusFull {
  u32 size;
  i32 code;
  char component[10];
  char file[101];
  u8 padding0;
  u32 line;
  u32 padding1;
  u64 extra[10];

  static constexpr size_t kComponentOffset = 8;
  static constexpr size_t kComponentSize = 10;
  static constexpr size_t kFileOffset = 18;
  static constexpr size_t kFileSize = 101;
  static constexpr size_t kLineOffset = 120;
  static constexpr size_t kExtraOffset = 128;
  static constexpr size_t kExtraCount = 10;
};
static_assert(sizeof(tStatusFull) == 208, "full status is 208 bytes");
static_assert(offsetof(tStatusFull, component) == tStatusFull::kComponentOffset, "layout");
static_assert(offsetof(tStatusFull, file) == tStatusFull::kFileOffset, "layout");
static_assert(offsetof(tStatusFull, line) == tStatusFull::kLineOffset, "layout");
static_assert(offsetof(tStatusFull, extra) == tStatusFull::kExtraOffset, "layout");

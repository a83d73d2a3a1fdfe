// The status record every internal operation reports through, passed last.
#pragma once

#include "taorda/quarks/tTypes.h"
#include "taorda/protons/tStatusCodes.h"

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
  static void clear(tStatus& status);

  static constexpr u32 kCompactSize = 8;
  static constexpr u32 kFullSize = 208;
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

extern const char kTaVelSrvComponent[];  // "TaVelSrv"

// tStatus::set with the component fixed to "TaVelSrv"; the third argument is unused.
bool setTaVelSrvStatus(tStatus& status, i32 code, const void* unused, const char* file, u32 line);

// Low 32 bits of value; -52005 when value does not fit.
u32 checkedSizeToU32(u64 value, tStatus& status);

// The one way the library reports a code: component, this file and line.
#define TAVEL_SET_STATUS(status, code) setTaVelSrvStatus((status), (code), nullptr, __FILE__, __LINE__)

// Starts with the caller's code and merges the final code back into the
// caller's word when it goes out of scope.
class tStatusInt32Writeback {
 public:
  explicit tStatusInt32Writeback(i32* target);
  virtual ~tStatusInt32Writeback();
  tStatusInt32Writeback(const tStatusInt32Writeback&) = delete;
  tStatusInt32Writeback& operator=(const tStatusInt32Writeback&) = delete;

  tStatus& status() { return status_; }

 private:
  tStatus status_;
  i32* target_;
};

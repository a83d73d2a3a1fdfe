// How the library fills the status record: its component, the checked size
// conversion, and the writeback into a caller's status word.
#pragma once

#include "tavelsrv/tStatus.h"

extern const char kTaVelSrvComponent[];  // "TaVelSrv"

// tStatus::set with the component fixed to "TaVelSrv"; the third argument is unused.
bool setTaVelSrvStatus(tStatus& status, i32 code, const void* unused, const char* file, u32 line);

// Low 32 bits of value; -52005 when value does not fit.
u32 checkedSizeToU32(u64 value, tStatus& status);

// The one way the library reports a code: component, this file and line.
#define TAVEL_SET_STATUS(status, code) \
  setTaVelSrvStatus((status), (code), nullptr, __FILE__, __LINE__)

// A code that some call answered, merged where it arrives: this file and line.
#define TAVEL_MERGE_CODE(status, code) tStatus::mergeCode((status), (code), __FILE__, __LINE__)

// Starts with the caller's code and merges the final code back into the
// caller's word when it goes out of scope. A call that starts and ends at 0
// touches nothing but the caller's word, once.
class tStatusInt32Writeback {
 public:
  explicit tStatusInt32Writeback(i32* target) : target_(target) {
    if (target_ && *target_ != 0) seed();
  }
  virtual ~tStatusInt32Writeback() {
    // A 0 is never taken into the caller's word.
    if (status_.code != 0 && target_) writeBack();
  }
  tStatusInt32Writeback(const tStatusInt32Writeback&) = delete;
  tStatusInt32Writeback& operator=(const tStatusInt32Writeback&) = delete;

  tStatus& status() { return status_; }

 private:
  void seed();
  void writeBack();

  tStatus status_;
  i32* target_;
};

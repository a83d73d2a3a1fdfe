/*
 * Keeps the process-wide attach code in one atomic and puts a negative one into each tEntryStatus
 * as it starts.
 */
#include "TaVelSrv/exports/tEntryStatus.h"

#include <atomic>

namespace {
std::atomic<i32> gAttachCode{0};
}

i32 libraryAttachCode() { return gAttachCode.load(std::memory_order_relaxed); }
void setLibraryAttachCode(i32 code) { gAttachCode.store(code); }

tEntryStatus::tEntryStatus(i32* word) : tStatusInt32Writeback(word) {
  i32 attach = libraryAttachCode();
  if (attach < 0) TAVEL_SET_STATUS(status(), attach);
}

#include "TaVelSrv/exports/tFpgaCall.h"

#include <cstring>

#include "TaVelSrv/exports/tEntryStatus.h"

tStatus fpgaCallStatus() {
  tStatus status;
  i32 attach = libraryAttachCode();
  if (attach < 0) TAVEL_SET_STATUS(status, attach);
  return status;
}

bool scalarFifoType(u32 typeCode, u32 widthBits, tFifoElementType& type, tStatus& status) {
  type = {typeCode, widthBits, 0};
  if (status.isError()) return false;
  u32 size = fifoElementSize(typeCode);
  // For an element of 4 bytes, widths 1 to 32 pass and 33 is refused. A type code of size 0 is
  // refused too.
  if (size == 0 || widthBits == 0 || widthBits > 8 * size) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return false;
  }
  return true;
}

std::atomic<i32>& fpgaReservationCount() {
  static std::atomic<i32> count{0};
  return count;
}

void reserveForFpgaOpen(tFpgaSession* session, tStatus& status) {
  for (i32 n = fpgaReservationCount().load(); n > 0 && !status.isError(); --n) {
    session->irqReserve(status);
  }
}

u8* hostFifoElements(const tKvHandle array, u32 typeCode) {
  if (!array || !*array) return nullptr;
  return static_cast<u8*>(*array) + (fifoElementSize(typeCode) == 8 ? 8 : sizeof(i32));
}

void setHostElementCount(const tKvHandle array, u32 count) {
  if (!array || !*array) return;
  i32 stored = count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<i32>(count);
  memcpy(*array, &stored, sizeof stored);
}

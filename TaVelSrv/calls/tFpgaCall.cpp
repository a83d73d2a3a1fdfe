#include "TaVelSrv/calls/tFpgaCall.h"

tStatus fpgaCallStatus() {
  tStatus status;
  i32 attach = tLibraryRoot::attachCode();
  if (attach < 0) TAVEL_SET_STATUS(status, attach);
  return status;
}

bool scalarFifoType(u32 typeCode, u32 widthBits, tFifoElementType& type, tStatus& status) {
  type = {typeCode, widthBits, 0};
  if (status.isError()) return false;
  u32 size = fifoElementSize(typeCode);
  if (size == 0 || widthBits == 0 || widthBits > 8 * size) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return false;
  }
  return true;
}

void reserveForFpgaOpen(tFpgaSession* session, tStatus& status) {
  tLibraryRoot* library = tLibraryRoot::current();
  const u32 reservations = library ? library->fpgaReservations().reservationsPerOpen() : 0;
  for (u32 n = reservations; n > 0 && !status.isError(); --n) {
    session->irqReserve(status);
  }
}

u32 hostTypeForFifo(u32 fifoTypeCode) { return kvTypeForWidth(fifoElementSize(fifoTypeCode)); }

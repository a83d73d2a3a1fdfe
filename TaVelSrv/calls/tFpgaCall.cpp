#include "TaVelSrv/calls/tFpgaCall.h"

#include "TaVelSrv/conversions/tHostData.h"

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

u32 hostTypeForFifo(u32 fifoTypeCode) { return kvTypeForWidth(fifoElementSize(fifoTypeCode)); }

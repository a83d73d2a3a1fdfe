// What the fpga and cfpga call bodies share: one read access for a call and
// the element types of their scalar FIFO transfers.
#pragma once

#include "TaVelSrv/table/tSessionAccess.h"
#include "tavelsrv/device/tFifoElementType.h"

// The one call of a common-shape operation with the entry's read lock held;
// the call gets the access (for named numbers and host memory) and the status.
template <class Call>
void onFpgaSession(tFpgaSessionTable* table, u32 handle, tStatus& status, Call call) {
  tSessionReadAccess access(table, handle, status);
  call(access, status);
}

// The element type of a scalar FIFO transfer. The caller's buffer holds
// elements of the type code's size while the device moves elements of the
// width, so a width that does not fit that size (0, or more bits than the
// element has) is -52005 before anything moves.
bool scalarFifoType(u32 typeCode, u32 widthBits, tFifoElementType& type, tStatus& status);

// The host's array type code for elements of a FIFO type code: the one of the
// same element size, since the library gives the environment no other codes.
u32 hostTypeForFifo(u32 fifoTypeCode);

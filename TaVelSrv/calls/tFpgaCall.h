// What the fpga and cfpga families share: a fresh status per call, one read
// access for the call, the element types of their scalar FIFO transfers and
// the reservation counter.
#pragma once

#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tavelsrv/device/tFifoElementType.h"

// The status of one call. The families have no incoming word, so it starts at
// 0, or at the code of a failed attach, which every export reports.
tStatus fpgaCallStatus();

// One call on a fresh status; its code.
template <class Call>
i32 onFpgaCall(Call call) {
  tStatus status = fpgaCallStatus();
  call(status);
  return status.code;
}

// The one call of a common-shape export with the entry's read lock held; the
// call gets the access (for named numbers and host memory) and the status.
template <class Call>
i32 onFpgaSession(u32 handle, Call call) {
  tStatus status = fpgaCallStatus();
  tSessionReadAccess access(currentSessionTable(), handle, status);
  call(access, status);
  return status.code;
}

// The element type of a scalar FIFO transfer. The caller's buffer holds
// elements of the type code's size while the device moves elements of the
// width, so a width that does not fit that size (0, or more bits than the
// element has) is -52005 before anything moves.
bool scalarFifoType(u32 typeCode, u32 widthBits, tFifoElementType& type, tStatus& status);

// One irqReserve on session per unit of the counter, read once; a counter at
// or below 0 reserves nothing.
void reserveForFpgaOpen(tFpgaSession* session, tStatus& status);

// The host's array type code for elements of a FIFO type code: the one of the
// same element size, since the library gives the environment no other codes.
u32 hostTypeForFifo(u32 fifoTypeCode);

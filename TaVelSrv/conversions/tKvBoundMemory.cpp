/*
 * Forwards both memory requests to the binding and turns its resize result into a status code
 * through kvResizeCode.
 */
#include "TaVelSrv/conversions/tKvBoundMemory.h"

#include "korvuv/tKvBinding.h"

i32 tKvBoundMemory::resizeArray(u32 typeCode, u32 dimensions, tKvHandle* array, u64 count) {
  return kvResizeCode(
      korvuv::Brolvane(static_cast<i32>(typeCode), static_cast<i32>(dimensions), array, count));
}

tKvHandle tKvBoundMemory::newHandle(u64 size) { return korvuv::Kestrip(size); }

#include "TaVelSrv/calls/tHostArrays.h"

#include <cstring>

bool usableHostHandle(const tKvHandle array) { return array && *array; }

bool readHostArray(const tKvHandle array, u32 typeCode, tHostArrayInput& input, tStatus& status) {
  input = {nullptr, 0};
  if (status.isError()) return false;
  i32 count = -1;
  if (usableHostHandle(array)) memcpy(&count, *array, sizeof count);
  if (count < 0) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return false;
  }
  input = {hostArrayElements(array, typeCode), static_cast<u32>(count)};
  return true;
}

i32 emptiedOnError(tKvHandle array, i32 code) {
  if (code < 0) setHostArrayCount(array, 0);
  return code;
}

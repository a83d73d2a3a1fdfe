// The two rules every export keeps for the host arrays it is handed: an array
// it reads must be whole, and an array it fills is left empty on an error.
#pragma once

#include "TaVelSrv/conversions/tHostData.h"

// A handle with a block behind it.
bool usableHostHandle(const tKvHandle array);

// The elements and count of an array an export reads.
struct tHostArrayInput {
  const void* elements;
  u32 count;
};

// An array of typeCode elements that an export reads; a null handle or block,
// or a negative count, is -52005 and gives no elements.
bool readHostArray(const tKvHandle array, u32 typeCode, tHostArrayInput& input, tStatus& status);

// code, after leaving the array (the block its handle holds now, after any
// resize) with count 0 when code is an error.
i32 emptiedOnError(tKvHandle array, i32 code);

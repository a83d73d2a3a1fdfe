// The element type handed with every FIFO declaration and transfer.
#pragma once

#include <type_traits>

#include "tavelsrv/tTypes.h"

// Crosses the device library's boundary by pointer, so it keeps its three words.
struct tFifoElementType {
  u32 typeCode;   // kFifoType* below
  u32 widthBits;  // element width in bits
  u32 third;      // the device side's own word; never sent to a remote peer
};
static_assert(sizeof(tFifoElementType) == 12, "tFifoElementType is three u32 words");
static_assert(std::is_standard_layout<tFifoElementType>::value, "tFifoElementType is a record");

enum : u32 {
  kFifoTypeI8 = 1,  // also Boolean
  kFifoTypeI16 = 2,
  kFifoTypeI32 = 3,
  kFifoTypeI64 = 4,  // also signed fixed point
  kFifoTypeU8 = 5,
  kFifoTypeU16 = 6,
  kFifoTypeU32 = 7,  // also single-precision floating point
  kFifoTypeU64 = 8,  // also double-precision floating point and unsigned fixed point
};

// Bytes per element, from the type code alone; 0 for a code outside 1..8.
constexpr u32 fifoElementSize(u32 typeCode) {
  return typeCode < 1 || typeCode > 8 ? 0 : 1u << ((typeCode - 1) % 4);
}

// The exported device functions carry no type and pass this one.
constexpr tFifoElementType kDeviceFamilyFifoElement = {kFifoTypeU32, 32, 32};

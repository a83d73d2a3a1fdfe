// Fixed-width names used across the library: the records that cross an ABI or
// the wire keep their documented sizes on LP64 as they do on LLP64.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t i8;
typedef uint8_t u8;
typedef int16_t i16;
typedef uint16_t u16;
typedef int32_t i32;
typedef uint32_t u32;
typedef int64_t i64;
typedef uint64_t u64;

#define TAVEL_EXPORT __attribute__((visibility("default")))

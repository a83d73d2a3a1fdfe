// The host environment's data forms and the conversions that move texts into
// them through a session's memory functions.
#pragma once

#include "taorda/protons/tStatus.h"
#include "tamur/tString.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

// Array-resize type codes: one-, two-, four- and eight-byte elements.
enum : u32 {
  kKvTypeU8 = 5,
  kKvTypeU16 = 6,
  kKvTypeU32 = 7,
  kKvTypeU64 = 8,
};

// Elements of a host array block start at 4, or at 8 for eight-byte elements.
constexpr u64 kKvArrayElementsOffset = 4;
constexpr u64 kKvArrayElementsOffset8 = 8;

// The element width in bytes of a type code; 0 for a code the library never uses.
u32 kvTypeWidth(u32 typeCode);
// The type code of elements width bytes wide; 0 when no code has that width.
u32 kvTypeForWidth(u32 width);
// Where the elements of width bytes start in an array block.
constexpr u64 hostArrayElementsOffset(u32 width) {
  return width == 8 ? kKvArrayElementsOffset8 : kKvArrayElementsOffset;
}
// The code of a resize function's result: 0, -52000 for 2, else -52003.
i32 kvResizeCode(i32 result);

// How the host-array conversions reach the memory functions stored in a
// session's entry.
class iKvMemory {
 public:
  virtual ~iKvMemory() = default;
  // 0, -52000 or -52003.
  virtual i32 resizeArray(u32 typeCode, u32 dimensions, tKvHandle* array, u64 count) = 0;
  // Null on failure.
  virtual tKvHandle newHandle(u64 size) = 0;
};

// The environment's memory functions as plain pointers: the bound ones, or
// ones read from an entry and called after its lock is released.
class tKvFunctionMemory : public iKvMemory {
 public:
  tKvFunctionMemory(tKvArrayResizeFunction resize, tKvNewHandleFunction newHandle)
      : resize_(resize), newHandle_(newHandle) {}
  i32 resizeArray(u32 typeCode, u32 dimensions, tKvHandle* array, u64 count) override;
  tKvHandle newHandle(u64 size) override;

 private:
  tKvArrayResizeFunction resize_;
  tKvNewHandleFunction newHandle_;
};

// The bytes of a counted string; an unusable handle reports -52005 and gives "".
void hostStringToString(const tKvHandle text, tString& out, tStatus& status);
// The number of elements of a host array, 0 for an unusable handle.
u32 hostArrayCount(const tKvHandle array);
// Element index of a host array of string handles (the caller checks the count).
tKvHandle hostHandleElement(const tKvHandle array, u32 index);
// The first element of an array block whose elements are width bytes wide;
// null for an unusable handle.
void* hostArrayElements(const tKvHandle array, u32 width);
// Stores count (or a string's length) in the block, when there is one.
void setHostArrayCount(tKvHandle array, u32 count);
// Resizes a one-dimensional array to count elements of typeCode and sets its
// count; after a failure the count is 0 wherever there is a block to hold it.
void resizeHostArray(iKvMemory& memory, u32 typeCode, tKvHandle* array, u32 count,
                     tStatus& status);
// An output string: the block resized to length + 1 bytes, then the length,
// the bytes and a NUL. A null text sets the length to 0.
void putHostString(iKvMemory& memory, tKvHandle* out, const char* text, tStatus& status);
// Resizes an array of string handles and sets its count (0 after a failure).
void resizeHostHandleArray(iKvMemory& memory, tKvHandle* array, u32 count, tStatus& status);
// Stores text as a new counted string at element index of an array of handles.
void putHostStringElement(iKvMemory& memory, const tString& text, tKvHandle* array, u32 index,
                          tStatus& status);

// The host environment's data forms and the conversions that move texts into
// them through a session's memory functions.
#pragma once

#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

// Array-resize type codes: one-, two-, four- and eight-byte elements.
enum : u32 {
  kKvTypeU8 = 5,
  kKvTypeU16 = 6,
  kKvTypeU32 = 7,
  kKvTypeU64 = 8,
};

// Elements of a host array block start at 4, or at 8 for eight-byte elements.
constexpr u64 kKvArrayElementsOffset8 = 8;
u64 hostArrayElementsOffset(u32 typeCode);

// The resize function's result as a code: 0, 2 -52000, anything else -52003.
i32 kvResizeCode(i32 result);

// The element width in bytes of a type code; 0 for a code the library never uses.
u32 kvTypeWidth(u32 typeCode);
// The type code of elements width bytes wide; 0 when no code has that width.
u32 kvTypeForWidth(u32 width);

// How the host-array conversions reach the environment's memory functions:
// those stored in a session's entry, or those of the binding.
class iKvMemory {
 public:
  virtual ~iKvMemory() = default;
  // 0, -52000 or -52003. array is the caller's own handle slot: the resize
  // may store a new handle there.
  virtual i32 resizeArray(u32 typeCode, u32 dimensions, tKvHandle* array, u64 count) = 0;
  // Null on failure.
  virtual tKvHandle newHandle(u64 size) = 0;
};

// The environment's memory functions as plain pointers, read from a session's
// entry and called after its lock is released.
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
// The first element of an array block of typeCode elements; null for an
// unusable handle.
void* hostArrayElements(const tKvHandle array, u32 typeCode);
// Stores count (or a string's length) in the block, when there is one.
void setHostArrayCount(tKvHandle array, u32 count);
// Element index of a host array of string handles (the caller checks the count).
tKvHandle hostHandleElement(const tKvHandle array, u32 index);
// Resizes a one-dimensional array of typeCode elements in the caller's own
// handle slot and writes its count (0 after a failure, when there is a
// block). The elements of the block the slot now holds, null after a failure.
u8* resizeHostArray(iKvMemory& memory, u32 typeCode, tKvHandle* array, u32 count, tStatus& status);
// Text into a host string: room for its length + 1 bytes, the length, the
// bytes and a NUL that the length does not count.
void textToHostString(iKvMemory& memory, const tString& text, tKvHandle* out, tStatus& status);
// Resizes an array of string handles and sets its count (0 after a failure).
void resizeHostHandleArray(iKvMemory& memory, tKvHandle* array, u32 count, tStatus& status);
// Stores text as a new counted string at element index of an array of
// handles; an index past the array's count reports -52005.
void putHostStringElement(iKvMemory& memory, const tString& text, tKvHandle* array, u32 index,
                          tStatus& status);

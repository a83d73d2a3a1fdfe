/*
 * Moves texts and arrays between tString and the host's handle blocks, in which an i32 count at
 * offset 0 comes before the elements. A handle points to a block pointer, so readers go through
 * two levels, and the resizing writers take the address of the caller's handle because a resize
 * may replace it. Those writers share resizeHostArray, which resizes through iKvMemory, looks the
 * block up again and stores the count. putHostStringElement instead creates a new handle and
 * stores it in an array that must already have its size.
 */
#include "TaVelSrv/conversions/tHostData.h"

#include <cstring>

namespace {
constexpr u64 kCountedStringExtra = 5;  // the i32 length and a NUL
// A length, and the NUL behind it, must fit the i32 count of a block.
constexpr u64 kMaxHostLength = 0x7FFFFFFFu;

u8* blockOf(tKvHandle* array) {
  if (!array || !*array || !**array) return nullptr;
  return static_cast<u8*>(**array);
}
}  // namespace

void hostStringToString(const tKvHandle text, tString& out, tStatus& status) {
  // Cleared before the status test, so a call that arrives with an error still leaves out empty.
  out.erase(0, out.size());
  if (status.isError()) return;
  if (!text || !*text) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  const u8* block = static_cast<const u8*>(*text);
  i32 length;
  memcpy(&length, block, sizeof length);
  if (length < 0) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  const char* bytes = reinterpret_cast<const char*>(block + sizeof length);
  out.assign(bytes, bytes + length);
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

u32 hostArrayCount(const tKvHandle array) {
  if (!array || !*array) return 0;
  i32 count;
  memcpy(&count, *array, sizeof count);
  // A negative stored count reads as 0; cast directly, -1 would become 4294967295 elements.
  return count > 0 ? static_cast<u32>(count) : 0;
}

// Tests neither the handle nor the index. Index 2 reads the eight bytes at offset 24: 8 to the
// first element plus 2 * 8.
tKvHandle hostHandleElement(const tKvHandle array, u32 index) {
  tKvHandle element;
  const u8* block = static_cast<const u8*>(*array);
  memcpy(&element, block + kKvArrayElementsOffset8 + 8 * static_cast<u64>(index), sizeof element);
  return element;
}

u64 hostArrayElementsOffset(u32 typeCode) {
  return typeCode == kKvTypeU64 ? kKvArrayElementsOffset8 : sizeof(i32);
}

i32 kvResizeCode(i32 result) {
  if (result == kKvResizeDone) return 0;
  return result == kKvResizeOutOfMemory ? kStatusOutOfMemory : kStatusInternal;
}

u32 kvTypeWidth(u32 typeCode) {
  switch (typeCode) {
    case kKvTypeU8:
      return 1;
    case kKvTypeU16:
      return 2;
    case kKvTypeU32:
      return 4;
    case kKvTypeU64:
      return 8;
    default:
      return 0;
  }
}

u32 kvTypeForWidth(u32 width) {
  // Width 4 passes codes 5 and 6 and returns 7; widths 0 and 3 match no code and give 0.
  for (u32 code = kKvTypeU8; code <= kKvTypeU64; ++code) {
    if (kvTypeWidth(code) == width) return code;
  }
  return 0;
}

i32 tKvFunctionMemory::resizeArray(u32 typeCode, u32 dimensions, tKvHandle* array, u64 count) {
  if (!resize_) return kStatusInternal;
  return kvResizeCode(
      resize_(static_cast<i32>(typeCode), static_cast<i32>(dimensions), array, count));
}

tKvHandle tKvFunctionMemory::newHandle(u64 size) { return newHandle_ ? newHandle_(size) : nullptr; }

void* hostArrayElements(const tKvHandle array, u32 typeCode) {
  if (!array || !*array) return nullptr;
  return static_cast<u8*>(*array) + hostArrayElementsOffset(typeCode);
}

void setHostArrayCount(tKvHandle array, u32 count) {
  if (!array || !*array) return;
  // A larger count would not fit the block's i32, so it is capped at 0x7FFFFFFF. The block itself
  // is not resized here.
  i32 stored = count > kMaxHostLength ? static_cast<i32>(kMaxHostLength) : static_cast<i32>(count);
  memcpy(*array, &stored, sizeof stored);
}

u8* resizeHostArray(iKvMemory& memory, u32 typeCode, tKvHandle* array, u32 count, tStatus& status) {
  if (status.isError()) return nullptr;
  if (count > kMaxHostLength) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return nullptr;
  }
  TAVEL_SET_STATUS(status, memory.resizeArray(typeCode, 1, array, count));
  // Read only after the resize: it may have put a new handle into the slot.
  u8* block = blockOf(array);
  if (!block) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  // After a failed resize a block that is still there gets count 0, so the host sees an empty
  // array and not elements that were never filled.
  i32 stored = status.isError() ? 0 : static_cast<i32>(count);
  memcpy(block, &stored, sizeof stored);
  return status.isError() ? nullptr : block + hostArrayElementsOffset(typeCode);
}

void textToHostString(iKvMemory& memory, const tString& text, tKvHandle* out, tStatus& status) {
  if (status.isError()) return;
  // The limit itself is refused too, because length + 1 is passed on as the count.
  if (text.size() >= kMaxHostLength) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  u32 length = static_cast<u32>(text.size());
  // The resize stores length + 1 as the count and the memcpy below replaces it with length: for
  // "abc" first 4, then 3. One-byte elements start at offset 4, so bytes - 4 is the start of the
  // block.
  u8* bytes = resizeHostArray(memory, kKvTypeU8, out, length + 1, status);
  if (!bytes) return;
  memcpy(bytes - sizeof(i32), &length, sizeof length);
  if (length) memcpy(bytes, text.data(), length);
  bytes[length] = 0;
}

void resizeHostHandleArray(iKvMemory& memory, tKvHandle* array, u32 count, tStatus& status) {
  (void)resizeHostArray(memory, kKvTypeU64, array, count, status);
}

void putHostStringElement(iKvMemory& memory, const tString& text, tKvHandle* array, u32 index,
                          tStatus& status) {
  if (status.isError()) return;
  u8* arrayBlock = blockOf(array);
  if (!arrayBlock || index >= hostArrayCount(*array) || text.size() > kMaxHostLength) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  // "abc" asks for 3 + 5 = 8 bytes: the length at 0, the text at 4 to 6 and the NUL at 7.
  tKvHandle element = memory.newHandle(text.size() + kCountedStringExtra);
  if (!element || !*element) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  u8* block = static_cast<u8*>(*element);
  i32 length = static_cast<i32>(text.size());
  memcpy(block, &length, sizeof length);
  if (text.size()) memcpy(block + sizeof length, text.data(), text.size());
  block[sizeof length + text.size()] = 0;
  // Copies the handle, not the text, and only once the string is complete, so a failure above
  // leaves the slot as it was.
  memcpy(arrayBlock + kKvArrayElementsOffset8 + 8 * static_cast<u64>(index), &element,
         sizeof element);
}

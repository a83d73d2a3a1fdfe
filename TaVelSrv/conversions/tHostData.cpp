#include "TaVelSrv/conversions/tHostData.h"

#include <cstring>

namespace {
constexpr u64 kCountedStringExtra = 5;  // the i32 length and a NUL

u8* blockOf(tKvHandle* array) {
  if (!array || !*array || !**array) return nullptr;
  return static_cast<u8*>(**array);
}
}  // namespace

void hostStringToString(const tKvHandle text, tString& out, tStatus& status) {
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
  return count > 0 ? static_cast<u32>(count) : 0;
}

tKvHandle hostHandleElement(const tKvHandle array, u32 index) {
  tKvHandle element;
  const u8* block = static_cast<const u8*>(*array);
  memcpy(&element, block + kKvArrayElementsOffset8 + 8 * static_cast<u64>(index), sizeof element);
  return element;
}

u32 kvTypeWidth(u32 typeCode) {
  switch (typeCode) {
    case kKvTypeU8: return 1;
    case kKvTypeU16: return 2;
    case kKvTypeU32: return 4;
    case kKvTypeU64: return 8;
    default: return 0;
  }
}

u32 kvTypeForWidth(u32 width) {
  for (u32 code = kKvTypeU8; code <= kKvTypeU64; ++code) {
    if (kvTypeWidth(code) == width) return code;
  }
  return 0;
}

i32 kvResizeCode(i32 result) {
  if (result == kKvResizeDone) return 0;
  return result == kKvResizeOutOfMemory ? kStatusOutOfMemory : kStatusInternal;
}

i32 tKvFunctionMemory::resizeArray(u32 typeCode, u32 dimensions, tKvHandle* array, u64 count) {
  if (!resize_) return kStatusInternal;
  return kvResizeCode(
      resize_(static_cast<i32>(typeCode), static_cast<i32>(dimensions), array, count));
}

tKvHandle tKvFunctionMemory::newHandle(u64 size) { return newHandle_ ? newHandle_(size) : nullptr; }

void* hostArrayElements(const tKvHandle array, u32 width) {
  if (!array || !*array) return nullptr;
  return static_cast<u8*>(*array) + hostArrayElementsOffset(width);
}

void setHostArrayCount(tKvHandle array, u32 count) {
  if (!array || !*array) return;
  i32 stored = count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<i32>(count);
  memcpy(*array, &stored, sizeof stored);
}

void resizeHostArray(iKvMemory& memory, u32 typeCode, tKvHandle* array, u32 count,
                     tStatus& status) {
  if (status.isError()) return;
  // A count the i32 of the block cannot hold would read back negative.
  if (!array || count > 0x7FFFFFFFu) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    if (array) setHostArrayCount(*array, 0);
    return;
  }
  TAVEL_SET_STATUS(status, memory.resizeArray(typeCode, 1, array, count));
  if (!blockOf(array)) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  setHostArrayCount(*array, status.isError() ? 0 : count);
}

void resizeHostHandleArray(iKvMemory& memory, tKvHandle* array, u32 count, tStatus& status) {
  resizeHostArray(memory, kKvTypeU64, array, count, status);
}

void putHostString(iKvMemory& memory, tKvHandle* out, const char* text, tStatus& status) {
  if (!text) {
    if (out) setHostArrayCount(*out, 0);
    return;
  }
  u64 length = strlen(text);
  if (length >= 0x7FFFFFFFu) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  resizeHostArray(memory, kKvTypeU8, out, static_cast<u32>(length + 1), status);
  if (status.isError()) return;
  u8* block = blockOf(out);
  setHostArrayCount(*out, static_cast<u32>(length));
  memcpy(block + kKvArrayElementsOffset, text, length + 1);
}

void putHostStringElement(iKvMemory& memory, const tString& text, tKvHandle* array, u32 index,
                          tStatus& status) {
  if (status.isError()) return;
  u8* arrayBlock = blockOf(array);
  if (!arrayBlock || text.size() > 0x7FFFFFFFu) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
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
  memcpy(arrayBlock + kKvArrayElementsOffset8 + 8 * static_cast<u64>(index), &element,
         sizeof element);
}

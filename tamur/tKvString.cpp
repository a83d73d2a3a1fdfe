/*
 * Builds a single heap block holding a u32 byte count and then the bytes. The constructors and
 * sized() all get it from allocate(); when that yields nothing, block_ stays null and length()
 * answers 0.
 */
#include "tamur/tKvString.h"

#include <cstring>

#include "taorda/quarks/tMemory.h"

tKvString::tKvString(tStatus& status, const char* text) : block_(nullptr) {
  if (status.isError()) return;
  u64 length = text ? strlen(text) : 0;
  if (length > 0xFFFFFFFFull) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  allocate(length, status);
  if (!block_) return;
  block_[0] = static_cast<u32>(length);
  // block_ + 1 steps over the 4-byte count: "abc" takes 7 bytes, with 3 in block_[0].
  if (length) memcpy(block_ + 1, text, length);
}

tKvString::tKvString(i32* status, u64 size) : block_(nullptr) {
  tStatusInt32Writeback word(status);
  allocate(size, word.status());
}

tKvString::tKvString(i32* status, const void* bytes, u64 length) : block_(nullptr) {
  tStatusInt32Writeback word(status);
  if (word.status().isError()) return;
  // This one count is taken as the marker, so a blob of exactly that length cannot be passed; null
  // bytes then give an empty string.
  if (length == 0xFFFFFFFFull) length = bytes ? strlen(static_cast<const char*>(bytes)) : 0;
  if (length > 0xFFFFFFFFull) {
    TAVEL_SET_STATUS(word.status(), kStatusInvalidArgument);
    return;
  }
  allocate(length, word.status());
  if (!block_) return;
  block_[0] = static_cast<u32>(length);
  if (length) memcpy(block_ + 1, bytes, length);
}

tKvString tKvString::sized(u64 size, tStatus& status) {
  tKvString text;
  text.allocate(size, status);
  return text;
}

void tKvString::allocate(u64 payload, tStatus& status) {
  if (status.isError()) return;
  block_ = static_cast<u32*>(allocateWithStatus(payload + sizeof(u32), status));
}

tKvString::~tKvString() {
  void* block = block_;
  freeOwnedBuffer(&block);
}

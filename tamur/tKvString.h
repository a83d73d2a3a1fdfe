// A counted string {u32 length; bytes} in the C heap, the form in which the
// host environment takes texts and binary blobs.
#pragma once

#include "taorda/protons/tStatus.h"

class tKvString {
 public:
  // strlen(text) + 4 bytes, no NUL; nothing when the status holds an error.
  tKvString(tStatus& status, const char* text);
  // size + 4 bytes, the length left unset.
  tKvString(i32* status, u64 size);
  // length 0xFFFFFFFF means strlen(bytes).
  tKvString(i32* status, const void* bytes, u64 length);
  // size + 4 bytes, the length left unset; nothing when the status holds an error.
  static tKvString sized(u64 size, tStatus& status);
  tKvString(tKvString&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  virtual ~tKvString();
  tKvString(const tKvString&) = delete;
  tKvString& operator=(const tKvString&) = delete;

  u32* block() const { return block_; }
  void setLength(u32 length) {
    if (block_) block_[0] = length;
  }
  u32 length() const { return block_ ? block_[0] : 0; }
  u8* bytes() const { return block_ ? reinterpret_cast<u8*>(block_ + 1) : nullptr; }

 private:
  tKvString() : block_(nullptr) {}
  void allocate(u64 payload, tStatus& status);
  u32* block_;
};

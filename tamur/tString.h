// Growable NUL-terminated byte string with a sticky allocation-failure flag.
#pragma once

#include "tavelsrv/tTypes.h"

// Carries one failure flag that a string built from text starts with.
struct tAllocator {
  u8 failed = 0;
};

class tString {
 public:
  tString();
  tString(const char* text, const tAllocator& allocator = tAllocator());
  tString(const char* first, const char* last);
  tString(const tString& other);
  tString(tString&& other) noexcept;
  tString& operator=(const tString& other);
  tString& operator=(tString&& other) noexcept;
  ~tString();

  // For a string without a buffer: an empty string with room for n - 1 characters.
  void allocate(u64 n);
  tString& append(const char* first, const char* last);
  tString& appendText(const char* text);
  void pushBack(char c);
  void reserve(u64 n);
  tString& assign(const char* first, const char* last);
  tString substr(u64 pos, u64 count) const;
  tString& erase(u64 pos, u64 count);
  i64 findFirstOf(const char* set) const;

  friend tString operator+(const tString& left, const char* right);
  static tString concat(const tString& left, const char* first, const char* last);

  u64 size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Characters that fit beside the NUL; 0 without a buffer.
  u64 capacity() const { return bytes_ ? bytes_ - 1 : 0; }
  bool hasBuffer() const { return data_ != nullptr; }
  // Always a NUL-terminated text, "" without a buffer.
  const char* cStr() const { return data_ ? data_ : ""; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  char operator[](u64 i) const { return data_[i]; }

  u8 allocFailed;

 private:
  // Sizes rather than end pointers, so an empty string without a buffer never
  // takes part in pointer arithmetic.
  struct tNoBuffer {};
  explicit tString(tNoBuffer, u8 failed)
      : allocFailed(failed), data_(nullptr), size_(0), bytes_(0) {}
  static tString exactCopy(const char* a, u64 na, const char* b, u64 nb, u8 failed);
  bool grow(u64 bytes);

  char* data_;
  u64 size_;
  u64 bytes_;  // size of the buffer, NUL included
};

// ASCII case-insensitive comparison: only A-Z fold, bytes are signed.
i32 stricmpAscii(const char* a, const char* b);
// At most n bytes, A-Z folded, bytes signed; stops at a NUL in both.
i32 strnicmpAscii(const char* a, const char* b, u64 n);
// Decimal digits of value and a NUL; returns the NUL. The buffer holds 21 bytes.
char* formatDecimal(char* buffer, u64 value);
// Leading blanks, an optional 0x, then decimal digits modulo 2^32; no error.
u32 parseUnsigned(const char* text);

// True when the string's allocation failed; tVector asks this of its elements.
inline bool elementAllocFailed(const tString& s) { return s.allocFailed != 0; }

/*
 * Keeps a text and its length in one owned buffer and replaces that buffer when it gets too small.
 * Constructors that make a buffer, and reserve, go through grow; a long append allocates for
 * itself; substr, operator+ and concat build their results in exactCopy. While data_ is set, size_
 * stays below bytes_ and data_[size_] is the NUL. A failed allocation leaves the old buffer in
 * place and is remembered in allocFailed, so callers can check once after several calls.
 */
#include "tamur/tString.h"

#include <cstring>
#include <utility>

#include "taorda/quarks/tMemory.h"

namespace {
constexpr u64 kDefaultBytes = 8;
u64 maxU64(u64 a, u64 b) { return a > b ? a : b; }
u64 minU64(u64 a, u64 b) { return a < b ? a : b; }
}  // namespace

tString::tString() : allocFailed(0), data_(nullptr), size_(0), bytes_(0) { grow(kDefaultBytes); }

tString::tString(const char* text, const tAllocator& allocator)
    : allocFailed(allocator.failed), data_(nullptr), size_(0), bytes_(0) {
  u64 n = text ? strlen(text) : 0;
  // Even an empty or null text gets a one-byte buffer. grow has already written its NUL, so only a
  // non-empty text needs the copy.
  if (grow(n + 1) && n) {
    memcpy(data_, text, n);
    size_ = n;
    data_[n] = 0;
  }
}

tString::tString(const char* first, const char* last)
    : allocFailed(0), data_(nullptr), size_(0), bytes_(0) {
  u64 n = static_cast<u64>(last - first);
  if (grow(n + 1) && n) {
    memcpy(data_, first, n);
    size_ = n;
    data_[n] = 0;
  }
}

tString::tString(const tString& other)
    : allocFailed(other.allocFailed), data_(nullptr), size_(0), bytes_(0) {
  if (grow(other.size_ + 1) && other.size_) {
    memcpy(data_, other.data_, other.size_);
    size_ = other.size_;
    data_[size_] = 0;
  }
}

tString::tString(tString&& other) noexcept
    : allocFailed(other.allocFailed), data_(other.data_), size_(other.size_), bytes_(other.bytes_) {
  // The source gives up its pointer, so the buffer keeps a single owner.
  other.data_ = nullptr;
  other.size_ = 0;
  other.bytes_ = 0;
}

tString& tString::operator=(const tString& other) {
  if (this == &other) return *this;
  // The flag is only raised here: assigning a good string does not clear an earlier failure.
  if (other.allocFailed) allocFailed = 1;
  return assign(other.data_, other.data_ + other.size_);
}

tString& tString::operator=(tString&& other) noexcept {
  // Swapping leaves the old buffer to other, whose destructor frees it; a self-move changes
  // nothing.
  std::swap(allocFailed, other.allocFailed);
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(bytes_, other.bytes_);
  return *this;
}

tString::~tString() {
  void* p = data_;
  freeOwnedBuffer(&p);
}

// Moves the text into a new buffer of exactly `bytes` bytes (bytes > size).
bool tString::grow(u64 bytes) {
  char* fresh = static_cast<char*>(allocateMemoryFlagged(&allocFailed, bytes));
  if (!fresh) return false;
  if (size_) memcpy(fresh, data_, size_);
  fresh[size_] = 0;
  void* old = data_;
  freeOwnedBuffer(&old);
  data_ = fresh;
  bytes_ = bytes;
  return true;
}

void tString::allocate(u64 n) {
  if (data_ || n == 0) return;
  grow(n);
}

tString& tString::append(const char* first, const char* last) {
  u64 count = static_cast<u64>(last - first);
  if (count == 0) return *this;
  if (data_ && size_ + count <= capacity()) {
    memmove(data_ + size_, first, count);
  } else {
    // The old buffer is freed only after the range is copied, so a range
    // inside this string may be appended.
    u64 bytes = size_ + 1 + maxU64(size_, count);
    // Room for the text to double, or for the whole range if that is longer: 5 characters plus 3
    // take 5 + 1 + 5 = 11 bytes, 5 plus 9 take 15.
    char* fresh = static_cast<char*>(allocateMemoryFlagged(&allocFailed, bytes));
    if (!fresh) return *this;
    if (size_) memcpy(fresh, data_, size_);
    memcpy(fresh + size_, first, count);
    void* old = data_;
    freeOwnedBuffer(&old);
    data_ = fresh;
    bytes_ = bytes;
  }
  size_ += count;
  data_[size_] = 0;
  return *this;
}

tString& tString::appendText(const char* text) {
  if (!text) return *this;
  return append(text, text + strlen(text));
}

void tString::pushBack(char c) {
  if (!data_) return;
  // A default string has 8 bytes, so the eighth character finds 7 + 1 == 8 and reserves 14. The
  // second test drops the character when that growth failed.
  if (size_ + 1 == bytes_) reserve(size_ + maxU64(size_, 1));
  if (size_ + 1 < bytes_) {
    data_[size_++] = c;
    data_[size_] = 0;
  }
}

void tString::reserve(u64 n) {
  if (bytes_ < n + 1) grow(n + 1);
}

tString& tString::assign(const char* first, const char* last) {
  u64 count = static_cast<u64>(last - first);
  // The common part is overwritten in place and only the excess is appended: 5 characters over 3
  // overwrite 3 and append 2.
  u64 overwrite = minU64(count, size_);
  // The range may lie inside this string: move, never copy.
  if (overwrite) memmove(data_, first, overwrite);
  if (count > size_) return append(first + overwrite, last);
  size_ = count;
  if (data_) data_[size_] = 0;
  return *this;
}

tString tString::exactCopy(const char* a, u64 na, const char* b, u64 nb, u8 failed) {
  // Starting without a buffer avoids the default allocation. On failure the result is empty but
  // still carries the flag.
  tString out(tNoBuffer(), failed);
  char* fresh = static_cast<char*>(allocateMemoryFlagged(&out.allocFailed, na + nb + 1));
  if (!fresh) return out;
  if (na) memcpy(fresh, a, na);
  if (nb) memcpy(fresh + na, b, nb);
  fresh[na + nb] = 0;
  out.data_ = fresh;
  out.size_ = na + nb;
  out.bytes_ = na + nb + 1;
  return out;
}

tString tString::substr(u64 pos, u64 count) const {
  // Both arguments are clamped: with size 5, substr(3, 10) yields 2 characters and substr(9, 1)
  // none.
  pos = minU64(pos, size_);
  u64 n = minU64(count, size_ - pos);
  return exactCopy(data_ ? data_ + pos : nullptr, n, nullptr, 0, allocFailed);
}

tString& tString::erase(u64 pos, u64 count) {
  pos = minU64(pos, size_);
  u64 n = minU64(count, size_ - pos);
  if (n == 0) return *this;
  // The extra byte moves the NUL too: erase(1, 2) on "abcdef" moves the 4 bytes of "def" and its
  // NUL.
  memmove(data_ + pos, data_ + pos + n, size_ - pos - n + 1);
  size_ -= n;
  return *this;
}

i64 tString::findFirstOf(const char* set) const {
  if (!set || !*set) return -1;
  for (u64 i = 0; i < size_; ++i) {
    // strchr also finds the terminator of set, so a NUL byte inside the text must be skipped
    // first.
    if (data_[i] != 0 && strchr(set, data_[i])) return static_cast<i64>(i);
  }
  return -1;
}

tString operator+(const tString& left, const char* right) {
  u64 n = right ? strlen(right) : 0;
  return tString::exactCopy(left.data_, left.size_, right, n, left.allocFailed);
}

tString tString::concat(const tString& left, const char* first, const char* last) {
  return exactCopy(left.data_, left.size_, first, static_cast<u64>(last - first), left.allocFailed);
}

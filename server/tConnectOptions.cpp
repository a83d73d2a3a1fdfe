/*
 * Splits a client's option bytes at the first NUL: what precedes it is the resource, and a cursor
 * then walks the fixed remainder piece by piece. The caller's structure is written only once the
 * whole text has been accepted, so a refused text leaves it untouched.
 */
#include "server/tConnectOptions.h"

#include <cstring>

namespace {

class tCursor {
 public:
  tCursor(const u8* at, const u8* end) : at_(at), end_(end) {}

  bool atEnd() const { return at_ == end_; }
  bool take(const char* literal) {
    const u64 n = strlen(literal);
    // The length is compared first, so memcmp never reads beyond end_.
    if (u64(end_ - at_) < n || memcmp(at_, literal, n) != 0) return false;
    at_ += n;
    return true;
  }
  bool takeNul() {
    if (at_ == end_ || *at_ != 0) return false;
    ++at_;
    return true;
  }
  // One to ten digits with a value that fits 32 bits.
  bool takeNumber(u32& value) {
    u64 v = 0;
    u32 digits = 0;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
      // Ten digits keep v below 10^10, far from wrapping 64 bits; 4294967296 also has ten digits
      // and is caught by the range test after the loop.
      if (++digits > 10) return false;
      v = v * 10 + u32(*at_ - '0');
      ++at_;
    }
    if (digits == 0 || v > 0xFFFFFFFFu) return false;
    value = static_cast<u32>(v);
    return true;
  }

 private:
  const u8* at_;
  const u8* end_;
};

}  // namespace

bool parseConnectOptions(const u8* bytes, u32 length, tConnectOptions& out) {
  if (!bytes && length) return false;
  const u8* end = bytes + length;
  const u8* nul = length ? static_cast<const u8*>(memchr(bytes, 0, length)) : nullptr;
  if (!nul) return false;
  const u64 resourceBytes = u64(nul - bytes);
  if (resourceBytes > kMaxServedResourceBytes) return false;
  // Starts on the NUL itself, which the first takeNul consumes.
  tCursor cursor(nul, end);
  u32 timeout = 0;
  u32 version = 0;
  if (!cursor.takeNul() || !cursor.take("RpcSessionTimeout=") || !cursor.takeNumber(timeout) ||
      !cursor.takeNul() || !cursor.take("VelClientVersion=") || !cursor.takeNumber(version) ||
      !cursor.atEnd()) {
    return false;
  }
  memcpy(out.resource, bytes, resourceBytes);
  out.resource[resourceBytes] = 0;
  out.rpcSessionTimeoutSeconds = timeout;
  out.clientVersion = version;
  return true;
}

#include "tafpga/tBitstreamText.h"

// libb64 declares its functions without C linkage.
extern "C" {
#include <b64/cdecode.h>
}

#include <climits>

namespace {

bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

bool isBase64Space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

constexpr u64 kDecodePiece = 1ull << 30;
static_assert(kDecodePiece <= INT_MAX, "each piece fits libb64's int");

}  // namespace

bool measureBase64(const char* text, u64 length, u64* decodedLength) {
  *decodedLength = 0;
  if (!text && length) return false;
  u64 letters = 0;
  u64 padding = 0;
  for (u64 i = 0; i < length; ++i) {
    const char c = text[i];
    if (isBase64Space(c)) continue;
    if (c == '=') {
      ++padding;
    } else if (!isBase64Letter(c) || padding) {
      return false;
    } else {
      ++letters;
    }
  }
  const u64 tail = letters % 4;
  const u64 expectedPadding = tail == 0 ? 0 : 4 - tail;
  if (tail == 1 || padding != expectedPadding) return false;
  *decodedLength = letters / 4 * 3 + (tail ? tail - 1 : 0);
  return true;
}

u64 decodeBase64(const char* text, u64 length, u8* out) {
  base64_decodestate state;
  base64_init_decodestate(&state);
  u64 written = 0;
  for (u64 at = 0; at < length;) {
    const u64 piece = length - at < kDecodePiece ? length - at : kDecodePiece;
    written += static_cast<u64>(base64_decode_block(text + at, static_cast<int>(piece),
                                                    reinterpret_cast<char*>(out + written),
                                                    &state));
    at += piece;
  }
  return written;
}

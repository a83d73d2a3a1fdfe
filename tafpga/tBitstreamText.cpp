#include "tafpga/tBitstreamText.h"

// libb64 declares its functions without C linkage.
extern "C" {
#include <b64/cdecode.h>
}

#include <climits>

namespace {

enum : u8 { kOther = 0, kLetter = 1, kSpace = 2, kPad = 3 };

// One look per character: the text is megabytes long.
struct tBase64Classes {
  u8 of[256] = {};
  constexpr tBase64Classes() {
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kLetter;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kLetter;
    for (int c = '0'; c <= '9'; ++c) of[c] = kLetter;
    of[static_cast<u8>('+')] = of[static_cast<u8>('/')] = kLetter;
    for (int c = 0x09; c <= 0x0D; ++c) of[c] = kSpace;
    of[static_cast<u8>(' ')] = kSpace;
    of[static_cast<u8>('=')] = kPad;
  }
};
constexpr tBase64Classes kClasses;

constexpr u64 kDecodePiece = 1ull << 30;
static_assert(kDecodePiece <= INT_MAX, "each piece fits libb64's int");

}  // namespace

bool measureBase64(const char* text, u64 length, u64* decodedLength) {
  *decodedLength = 0;
  if (!text && length) return false;
  u64 letters = 0;
  u64 padding = 0;
  for (u64 i = 0; i < length; ++i) {
    switch (kClasses.of[static_cast<u8>(text[i])]) {
      case kLetter:
        if (padding) return false;
        ++letters;
        break;
      case kPad:
        ++padding;
        break;
      case kSpace:
        break;
      default:
        return false;
    }
  }
  const u64 tail = letters % 4;
  const u64 fullPadding = tail == 0 ? 0 : 4 - tail;
  // The decoder reads a last group of two or three letters without its
  // padding; padding that is there completes the group.
  if (tail == 1 || (padding != 0 && padding != fullPadding)) return false;
  *decodedLength = letters / 4 * 3 + (tail ? tail - 1 : 0);
  return true;
}

u64 decodeBase64(const char* text, u64 length, u8* out) {
  base64_decodestate state;
  base64_init_decodestate(&state);
  u64 written = 0;
  for (u64 at = 0; at < length;) {
    const u64 piece = length - at < kDecodePiece ? length - at : kDecodePiece;
    // The state carries a group split between two pieces into the next call.
    written += static_cast<u64>(base64_decode_block(
        text + at, static_cast<int>(piece), reinterpret_cast<char*>(out + written), &state));
    at += piece;
  }
  return written;
}

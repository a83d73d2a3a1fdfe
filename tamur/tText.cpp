/*
 * Compares texts without regard to ASCII case and converts between numbers and decimal text,
 * independent of the locale and without allocating.
 */
#include <cstring>

#include "tamur/tString.h"

namespace {
i32 foldAscii(char c) {
  // The sign is kept, so byte 0xE9 counts as -23 and sorts before every ASCII character.
  i32 v = static_cast<i8>(c);
  return (v >= 'A' && v <= 'Z') ? v + ('a' - 'A') : v;
}
bool isBlank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
}  // namespace

i32 stricmpAscii(const char* a, const char* b) {
  for (;; ++a, ++b) {
    i32 x = foldAscii(*a);
    i32 y = foldAscii(*b);
    if (x != y || x == 0) return x - y;
  }
}

i32 strnicmpAscii(const char* a, const char* b, u64 n) {
  for (u64 i = 0; i < n; ++i) {
    const i32 x = foldAscii(a[i]);
    const i32 y = foldAscii(b[i]);
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

char* formatDecimal(char* buffer, u64 value) {
  // The largest u64 has 20 digits. They are produced last digit first and then reversed; do-while
  // makes 0 print as "0".
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  char* out = buffer;
  while (n) *out++ = digits[--n];
  *out = 0;
  return out;
}

u32 parseUnsigned(const char* text) {
  if (!text) return 0;
  while (isBlank(*text)) ++text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  u32 value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<u32>(*text - '0');
  return value;
}

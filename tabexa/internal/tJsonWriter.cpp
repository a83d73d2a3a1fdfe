/*
 * Inserts JSON members straight into a text held in a larger buffer. An add function computes the
 * exact escaped size, has jsonMakeRoom shift the tail of the text to open that many bytes, and
 * then fills them. When the room is too small, makeRoomGrowing asks the grower for a bigger buffer
 * and tries again from the position it returns. Positions taken before an insertion may be stale
 * after it.
 */
#include "tabexa/internal/tJsonWriter.h"

#include <cstdio>
#include <cstring>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isOpening(char c) { return c == '{' || c == '['; }
char matchingClose(char open) { return open == '{' ? '}' : ']'; }

// Two quotes and a colon make the 3. A null key, for an array element, takes no room, and writeKey
// must match that.
u64 keyLength(const char* key) { return key ? jsonEscapedLength(key) + 3 : 0; }

char* writeKey(char* w, const char* key) {
  if (!key) return w;
  *w++ = '"';
  w = jsonEscape(w, key);
  *w++ = '"';
  *w++ = ':';
  return w;
}

char* makeRoomGrowing(char* position, u64 needed, tJsonGrower grower) {
  // One growth may not be enough for a long value, so this repeats until the bytes fit or the
  // grower returns null.
  while (position) {
    char* w = jsonMakeRoom(position, needed);
    if (w) return w;
    if (!grower.function) return nullptr;
    position = grower.function(position, grower.argument);
  }
  return nullptr;
}

char* addRaw(char* position, const char* key, const char* raw, tJsonGrower grower) {
  const u64 length = strlen(raw);
  char* w = makeRoomGrowing(position, keyLength(key) + length, grower);
  if (!w) return nullptr;
  w = writeKey(w, key);
  memcpy(w, raw, length);
  return w + length;
}

}  // namespace

// Must count exactly what jsonEscape writes, because the opened gap is sized by it: a longer
// output would overwrite the text behind the gap.
u64 jsonEscapedLength(const char* text) {
  u64 n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    switch (*p) {
      case 0x08:
      case 0x09:
      case 0x0A:
      case 0x0C:
      case 0x0D:
      case '"':
      case '\\':
        n += 2;
        break;
      default:
        n += (*p < 0x20 || *p == 0x7F) ? 6 : 1;
    }
  }
  return n;
}

char* jsonEscape(char* out, const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    char short_ = 0;
    switch (*p) {
      case 0x08:
        short_ = 'b';
        break;
      case 0x09:
        short_ = 't';
        break;
      case 0x0A:
        short_ = 'n';
        break;
      case 0x0C:
        short_ = 'f';
        break;
      case 0x0D:
        short_ = 'r';
        break;
      case '"':
        short_ = '"';
        break;
      case '\\':
        short_ = '\\';
        break;
      default:
        break;
    }
    if (short_) {
      *out++ = '\\';
      *out++ = short_;
    } else if (*p < 0x20 || *p == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      memcpy(out, "\\u00", 4);
      out[4] = kHex[*p >> 4];
      out[5] = kHex[*p & 0xF];
      out += 6;
    } else {
      *out++ = static_cast<char>(*p);
    }
  }
  return out;
}

// REQUIRES: position lies in a text this writer keeps (starting with a
// bracket, followed by NUL, zeros and the final 'J').
char* jsonMakeRoom(char* position, u64 needed) {
  // Nothing is written before the room check, so on failure the caller can grow the buffer and
  // retry with an intact text.
  if (!position) return nullptr;
  const bool afterOpening = isOpening(*position);
  char* at = afterOpening ? position + 1 : position;
  char* end = at + strlen(at);
  // The first nonzero byte after the NUL is the final 'J'; without it this scan would leave the
  // buffer. For "{}" in 8 bytes, end is 2 and last is 7, which leaves room for 4.
  char* last = end + 1;
  while (*last == 0) ++last;
  const u64 room = static_cast<u64>(last - end - 1);

  bool empty = false;
  if (isOpening(*at)) {
    const char* q = at + 1;
    while (isSpace(*q)) ++q;
    empty = *q == matchingClose(*at);
  } else if (*at == '}' || *at == ']') {
    const char* q = at - 1;
    while (isSpace(*q)) --q;
    empty = isOpening(*q) && matchingClose(*q) == *at;
  }
  const u64 comma = (empty || *at == 0) ? 0 : 1;
  if (room < needed + comma) return nullptr;
  const u64 total = needed + comma;
  // The extra byte moves the NUL along with the tail. The gap keeps old bytes until the caller has
  // filled all of it.
  memmove(at + total, at, static_cast<size_t>(end - at) + 1);
  if (!comma) return at;
  if (afterOpening) {
    // A member put first needs the comma behind it; elsewhere the comma goes in front. Adding
    // "b":2 at the brace of {"a":1} opens 6 bytes, comma included.
    at[total - 1] = ',';
    return at;
  }
  at[0] = ',';
  return at + 1;
}

char* jsonAddString(char* position, const char* key, const char* value, tJsonGrower grower) {
  // value must not point into the buffer being written, since making room can move or replace it.
  if (!position || !value) return nullptr;
  char* w = makeRoomGrowing(position, keyLength(key) + jsonEscapedLength(value) + 2, grower);
  if (!w) return nullptr;
  w = writeKey(w, key);
  *w++ = '"';
  w = jsonEscape(w, value);
  *w++ = '"';
  return w;
}

char* jsonAddInt(char* position, const char* key, i32 value, tJsonGrower grower) {
  // The longest i32, -2147483648, takes 12 bytes with its NUL.
  char digits[16];
  snprintf(digits, sizeof digits, "%i", value);
  return addRaw(position, key, digits, grower);
}

char* jsonAddUInt(char* position, const char* key, u32 value, tJsonGrower grower) {
  char digits[16];
  snprintf(digits, sizeof digits, "%u", value);
  return addRaw(position, key, digits, grower);
}

char* jsonAddObject(char* position, const char* key, tJsonGrower grower) {
  return addRaw(position, key, "{}", grower);
}

/*
 * Parses JSON by recursive descent without building a tree: a parser checks one value, returns the
 * position after it and can fill a record that points into the caller's text. parseValueAt and
 * parseContainer call each other for nested values and count the depth. String records stay raw
 * until jsonUnescape or jsonStringEquals decodes them through nextPiece. jsonFindMember walks one
 * object with the same parsers, and jsonReadInt converts a number record. Records copy no text, so
 * the text must outlive them.
 */
#include "tabexa/internal/tJsonReader.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A NUL is not a space, so this stops at the end of the text.
const char* skipSpace(const char* p) {
  while (isSpace(*p)) ++p;
  return p;
}

i32 hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lets a parser write its error record and return null in one statement; result may be null when
// the caller wants only the position.
const char* fail(tJsonValue* result, const char* at, u64 code) {
  if (result) *result = tJsonValue{kJsonTypeError, at, code, 0};
  return nullptr;
}

const char* parseValueAt(const char* p, tJsonValue* result, u32 depth);

// Handles both bracket kinds; an object only adds the key and colon before each value. inner is a
// scratch record, used only to hand a nested error up unchanged.
const char* parseContainer(const char* p, tJsonValue* result, u32 depth, bool object) {
  const char open = object ? '{' : '[';
  const char close = object ? '}' : ']';
  const u64 unfinished = object ? kJsonErrorObject : kJsonErrorArray;
  if (*p != open || depth >= kJsonMaxDepth) return fail(result, p, unfinished);
  const char* q = skipSpace(p + 1);
  if (*q != close) {
    for (;;) {
      // Catches text that ends after the opening bracket or after a comma, as in "[" or "[1,".
      if (*q == 0) return fail(result, q, unfinished);
      tJsonValue inner;
      if (object) {
        q = jsonParseString(q, &inner);
        if (!q) {
          if (result) *result = inner;
          return nullptr;
        }
        q = skipSpace(q);
        if (*q != ':') return fail(result, q, kJsonErrorColon);
        q = skipSpace(q + 1);
      }
      q = parseValueAt(q, &inner, depth + 1);
      if (!q) {
        if (result) *result = inner;
        return nullptr;
      }
      q = skipSpace(q);
      if (*q == ',') {
        q = skipSpace(q + 1);
        // "[1,]" stops here, with the error placed at the closing bracket.
        if (*q == close) return fail(result, q, kJsonErrorTrailingComma);
        continue;
      }
      if (*q == close) break;
      if (*q == 0) return fail(result, q, unfinished);
      return fail(result, q, kJsonErrorComma);
    }
  }
  // The length counts both brackets, so "[1, 2]" gives 6.
  if (result) {
    *result =
        tJsonValue{object ? kJsonTypeObject : kJsonTypeArray, p, static_cast<u64>(q + 1 - p), 0};
  }
  return q + 1;
}

// Matches a prefix and leaves the next byte to the caller: in "[truex]" the array then reports a
// missing comma at the x. A failure writes no record.
const char* parseLiteral(const char* p, tJsonValue* result) {
  if (strncmp(p, "true", 4) == 0 || strncmp(p, "null", 4) == 0) {
    if (result) {
      // true is stored as the address 1 and false as null, so a boolean's start must not be
      // dereferenced.
      if (p[0] == 't') {
        *result = tJsonValue{kJsonTypeBoolean, reinterpret_cast<const char*>(uintptr_t{1}), 0, 0};
      } else {
        *result = tJsonValue{kJsonTypeNull, p, 0, 0};
      }
    }
    return p + 4;
  }
  if (strncmp(p, "false", 5) == 0) {
    if (result) *result = tJsonValue{kJsonTypeBoolean, nullptr, 0, 0};
    return p + 5;
  }
  return nullptr;
}

// Tries the five kinds in turn and, when all fail, keeps the error furthest into the text. For "[1
// 2]" the string attempt fails at offset 0 but the array attempt at offset 3, so the missing comma
// is reported. On a tie the earlier attempt wins.
const char* parseValueAt(const char* p, tJsonValue* result, u32 depth) {
  tJsonValue best{kJsonTypeError, nullptr, 0, 0};
  tJsonValue attempt{kJsonTypeError, nullptr, 0, 0};
  const char* end = nullptr;
  for (int alternative = 0; alternative < 5 && !end; ++alternative) {
    // The number and literal parsers can fail without writing a record; without this reset the
    // previous attempt's record would be counted again.
    attempt = tJsonValue{kJsonTypeError, nullptr, 0, 0};
    switch (alternative) {
      case 0:
        end = jsonParseString(p, &attempt);
        break;
      case 1:
        end = jsonParseNumber(p, &attempt);
        break;
      case 2:
        end = parseContainer(p, &attempt, depth, true);
        break;
      case 3:
        end = parseContainer(p, &attempt, depth, false);
        break;
      default:
        end = parseLiteral(p, &attempt);
        break;
    }
    if (!end && attempt.start && (!best.start || attempt.start > best.start)) best = attempt;
  }
  if (result) *result = end ? attempt : best;
  return end;
}

bool readHex4(const char* p, const char* end, u32& unit) {
  // The length check comes first because end may fall inside the escape. On failure unit may hold
  // a partial value.
  if (end - p < 4) return false;
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    i32 v = hexValue(p[i]);
    if (v < 0) return false;
    unit = unit * 16 + static_cast<u32>(v);
  }
  return true;
}

// p points at a backslash before end; on success next is the byte after the escape.
bool decodeEscape(const char* p, const char* end, u32& codePoint, const char*& next) {
  if (end - p < 2) return false;
  next = p + 2;
  switch (p[1]) {
    case '"':
      codePoint = '"';
      return true;
    case '/':
      codePoint = '/';
      return true;
    case '\\':
      codePoint = '\\';
      return true;
    case 'b':
      codePoint = 0x08;
      return true;
    case 'f':
      codePoint = 0x0C;
      return true;
    case 'n':
      codePoint = 0x0A;
      return true;
    case 'r':
      codePoint = 0x0D;
      return true;
    case 't':
      codePoint = 0x09;
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  u32 unit;
  if (!readHex4(p + 2, end, unit)) return false;
  next = p + 6;
  i64 value = unit;
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    u32 second;
    if (end - next < 2 || next[0] != '\\' || next[1] != 'u' || !readHex4(next + 2, end, second)) {
      return false;
    }
    next += 6;
    // Joins two UTF-16 halves: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Signed
    // 64-bit arithmetic keeps a second unit below DC00 from wrapping.
    value = 0x10000 + (static_cast<i64>(unit - 0xD800) << 10) + (static_cast<i64>(second) - 0xDC00);
  }
  // Surrogates are not characters, and 0x200000 is the first value that does not fit the 21 bits
  // of a four-byte sequence.
  if ((value >= 0xD800 && value <= 0xDFFF) || value >= 0x200000) return false;
  codePoint = static_cast<u32>(value);
  return true;
}

// Up to four bytes of UTF-8; returns how many.
u32 encodeUtf8(u32 cp, char* out) {
  // The first byte tells the length and each later byte carries six bits: 0xE9 becomes C3 A9. No
  // NUL is added, and out needs room for four bytes.
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// One decoded piece of a raw string: a plain byte or an escape as UTF-8.
// False on a bad escape or a NUL.
bool nextPiece(const char*& p, const char* end, char* piece, u32& length) {
  // p moves only on success. The caller must make sure that p is before end.
  if (*p != '\\') {
    if (*p == 0) return false;
    piece[0] = *p++;
    length = 1;
    return true;
  }
  u32 cp;
  const char* next;
  // An escaped zero is refused because the decoded text is NUL-terminated and would appear cut
  // short.
  if (!decodeEscape(p, end, cp, next) || cp == 0) return false;
  length = encodeUtf8(cp, piece);
  p = next;
  return true;
}

// The limits are tested before the cast, since converting an out-of-range double to an integer is
// undefined.
i32 saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<i32>(v);
}

}  // namespace

// Checks the form of escapes but does not decode them, so a string with an unpaired surrogate
// parses here and fails later in nextPiece.
const char* jsonParseString(const char* p, tJsonValue* result) {
  if (!p) return nullptr;
  if (*p != '"') return fail(result, p, kJsonErrorString);
  const char* q = p + 1;
  for (;;) {
    const unsigned char c = static_cast<unsigned char>(*q);
    if (c == '"') break;
    // This also catches the NUL of an unterminated string. Bytes from 0x80 up pass without a UTF-8
    // check.
    if (c < 0x20 || c == 0x7F) return fail(result, q, kJsonErrorString);
    if (c == '\\') {
      const char n = q[1];
      if (n == '"' || n == '/' || n == '\\' || n == 'b' || n == 'f' || n == 'n' || n == 'r' ||
          n == 't') {
        q += 2;
        continue;
      }
      if (n != 'u') return fail(result, q + 1, kJsonErrorEscape);
      // Stops at the first non-digit, so a NUL is never stepped over.
      for (int i = 2; i < 6; ++i) {
        if (hexValue(q[i]) < 0) return fail(result, q + i, kJsonErrorEscape);
      }
      q += 6;
      continue;
    }
    ++q;
  }
  if (result) *result = tJsonValue{kJsonTypeString, p + 1, static_cast<u64>(q - p - 1), 0};
  return q + 1;
}

// Text that starts with neither a digit nor a minus gives null with no error record, so another
// parser's error is kept in parseValueAt.
const char* jsonParseNumber(const char* p, tJsonValue* result) {
  if (!p) return nullptr;
  const char* q = p;
  if (*q == '-') {
    ++q;
  } else if (!isDigit(*q)) {
    return nullptr;
  }
  while (isDigit(*q)) ++q;
  u8 isFloat = 0;
  if (*q == '.') {
    isFloat = 1;
    ++q;
    while (isDigit(*q)) ++q;
  }
  // The exponent is taken only when a sign or digit follows; in "1ex" the number ends before the
  // e.
  if ((*q == 'e' || *q == 'E') && (q[1] == '+' || q[1] == '-' || isDigit(q[1]))) {
    isFloat = 1;
    q += 2;
    while (isDigit(*q)) ++q;
  }
  if (result) *result = tJsonValue{kJsonTypeNumber, p, static_cast<u64>(q - p), isFloat};
  return q;
}

const char* jsonParseObject(const char* p, tJsonValue* result) {
  return p ? parseContainer(p, result, 0, true) : nullptr;
}

const char* jsonParseArray(const char* p, tJsonValue* result) {
  return p ? parseContainer(p, result, 0, false) : nullptr;
}

const char* jsonParseValue(const char* p, tJsonValue* result) {
  return p ? parseValueAt(p, result, 0) : nullptr;
}

// The text must begin with the bracket itself, without leading spaces. Anything after the closing
// bracket is ignored.
char* jsonEndOfTop(char* text) {
  if (!text) return nullptr;
  const char* end = nullptr;
  if (*text == '{') end = jsonParseObject(text, nullptr);
  if (*text == '[') end = jsonParseArray(text, nullptr);
  // The parser returns a const position just past the bracket, so its offset is applied to the
  // writable text and one is taken off.
  return end ? text + (end - text) - 1 : nullptr;
}

// Only names at the top level are compared, since other values are parsed over whole. The value
// found is not checked, so the caller must parse it.
const char* jsonFindMember(const char* objectText, const char* key) {
  if (!objectText || !key) return nullptr;
  const char* q = skipSpace(objectText);
  if (*q != '{') return nullptr;
  q = skipSpace(q + 1);
  if (*q == '}') return nullptr;
  for (;;) {
    tJsonValue name;
    q = jsonParseString(q, &name);
    if (!q) return nullptr;
    q = skipSpace(q);
    if (*q != ':') return nullptr;
    q = skipSpace(q + 1);
    if (jsonStringEquals(name.start, name.length, key)) return q;
    // Depth 1 because the value already lies inside one object, which keeps the nesting limit the
    // same as in a full parse.
    q = parseValueAt(q, nullptr, 1);
    if (!q) return nullptr;
    q = skipSpace(q);
    if (*q != ',') return nullptr;
    q = skipSpace(q + 1);
  }
}

// Decoding never lengthens the text: a six-byte escape gives at most three bytes and a twelve-byte
// pair four.
char* jsonUnescape(const char* raw, u64 rawLength, char* out) {
  const char* p = raw;
  const char* end = raw + rawLength;
  char* o = out;
  while (p < end) {
    u32 length;
    if (!nextPiece(p, end, o, length)) {
      *o = 0;
      return nullptr;
    }
    o += length;
  }
  *o = 0;
  return o;
}

bool jsonStringEquals(const char* raw, u64 rawLength, const char* text) {
  const char* p = raw;
  const char* end = raw + rawLength;
  while (p < end) {
    char piece[4];
    u32 length;
    if (!nextPiece(p, end, piece, length)) return false;
    for (u32 i = 0; i < length; ++i) {
      // A piece never holds a NUL, so a shorter text differs at its own NUL and is not read beyond
      // it.
      if (*text++ != piece[i]) return false;
    }
  }
  return *text == 0;
}

bool jsonReadInt(const tJsonValue& number, i32& out) {
  if (number.type != kJsonTypeNumber || !number.start) return false;
  char copy[64];
  // The record is not NUL-terminated, so at most 63 bytes are copied out for the C conversion
  // functions.
  const u64 n = number.length < sizeof copy - 1 ? number.length : sizeof copy - 1;
  memcpy(copy, number.start, n);
  copy[n] = 0;
  char* end = nullptr;
  if (!number.isFloat) {
    // Base 0 reads "010" as 8. strtoll saturates on overflow, and the next step narrows the result
    // to the i32 range.
    long long v = strtoll(copy, &end, 0);
    if (end == copy) return false;
    out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<i32>(v);
    return true;
  }
  // strtod follows the locale's decimal separator.
  char probe[16];
  // Printing 1.5 shows which separator the locale uses. Under a comma locale strtod would stop at
  // the point and read "2.5e1" as 2 instead of 25.
  snprintf(probe, sizeof probe, "%.1f", 1.5);
  if (probe[1] == ',') {
    char* point = strchr(copy, '.');
    if (point) *point = ',';
  }
  double v = strtod(copy, &end);
  if (end == copy) return false;
  out = saturate(std::trunc(v));
  return true;
}

// Small JSON reader over NUL-terminated text, used to read error descriptions
// back. It accepts any bytes: parsing stops at the first NUL and never reads
// past it, and nesting is bounded so hostile text cannot exhaust the stack.
#pragma once

#include "tavelsrv/tTypes.h"

enum : u32 {
  kJsonTypeError = 0,
  kJsonTypeNull = 1,
  kJsonTypeBoolean = 2,
  kJsonTypeNumber = 3,
  kJsonTypeString = 4,
  kJsonTypeArray = 5,
  kJsonTypeObject = 6,
};

// Error codes carried in tJsonValue::length of an error record.
enum : u64 {
  kJsonErrorString = 2,
  kJsonErrorObject = 3,
  kJsonErrorArray = 4,
  kJsonErrorColon = 5,
  kJsonErrorComma = 6,
  kJsonErrorEscape = 7,
  kJsonErrorTrailingComma = 8,
};

// Containers nested deeper than this do not parse (object or array error at
// the bracket that goes too deep).
constexpr u32 kJsonMaxDepth = 128;

struct tJsonValue {
  u32 type;
  // Number: its first byte; string: the byte after the opening quote; array or
  // object: the bracket; error: the error position; boolean: the value itself.
  const char* start;
  // Number: its bytes; string: bytes between the quotes, escapes not decoded;
  // container: bytes from bracket to closing bracket; error: the error code.
  u64 length;
  u8 isFloat;

  bool booleanValue() const { return start != nullptr; }
};

// Position after the value, or null with *result (when given) the error record
// that got furthest.
const char* jsonParseValue(const char* position, tJsonValue* result);
const char* jsonParseString(const char* position, tJsonValue* result);
const char* jsonParseNumber(const char* position, tJsonValue* result);
const char* jsonParseObject(const char* position, tJsonValue* result);
const char* jsonParseArray(const char* position, tJsonValue* result);

// Closing bracket of the object or array the text starts with; null otherwise
// or when it does not parse.
char* jsonEndOfTop(char* text);

// Value of the first top-level member named key (escapes decoded), after any
// whitespace; null when there is none or the text is malformed before it.
const char* jsonFindMember(const char* objectText, const char* key);

// Decodes a string's raw content into out (rawLength + 1 bytes are enough) and
// returns out's NUL; null on a bad escape or a decoded NUL. out always ends in NUL.
char* jsonUnescape(const char* raw, u64 rawLength, char* out);

// True when the raw string content, decoded, equals text.
bool jsonStringEquals(const char* raw, u64 rawLength, const char* text);

// Reads a number record as i32: integers as "%i" would (a leading 0 is octal),
// fractions truncated toward zero; values beyond i32 saturate. False when
// nothing converts.
[[nodiscard]] bool jsonReadInt(const tJsonValue& number, i32& out);

#include "tavelshared/tXmlValue.h"

#include <cstring>

namespace {

bool isScanSpace(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

i32 digitValue(char c, u32 base) {
  i32 v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  return (v >= 0 && static_cast<u32>(v) < base) ? v : -1;
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The span matches when it is a leading part of the word.
bool matchesWordPrefix(const tXmlText& span, const char* word) {
  if (span.length > strlen(word)) return false;
  for (u64 i = 0; i < span.length; ++i)
    if (foldAscii(span.text[i]) != word[i]) return false;
  return true;
}

}  // namespace

// The text is read as far as the C library's scanf reads it: blanks, a sign,
// for base 16 an optional 0x, digits; the value goes through an unsigned long
// (saturating on overflow, negated after a '-') and is cut to 32 bits.
bool tXmlValue::scanUnsigned(const char* p, u32 base, u32& out) {
  while (isScanSpace(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  bool sawZeroPrefix = false;
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // "0x" with no digit after it still converts the 0.
    sawZeroPrefix = true;
    p += 2;
  }
  u64 value = 0;
  bool overflow = false;
  bool any = false;
  for (i32 d; (d = digitValue(*p, base)) >= 0; ++p) {
    any = true;
    if (value > (~0ull - static_cast<u64>(d)) / base)
      overflow = true;
    else
      value = value * base + static_cast<u64>(d);
  }
  if (!any && !sawZeroPrefix) return false;
  if (overflow)
    value = ~0ull;
  else if (negative)
    value = 0 - value;
  out = static_cast<u32>(value);
  return true;
}

bool tXmlValue::readU32(const tXmlText& span, u32& out) {
  if (!span.text) return false;
  return scanUnsigned(span.text, 10, out);
}

bool tXmlValue::readUnsignedAnyBase(const tXmlText& span, u32& out) {
  out = 0;
  if (!span.text) return false;
  const char* p = span.text;
  while (isScanSpace(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  u32 base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2], 16) >= 0) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  u64 value = 0;
  for (i32 d; (d = digitValue(*p, base)) >= 0; ++p) {
    value = value * base + static_cast<u64>(d);
    if (value > 0xFFFFFFFFull) return false;
  }
  out = static_cast<u32>(negative ? 0 - value : value);
  return out != 0 || span.text[0] == '0';
}

bool tXmlValue::readHex(const tXmlText& span, u32& out) {
  if (!span.text) return false;
  const char* p = span.text;
  if (scanUnsigned(p, 16, out)) return true;
  if (p[0] == '0' && p[1] == 'x' && scanUnsigned(p + 2, 16, out)) return true;
  return p[0] == 'x' && scanUnsigned(p + 1, 16, out);
}

bool tXmlValue::readString(const tXmlText& span, tString& out) {
  out.assign(out.cStr(), out.cStr());
  if (span.text && span.length) out.assign(span.text, span.text + span.length);
  // Left empty, with the sticky flag still telling the builder of the failure.
  if (out.allocFailed) out.assign(out.cStr(), out.cStr());
  return true;
}

bool tXmlValue::readTrimmedString(const tXmlText& span, tString& out) {
  tXmlText trimmed = span;
  while (trimmed.length && isScanSpace(trimmed.text[0])) {
    ++trimmed.text;
    --trimmed.length;
  }
  while (trimmed.length && isScanSpace(trimmed.text[trimmed.length - 1])) --trimmed.length;
  return readString(trimmed, out);
}

bool tXmlValue::readBool(const tXmlText& span, bool& out) {
  if (!span.length) return false;
  if (matchesWordPrefix(span, "false") || matchesWordPrefix(span, "0")) {
    out = false;
    return true;
  }
  if (matchesWordPrefix(span, "true") || matchesWordPrefix(span, "1")) {
    out = true;
    return true;
  }
  return false;
}

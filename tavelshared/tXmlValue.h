// Turns a recorded span into a number, a string or a Boolean.
#pragma once

#include "tamur/tString.h"
#include "tavelshared/tXmlNode.h"

class tXmlValue {
 public:
  // "%u" at the span's text. Like the conversion it stands for, it may read
  // past the span's end up to the first byte that cannot continue the number,
  // but never further: the rest of the text is not scanned.
  [[nodiscard]] static bool readU32(const tXmlText& span, u32& out);
  // strtoul with base 0 (decimal, 0x hexadecimal, 0 octal) into a 32-bit
  // unsigned long, as register offsets have always been read: false on an
  // overflow, and on 0 unless the text starts with '0'. Stops like readU32.
  [[nodiscard]] static bool readUnsignedAnyBase(const tXmlText& span, u32& out);
  // "%x", then "0x%x", then "x%x".
  [[nodiscard]] static bool readHex(const tXmlText& span, u32& out);
  // The span's bytes; an allocation failure leaves out empty with its
  // allocFailed set.
  static bool readString(const tXmlText& span, tString& out);
  // readString without leading and trailing 0x20 and 0x09 to 0x0D.
  static bool readTrimmedString(const tXmlText& span, tString& out);
  // false/0/true/1, ASCII case-insensitive, over the span's length only.
  [[nodiscard]] static bool readBool(const tXmlText& span, bool& out);

  // The "%u" and "%x" conversions on a NUL-terminated text; true when one
  // value converts.
  [[nodiscard]] static bool scanUnsigned(const char* text, u32 base, u32& out);
};

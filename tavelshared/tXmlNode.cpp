/*
 * Sizes and writes text spans and attribute values so that both passes agree: an omitted span
 * yields no bytes, not even its indent.
 */
#include "tavelshared/tXmlNode.h"

#include <cstring>

#include "tavelshared/tXmlParser.h"

// A span is filled through set(), so parsing it as a node never matches.
bool tXmlText::parse(tXmlParser&, tStatus&) { return false; }

u64 tXmlText::size(const tXmlFormat& format) const {
  return omitted ? 0 : format.indent() + length;
}

void tXmlText::write(const tXmlFormat& format, char* cursor, tStatus& status) const {
  if (omitted || status.isError()) return;
  u64 indent = format.indent();
  memset(cursor, ' ', indent);
  // Spans come from NUL-terminated text and stop at its NUL, so they hold none.
  if (length) memcpy(cursor + indent, text, length);
}

char xmlAttributeQuote(const tXmlText& value) {
  // Returning early also keeps memchr away from the null text of an unset span.
  if (value.omitted || !value.length) return '"';
  return memchr(value.text, '"', value.length) ? '\'' : '"';
}

bool tXmlAnyAttribute::parse(tXmlParser& parser, tStatus& status) {
  bool ok = parser.attribute(nullptr, 0, &value, status);
  return parser.leave(ok, status);
}

// The attribute's name is not kept, so size and write both begin at the equals sign.
u64 tXmlAnyAttribute::size(const tXmlFormat&) const { return 3 + value.size(kXmlFlatFormat); }

void tXmlAnyAttribute::write(const tXmlFormat&, char* cursor, tStatus& status) const {
  if (status.isError()) return;
  char quote = xmlAttributeQuote(value);
  *cursor++ = '=';
  *cursor++ = quote;
  value.write(kXmlFlatFormat, cursor, status);
  cursor += value.size(kXmlFlatFormat);
  *cursor = quote;
}

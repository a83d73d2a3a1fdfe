/*
 * Builds tags and whole elements by appending at a cursor that the caller shares between calls,
 * while the matching size functions count the same bytes beforehand. Names and punctuation are put
 * directly; attributes, values and content are nodes and go through writeXmlNode. Attributes and
 * values are always flat, and only the content of a complex element is indented one level deeper.
 * Any byte added to a writer must also be added to its size function, or the buffer sized from it
 * no longer fits.
 */
#include "tavelshared/tXmlFormat.h"

#include <cstring>

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";
// sizeof counts the terminating NUL, hence the minus one. Sizes use the constant and not the text,
// so the two must agree.
static_assert(sizeof(kXmlDeclaration) - 1 == kXmlDeclarationLength, "declaration length");

namespace {

// A null name counts as empty, both when sizing and when writing.
u64 nameLength(const char* name) { return name ? strlen(name) : 0; }

void put(char*& cursor, const char* bytes, u64 n) {
  if (n) memcpy(cursor, bytes, n);
  cursor += n;
}

void putChar(char*& cursor, char c) { *cursor++ = c; }

void putIndent(char*& cursor, const tXmlFormat& format) {
  u64 n = format.indent();
  memset(cursor, ' ', n);
  cursor += n;
}

void putName(char*& cursor, const char* name) { put(cursor, name, nameLength(name)); }

}  // namespace

// A node's write takes the cursor by value, so the advance comes from its size. After a failed
// write the cursor stays where it was, yet the size is still returned.
u64 writeXmlNode(const tXmlFormat& format, char*& cursor, const tXmlNode& node, tStatus& status) {
  u64 n = node.size(format);
  node.write(format, cursor, status);
  if (!status.isError()) cursor += n;
  return n;
}

void writeXmlAttribute(char*& cursor, const char* name, const tXmlText& value, tStatus& status) {
  if (status.isError()) return;
  char quote = xmlAttributeQuote(value);
  putName(cursor, name);
  putChar(cursor, '=');
  putChar(cursor, quote);
  writeXmlNode(kXmlFlatFormat, cursor, value, status);
  putChar(cursor, quote);
}

u64 xmlAttributeSize(const char* name, const tXmlText& value) {
  // The 3 is the equals sign and two quotes: id="5" takes 2 + 3 + 1 = 6 bytes.
  return nameLength(name) + 3 + value.size(kXmlFlatFormat);
}

void writeXmlStartTag(char*& cursor, const char* name, const tXmlNode& attributes,
                      tStatus& status) {
  if (status.isError()) return;
  putChar(cursor, '<');
  putName(cursor, name);
  // The separating blank depends on the attributes having a size, so a tag without any is written
  // as <a> with no stray blank. xmlStartTagSize makes the same test.
  if (attributes.size(kXmlFlatFormat)) {
    putChar(cursor, ' ');
    writeXmlNode(kXmlFlatFormat, cursor, attributes, status);
  }
  putChar(cursor, '>');
}

u64 xmlStartTagSize(const char* name, const tXmlNode& attributes) {
  u64 a = attributes.size(kXmlFlatFormat);
  return nameLength(name) + 2 + a + (a ? 1 : 0);
}

void writeXmlEndTag(char*& cursor, const char* name, tStatus& status) {
  if (status.isError()) return;
  putChar(cursor, '<');
  putChar(cursor, '/');
  putName(cursor, name);
  putChar(cursor, '>');
}

void writeXmlEmptyElement(const tXmlFormat& format, char*& cursor, const char* name,
                          const tXmlNode& attributes, tStatus& status) {
  if (status.isError()) return;
  putIndent(cursor, format);
  putChar(cursor, '<');
  putName(cursor, name);
  if (attributes.size(kXmlFlatFormat)) {
    putChar(cursor, ' ');
    writeXmlNode(kXmlFlatFormat, cursor, attributes, status);
  }
  put(cursor, "/>\n", 3);
}

u64 xmlEmptyElementSize(const tXmlFormat& format, const char* name, const tXmlNode& attributes) {
  u64 a = attributes.size(kXmlFlatFormat);
  // The 4 is '<', "/>" and the LF. With indent 2, name a and attributes x="1", this gives 2 + 1 +
  // 4 + 6 = 13.
  return format.indent() + nameLength(name) + 4 + (a ? a + 1 : 0);
}

void writeXmlValuedElement(const tXmlFormat& format, char*& cursor, const char* name,
                           const tXmlNode& attributes, const tXmlNode& value, tStatus& status) {
  if (status.isError()) return;
  putIndent(cursor, format);
  writeXmlStartTag(cursor, name, attributes, status);
  // The value follows the start tag directly and flat, since blanks or line ends here would become
  // part of the element's text.
  writeXmlNode(kXmlFlatFormat, cursor, value, status);
  writeXmlEndTag(cursor, name, status);
  putChar(cursor, '\n');
}

u64 xmlValuedElementSize(const tXmlFormat& format, const char* name, const tXmlNode& attributes,
                         const tXmlNode& value) {
  return format.indent() + xmlStartTagSize(name, attributes) + value.size(kXmlFlatFormat) +
         nameLength(name) + 4;
}

void writeXmlComplexElement(const tXmlFormat& format, char*& cursor, const char* name,
                            const tXmlNode& attributes, const tXmlNode& content, tStatus& status) {
  if (status.isError()) return;
  putIndent(cursor, format);
  writeXmlStartTag(cursor, name, attributes, status);
  putChar(cursor, '\n');
  tXmlFormat inner = format.deeper();
  // Content brings its own line ends, because nothing is put between it and the indent of the end
  // tag. Empty content leaves the two tags on consecutive lines.
  if (content.size(inner)) writeXmlNode(inner, cursor, content, status);
  putIndent(cursor, format);
  writeXmlEndTag(cursor, name, status);
  putChar(cursor, '\n');
}

u64 xmlComplexElementSize(const tXmlFormat& format, const char* name, const tXmlNode& attributes,
                          const tXmlNode& content) {
  // The indent counts twice, once for each tag's line; the 5 is the LF after the start tag, "</",
  // '>' and the last LF. With indent 2, name a and 13 bytes of content, the sum is 4 + 3 + 13 + 1
  // + 5 = 26.
  return 2 * format.indent() + xmlStartTagSize(name, attributes) + content.size(format.deeper()) +
         nameLength(name) + 5;
}

void writeXmlDeclaration(const tXmlFormat& format, char*& cursor, tStatus& status) {
  if (status.isError()) return;
  putIndent(cursor, format);
  put(cursor, kXmlDeclaration, kXmlDeclarationLength);
  putChar(cursor, '\n');
}

u64 xmlDeclarationSize(const tXmlFormat& format) {
  return format.indent() + kXmlDeclarationLength + 1;
}

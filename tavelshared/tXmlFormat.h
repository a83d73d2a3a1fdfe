// The two-pass XML writer: byte-exact shapes and the sizes that match them.
// Each writer advances the cursor by what it writes and writes nothing once
// the status holds an error. No writer escapes text or writes a NUL.
#pragma once

#include "tavelshared/tXmlNode.h"

// The declaration line's text, without its LF.
extern const char kXmlDeclaration[];
constexpr u64 kXmlDeclarationLength = 55;

u64 writeXmlNode(const tXmlFormat& format, char*& cursor, const tXmlNode& node, tStatus& status);

void writeXmlAttribute(char*& cursor, const char* name, const tXmlText& value, tStatus& status);
u64 xmlAttributeSize(const char* name, const tXmlText& value);

void writeXmlStartTag(char*& cursor, const char* name, const tXmlNode& attributes, tStatus& status);
u64 xmlStartTagSize(const char* name, const tXmlNode& attributes);

void writeXmlEndTag(char*& cursor, const char* name, tStatus& status);

void writeXmlEmptyElement(const tXmlFormat& format, char*& cursor, const char* name,
                          const tXmlNode& attributes, tStatus& status);
u64 xmlEmptyElementSize(const tXmlFormat& format, const char* name, const tXmlNode& attributes);

void writeXmlValuedElement(const tXmlFormat& format, char*& cursor, const char* name,
                           const tXmlNode& attributes, const tXmlNode& value, tStatus& status);
u64 xmlValuedElementSize(const tXmlFormat& format, const char* name, const tXmlNode& attributes,
                         const tXmlNode& value);

void writeXmlComplexElement(const tXmlFormat& format, char*& cursor, const char* name,
                            const tXmlNode& attributes, const tXmlNode& content, tStatus& status);
u64 xmlComplexElementSize(const tXmlFormat& format, const char* name, const tXmlNode& attributes,
                          const tXmlNode& content);

void writeXmlDeclaration(const tXmlFormat& format, char*& cursor, tStatus& status);
u64 xmlDeclarationSize(const tXmlFormat& format);

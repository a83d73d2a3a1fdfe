// The node interface of the XML data binding, the text span that the parser
// records and the attribute node that steps over unknown attributes.
#pragma once

#include "taorda/protons/tStatus.h"

class tXmlParser;

// Indentation is level x indentWidth blanks.
struct tXmlFormat {
  u64 level;
  u64 indentWidth;

  u64 indent() const { return level * indentWidth; }
  tXmlFormat deeper() const { return tXmlFormat{level + 1, indentWidth}; }
};

// Values and attributes are sized and written without indentation.
constexpr tXmlFormat kXmlFlatFormat{0, 1};

class tXmlNode {
 public:
  virtual ~tXmlNode() = default;
  // On failure the parser's position is back where it was; only allocation
  // failures set the status.
  [[nodiscard]] virtual bool parse(tXmlParser& parser, tStatus& status) = 0;
  // Writes exactly size(format) bytes at the cursor, no terminating NUL.
  virtual void write(const tXmlFormat& format, char* cursor, tStatus& status) const = 0;
  virtual u64 size(const tXmlFormat& format) const = 0;
  virtual void setOmitted(bool omitted) = 0;

 protected:
  tXmlNode() = default;
  tXmlNode(const tXmlNode&) = default;
  tXmlNode& operator=(const tXmlNode&) = default;
};

// A span into the parsed text; the text must outlive every span taken from it.
class tXmlText : public tXmlNode {
 public:
  tXmlText() : text(nullptr), length(0), hasReferences(0), isMarkup(0), omitted(0) {}

  bool parse(tXmlParser& parser, tStatus& status) override;
  void write(const tXmlFormat& format, char* cursor, tStatus& status) const override;
  u64 size(const tXmlFormat& format) const override;
  void setOmitted(bool value) override { omitted = value ? 1 : 0; }

  bool isSet() const { return text != nullptr; }
  void set(const char* first, u64 count, u8 references, u8 markup) {
    text = first;
    length = count;
    hasReferences = references;
    isMarkup = markup;
    omitted = 0;
  }

  const char* text;
  u64 length;
  u8 hasReferences;
  u8 isMarkup;
  u8 omitted;
};

// A value read from single quotes may hold '"'; it must go back between single
// quotes or the output is not XML.
char xmlAttributeQuote(const tXmlText& value);

// Any attribute name and value; used only while stepping over elements that no
// schema names, so no tree ever writes one.
class tXmlAnyAttribute : public tXmlNode {
 public:
  bool parse(tXmlParser& parser, tStatus& status) override;
  void write(const tXmlFormat& format, char* cursor, tStatus& status) const override;
  u64 size(const tXmlFormat& format) const override;
  void setOmitted(bool omitted) override { value.setOmitted(omitted); }

  tXmlText value;
};

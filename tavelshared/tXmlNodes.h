// The node kinds from which schema bindings are built. Element names are
// template arguments, so a schema element is described once, as a type.
#pragma once

#include <string>

#include "tamur/tList.h"
#include "tavelshared/tXmlFormat.h"
#include "tavelshared/tXmlParser.h"

constexpr u32 kXmlSequencePositions = 20;
constexpr u32 kXmlChoicePositions = 19;

constexpr u64 xmlNameLength(const char* name) { return std::char_traits<char>::length(name); }

// The attributes node of an element without attributes.
class tXmlEmpty : public tXmlNode {
 public:
  bool parse(tXmlParser&, tStatus&) override { return true; }
  void write(const tXmlFormat&, char*, tStatus&) const override {}
  u64 size(const tXmlFormat&) const override { return 0; }
  void setOmitted(bool) override {}
};

class tXmlNever : public tXmlNode {
 public:
  bool parse(tXmlParser&, tStatus&) override { return false; }
  void write(const tXmlFormat&, char*, tStatus&) const override {}
  u64 size(const tXmlFormat&) const override { return 0; }
  void setOmitted(bool) override {}
};

// An element's whole content held as raw text.
class tXmlAnyContent : public tXmlNode {
 public:
  bool parse(tXmlParser& parser, tStatus& status) override {
    bool ok = parser.content(&text, status);
    parser.leave(ok, status);
    return true;
  }
  void write(const tXmlFormat& format, char* cursor, tStatus& status) const override {
    if (!text.size(kXmlFlatFormat) || status.isError()) return;
    text.write(format, cursor, status);
    cursor[format.indent() + text.length] = '\n';
  }
  u64 size(const tXmlFormat& format) const override {
    return text.size(kXmlFlatFormat) ? format.indent() + text.length + 1 : 0;
  }
  void setOmitted(bool omitted) override { text.setOmitted(omitted); }

  tXmlText text;
};

// The attribute called "name", the only attribute of any schema.
class tXmlNameAttribute : public tXmlNode {
 public:
  bool parse(tXmlParser& parser, tStatus& status) override {
    bool ok = parser.attribute("name", 4, &value, status);
    return parser.leave(ok, status);
  }
  void write(const tXmlFormat&, char* cursor, tStatus& status) const override {
    writeXmlAttribute(cursor, "name", value, status);
  }
  u64 size(const tXmlFormat&) const override { return xmlAttributeSize("name", value); }
  void setOmitted(bool omitted) override { value.setOmitted(omitted); }

  tXmlText value;
};

template <const char* Name, class AttributesT = tXmlEmpty>
class tXmlValueElement : public tXmlNode {
 public:
  static constexpr const char* kName = Name;

  bool parse(tXmlParser& parser, tStatus& status) override {
    constexpr u64 length = xmlNameLength(Name);
    parser.enter(Name, status);
    bool ok = parser.leave(parser.emptyElemTag(Name, length, attributes, status), status);
    if (!ok) {
      ok = parser.leave(parser.sTag(Name, length, attributes, nullptr, nullptr, status), status) &&
           parser.leave(parser.simpleContent(&value, status), status) &&
           parser.leave(parser.eTag(Name, length, status), status);
    }
    return parser.leave(ok, status);
  }
  void write(const tXmlFormat& format, char* cursor, tStatus& status) const override {
    if (value.size(kXmlFlatFormat))
      writeXmlValuedElement(format, cursor, Name, attributes, value, status);
    else
      writeXmlEmptyElement(format, cursor, Name, attributes, status);
  }
  u64 size(const tXmlFormat& format) const override {
    if (value.size(kXmlFlatFormat)) return xmlValuedElementSize(format, Name, attributes, value);
    return xmlEmptyElementSize(format, Name, attributes);
  }
  void setOmitted(bool omitted) override {
    value.setOmitted(omitted);
    attributes.setOmitted(omitted);
  }

  tXmlText value;
  AttributesT attributes;
};

template <const char* Name, class ContentT, class AttributesT = tXmlEmpty>
class tXmlElement : public tXmlNode {
 public:
  static constexpr const char* kName = Name;

  bool parse(tXmlParser& parser, tStatus& status) override {
    constexpr u64 length = xmlNameLength(Name);
    parser.enter(Name, status);
    // An empty-element tag is taken without demanding the model's children.
    bool ok = parser.leave(parser.emptyElemTag(Name, length, attributes, status), status);
    if (!ok) {
      ok = parser.leave(parser.sTag(Name, length, attributes, nullptr, nullptr, status), status) &&
           parseContent(parser, status) && parser.leave(parser.eTag(Name, length, status), status);
    }
    return parser.leave(ok, status);
  }
  void write(const tXmlFormat& format, char* cursor, tStatus& status) const override {
    writeXmlComplexElement(format, cursor, Name, attributes, content, status);
  }
  u64 size(const tXmlFormat& format) const override {
    return xmlComplexElementSize(format, Name, attributes, content);
  }
  void setOmitted(bool omitted) override {
    content.setOmitted(omitted);
    attributes.setOmitted(omitted);
  }

  tXmlText contentText;
  ContentT content;
  AttributesT attributes;

 private:
  bool parseContent(tXmlParser& parser, tStatus& status) {
    parser.enter("Content", status);
    parser.charData();
    bool ok = content.parse(parser, status);
    if (ok && !status.isError()) parser.charData();
    return parser.leaveWithText(&contentText, ok, status);
  }
};

// What an all group needs to know of an optional member.
class tXmlOptionalBase : public tXmlNode {
 public:
  u8 present = 0;

  virtual tXmlNode& innerNode() = 0;
};

template <class InnerT>
class tXmlOptional : public tXmlOptionalBase {
 public:
  bool parse(tXmlParser& parser, tStatus& status) override {
    parser.enter("OPT", status);
    present = inner.parse(parser, status) ? 1 : 0;
    return parser.leave(true, status);
  }
  void write(const tXmlFormat& format, char* cursor, tStatus& status) const override {
    if (present) inner.write(format, cursor, status);
  }
  u64 size(const tXmlFormat& format) const override { return present ? inner.size(format) : 0; }
  void setOmitted(bool omitted) override {
    if (present) inner.setOmitted(omitted);
  }
  tXmlNode& innerNode() override { return inner; }

  InnerT inner;
};

// Zero or more items of one kind, each in a heap node of the list.
template <class ItemT>
class tXmlList : public tXmlNode {
 public:
  tXmlList() = default;
  tXmlList(const tXmlList& other) : tXmlNode(other) { copyItems(other); }
  tXmlList& operator=(const tXmlList& other) {
    if (this != &other) {
      items.clear();
      copyItems(other);
    }
    return *this;
  }

  bool parse(tXmlParser& parser, tStatus& status) override {
    parser.enter("LIST", status);
    items.clear();
    while (!status.isError()) {
      if (items.allocFailed) {
        TAVEL_SET_STATUS(status, kStatusOutOfMemory);
        break;
      }
      // A fresh item is parsed, then kept in a node of its own; the copy
      // shares the spans.
      ItemT item;
      if (!item.parse(parser, status)) break;
      items.pushBack(item);
      if (items.allocFailed) continue;
      parser.charData();
    }
    return parser.leave(!status.isError(), status);
  }
  void write(const tXmlFormat& format, char* cursor, tStatus& status) const override {
    for (const ItemT& item : items) writeXmlNode(format, cursor, item, status);
  }
  u64 size(const tXmlFormat& format) const override {
    u64 n = 0;
    for (const ItemT& item : items) n += item.size(format);
    return n;
  }
  void setOmitted(bool omitted) override {
    for (ItemT& item : items) item.setOmitted(omitted);
  }

  u64 count() const {
    u64 n = 0;
    for (auto it = items.begin(); it != items.end(); ++it) ++n;
    return n;
  }

  tList<ItemT> items;

 private:
  void copyItems(const tXmlList& other) {
    if (other.items.allocFailed) items.allocFailed = 1;
    for (const ItemT& item : other.items) items.pushBack(item);
  }
};

// One member position of a group, and whether it is an optional.
struct tXmlMember {
  tXmlNode* node;
  tXmlOptionalBase* optional;

  static tXmlMember of(tXmlNode& node) { return tXmlMember{&node, nullptr}; }
  static tXmlMember of(tXmlOptionalBase& node) { return tXmlMember{&node, &node}; }
};

// The group kinds take their members from the generated class, which lists
// them in order; positions beyond the members are empty (or never match, for
// a choice).
class tXmlGroup : public tXmlNode {
 public:
  void write(const tXmlFormat& format, char* cursor, tStatus& status) const override;
  u64 size(const tXmlFormat& format) const override;
  void setOmitted(bool omitted) override;

 protected:
  virtual u32 members(tXmlMember* out) = 0;
  u32 members(tXmlMember* out) const { return const_cast<tXmlGroup*>(this)->members(out); }
};

class tXmlSequence : public tXmlGroup {
 public:
  bool parse(tXmlParser& parser, tStatus& status) override;
};

class tXmlAll : public tXmlGroup {
 public:
  bool parse(tXmlParser& parser, tStatus& status) override;
};

class tXmlChoice : public tXmlNode {
 public:
  bool parse(tXmlParser& parser, tStatus& status) override;
  void write(const tXmlFormat& format, char* cursor, tStatus& status) const override;
  u64 size(const tXmlFormat& format) const override;
  void setOmitted(bool omitted) override;

  // 1-based; -1 when no alternative matched.
  i32 selected = -1;

 protected:
  virtual u32 members(tXmlMember* out) = 0;
  u32 members(tXmlMember* out) const { return const_cast<tXmlChoice*>(this)->members(out); }
  tXmlNode* selectedNode() const;
};

// An XML declaration and one root element. A tree is parsed once: a second
// parse would keep spans of the first wherever the new text does not reach.
template <class RootT>
class tXmlDocument : public tXmlNode {
 public:
  bool parse(tXmlParser& parser, tStatus& status) override {
    if (status.isError()) return false;
    if (parsed_) {
      TAVEL_SET_STATUS(status, kStatusInternal);
      return false;
    }
    parsed_ = true;
    parser.xmlDecl();
    parser.skipS();
    return root.parse(parser, status);
  }
  void write(const tXmlFormat& format, char* cursor, tStatus& status) const override {
    writeXmlDeclaration(format, cursor, status);
    writeXmlNode(format, cursor, root, status);
  }
  u64 size(const tXmlFormat& format) const override {
    return xmlDeclarationSize(format) + root.size(format);
  }
  void setOmitted(bool omitted) override { root.setOmitted(omitted); }

  bool parsed() const { return parsed_; }

  RootT root;

 private:
  bool parsed_ = false;
};

// Schema tables: X(KIND, member, type) rows, KIND one of
//   VALUE (a value element named member), OPT_VALUE, ANY (an element named
//   member holding any content), OPT_ANY, TYPE (a member of the given type),
//   OPT (an optional of the given type).
#define TAVEL_XML_TYPE_VALUE(m, T) tXmlValueElement<kXml_##m>
#define TAVEL_XML_TYPE_OPT_VALUE(m, T) tXmlOptional<tXmlValueElement<kXml_##m>>
#define TAVEL_XML_TYPE_ANY(m, T) tXmlElement<kXml_##m, tXmlAnyContent>
#define TAVEL_XML_TYPE_OPT_ANY(m, T) tXmlOptional<tXmlElement<kXml_##m, tXmlAnyContent>>
#define TAVEL_XML_TYPE_TYPE(m, T) T
#define TAVEL_XML_TYPE_OPT(m, T) tXmlOptional<T>
#define TAVEL_XML_DECLARE_MEMBER(kind, m, T) TAVEL_XML_TYPE_##kind(m, T) m;
#define TAVEL_XML_COLLECT_MEMBER(kind, m, T) out[n++] = tXmlMember::of(m);
#define TAVEL_XML_COUNT_MEMBER(kind, m, T) +1

// A group class (Kind tXmlSequence, tXmlAll or tXmlChoice) with the members of
// a table; the limit is 20 positions, 19 for a choice.
#define TAVEL_XML_GROUP(Class, Kind, TABLE)                                 \
  class Class : public Kind {                                               \
   public:                                                                  \
    TABLE(TAVEL_XML_DECLARE_MEMBER)                                         \
   protected:                                                               \
    using Kind::members;                                                    \
    u32 members(tXmlMember* out) override {                                 \
      u32 n = 0;                                                            \
      TABLE(TAVEL_XML_COLLECT_MEMBER)                                       \
      return n;                                                             \
    }                                                                       \
  };                                                                        \
  static_assert((0 TABLE(TAVEL_XML_COUNT_MEMBER)) <= kXmlPositionsOf<Kind>, \
                "too many members for one group")

template <class Kind>
inline constexpr u32 kXmlPositionsOf = kXmlSequencePositions;
template <>
inline constexpr u32 kXmlPositionsOf<tXmlChoice> = kXmlChoicePositions;

// Element and attribute names, one constant per name.
#define TAVEL_XML_DEFINE_NAME(n) inline constexpr char kXml_##n[] = #n;

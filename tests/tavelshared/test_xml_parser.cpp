/*
 * Runs the XML parser over small fixed texts and checks what its productions accept, how far they
 * move and what they leave behind. Two tables are crossed so that matching and non-matching pairs
 * are both tried, and the later tests pin byte counts, spans and limits. Where a production takes
 * a status, its result goes through leave with that same status before the position or stack is
 * checked. A refusal is a plain false with status code 0, and the position is then back at the
 * start of the text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tavelshared/tXmlParser.h"

namespace {

using tProduction = std::function<bool(tXmlParser&, tStatus&)>;

struct tNamedProduction {
  const char* name;
  // Returns whether the production matched. The last four entries take no status and return
  // without a leave, yet the stack must be empty after them too.
  tProduction run;
};

// Each production as a caller drives it: the production, then a leave.
const tNamedProduction kProductions[] = {
    {"element", [](tXmlParser& p, tStatus& s) { return p.leave(p.element(s), s); }},
    {"content",
     [](tXmlParser& p, tStatus& s) {
       tXmlText t;
       return p.leave(p.content(&t, s), s);
     }},
    {"simpleContent",
     [](tXmlParser& p, tStatus& s) {
       tXmlText t;
       return p.leave(p.simpleContent(&t, s), s);
     }},
    {"attribute",
     [](tXmlParser& p, tStatus& s) {
       tXmlText t;
       return p.leave(p.attribute(nullptr, 0, &t, s), s);
     }},
    {"sTag a",
     [](tXmlParser& p, tStatus& s) {
       tXmlAnyAttribute any;
       return p.leave(p.sTag("a", 0, any, nullptr, nullptr, s), s);
     }},
    {"emptyElemTag",
     [](tXmlParser& p, tStatus& s) {
       tXmlAnyAttribute any;
       return p.leave(p.emptyElemTag(nullptr, 0, any, s), s);
     }},
    {"eTag a", [](tXmlParser& p, tStatus& s) { return p.leave(p.eTag("a", 0, s), s); }},
    {"xmlDecl", [](tXmlParser& p, tStatus&) { return p.xmlDecl(); }},
    {"attValue", [](tXmlParser& p, tStatus&) { return p.attValue(nullptr); }},
    {"charRef", [](tXmlParser& p, tStatus&) { return p.charRef(); }},
    {"entityRef", [](tXmlParser& p, tStatus&) { return p.entityRef(); }},
};

// Whole elements, broken ones and bare fragments. A fragment such as "&#12;" gives the small
// productions something to match, while the same text makes element refuse.
const char* const kTexts[] = {
    "",
    "<a/>",
    "<a></a>",
    "<a>text</a>",
    "<a >x</a >",
    "<a b='1' c=\"2\">x</a>",
    "<a b='1'c='2'>x</a>",
    "<a / >",
    "<a><b><c/></b></a>",
    "<a><b></a>",
    "<a>x &amp; &#38; &#x26; y</a>",
    "<a>x &#x; y</a>",
    "<a>& bare</a>",
    "<a><![CDATA[ <x> ]]></a>",
    "<a><!-- c --></a>",
    "<a>]]></a>",
    "<a b='<'/>",
    "<a b='unterminated",
    "<a b='&amp;'/>",
    "<1a/>",
    "<?xml version=\"1.0\"?>",
    "<?xml version='1.10' encoding='UTF-8' standalone='yes' ?>",
    "<?xml version=\"2.0\"?>",
    "<?xml version=\"1.0\" encoding=\"latin1\"?>",
    "<?xml version=\"1.0\" standalone=\"no\"?>",
    "'quoted'",
    "&name;",
    "&#12;",
    "name=\"v\"",
    "</a>",
    "</a >",
    "<a><?pi?></a>",
    "<a>x<b>y</b>z</a>",
    "<a><b/><b/><b/></a",
};

TEST(XmlParser, StackEmptyAndPositionRestoredAfterEveryProduction) {
  for (const char* text : kTexts) {
    for (const tNamedProduction& production : kProductions) {
      SCOPED_TRACE(std::string(production.name) + " on " + text);
      // A new parser and status for each pair, so nothing left by one production can cause or hide
      // a failure in the next.
      tXmlParser parser(text);
      tStatus status;
      bool ok = production.run(parser, status);
      // Checked for refusals as well: text that does not match is not an error.
      EXPECT_EQ(status.code, 0);
      EXPECT_TRUE(parser.isStackEmpty());
      if (!ok) {
        // Compares addresses, not characters: after a refusal the parser must stand on the first
        // byte again, so that a caller can try another production there. A match may move it,
        // hence the condition.
        EXPECT_EQ(parser.position(), text);
      }
    }
  }
}

struct tAcceptCase {
  const char* text;
  bool element;  // parses as a generic element
  // 0 for a refused text, since the position goes back to the start.
  u64 consumed;  // bytes consumed when it does
};

// The rows fix the edges of the subset: comments and CDATA sections pass, processing instructions
// do not; tag names must match in case; attributes need white space between them. "<a b='&amp;'/>"
// consumes 14 bytes because the reference counts as its 5 raw characters.
TEST(XmlParser, GenericElementAcceptsTheSubset) {
  const tAcceptCase cases[] = {
      {"<a/>", true, 4},
      {"<a></a>", true, 7},
      {"<a >x</a >", true, 10},
      {"<a b='1' c=\"2\">x</a>", true, 20},
      {"<a b='1'c='2'>x</a>", false, 0},
      {"<a / >", false, 0},
      {"<a><b></a>", false, 0},
      {"<a>x &amp; &#38; &#x26; y</a>", true, 29},
      {"<a>x &#x; y</a>", false, 0},
      {"<a><![CDATA[ <x> ]]></a>", true, 24},
      {"<a><!-- c --></a>", true, 17},
      {"<a>]]></a>", false, 0},
      {"<a b='<'/>", false, 0},
      {"<a b='&amp;'/>", true, 14},
      {"<1a/>", false, 0},
      {"<a><?pi?></a>", false, 0},
      {"<A></a>", false, 0},
  };
  for (const tAcceptCase& c : cases) {
    SCOPED_TRACE(c.text);
    tXmlParser parser(c.text);
    tStatus status;
    EXPECT_EQ(parser.leave(parser.element(status), status), c.element);
    // Position and text point into the same buffer, so their difference is the number of bytes
    // consumed.
    EXPECT_EQ(static_cast<u64>(parser.position() - c.text), c.consumed);
  }
}

TEST(XmlParser, DeclarationVariants) {
  // "1.10" passes and "1." fails, so at least one digit must follow the point. A standalone value
  // of "no" is refused, while "yes" is accepted after the encoding.
  const std::pair<const char*, bool> cases[] = {
      {"<?xml version=\"1.0\"?>", true},
      {"<?xml version='1.10' encoding='UTF-8' standalone='yes' ?>", true},
      {"<?xml version=\"2.0\"?>", false},
      {"<?xml version=\"1.\"?>", false},
      {"<?xml version=\"1.0\" encoding=\"latin1\"?>", false},
      {"<?xml version=\"1.0\" standalone=\"no\"?>", false},
      {"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"utf-8\"?>", false},
  };
  for (const auto& c : cases) {
    tXmlParser parser(c.first);
    EXPECT_EQ(parser.xmlDecl(), c.second) << c.first;
  }
}

// Content may be empty, as "</a>" shows, but a child element, CDATA section or comment refuses it
// outright. "x]]>y</a>" still succeeds with length 1: the content simply ends before "]]>", and it
// is the end tag expected next that makes a whole element fail there.
TEST(XmlParser, SimpleContentRecordsReferencesAndRefusesMarkup) {
  struct {
    const char* text;
    bool ok;
    u64 length;
    u8 references;
  } cases[] = {
      {"plain</a>", true, 5, 0},
      {"a &amp; b</a>", true, 9, 1},
      {"</a>", true, 0, 0},
      {"x<b/>y</a>", false, 0, 0},
      {"x<![CDATA[y]]></a>", false, 0, 0},
      {"x<!-- y --></a>", false, 0, 0},
      {"x]]>y</a>", true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tXmlParser parser(c.text);
    tStatus status;
    tXmlText span;
    EXPECT_EQ(parser.leave(parser.simpleContent(&span, status), status), c.ok);
    if (c.ok) {
      // The span points into the caller's text instead of holding a copy, so that text must
      // outlive it.
      EXPECT_EQ(span.text, c.text);
      EXPECT_EQ(span.length, c.length);
      EXPECT_EQ(span.hasReferences, c.references);
    }
  }
}

TEST(XmlParser, CharDataStopsBeforeCdataEnd) {
  // A bracket counts as data unless it begins "]]>". In "ab]]]>" the first bracket is data and the
  // next two begin the end mark, which gives 3.
  const std::pair<const char*, u64> cases[] = {
      {"ab]<", 3}, {"ab]]>", 2}, {"ab]]]>", 3}, {"ab]", 3}, {"a&b", 1}, {"", 0},
  };
  for (const auto& c : cases) {
    tXmlParser parser(c.first);
    parser.charData();
    EXPECT_EQ(static_cast<u64>(parser.position() - c.first), c.second) << c.first;
  }
}

// A hostile nesting depth ends as a mismatch instead of a stack overflow.
TEST(XmlParser, DeepNestingIsBoundedMismatch) {
  // The limit itself must pass and one level more must fail; the last depth is far beyond both.
  for (u32 depth : {tXmlParser::kMaxElementDepth, tXmlParser::kMaxElementDepth + 1, 200000u}) {
    std::string text;
    for (u32 i = 0; i < depth; ++i) text += "<a>";
    for (u32 i = 0; i < depth; ++i) text += "</a>";
    tXmlParser parser(text.c_str());
    tStatus status;
    bool ok = parser.leave(parser.element(status), status);
    EXPECT_EQ(ok, depth <= tXmlParser::kMaxElementDepth) << depth;
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(parser.isStackEmpty());
  }
}

TEST(XmlParser, NullTextIsTheEmptyText) {
  tXmlParser parser(nullptr);
  tStatus status;
  EXPECT_FALSE(parser.leave(parser.element(status), status));
  EXPECT_EQ(status.code, 0);
  // The position is a real empty string, not null, so callers can read from it without a check.
  EXPECT_STREQ(parser.position(), "");
}

TEST(XmlParser, AttributeValueSpanKeepsReferences) {
  const char* text = "name='a &amp; \"b\"'";
  tXmlParser parser(text);
  tStatus status;
  tXmlText span;
  // Asserted, because the lines below read the span that only a match fills. The 4 is the length
  // of the name.
  ASSERT_TRUE(parser.leave(parser.attribute("name", 4, &span, status), status));
  // The surrounding quotes are left out and "&amp;" stays undecoded, so the span is 11 bytes long.
  // The double quotes inside are plain data because the value is delimited by single ones.
  EXPECT_EQ(std::string(span.text, span.length), "a &amp; \"b\"");
  EXPECT_EQ(xmlAttributeQuote(span), '\'');
}

}  // namespace

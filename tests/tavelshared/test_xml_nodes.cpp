/*
 * Builds small element trees from the tXmlNodes templates and checks that they parse, write and
 * report failure as expected. Most tests go through parseAll(), which checks the parser state
 * after success or failure, and then written(), which checks that size() and write() agree. Parsed
 * values are spans into the source text, so that text has to outlive the nodes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavelshared/tXmlNodes.h"

TAVEL_XML_DEFINE_NAME(a)
TAVEL_XML_DEFINE_NAME(b)
TAVEL_XML_DEFINE_NAME(v)
TAVEL_XML_DEFINE_NAME(item)
TAVEL_XML_DEFINE_NAME(l)
TAVEL_XML_DEFINE_NAME(r)
TAVEL_XML_DEFINE_NAME(c)

namespace {

// In this sequence a is required and b optional, so <b> alone does not match.
#define TEST_ITEM(X) \
  X(VALUE, a, _)     \
  X(OPT_VALUE, b, _)
TAVEL_XML_GROUP(tTestItemContent, tXmlSequence, TEST_ITEM);
using tTestItem = tXmlElement<kXml_item, tTestItemContent, tXmlNameAttribute>;

using tTestAnyA = tXmlElement<kXml_a, tXmlAnyContent>;
// The first alternative wins when both could match.
#define TEST_CHOICE(X)     \
  X(VALUE, a, _)           \
  X(TYPE, anyA, tTestAnyA) \
  X(TYPE, item, tTestItem)
// Both VALUE a and anyA accept an <a> element, so their order decides the result: plain text goes
// to the first, while child elements fall through to the second.
TAVEL_XML_GROUP(tTestChoice, tXmlChoice, TEST_CHOICE);

#define TEST_ALL(X)  \
  X(VALUE, a, _)     \
  X(OPT_VALUE, b, _) \
  X(OPT_VALUE, c, _)
TAVEL_XML_GROUP(tTestAllContent, tXmlAll, TEST_ALL);
using tTestAll = tXmlElement<kXml_r, tTestAllContent>;

using tTestList = tXmlElement<kXml_l, tXmlList<tTestItem>>;
using tTestChoiceList = tXmlElement<kXml_l, tXmlList<tTestChoice>>;

// A span is not terminated at its end, so the length must be passed. "<unset>" keeps an absent
// value apart from one that is set but empty.
std::string str(const tXmlText& t) { return t.isSet() ? std::string(t.text, t.length) : "<unset>"; }

template <class T>
bool parseAll(T& node, const char* text, u64* consumed = nullptr) {
  tXmlParser parser(text);
  tStatus status;
  bool ok = node.parse(parser, status);
  // A mismatch is reported only by the return value; the status stays 0 even when parse() returns
  // false.
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(parser.isStackEmpty());
  if (!ok) {
    // A failed parse must rewind to where it began, which is what lets a choice try its next
    // alternative on the same input.
    EXPECT_EQ(parser.position(), text);
  }
  if (consumed) *consumed = static_cast<u64>(parser.position() - text);
  return ok;
}

// Writes the node twice over two guard patterns: every byte of the size is
// written, nothing past it.
template <class T>
std::string written(const T& node, tXmlFormat format = tXmlFormat{0, 1}) {
  u64 n = node.size(format);
  std::vector<char> first(n + 16, '\xAB'), second(n + 16, '\xCD');
  tStatus status;
  node.write(format, first.data(), status);
  node.write(format, second.data(), status);
  EXPECT_EQ(status.code, 0);
  for (u64 i = n; i < n + 16; ++i) {
    EXPECT_EQ(first[i], '\xAB');
    EXPECT_EQ(second[i], '\xCD');
  }
  // A byte that write() skipped would still be 0xAB in one buffer and 0xCD in the other, so the
  // two strings would differ.
  EXPECT_EQ(std::string(first.data(), n), std::string(second.data(), n));
  return std::string(first.data(), n);
}

TEST(XmlNodes, ValueElement) {
  // "<v/>" leaves the value unset and "<v></v>" sets it to empty, yet both are written as "<v/>".
  // Entities stay as raw text in both directions: "a &amp; b" is neither decoded on parsing nor
  // escaped again on writing.
  struct {
    const char* text;
    bool ok;
    const char* value;
    const char* out;
  } cases[] = {
      {"<v/>", true, "<unset>", "<v/>\n"},
      {"<v></v>", true, "", "<v/>\n"},
      {"<v>12</v>", true, "12", "<v>12</v>\n"},
      {"<v >a &amp; b</v >", true, "a &amp; b", "<v>a &amp; b</v>\n"},
      {"<v a='1'>x</v>", false, "", ""},
      {"<V>x</V>", false, "", ""},
      {"<v>x<b/></v>", false, "", ""},
      {"<v>x</w>", false, "", ""},
      {"<v / >", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tXmlValueElement<kXml_v> node;
    ASSERT_EQ(parseAll(node, c.text), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(str(node.value), c.value);
    EXPECT_EQ(written(node), c.out);
    // Omitting a node drops its value from the output but keeps the empty tag.
    node.setOmitted(true);
    EXPECT_EQ(written(node), "<v/>\n");
  }
}

TEST(XmlNodes, ElementWithSequenceAndNameAttribute) {
  // The self-closed item is accepted although a is required; a stays unset and is written as
  // "<a/>". An unset name is written as name="", and a name that contains double quotes is written
  // in single quotes. Unlike the all group, a sequence rejects unknown elements and comments.
  struct {
    const char* text;
    bool ok;
    const char* name;
    const char* a;
    bool bPresent;
    const char* out;
  } cases[] = {
      {"<item name='n'><a>1</a></item>", true, "n", "1", false,
       "<item name=\"n\">\n <a>1</a>\n</item>\n"},
      {"<item>\n <a>1</a>\n <b>2</b>\n</item>", true, "<unset>", "1", true,
       "<item name=\"\">\n <a>1</a>\n <b>2</b>\n</item>\n"},
      {"<item name=\"x\"/>", true, "x", "<unset>", false, "<item name=\"x\">\n <a/>\n</item>\n"},
      {"<item name='say \"hi\"'><a/></item>", true, "say \"hi\"", "<unset>", false,
       "<item name='say \"hi\"'>\n <a/>\n</item>\n"},
      {"<item other='x'><a>1</a></item>", false, "", "", false, ""},
      {"<item><a>1</a><z/><b>2</b></item>", false, "", "", false, ""},
      {"<item><b>2</b></item>", false, "", "", false, ""},
      {"<item><!-- c --><a>1</a></item>", false, "", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tTestItem node;
    ASSERT_EQ(parseAll(node, c.text), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(str(node.attributes.value), c.name);
    EXPECT_EQ(str(node.content.a.value), c.a);
    EXPECT_EQ(node.content.b.present != 0, c.bPresent);
    EXPECT_EQ(written(node), c.out);
  }
}

TEST(XmlNodes, ChoiceSelectsFirstMatchOneBased) {
  // For "<a><x/></a>" the value alternative fails on the child element, the parser rewinds and
  // anyA matches, giving 2. No match leaves -1, so a test for success has to be selected > 0.
  struct {
    const char* text;
    i32 selected;
  } cases[] = {{"<a>1</a>", 1}, {"<a><x/></a>", 2}, {"<item><a/></item>", 3}, {"<b/>", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tTestChoice node;
    EXPECT_EQ(node.selected, -1);
    EXPECT_EQ(parseAll(node, c.text), c.selected > 0);
    EXPECT_EQ(node.selected, c.selected);
    if (c.selected < 0) {
      EXPECT_EQ(written(node), "");
    }
  }
}

TEST(XmlNodes, ListsStopAtTheFirstNonItem) {
  // Text between items is skipped. An unknown element ends the list without an error of its own;
  // the enclosing <l> then fails because it finds <c/> where its end tag should be.
  struct {
    const char* text;
    bool ok;
    u64 items;
  } cases[] = {
      {"<l></l>", true, 0},
      {"<l/>", true, 0},
      {"<l><item><a>1</a></item> text <item name='2'><a>2</a></item></l>", true, 2},
      {"<l><item><a>1</a></item><c/><item><a>2</a></item></l>", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tTestList node;
    ASSERT_EQ(parseAll(node, c.text), c.ok);
    if (c.ok) {
      EXPECT_EQ(node.content.count(), c.items);
    }
  }
  tTestList node;
  ASSERT_TRUE(parseAll(node, "<l><item><a>1</a></item><item name='2'><a>2</a></item></l>"));
  EXPECT_EQ(written(node),
            "<l>\n <item name=\"\">\n  <a>1</a>\n </item>\n <item name=\"2\">\n  <a>2</a>\n"
            " </item>\n</l>\n");
  // A copied list shares the spans of the parsed text.
  tTestList copy(node);
  EXPECT_EQ(written(copy), written(node));
  // This compares pointers, not characters: both lists refer to the same source bytes.
  EXPECT_EQ(copy.content.items.begin()->content.a.value.text,
            node.content.items.begin()->content.a.value.text);
}

TEST(XmlNodes, AllGroupSkipsUnknownAndWritesInPositionOrder) {
  // Unknown elements, text, comments, CDATA and entities are skipped, but a processing instruction
  // makes the parse fail. For a repeated element the first one wins, so a is "1" and not "9". A
  // missing a still fails.
  struct {
    const char* text;
    bool ok;
    const char* a;
    const char* b;
    bool cPresent;
  } cases[] = {
      {"<r><z>1</z><b>2</b> x <a>1</a><a>9</a><q/></r>", true, "1", "2", false},
      {"<r><!-- c --><a>1</a><![CDATA[x]]>&amp;<c/></r>", true, "1", "<unset>", true},
      {"<r><b>2</b></r>", false, "", "", false},
      {"<r><a>1</a><?pi?></r>", false, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tTestAll node;
    ASSERT_EQ(parseAll(node, c.text), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(str(node.content.a.value), c.a);
    EXPECT_EQ(node.content.b.present ? str(node.content.b.inner.value) : "<unset>", c.b);
    EXPECT_EQ(node.content.c.present != 0, c.cPresent);
  }
  tTestAll node;
  // The input order is c, b, a, while the output follows the order of the group's declaration; the
  // skipped <z/> is not written back.
  ASSERT_TRUE(parseAll(node, "<r><c>3</c><z/><b>2</b><a>1</a></r>"));
  EXPECT_EQ(written(node), "<r>\n <a>1</a>\n <b>2</b>\n <c>3</c>\n</r>\n");
}

TEST(XmlNodes, AnyContentKeepsRawText) {
  tXmlElement<kXml_a, tXmlAnyContent> node;
  ASSERT_TRUE(parseAll(node, "<a> <x y='1'>t<!-- c --></x>\n  tail\n </a>"));
  // Leading whitespace is dropped but trailing whitespace is kept. Writing adds a newline after
  // it, so a round trip does not reproduce the input exactly.
  EXPECT_EQ(str(node.content.text), "<x y='1'>t<!-- c --></x>\n  tail\n ");
  EXPECT_EQ(written(node), "<a>\n <x y='1'>t<!-- c --></x>\n  tail\n \n</a>\n");
  node.setOmitted(true);
  // Omitted any-content keeps separate start and end tags, unlike a value element, which collapses
  // to "<v/>".
  EXPECT_EQ(written(node), "<a>\n</a>\n");
}

TEST(XmlNodes, DocumentParsesOnce) {
  tXmlDocument<tTestItem> doc;
  const char* text = "<?xml version='1.0'?>\n<item name='n'><a>1</a></item>";
  tStatus status;
  tXmlParser first(text);
  EXPECT_TRUE(doc.parse(first, status));
  // The declaration is written in a fixed form and not copied from the input, which gave only a
  // version.
  EXPECT_EQ(written(doc),
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
            "<item name=\"n\">\n <a>1</a>\n</item>\n");
  tXmlParser second("<item><a>2</a></item>");
  // The refusal sets an error status, unlike a plain mismatch, and must leave the first root
  // untouched.
  EXPECT_FALSE(doc.parse(second, status));
  EXPECT_EQ(status.code, kStatusInternal);
  EXPECT_EQ(str(doc.root.content.a.value), "1");
}

TEST(XmlNodes, SizeMatchesWriteForEveryTreeAndFormat) {
  const char* texts[] = {
      "<l/>",
      "<l></l>",
      "<l><a>1</a><a><x>y</x></a><item name='q'><a/><b></b></item><b/></l>",
      "<l><item name='it&amp;s'><a>&#38;</a><b>2</b></item></l>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    tTestChoiceList node;
    u64 consumed = 0;
    // The result is ignored on purpose: <b/> is not an alternative of the choice, so the third
    // text fails, and size() must match write() for the tree that failure leaves behind as well.
    parseAll(node, text, &consumed);
    for (bool omit : {false, true}) {
      node.setOmitted(omit);
      // The returned text is not needed, since the checks are inside written().
      for (tXmlFormat f : {tXmlFormat{0, 1}, tXmlFormat{3, 2}, tXmlFormat{1, 0}}) written(node, f);
    }
  }
}

TEST(XmlNodes, ListReportsOutOfMemory) {
  // Static, so the captureless lambda can use it; it is reset below because it keeps its value
  // when the test is repeated in one process.
  static int calls;
  calls = 0;
  tTestList node;
  // The first three allocations succeed and every later one fails, so memory runs out partway
  // through the list. The hook is set after the node is built, so only allocations from here on
  // count.
  setAllocationFaultHook([](u64) { return ++calls > 3; });
  tXmlParser parser("<l><item><a>1</a></item><item><a>2</a></item><item><a>3</a></item></l>");
  tStatus status;
  // Calls parse() directly because parseAll() expects a status of 0.
  EXPECT_FALSE(node.parse(parser, status));
  // Removed before the final check so that the hook does not stay in force for later tests.
  setAllocationFaultHook(nullptr);
  EXPECT_EQ(status.code, kStatusOutOfMemory);
}

}  // namespace

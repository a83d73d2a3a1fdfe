/*
 * Checks the readers that turn an XML text span into a number, boolean or string. The number
 * readers are compared with sscanf on the same text, then timed in effect by many reads in front
 * of a very long tail. The other tests use fixed results, including those for empty and unset
 * spans. Each reader returns whether it converted and writes its result through a reference.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tavelshared/tXmlValue.h"

namespace {

tXmlText spanOf(const char* text, u64 length) {
  tXmlText t;
  t.set(text, length, 0, 0);
  return t;
}
// Covers the text up to its terminator. An empty literal gives length 0 over a real pointer, a
// different case from the unset tXmlText tested below.
tXmlText spanOf(const char* text) { return spanOf(text, strlen(text)); }

// The readers must give what sscanf gives, without scanning the whole text.
TEST(XmlValue, NumbersAgreeWithScanf) {
  const char* const texts[] = {"42",
                               "  42",
                               "42abc",
                               "abc",
                               "",
                               "-1",
                               "+7",
                               "-",
                               "+",
                               "0",
                               "0x1F",
                               "0X1f",
                               "x1F",
                               "1F",
                               "ff</a>",
                               "4294967295",
                               "4294967296",
                               "18446744073709551615",
                               "18446744073709551616",
                               "99999999999999999999999",
                               "-99999999999999999999999",
                               "-0x10",
                               "0x",
                               "0xg",
                               " \t\n\v\f\r12",
                               "00017",
                               "x",
                               "0x 1F",
                               " x1F",
                               "X1F",
                               "-x1",
                               "123456789012"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    unsigned expected = 0;
    u32 got = 0;
    // Expected values come from the host's own sscanf, so signs and overflow follow that library:
    // "-1" must wrap to 4294967295 instead of being refused.
    bool expectedOk = sscanf(text, "%u", &expected) == 1;
    EXPECT_EQ(tXmlValue::readU32(spanOf(text), got), expectedOk);
    if (expectedOk) {
      EXPECT_EQ(got, expected);
    }

    // Three formats tried in order, because plain %x does not take a bare "x" prefix: "x1F"
    // matches only the last and gives 31. A literal in a format skips no white space, so " x1F"
    // fails all three.
    expectedOk = sscanf(text, "%x", &expected) == 1 || sscanf(text, "0x%x", &expected) == 1 ||
                 sscanf(text, "x%x", &expected) == 1;
    got = 0;
    EXPECT_EQ(tXmlValue::readHex(spanOf(text), got), expectedOk);
    if (expectedOk) {
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(XmlValue, UnsetSpanDoesNotConvert) {
  // A nonzero start value shows that a failed read leaves the output untouched.
  u32 v = 5;
  EXPECT_FALSE(tXmlValue::readU32(tXmlText(), v));
  EXPECT_FALSE(tXmlValue::readHex(tXmlText(), v));
  EXPECT_EQ(v, 5u);
}

TEST(XmlValue, ReadsStopAtTheNumberNotTheTextEnd) {
  // Thousands of reads before a 32 MB tail: with a scan of the whole text per
  // read this runs for minutes (past the test time-out); stopping at the
  // number it takes milliseconds.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "<Offset>" + std::to_string(i) + "</Offset>";
  const u64 prefix = text.size();
  text.append(32u << 20, 'A');
  const char* p = text.c_str();
  u64 sum = 0;
  // Visits each "<" in the prefix; end tags fail the comparison below and are skipped. After the
  // last one, strchr crosses the tail once and returns null, which ends the loop.
  for (const char* q = p; q && q < p + prefix; q = strchr(q + 1, '<')) {
    if (strncmp(q, "<Offset>", 8) != 0) continue;
    u32 v = 0;
    // The span is one byte long, yet the whole number is expected: for "<Offset>12</Offset>" the
    // result must be 12, so the digits end the read, not the span length.
    ASSERT_TRUE(tXmlValue::readU32(spanOf(q + 8, 1), v));
    sum += v;
  }
  // The sum of 0 to 4999 is 12497500; a number cut short or missed would change it.
  EXPECT_EQ(sum, 4999u * 5000u / 2);
}

// Case is ignored and a leading part of a word is enough, as "TR" and "f" show. Extra characters,
// leading white space and empty text are refused.
TEST(XmlValue, Booleans) {
  struct {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {{"TRUE", true, true},    {"0", true, false},      {"f", true, false},
               {"TR", true, true},      {"1", true, true},       {"false", true, false},
               {" true", false, false}, {"truex", false, false}, {"", false, false},
               {"yes", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts as the opposite of the expected value, so a reader that reports success without
    // writing is caught.
    bool v = !c.value;
    EXPECT_EQ(tXmlValue::readBool(spanOf(c.text), v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  // Compared over the span only: "tr" of "true" followed by more text.
  bool v = false;
  EXPECT_TRUE(tXmlValue::readBool(spanOf("true and more", 2), v));
  EXPECT_TRUE(v);
}

TEST(XmlValue, StringsAndTrimming) {
  // Starts filled, so each read must replace the old text and not append to it.
  tString out("old");
  EXPECT_TRUE(tXmlValue::readTrimmedString(spanOf("\t name \r\n"), out));
  EXPECT_STREQ(out.cStr(), "name");
  // White space alone trims to an empty string and still counts as success.
  EXPECT_TRUE(tXmlValue::readTrimmedString(spanOf("\v\f"), out));
  EXPECT_STREQ(out.cStr(), "");
  EXPECT_TRUE(tXmlValue::readString(spanOf("a b</x>", 3), out));
  EXPECT_STREQ(out.cStr(), "a b");
  // Unlike the number readers, this succeeds on an unset span and clears the "a b" left by the
  // previous read.
  EXPECT_TRUE(tXmlValue::readString(tXmlText(), out));
  EXPECT_STREQ(out.cStr(), "");
}

}  // namespace

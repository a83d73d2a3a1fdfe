/*
 * Checks the byte searches at the borders of their ranges, where a string search answers -1 for no
 * match and a range routine returns its end pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "tamur/tByteSearch.h"

namespace {

// Passes both ends of the data, so a zero byte inside the string is kept.
tString bytes(const std::string& s) { return tString(s.data(), s.data() + s.size()); }

// An empty pattern is found at 0 in "abc", but in an empty text the answer is -1.
TEST(ByteSearches, FindNoCaseFoldsBothSidesAndHandlesEmptyRanges) {
  struct Case {
    std::string text;
    std::string pattern;
    i64 index;
  } cases[] = {
      {"abc", "", 0},
      {"", "", -1},
      {"ab", "abc", -1},
      {"xxHoSt", "hOsT", 2},
      {"abcabc", "CA", 2},
      {"abc", "d", -1},
      {std::string("a\0B", 3), "b", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.index, findNoCase(bytes(c.text), bytes(c.pattern))) << c.text << "/" << c.pattern;
}

TEST(ByteSearches, RangeRoutinesStopAtTheirEnds) {
  const char text[] = "abcabd";
  const char* end = text + 6;
  EXPECT_EQ(text + 2, findByte(text, end, 'c'));
  EXPECT_EQ(text + 2, findByte(text, text + 2, 'c'));  // the c lies just past the range
  const char abd[] = "abd", abe[] = "abe", a[] = "a", none[] = "";
  EXPECT_EQ(text + 3, searchBytes(text, end, abd, abd + 3));
  EXPECT_EQ(end, searchBytes(text, end, abe, abe + 3));
  // An empty pattern matches at the start of the range.
  EXPECT_EQ(text + 4, searchBytes(text + 4, end, none, none));
  EXPECT_EQ(text, searchBytes(text, text, a, a + 1));
  // "abd" occupies indexes 3 to 5, but this range ends before 5.
  EXPECT_EQ(text + 5, searchBytes(text, text + 5, abd, abd + 3));  // needs a byte past the range
  const char set[] = "ab";
  EXPECT_EQ(text + 2, findFirstNotInSet(text, end, set, set + 2));
  EXPECT_EQ(2, findFirstNotOf(tString("abcab"), "ab"));
  EXPECT_EQ(-1, findFirstNotOf(tString("abab"), "ab"));
}

}  // namespace

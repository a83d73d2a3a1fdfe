/*
 * Pins down how the string sizes its buffer, clamps ranges and behaves when memory runs out, and
 * tests the free routines that compare, format and parse text. Growing in place leaves spare room,
 * while copies, substrings and concatenations allocate the exact length. Here faults are injected
 * by number, not by size. A failure sets allocFailed, which later successes do not clear and which
 * derived strings take over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "support/tAllocationFaults.h"
#include "tamur/tString.h"
#include "taorda/quarks/tMemory.h"

namespace {

using tavel_test::FailNextAllocations;

// The length comes from size(), so a NUL inside the text would not cut the result short.
std::string text(const tString& s) { return std::string(s.cStr(), s.size()); }

// A string without a buffer must still give a terminated cStr(), so the terminator is checked in
// both cases and the capacity only when there is a buffer.
void expectTerminated(const tString& s) {
  ASSERT_EQ('\0', s.cStr()[s.size()]);
  if (s.hasBuffer()) {
    EXPECT_LE(s.size(), s.capacity());
  }
}

// A new buffer gets size + 1 + max(size, added) bytes, and capacity() is one less because it
// leaves out the terminator.
TEST(StringGrowth, FollowsSizePlusOnePlusMaxRule) {
  tString s;
  EXPECT_EQ(0u, s.size());
  EXPECT_EQ(7u, s.capacity());
  const char* seven = "1234567";
  // Seven characters fill the initial capacity exactly, so the data pointer must not change until
  // the eighth arrives.
  const char* before = s.data();
  s.append(seven, seven + 7);
  EXPECT_EQ(before, s.data());
  EXPECT_EQ(7u, s.capacity());
  s.pushBack('8');
  EXPECT_EQ(14u, s.capacity());  // 7 + 1 + 7 bytes
  EXPECT_EQ("12345678", text(s));
  expectTerminated(s);

  tString big;
  std::string hundred(100, 'x');
  big.append(hundred.data(), hundred.data() + 100);
  EXPECT_EQ(100u, big.capacity());  // 0 + 1 + 100 bytes
  expectTerminated(big);
}

// For "abcd" the old size wins, 4 + 1 + 4 bytes and capacity 8. For an empty string the one added
// character wins, 0 + 1 + 1 bytes and capacity 1.
TEST(StringGrowth, PushBackDoublesOrTakesOneCharacter) {
  tString four("abcd");
  EXPECT_EQ(4u, four.capacity());
  four.pushBack('e');
  EXPECT_EQ(8u, four.capacity());
  EXPECT_EQ("abcde", text(four));

  tString none("");
  EXPECT_EQ(0u, none.capacity());
  none.pushBack('z');
  EXPECT_EQ(1u, none.capacity());
  EXPECT_EQ("z", text(none));
}

TEST(StringGrowth, AppendingItselfDoublesTheText) {
  tString s("abc");
  // The source range lies in the buffer that growth replaces, so the old bytes must stay readable
  // until they are copied. 3 + 1 + 3 bytes hold exactly six characters, so the second append has
  // to reallocate as well.
  s.append(s.data(), s.data() + s.size());
  EXPECT_EQ("abcabc", text(s));
  s.append(s.data(), s.data() + s.size());
  EXPECT_EQ("abcabcabcabc", text(s));
  expectTerminated(s);
}

TEST(StringExactCopies, CopySubstrAndConcatAllocateTheFinalLength) {
  tString base("abcdef");
  // The spare room shows that the results below are sized by the text's length and not by the
  // source's capacity.
  base.reserve(100);
  tString copy(base);
  EXPECT_EQ(6u, copy.capacity());
  // Only four characters follow position 2, so the count of 100 is cut to 4.
  tString part = base.substr(2, 100);
  EXPECT_EQ("cdef", text(part));
  EXPECT_EQ(4u, part.capacity());
  const char* tail = "gh";
  tString joined = tString::concat(base, tail, tail + 2);
  EXPECT_EQ("abcdefgh", text(joined));
  EXPECT_EQ(8u, joined.capacity());
  tString plus = base + "xyz";
  EXPECT_EQ("abcdefxyz", text(plus));
  EXPECT_EQ(9u, plus.capacity());
}

// substr and erase get the same pos and count: one field holds what the range selects, the other
// what is left once it is removed.
struct RangeCase {
  const char* source;
  u64 pos;
  u64 count;
  const char* substr;
  const char* afterErase;
};

class StringRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(StringRangeTest, SubstrAndEraseClampToTheText) {
  const RangeCase& c = GetParam();
  tString s(c.source);
  tString part = s.substr(c.pos, c.count);
  EXPECT_EQ(c.substr, text(part));
  expectTerminated(part);
  // Erasing shortens the text but must keep the buffer as large as it was.
  u64 capacity = s.capacity();
  s.erase(c.pos, c.count);
  EXPECT_EQ(c.afterErase, text(s));
  EXPECT_EQ(capacity, s.capacity());
  expectTerminated(s);
}

// Position 6 is the end of the text and 7 lies beyond it; both select nothing. The ~0 pair covers
// the largest 64-bit values, whose sum would wrap around.
INSTANTIATE_TEST_SUITE_P(Ranges, StringRangeTest,
                         ::testing::Values(RangeCase{"abcdef", 2, 100, "cdef", "ab"},
                                           RangeCase{"abcdef", 1, 100, "bcdef", "a"},
                                           RangeCase{"abcdef", 6, 3, "", "abcdef"},
                                           RangeCase{"abcdef", 1, 2, "bc", "adef"},
                                           RangeCase{"abcdef", 7, 1, "", "abcdef"},
                                           RangeCase{"abcdef", ~0ull, ~0ull, "", "abcdef"},
                                           RangeCase{"", 0, 5, "", ""}));

TEST(StringAssign, ReusesTheBufferAndMovesRangesFromItself) {
  tString s("abcdefgh");
  const char* buffer = s.data();
  // Offsets 2 to 7 move to 0 to 5. The two ranges share offsets 2 to 5, so the copy has to cope
  // with overlap as memmove does.
  s.assign(s.data() + 2, s.data() + 8);  // overlapping move
  EXPECT_EQ("cdefgh", text(s));
  EXPECT_EQ(buffer, s.data());
  s.assign(s.data() + 1, s.data() + 3);
  EXPECT_EQ("de", text(s));
  const char* longer = "0123456789abcdef";
  s.assign(longer, longer + 16);
  EXPECT_EQ(longer, text(s));
  u64 capacity = s.capacity();
  s.assign(longer, longer + 1);
  EXPECT_EQ("0", text(s));
  EXPECT_EQ(capacity, s.capacity());
  expectTerminated(s);
}

TEST(StringFind, FirstOfASet) {
  tString url("abc://h");
  // The result is the index of the first character that belongs to the set: ':' at 3 comes before
  // '/' at 4.
  EXPECT_EQ(3, url.findFirstOf(":/"));
  EXPECT_EQ(-1, url.findFirstOf(""));
  EXPECT_EQ(-1, url.findFirstOf("xyz"));
  EXPECT_EQ(-1, tString().findFirstOf(":/"));
  // The search has to run by size() and step over the NUL at index 1 to reach the 'b'.
  const char withNul[] = {'a', '\0', 'b'};
  tString bytes(withNul, withNul + 3);
  EXPECT_EQ(2, bytes.findFirstOf("b"));
}

TEST(StringAllocationFailure, FlagIsStickyAndContentKept) {
  tString s("abc");
  {
    // Armed before the std::string is built, yet expected to hit the append: the std::string's own
    // allocation does not use up the count.
    FailNextAllocations fail(1);
    std::string more(50, 'm');
    s.append(more.data(), more.data() + more.size());
  }
  EXPECT_EQ(1, s.allocFailed);
  EXPECT_EQ("abc", text(s));
  expectTerminated(s);
  // The text fills its capacity of three, so the fourth character needs a new buffer, and this
  // time the allocation succeeds.
  s.appendText("d");  // later success keeps the flag
  EXPECT_EQ("abcd", text(s));
  EXPECT_EQ(1, s.allocFailed);
}

TEST(StringAllocationFailure, StringWithoutBufferStaysSafe) {
  // The lambda limits the fault to the construction, so later calls can allocate again.
  tString s = [] {
    FailNextAllocations fail(1);
    return tString("abc");
  }();
  EXPECT_EQ(1, s.allocFailed);
  EXPECT_FALSE(s.hasBuffer());
  EXPECT_STREQ("", s.cStr());
  // Without a buffer pushBack drops the character, whereas appendText further down obtains a
  // buffer.
  s.pushBack('x');
  EXPECT_EQ(0u, s.size());
  s.erase(0, 3);
  EXPECT_EQ(-1, s.findFirstOf("a"));
  tString part = s.substr(0, 2);
  EXPECT_EQ(0u, part.size());
  s.appendText("ok");  // the growth path gives it a buffer of 1 + count bytes
  EXPECT_EQ("ok", text(s));
  EXPECT_EQ(2u, s.capacity());
}

TEST(StringAllocationFailure, DerivedStringsCarryTheSourceFlag) {
  // A preset failed flag marks the string from the start while its text is stored normally, which
  // tests the flag apart from the content.
  tAllocator failed;
  failed.failed = 1;
  tString flagged("abcdef", failed);
  EXPECT_EQ(1, flagged.allocFailed);
  EXPECT_EQ(1, flagged.substr(1, 2).allocFailed);
  const char* x = "x";
  EXPECT_EQ(1, tString::concat(flagged, x, x + 1).allocFailed);
  EXPECT_EQ(1, (flagged + "y").allocFailed);
  EXPECT_EQ(1, tString(flagged).allocFailed);
  tString target("t");
  target = flagged;
  EXPECT_EQ(1, target.allocFailed);
  EXPECT_EQ("abcdef", text(target));
}

TEST(StringAllocationFailure, ExactCopyFailureGivesFlaggedEmptyString) {
  tString base("abcdef");
  // Four failures are armed for three results, so each of them ends up without its buffer.
  FailNextAllocations fail(4);
  tString part = base.substr(0, 3);
  tString joined = base + "x";
  tString copy(base);
  EXPECT_EQ(1, part.allocFailed);
  EXPECT_EQ(1, joined.allocFailed);
  EXPECT_EQ(1, copy.allocFailed);
  EXPECT_STREQ("", part.cStr());
  EXPECT_STREQ("", copy.cStr());
}

TEST(StringTextRoutines, StricmpAsciiFoldsOnlyAsciiLettersAndOrdersSigned) {
  EXPECT_EQ(0, stricmpAscii("ABC12", "abc12"));
  // Plain byte order would put 'B' (0x42) before 'a' (0x61); folded, they are 0x62 and 0x61.
  EXPECT_LT(stricmpAscii("a", "B"), 0);
  EXPECT_GT(stricmpAscii("b", "A"), 0);
  EXPECT_LT(stricmpAscii("\xC4rger", "A"), 0);  // bytes above 0x7F are negative
  EXPECT_LT(stricmpAscii("\xFF", "\x01"), 0);
  // Letters fold to lower case, so '_' (0x5F) and '[' order below every letter;
  // a compare that folds to upper case would put them above.
  EXPECT_LT(stricmpAscii("_", "a"), 0);
  EXPECT_LT(stricmpAscii("_", "A"), 0);
  EXPECT_LT(stricmpAscii("[", "Z"), 0);
  EXPECT_NE(0, stricmpAscii("\xC4", "\xE4"));  // no locale folding
  EXPECT_LT(stricmpAscii("abc", "abcd"), 0);
  EXPECT_EQ(0, stricmpAscii("", ""));
}

TEST(StringTextRoutines, FormatDecimal) {
  // The largest 64-bit value has 20 digits, and the terminator takes the last byte. The returned
  // pointer stands on the terminator, so end - buffer is the length.
  char buffer[21];
  char* end = formatDecimal(buffer, 0);
  EXPECT_STREQ("0", buffer);
  EXPECT_EQ(buffer + 1, end);
  end = formatDecimal(buffer, ~0ull);
  EXPECT_STREQ("18446744073709551615", buffer);
  EXPECT_EQ(buffer + 20, end);
  formatDecimal(buffer, 65535);
  EXPECT_STREQ("65535", buffer);
}

TEST(StringTextRoutines, ParseUnsigned) {
  // Leading whitespace and a 0x or 0X prefix are skipped, but the digits are still read as
  // decimal: "0x1F" stops at the F and gives 1. Values wrap at 32 bits, so 4294967297 gives 1, and
  // a minus sign is no digit, so "-5" gives 0.
  struct Case {
    const char* text;
    u32 value;
  } cases[] = {
      {nullptr, 0}, {"", 0},    {" \t42a", 42},    {"0x1F", 1},
      {"0X12", 12}, {"abc", 0}, {"4294967297", 1}, {"\r\n\v\f7", 7},
      {"-5", 0},    {"0x", 0},  {"007", 7},        {"4294967295", 4294967295u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.value, parseUnsigned(c.text)) << (c.text ? c.text : "null");
}

TEST(AsciiCompare, StrnicmpFoldsOnlyAsciiLettersAndTakesBytesSigned) {
  EXPECT_EQ(0, strnicmpAscii("ABC", "abd", 2));
  EXPECT_LT(strnicmpAscii("a", "B", 1), 0);
  EXPECT_EQ(0, strnicmpAscii("x", "y", 0));
  EXPECT_EQ(0, strnicmpAscii("ab", "AB", 10));    // a NUL in both ends the comparison
  EXPECT_LT(strnicmpAscii("a\xe9", "a1", 2), 0);  // 0xE9 is negative as a signed byte
  EXPECT_NE(0, strnicmpAscii("[", "{", 1));       // only A-Z fold
}

}  // namespace

/*
 * Tests the JSON text that carries error descriptions: the buffer in tJsonStatus, the writer that
 * inserts members into it, the reports built on the writer, and the reader that finds and decodes
 * members again. Writer calls take a position inside the text and return the position after the
 * new value, or null on failure, so calls can be chained. An insertion may grow the buffer, so
 * code goes on with the returned pointer or with status.json. Parse errors come back in the
 * tJsonValue itself, with the error code in length and the place of the fault in start.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tabexa/internal/tJsonReader.h"
#include "tabexa/internal/tJsonStatus.h"
#include "tabexa/internal/tJsonWriter.h"
#include "taorda/quarks/tMemory.h"

namespace {

// Ties the grow function to the status whose buffer it enlarges. It holds the status's address, so
// the status must outlive the grower.
tJsonGrower growerOf(tJsonStatus& status) { return tJsonGrower{jsonGrowRelocating, &status}; }

// A fresh "{}" text in a status buffer.
char* freshObject(tJsonStatus& status) {
  // Four bytes are the least that the empty text needs: two braces, the NUL and the closing 'J'.
  // The buffer granted is larger, 512 bytes.
  EXPECT_TRUE(tJsonStatus::grow(&status, 4));
  return status.json;
}

// Returns a marker in angle brackets instead of failing, so that a comparison in a test shows what
// went wrong.
std::string memberString(const char* text, const char* key) {
  const char* at = jsonFindMember(text, key);
  if (!at) return "<missing>";
  tJsonValue value;
  if (!jsonParseValue(at, &value) || value.type != kJsonTypeString) return "<not a string>";
  std::string out(value.length + 1, '\0');
  if (!jsonUnescape(value.start, value.length, &out[0])) return "<bad escape>";
  out.resize(strlen(out.c_str()));
  return out;
}

// INT_MIN means that the member is missing or cannot be parsed; a value that parses but is not a
// readable number also fails the test.
i32 memberInt(const char* text, const char* key) {
  const char* at = jsonFindMember(text, key);
  tJsonValue value;
  i32 out = INT_MIN;
  if (at && jsonParseValue(at, &value)) {
    EXPECT_TRUE(jsonReadInt(value, out));
  }
  return out;
}

TEST(JsonStatus, BufferGrowsToPowersOfTwoAndEndsWithJ) {
  tJsonStatus status = {0, 0, tJsonStatus::grow, nullptr};
  struct Step {
    u32 size;
    // A size already covered changes nothing, so 100 stays at 512, while 513 moves to 1024. 2048
    // is an exact fit and does not double again.
    u32 capacity;
  } steps[] = {{4, 512}, {100, 512}, {513, 1024}, {1025, 2048}, {2048, 2048}};
  for (const Step& step : steps) {
    ASSERT_TRUE(tJsonStatus::grow(&status, step.size)) << step.size;
    EXPECT_EQ(step.capacity, status.capacity) << step.size;
    EXPECT_STREQ("{}", status.json);
    // The last byte is the 'J' mark. It moves to the new end whenever the buffer grows, and the
    // byte before it is still zero.
    EXPECT_EQ('J', status.json[status.capacity - 1]);
    EXPECT_EQ(0, status.json[status.capacity - 2]);
  }
  // A request of 2^31 bytes is refused and the existing buffer stays. A request of zero is no
  // failure: it gives the buffer back.
  EXPECT_FALSE(tJsonStatus::grow(&status, 0x80000000u));
  EXPECT_EQ(2048u, status.capacity);
  EXPECT_TRUE(tJsonStatus::grow(&status, 0));
  EXPECT_EQ(nullptr, status.json);
  EXPECT_EQ(0u, status.capacity);
}

TEST(JsonStatus, FailedGrowthKeepsTheOldText) {
  tJsonStatus status;
  char* at = freshObject(status);
  jsonAddInt(at + 1, "a", 1, growerOf(status));
  // Makes every allocation that asks the hook fail. It is taken out again right after the one call
  // under test, so nothing later meets it.
  setAllocationFaultHook([](u64) { return true; });
  const bool grown = tJsonStatus::grow(&status, 4096);
  setAllocationFaultHook(nullptr);
  EXPECT_FALSE(grown);
  EXPECT_EQ(512u, status.capacity);
  EXPECT_STREQ("{\"a\":1}", status.json);
}

TEST(JsonWriter, MembersGoAtTheEndOrAtTheFront) {
  tJsonStatus status;
  char* text = freshObject(status);
  // text + 1 is the closing brace of "{}", the place for a member at the end. The result points at
  // that brace again after the insertion, ready for the next member.
  char* end = jsonAddInt(text + 1, "a", 1, growerOf(status));
  ASSERT_NE(nullptr, end);
  EXPECT_EQ('}', *end);
  EXPECT_STREQ("{\"a\":1}", status.json);
  jsonAddString(jsonEndOfTop(status.json), "b", "x", growerOf(status));
  EXPECT_STREQ("{\"a\":1,\"b\":\"x\"}", status.json);
  // Passing the opening brace itself, not the position after it, puts the member in front of those
  // already there.
  jsonAddUInt(status.json, "c", 4294967295u, growerOf(status));
  EXPECT_STREQ("{\"c\":4294967295,\"a\":1,\"b\":\"x\"}", status.json);

  char* inner = jsonAddObject(jsonEndOfTop(status.json), "o", growerOf(status));
  ASSERT_NE(nullptr, inner);
  // jsonAddObject returns the position after the new "{}", so one step back is its closing brace,
  // and members inserted there land inside it.
  inner = jsonAddInt(inner - 1, "i", -7, growerOf(status));
  // A null key writes the value without a name. The writer does not check whether the place calls
  // for one.
  jsonAddString(inner, nullptr, "v", growerOf(status));
  EXPECT_STREQ("{\"c\":4294967295,\"a\":1,\"b\":\"x\",\"o\":{\"i\":-7,\"v\"}}", status.json);
}

TEST(JsonWriter, EscapesControlBytesAndKeepsTheRest) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"\t\"\x01", "\"\\t\\\"\\u0001\""},
      {"\b\f\n\r\\", "\"\\b\\f\\n\\r\\\\\""},
      {"\x7f\x1f", "\"\\u007f\\u001f\""},
      {"a/\xe9", "\"a/\xe9\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    // jsonEscape writes neither the quotes nor a NUL that the test relies on, so both are added
    // here around the returned end.
    char* w = jsonEscape(buffer + 1, c.value);
    buffer[0] = '"';
    *w++ = '"';
    *w = 0;
    EXPECT_STREQ(c.written, buffer);
    // The length leaves out the two quotes. In the first row, the tab and the quote take 2
    // characters each and byte 1 takes 6, which makes 10 of the 12 written.
    EXPECT_EQ(strlen(c.written) - 2, jsonEscapedLength(c.value));
  }
}

TEST(JsonWriter, WithoutRoomOrGrowerNothingMoves) {
  char buffer[8];
  jsonInitText(buffer, sizeof buffer, "{}");
  // Without a grower, an insertion that does not fit must return null and leave both the text and
  // the 'J' as they were.
  EXPECT_EQ(nullptr, jsonAddString(buffer, "key", "value", tJsonGrower{nullptr, nullptr}));
  EXPECT_STREQ("{}", buffer);
  EXPECT_EQ('J', buffer[7]);
  // Exactly the free room fits: 8 bytes hold "{" 4 "}" NUL and 'J'.
  EXPECT_NE(nullptr, jsonAddString(buffer + 1, nullptr, "ab", tJsonGrower{nullptr, nullptr}));
  EXPECT_STREQ("{\"ab\"}", buffer);
  EXPECT_EQ(nullptr, jsonAddInt(buffer + 1, nullptr, 1, tJsonGrower{nullptr, nullptr}));
  // A null position gives null again, so a chain of insertions can be tested once at its end.
  EXPECT_EQ(nullptr, jsonAddInt(nullptr, "a", 1, tJsonGrower{nullptr, nullptr}));
}

TEST(JsonWriter, StringsRoundTripThroughTheReader) {
  tJsonStatus status;
  char* end = jsonEndOfTop(freshObject(status));
  std::string all;
  for (int round = 0; round < 2; ++round) {
    // Starts at 1 because a zero byte would end the C string. Two rounds make 510 bytes, and with
    // the escapes added the text outgrows the first 512-byte buffer.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  }
  end = jsonAddString(end, "all bytes\t\"key\"", all.c_str(), growerOf(status));
  ASSERT_NE(nullptr, end);
  EXPECT_GT(status.capacity, 512u);
  EXPECT_EQ(all, memberString(status.json, "all bytes\t\"key\""));
}

TEST(JsonDescription, OsFaultGoldenText) {
  tJsonStatus status;
  // The text is compared as a whole, so the order and spelling of the members are part of what
  // must stay the same. ENOENT appears both as code 2 and as its system message.
  jsonReportOsFault(status, ENOENT, "tabexa/x.cpp", 7);
  EXPECT_EQ(-52008, status.code);
  EXPECT_STREQ(
      "{\"error_constant\":\"taordaerr_osFault\",\"file\":\"tabexa/x.cpp\",\"line\":7,"
      "\"component\":\"TaVelSrv\",\"internal_error\":{\"api\":\"posix\",\"code\":2,"
      "\"string\":\"No such file or directory\"}}",
      status.json);
  EXPECT_EQ(512u, status.capacity);
}

TEST(JsonDescription, OtherConstantsGoldenText) {
  tJsonStatus full;
  jsonReportMemoryFull(full, "f", 1);
  EXPECT_EQ(-52000, full.code);
  EXPECT_STREQ(
      "{\"error_constant\":\"taordaerr_memoryFull\",\"file\":\"f\",\"line\":1,"
      "\"component\":\"TaVelSrv\"}",
      full.json);
  tJsonStatus timedOut;
  // The call passes no timeout; the requested_timeout_ms in the text is the largest 32-bit value.
  jsonReportTimedOut(timedOut, "f", 2);
  EXPECT_EQ(-52007, timedOut.code);
  EXPECT_STREQ(
      "{\"error_constant\":\"taordaerr_operationTimedOut\",\"file\":\"f\",\"line\":2,"
      "\"component\":\"TaVelSrv\",\"tabexa_debug\":{\"requested_timeout_ms\":4294967295}}",
      timedOut.json);
}

TEST(JsonDescription, FirstErrorWinsAndAnOldTextIsReset) {
  tJsonStatus status;
  // Leaves text in the buffer without an error code. The first report must start over and drop it,
  // while the second finds a code already set and must change nothing.
  jsonAddInt(freshObject(status) + 1, "left", 1, growerOf(status));
  jsonReportMemoryFull(status, "first", 1);
  jsonReportOsFault(status, EIO, "second", 2);
  EXPECT_EQ(-52000, status.code);
  EXPECT_EQ("first", memberString(status.json, "file"));
  EXPECT_EQ(nullptr, jsonFindMember(status.json, "left"));
  EXPECT_EQ(nullptr, jsonFindMember(status.json, "internal_error"));
}

TEST(JsonDescription, ErrnoIsTakenAtTheFailingLine) {
  tJsonStatus status;
  const int fd = open("/nonexistent-h8/x", O_RDONLY);
  ASSERT_LT(fd, 0);
  // Counts on the macro standing on the very next line; a line put between them breaks the check.
  const u32 line = __LINE__ + 1;
  TABEXA_REPORT_ERRNO(status);
  const char* inner = jsonFindMember(status.json, "internal_error");
  ASSERT_NE(nullptr, inner);
  EXPECT_EQ(ENOENT, memberInt(inner, "code"));
  EXPECT_EQ("posix", memberString(inner, "api"));
  EXPECT_EQ(static_cast<i32>(line), memberInt(status.json, "line"));
  EXPECT_EQ("tests/tabexa/test_json.cpp", memberString(status.json, "file"));
}

TEST(JsonDescription, LongDescriptionDoublesTheBuffer) {
  tJsonStatus status;
  // 1502 bytes do not fit into 512 or 1024, so the buffer must reach 2048. The tab and the byte
  // 0xe9 at the end show that escaped and plain bytes survive the move.
  std::string file(1500, 'f');
  file += "\t\xe9";
  jsonReportOsFault(status, EACCES, file.c_str(), 3);
  EXPECT_EQ(2048u, status.capacity);
  EXPECT_EQ(file, memberString(status.json, "file"));
  EXPECT_EQ("TaVelSrv", memberString(status.json, "component"));
  EXPECT_EQ(EACCES, memberInt(jsonFindMember(status.json, "internal_error"), "code"));
}

TEST(JsonDescription, NoMemoryStillKeepsTheCode) {
  tJsonStatus status;
  setAllocationFaultHook([](u64) { return true; });
  jsonReportOsFault(status, EIO, "f", 1);
  setAllocationFaultHook(nullptr);
  EXPECT_EQ(-52008, status.code);
  // Callers must therefore expect a status with an error code and no text.
  EXPECT_EQ(nullptr, status.json);
}

TEST(JsonReader, FindMemberLooksAtTopLevelMembersOnly) {
  // The top-level key spells its "n" as an escape and has a space before the colon, yet must match
  // "line". The plain "line" inside "in" must be passed over, so the search finds 42 and not 1.
  const char* text = "{\"file\":\"x\",\"in\":{\"line\":1},\"li\\u006ee\" : 42}";
  struct Case {
    const char* key;
    const char* found;  // what the member's value starts with, or null
  } cases[] = {{"line", "42}"}, {"file", "\"x\""}, {"in", "{\"line\""}, {"code", nullptr}};
  for (const Case& c : cases) {
    const char* at = jsonFindMember(text, c.key);
    if (!c.found) {
      EXPECT_EQ(nullptr, at) << c.key;
    } else {
      ASSERT_NE(nullptr, at) << c.key;
      EXPECT_EQ(0, strncmp(at, c.found, strlen(c.found))) << c.key;
    }
  }
  // None of these texts gives a member: an array at the top, a missing colon, a bad escape in an
  // earlier value, and an object that ends before the key is found. A fault ahead of the wanted
  // member stops the search.
  EXPECT_EQ(nullptr, jsonFindMember("  [\"line\",1]", "line"));
  EXPECT_EQ(nullptr, jsonFindMember("{\"a\" 1,\"line\":2}", "line"));
  EXPECT_EQ(nullptr, jsonFindMember("{\"a\":\"\\q\",\"line\":2}", "line"));
  EXPECT_EQ(nullptr, jsonFindMember("{\"a\":1", "line"));
}

TEST(JsonReader, ReadIntFollowsPercentIAndTruncatesFractions) {
  // A leading zero means octal, so 010 reads as 8. Fractions are cut toward zero, so -2.9 gives
  // -2. Values outside the range stop at INT_MAX or INT_MIN, even 1e400, which is too large for a
  // double. A lone "-" passes the number parser but has no value to read.
  struct Case {
    const char* number;
    bool reads;
    i32 value;
  } cases[] = {{"42", true, 42},
               {"-7", true, -7},
               {"010", true, 8},
               {"2.9", true, 2},
               {"-2.9", true, -2},
               {"1e3", true, 1000},
               {"2.", true, 2},
               {"99999999999", true, INT_MAX},
               {"-99999999999", true, INT_MIN},
               {"1e400", true, INT_MAX},
               {"-", false, 0}};
  for (const Case& c : cases) {
    tJsonValue value;
    ASSERT_NE(nullptr, jsonParseNumber(c.number, &value)) << c.number;
    i32 out = 12345;
    EXPECT_EQ(c.reads, jsonReadInt(value, out)) << c.number;
    if (c.reads) {
      EXPECT_EQ(c.value, out) << c.number;
    }
  }
  tJsonValue text;
  jsonParseValue("\"4\"", &text);
  i32 out;
  // Digits inside quotes are a string, and no conversion is attempted.
  EXPECT_FALSE(jsonReadInt(text, out));
}

// Builds a locale with a decimal comma when none is installed.
bool useCommaLocale(std::string& scratch) {
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  char folder[] = "/tmp/tabexa-locale-XXXXXX";
  if (!mkdtemp(folder)) return false;
  scratch = folder;
  const std::string command =
      "localedef -i de_DE -f UTF-8 " + scratch + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (system(command.c_str()) != 0) return false;
  setenv("LOCPATH", folder, 1);
  return setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(JsonReader, ReadIntUnderACommaLocale) {
  std::string scratch;
  const bool found = useCommaLocale(scratch);
  // Cleaned up ahead of the skip, so both ways out of the test leave no folder and no LOCPATH
  // behind.
  if (!scratch.empty()) {
    unsetenv("LOCPATH");
    system(("rm -rf " + scratch).c_str());
  }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma";
  char probe[8];
  // Proves that the comma is in force, since the cases below would pass under any locale with a
  // decimal point.
  snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ("1,5", probe);
  // A conversion that follows the locale would stop at the point and read 3.5e1 as 3 instead of
  // 35.
  struct Case {
    const char* number;
    i32 value;
  } cases[] = {{"-2.9", -2}, {"2.9", 2}, {"3.5e1", 35}};
  for (const Case& c : cases) {
    tJsonValue value;
    i32 out = 0;
    jsonParseNumber(c.number, &value);
    EXPECT_TRUE(jsonReadInt(value, out)) << c.number;
    EXPECT_EQ(c.value, out) << c.number;
  }
  setlocale(LC_NUMERIC, "C");
}

TEST(JsonReader, UnescapeDecodesOrRefuses) {
  struct Case {
    const char* raw;
    const char* decoded;  // null: refused
  } cases[] = {
      {"a\\u00e9b",
       "a\xc3\xa9"
       "b"},
      {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
      {"\\t\\n\\/\\\\\\\"", "\t\n/\\\""},
      {"\\u20AC", "\xe2\x82\xac"},
      {"\\q", nullptr},
      {"\\u0000", nullptr},
      {"\\ud83d", nullptr},
      {"\\ud83dx", nullptr},
      {"\\u12", nullptr},
      {"\\", nullptr},
      {"\\udbff\\udfff\\udbff\\udfff", "\xf4\x8f\xbf\xbf\xf4\x8f\xbf\xbf"},
      {"\\udfff\\uffff", nullptr},  // combines beyond 0x1FFFFF
  };
  for (const Case& c : cases) {
    const u64 n = strlen(c.raw);
    // Filled with 'z' so that a NUL found afterwards must have been written by the call. It is
    // required after a refusal too, so the buffer can be read as a string either way.
    std::string out(n + 1, 'z');
    char* end = jsonUnescape(c.raw, n, &out[0]);
    EXPECT_EQ(c.decoded != nullptr, end != nullptr) << c.raw;
    if (c.decoded) {
      EXPECT_STREQ(c.decoded, out.c_str()) << c.raw;
    }
    EXPECT_NE(nullptr, memchr(out.data(), 0, out.size())) << c.raw;
  }
  // A length that cuts an escape short is not read past.
  char out[8];
  EXPECT_EQ(nullptr, jsonUnescape("\\u00e9", 4, out));
}

TEST(JsonReader, ValuesAndTheirRecords) {
  // length covers the raw text of a string between its quotes, escapes undecoded: ab\"c counts 5,
  // and 7 characters are consumed with the quotes. For arrays and objects it is the whole text
  // with its brackets. In "12e" the exponent has no digits, so the number ends after 12. In an
  // error row, length holds the error code.
  struct Case {
    const char* text;
    u32 type;
    u64 length;
    u8 isFloat;
    u64 consumed;
  } cases[] = {
      {"\"ab\\\"c\" ", kJsonTypeString, 5, 0, 7},
      {"-12.5e+3,", kJsonTypeNumber, 8, 1, 8},
      {"12e", kJsonTypeNumber, 2, 0, 2},
      {"007", kJsonTypeNumber, 3, 0, 3},
      {"null", kJsonTypeNull, 0, 0, 4},
      {"[1, [2], {}]", kJsonTypeArray, 12, 0, 12},
      {" { } ", kJsonTypeError, kJsonErrorString, 0, 0},
      {"{ \"a\" : [ ] }", kJsonTypeObject, 13, 0, 13},
  };
  for (const Case& c : cases) {
    tJsonValue value;
    const char* end = jsonParseValue(c.text, &value);
    EXPECT_EQ(c.type, value.type) << c.text;
    EXPECT_EQ(c.length, value.length) << c.text;
    EXPECT_EQ(c.isFloat, value.isFloat) << c.text;
    if (c.type != kJsonTypeError) {
      EXPECT_EQ(c.text + c.consumed, end) << c.text;
    }
  }
  tJsonValue truth;
  ASSERT_NE(nullptr, jsonParseValue("true", &truth));
  EXPECT_EQ(kJsonTypeBoolean, truth.type);
  EXPECT_TRUE(truth.booleanValue());
  ASSERT_NE(nullptr, jsonParseValue("false", &truth));
  EXPECT_FALSE(truth.booleanValue());
}

TEST(JsonReader, ErrorsPointAtTheFault) {
  struct Case {
    const char* text;
    u64 code;
    u64 offset;
  } cases[] = {
      {"{\"a\":1,}", kJsonErrorTrailingComma, 7},
      {"{\"a\" 1}", kJsonErrorColon, 5},
      {"\"abc", kJsonErrorString, 4},
      {"[1 2]", kJsonErrorComma, 3},
      {"[1,", kJsonErrorArray, 3},
      {"{\"a\":1", kJsonErrorObject, 6},
      {"{\"a\":\"\\q\"}", kJsonErrorEscape, 7},
      {"{\"a\":\"\\u12x4\"}", kJsonErrorEscape, 10},
      {"{\"a\":\"x\ty\"}", kJsonErrorString, 7},
      {"{\"a\":\"x\x7fy\"}", kJsonErrorString, 7},
      {"{1:2}", kJsonErrorString, 1},
      {"[\"a\":1]", kJsonErrorComma, 4},
      {"x", kJsonErrorString, 0},
  };
  for (const Case& c : cases) {
    tJsonValue value;
    EXPECT_EQ(nullptr, jsonParseValue(c.text, &value)) << c.text;
    EXPECT_EQ(kJsonTypeError, value.type) << c.text;
    EXPECT_EQ(c.code, value.length) << c.text;
    EXPECT_EQ(c.offset, static_cast<u64>(value.start - c.text)) << c.text;
  }
}

TEST(JsonReader, NestingIsBounded) {
  auto nested = [](u32 depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  tJsonValue value;
  const std::string deepest = nested(kJsonMaxDepth);
  EXPECT_NE(nullptr, jsonParseValue(deepest.c_str(), &value));
  const std::string tooDeep = nested(kJsonMaxDepth + 1);
  EXPECT_EQ(nullptr, jsonParseValue(tooDeep.c_str(), &value));
  EXPECT_EQ(kJsonTypeError, value.type);
  // The first bracket beyond the limit is the one at index kJsonMaxDepth, counting from zero, and
  // the error points at it.
  EXPECT_EQ(kJsonMaxDepth, static_cast<u64>(value.start - tooDeep.c_str()));
  // Far deeper than the stack would take unbounded.
  const std::string hostile(1 << 20, '{');
  EXPECT_EQ(nullptr, jsonParseValue(hostile.c_str(), &value));
  EXPECT_EQ(nullptr, jsonFindMember(hostile.c_str(), "a"));
}

}  // namespace

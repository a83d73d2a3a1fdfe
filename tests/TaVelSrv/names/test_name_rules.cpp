#include <gtest/gtest.h>

#include <string>

#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/resource/tResourceStringParser.h"

namespace {

// Built from a pointer range and not from a C string, so a zero byte inside the name survives and
// reaches the check.
tString bytes(const std::string& s) { return tString(s.data(), s.data() + s.size()); }

i32 aliasCode(const std::string& name, u8 allowEmpty) {
  tStatus status;
  validateAliasName(bytes(name), allowEmpty, status);
  return status.code;
}

TEST(ReservedNames, AreHostAndNullAsWholeFourByteNames) {
  struct Case {
    const char* name;
    // The near misses matter most: "HOSTS" and "xHOST" contain the word, "NUL" is one byte short,
    // and "NULx" has the right length but a wrong last byte.
    bool reserved;
  } cases[] = {{"host", true}, {"Null", true}, {"NULL", true},   {"HoSt", true},  {"HOSTS", false},
               {"NUL", false}, {"", false},    {"xHOST", false}, {"NULx", false}, {"VEL0", false}};
  for (const Case& c : cases) EXPECT_EQ(c.reserved, isReservedName(tString(c.name))) << c.name;
}

TEST(AliasNames, AcceptOnlyTheSixtyFourCharactersAndNoReservedName) {
  struct Case {
    std::string name;
    // Lifts the ban on the empty name and nothing else: "NULL" stays refused with 1. The 64
    // characters are 26 + 26 letters, 10 digits, '-' and '_'.
    u8 allowEmpty;
    i32 code;
  } cases[] = {
      {"my-dev_1", 0, 0},
      {"ABCxyz0129", 0, 0},
      {std::string(5000, 'a'), 0, 0},  // no length limit
      {"my dev", 0, -63180},
      {"dev.1", 0, -63180},
      {"dev\xc3\xa9", 0, -63180},
      {std::string("de\0v", 4), 0, -63180},
      {"", 0, -63180},
      {"", 1, 0},
      {"host", 0, -63180},
      {"NULL", 1, -63180},
      {"HOSTS", 0, 0},
      {"a:b", 0, -63180},
      {"a/b", 0, -63180},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, aliasCode(c.name, c.allowEmpty)) << c.name;
}

TEST(AliasNames, ReportByTheMergeRuleOverAnEarlierCode) {
  tStatus warned;
  // Warnings are positive and errors negative, so -63180 takes the place of this one, whereas
  // -52000 below stays.
  warned.code = 63188;
  validateAliasName(tString("bad name"), 0, warned);
  EXPECT_EQ(-63180, warned.code);

  tStatus failed;
  failed.code = -52000;
  validateAliasName(tString("bad name"), 0, failed);
  EXPECT_EQ(-52000, failed.code);
}

TEST(ServerPorts, RefuseAbove65535AndTheReservedPort) {
  // Both neighbours of 3580 pass, so exactly one port is reserved; 65535 and 65536 mark the upper
  // limit.
  struct Case {
    u32 port;
    i32 code;
  } cases[] = {{0, 0},     {3579, 0},       {3580, -63183},       {3581, 0},
               {65535, 0}, {65536, -63183}, {0xFFFFFFFFu, -63183}};
  for (const Case& c : cases) {
    tStatus status;
    validatePort(c.port, status);
    EXPECT_EQ(c.code, status.code) << c.port;
  }
}

TEST(ResourceNames, NormaliseNumberedDevicesAndRefuseEverythingElse) {
  struct Case {
    std::string name;
    u8 allowEmpty;
    i32 code;
    const char* result;  // the name afterwards
  } cases[] = {
      {"vel7", 0, 0, "VEL7"},
      {"VEL", 0, 0, "VEL0"},
      {"vel3:whatever", 0, 0, "VEL3"},
      {"VISA://Server:81/vel12", 0, 0, "vel://Server:81/VEL12"},
      {"vel://server/VEL1", 0, 0, "vel://server/VEL1"},
      {"HOST", 0, -63192, "HOST"},
      {"NULL", 0, -63192, "NULL"},
      {"myalias", 0, -63192, "myalias"},
      {"vel://server/", 0, -63192, "vel://server/"},
      {"VEL007", 0, -63192, "VEL007"},
      {"", 0, -63192, ""},
      {"", 1, -63192, ""},  // an empty text is no numbered device either
  };
  for (const Case& c : cases) {
    tString name = bytes(c.name);
    tStatus status;
    normalizeResourceName(name, c.allowEmpty, status);
    EXPECT_EQ(c.code, status.code) << c.name;
    EXPECT_STREQ(c.result, name.cStr()) << c.name;
  }
}

TEST(ResourceNames, KeepTheNameWhenTheStatusAlreadyHoldsAnError) {
  tString name("vel7");
  tStatus status;
  status.code = -52000;
  normalizeResourceName(name, 0, status);
  EXPECT_EQ(-52000, status.code);
  EXPECT_STREQ("vel7", name.cStr());
}

TEST(DecimalStrings, HaveNoSignAndNoLeadingZeros) {
  struct Case {
    u64 value;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {65535, "65535"}, {18446744073709551615ull, "18446744073709551615"}};
  for (const Case& c : cases) {
    // Starts with other content to show that the result replaces the text and is not appended to
    // it.
    tString out("junk");
    tStatus status;
    toDecimalString(c.value, out, status);
    EXPECT_EQ(0, status.code);
    EXPECT_STREQ(c.text, out.cStr());
  }
}

}  // namespace

/*
 * Checks how tDeviceAccessList turns a semicolon-separated text into signed, classified entries,
 * and how matchesAccessClass tests a single text against a class. parse() flattens each entry to a
 * short string, so a whole list compares at once. One bad entry fails the whole text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TaVelSrv/settings/tDeviceAccessList.h"

namespace {

struct Parsed {
  i32 code;
  std::vector<std::string> entries;  // sign, class and pattern of each entry
};

Parsed parse(const std::string& text) {
  tStatus status;
  tDeviceAccessList list(tString(text.data(), text.data() + text.size()), status);
  Parsed out{status.code, {}};
  // The entries are not read after an error, so "+*;x*;+" expects none although its first entry is
  // valid.
  if (status.isError()) return out;
  // An entry "+10.*" becomes "+3:10.*".
  for (const tDeviceAccessEntry& e : list.entries())
    out.entries.push_back(std::string(1, static_cast<char>(e.sign)) + std::to_string(e.entryClass) +
                          ":" + std::string(e.pattern.cStr(), e.pattern.size()));
  return out;
}

TEST(AccessListParser, ClassifiesEachEntryOrReportsTheFirstBadOne) {
  // Class 1 is a lone star, 2 a full dotted address, 3 an address prefix ending in a star, 4 a
  // host name and 5 a star before a name suffix. An empty text is a valid empty list, but an empty
  // entry beside a semicolon is an error.
  const struct {
    std::string text;
    i32 code;
    std::vector<std::string> entries;
  } cases[] = {
      {"", 0, {}},
      {"+*", 0, {"+1:*"}},
      {"+127.0.0.1", 0, {"+2:127.0.0.1"}},
      {"-*;+10.0.0.7", 0, {"-1:*", "+2:10.0.0.7"}},
      {"+0.0.0.0;+255.255.255.255;+249.250.199.100",
       0,
       {"+2:0.0.0.0", "+2:255.255.255.255", "+2:249.250.199.100"}},
      {"+192.168.*;+10.*;+1.2.3.*", 0, {"+3:192.168.*", "+3:10.*", "+3:1.2.3.*"}},
      {"+pc1;-pc-2.lab.;+a_b.c", 0, {"+4:pc1", "-4:pc-2.lab.", "+4:a_b.c"}},
      {"+*.lab;-*.lab.example.", 0, {"+5:*.lab", "-5:*.lab.example."}},
      // Not dotted decimal without leading zeros or in range: a host name.
      {"+010.1.2.3;+256.1.1.1;+1.2.3", 0, {"+4:010.1.2.3", "+4:256.1.1.1", "+4:1.2.3"}},
      {"+*;", -63182, {}},
      {";+*", -63182, {}},
      {"+", -63182, {}},
      {"*", -63182, {}},
      {" +*", -63182, {}},
      {"+ *", -63182, {}},
      {"+*\n", -63182, {}},
      {"+pc1\n", -63182, {}},
      {"+192.168.1*", -63182, {}},
      {"+1.2.3.4.*", -63182, {}},
      {"+*.", -63182, {}},
      {"+a..b", -63182, {}},
      {"+::1", -63182, {}},
      {"+PC\xc3\xa9", -63182, {}},
      {std::string("+a\0b", 4), -63182, {}},
      {"+*;x*;+", -63182, {}},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_EQ(c.code, p.code) << c.text;
    EXPECT_EQ(c.entries, p.entries) << c.text;
  }
}

TEST(AccessListParser, LongInputEndsInAnAnswerNotACrash) {
  std::string labels = "+a";
  for (int i = 0; i < 200000; ++i) labels += ".a";
  const Parsed longName = parse(labels);
  // Too deep for the match: a failed match, not a crash; a name this long is no
  // host name anyway.
  EXPECT_TRUE(longName.code == -52003 || longName.code == 0) << longName.code;

  std::string many;
  for (int i = 0; i < 50000; ++i) many += "+10.0.0.1;";
  // Ends without a semicolon, as an empty last entry would be rejected; this makes entry 50001.
  many += "-*";
  const Parsed list = parse(many);
  EXPECT_EQ(0, list.code);
  EXPECT_EQ(50001u, list.entries.size());
}

TEST(AccessListParser, MatchesAClassAgainstPeerTexts) {
  // The text ending in a newline must fail, so the match has to cover the last character too.
  const struct {
    u32 entryClass;
    const char* text;
    bool matches;
  } cases[] = {
      {2, "10.0.0.8", true}, {2, "10.0.0.08", false},  {4, "pc1.lab", true},
      {4, "::1", false},     {2, "10.0.0.8\n", false},
  };
  for (const auto& c : cases) {
    tStatus status;
    EXPECT_EQ(c.matches, matchesAccessClass(c.entryClass, c.text, strlen(c.text), status))
        << c.text;
    EXPECT_EQ(0, status.code);
  }
  tStatus status;
  // Class 6 lies past the known ones. It answers false like a mismatch, so only the status tells
  // the two apart.
  EXPECT_FALSE(matchesAccessClass(6, "x", 1, status));
  EXPECT_EQ(-52003, status.code);
}

}  // namespace

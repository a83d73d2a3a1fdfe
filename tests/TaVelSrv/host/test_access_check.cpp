// Peers against device access lists, with scripted name answers; one case
// through the system's resolver.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TaVelSrv/host/tDeviceAccessCheck.h"
#include "tScriptedResolver.h"

using hosttest::ScriptedResolver;
using hosttest::tForwardAnswer;
using hosttest::tReverseAnswer;

namespace {

struct tCheckCase {
  const char* what;
  const char* list;
  const char* peer;
  // Keys are matched exactly, so the script for "PC1.Lab" also shows that the name is looked up in
  // the letter case the reverse answer gave.
  std::map<std::string, tForwardAnswer> forward;
  std::map<std::string, tReverseAnswer> reverse;
  // Not compared when the list itself is refused, as there is then no check to ask.
  char expected;     // '+' or '-'
  i32 expectedCode;  // of the check, or of the parse when the list is refused
};

const tForwardAnswer kPc1 = {kNameFound, {"10.0.0.5"}};
const tReverseAnswer kPc1Name = {kNameFound, "pc1.lab"};

const tCheckCase kCases[] = {
    {"the default grants everyone", "+*", "10.9.8.7", {}, {}, '+', 0},
    {"the empty list grants no one", "", "10.0.0.1", {}, {}, '-', 0},
    {"the last entry is tried first", "-*;+10.0.0.7", "10.0.0.7", {}, {}, '+', 0},
    {"an unlisted address falls to the deny", "-*;+10.0.0.7", "10.0.0.8", {}, {}, '-', 0},
    {"a later deny-all wins", "+10.0.0.7;-*", "10.0.0.7", {}, {}, '-', 0},
    {"a prefix matches from the start", "+192.168.*", "192.168.4.20", {}, {}, '+', 0},
    {"a prefix is no substring", "+192.168.*", "192.16.8.1", {}, {}, '-', 0},
    {"a digit before the star is no prefix", "+192.168.1*", "192.168.1.1", {}, {}, '-', -63182},
    {"a trailing separator is an empty entry", "+*;", "10.0.0.1", {}, {}, '-', -63182},
    {"a leading blank is no sign", " +*", "10.0.0.1", {}, {}, '-', -63182},
    {"a domain grants a confirmed name",
     "+*.lab",
     "10.0.0.5",
     {{"pc1.lab", kPc1}},
     {{"10.0.0.5", kPc1Name}},
     '+',
     0},
    {"a reverse name alone grants nothing",
     "+*.lab",
     "10.0.0.5",
     {{"pc1.lab", {kNameFound, {"10.9.9.9"}}}},
     {{"10.0.0.5", kPc1Name}},
     '-',
     0},
    {"a reverse name that does not resolve grants nothing",
     "+*.lab",
     "10.0.0.5",
     {},
     {{"10.0.0.5", kPc1Name}},
     '-',
     0},
    {"names compare without case",
     "+*.LAB",
     "10.0.0.5",
     {{"PC1.Lab", kPc1}},
     {{"10.0.0.5", {kNameFound, "PC1.Lab"}}},
     '+',
     0},
    {"a deny domain matches without case",
     "+*;-*.LAB",
     "10.0.0.5",
     {{"pc1.lab", kPc1}},
     {{"10.0.0.5", kPc1Name}},
     '-',
     0},
    {"a domain is a whole label",
     "+*.lab",
     "10.0.0.5",
     {{"pc1lab", kPc1}},
     {{"10.0.0.5", {kNameFound, "pc1lab"}}},
     '-',
     0},
    {"a final dot only marks the name absolute",
     "+*.lab.",
     "10.0.0.5",
     {{"pc1.lab", kPc1}},
     {{"10.0.0.5", kPc1Name}},
     '+',
     0},
    {"a peer without a name is no error", "+*;-*.lab", "10.0.0.5", {}, {}, '+', 0},
    {"a reverse lookup that may work later",
     "+*;-*.lab",
     "10.0.0.5",
     {},
     {{"10.0.0.5", {kNameTryAgain, ""}}},
     '-',
     -63042},
    {"a resolver failure",
     "+*;-*.lab",
     "10.0.0.5",
     {},
     {{"10.0.0.5", {kNameFailed, ""}}},
     '-',
     -63042},
    {"another resolver failure",
     "+*;-*.lab",
     "10.0.0.5",
     {},
     {{"10.0.0.5", {kNameOtherError, ""}}},
     '-',
     -52003},
    {"a grant met before any lookup needs none",
     "-*.lab;+*",
     "10.0.0.5",
     {},
     {{"10.0.0.5", {kNameTryAgain, ""}}},
     '+',
     0},
    {"a deny whose confirmation failed matches",
     "+*;-*.lab",
     "10.0.0.5",
     {{"pc1.lab", {kNameTryAgain, {}}}},
     {{"10.0.0.5", kPc1Name}},
     '-',
     0},
    {"a grant whose confirmation failed does not",
     "-*;+*.lab",
     "10.0.0.5",
     {{"pc1.lab", {kNameTryAgain, {}}}},
     {{"10.0.0.5", kPc1Name}},
     '-',
     0},
    {"a host name grants its first address",
     "-*;+server",
     "10.0.0.1",
     {{"server", {kNameFound, {"10.0.0.1", "10.0.0.2"}}}},
     {},
     '+',
     0},
    {"a host name grants its second address",
     "-*;+server",
     "10.0.0.2",
     {{"server", {kNameFound, {"10.0.0.1", "10.0.0.2"}}}},
     {},
     '+',
     0},
    {"a host name grants no other address",
     "-*;+server",
     "10.0.0.3",
     {{"server", {kNameFound, {"10.0.0.1", "10.0.0.2"}}}},
     {},
     '-',
     0},
    {"a deny host name that does not resolve for now matches",
     "+*;-server",
     "10.0.0.3",
     {{"server", {kNameTryAgain, {}}}},
     {},
     '-',
     0},
    {"a grant host name that does not resolve for now does not",
     "-*;+server",
     "10.0.0.1",
     {{"server", {kNameFailed, {}}}},
     {},
     '-',
     0},
    {"a deny host name without any address names no one", "+*;-server", "10.0.0.3", {}, {}, '+', 0},
    {"a zero-padded address is never granted",
     "-*;+010.1.2.3",
     "8.1.2.3",
     {{"010.1.2.3", {kNameFound, {"8.1.2.3"}}}},
     {},
     '-',
     0},
    {"a zero-padded address always denies", "+*;-010.1.2.3", "10.1.2.3", {}, {}, '-', 0},
    {"a short address always denies", "+*;-10.1", "10.0.0.1", {}, {}, '-', 0},
    {"a hexadecimal address always denies", "+*;-0x7f.1", "10.0.0.1", {}, {}, '-', 0},
    {"a peer given by name is matched by its addresses",
     "-*;+10.0.0.7",
     "box",
     {{"box", {kNameFound, {"10.0.0.7"}}}},
     {},
     '+',
     0},
    {"a peer name that does not resolve for now meets a deny",
     "+*;-10.0.0.7",
     "box",
     {{"box", {kNameTryAgain, {}}}},
     {},
     '-',
     0},
    {"an IPv6 peer", "+*", "::1", {}, {}, '-', -52005},
    {"a peer that only the resolver reads as an address", "+*", "10.1", {}, {}, '-', -52005},
};

class AccessCheck : public ::testing::TestWithParam<tCheckCase> {};

TEST_P(AccessCheck, AnswersThePeer) {
  const tCheckCase& c = GetParam();
  // Declared before the check object, so it outlives it and the check's lookups meet the scripts
  // instead of the system's resolver.
  ScriptedResolver resolver;
  resolver.forward = c.forward;
  resolver.reverse = c.reverse;
  tStatus parsing;
  std::unique_ptr<tDeviceAccessCheck> check(tDeviceAccessCheck::create(tString(c.list), parsing));
  // This code doubles as the mark of a list that must not parse. Such a case ends here, since
  // create() gave no object to call.
  if (c.expectedCode == -63182) {
    EXPECT_EQ(-63182, parsing.code);
    EXPECT_EQ(nullptr, check);
    return;
  }
  ASSERT_EQ(0, parsing.code);
  ASSERT_NE(nullptr, check);
  tStatus status;
  EXPECT_EQ(c.expected, check->check(c.peer, status));
  EXPECT_EQ(c.expectedCode, status.code);
}

INSTANTIATE_TEST_SUITE_P(Lists, AccessCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<tCheckCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, so two cases may not differ in blanks or
                           // punctuation alone. The cast keeps the argument in isalnum's range
                           // where char is signed.
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(AccessCheckCalls, ANullPeerOrAnEarlierErrorIsRestricted) {
  tStatus parsing;
  // The list grants everyone, so a '-' below can only come from the null peer or the earlier
  // error.
  std::unique_ptr<tDeviceAccessCheck> check(tDeviceAccessCheck::create(tString("+*"), parsing));
  ASSERT_NE(nullptr, check);
  tStatus status;
  EXPECT_EQ('-', check->check(nullptr, status));
  EXPECT_EQ(-52005, status.code);
  tStatus earlier;
  // A status that already holds an error comes back unchanged, and the answer is still '-', so a
  // caller that looks only at the character does not take it for a grant.
  earlier.code = -1;
  EXPECT_EQ('-', check->check("10.0.0.1", earlier));
  EXPECT_EQ(-1, earlier.code);
}

TEST(AccessCheckCalls, EachNameIsLookedUpOncePerCheck) {
  ScriptedResolver resolver;
  resolver.reverse["10.0.0.5"] = kPc1Name;
  resolver.forward["pc1.lab"] = kPc1;
  tStatus status;
  // All three grants need the peer's name, and pc1.lab is in none of their domains, so the whole
  // list is walked. The name is still fetched and confirmed just once: one reverse and one forward
  // lookup, in that order, for three entries.
  std::unique_ptr<tDeviceAccessCheck> check(
      tDeviceAccessCheck::create(tString("-*;+*.a;+*.b;+*.c"), status));
  ASSERT_NE(nullptr, check);
  EXPECT_EQ('-', check->check("10.0.0.5", status));
  EXPECT_EQ(0, status.code);
  EXPECT_EQ((std::vector<std::string>{"reverse 10.0.0.5", "forward pc1.lab"}), resolver.asked);
}

// Needs a resolver that knows "localhost" as 127.0.0.1, which a minimal
// container may lack.
TEST(AccessCheckCalls, TheSystemResolverFindsLocalhost) {
  tVector<tString> addresses;
  bool loopback = false;
  // No ScriptedResolver lives here, so this asks the system, as the check below does. Asking first
  // separates a machine that lacks the name from a check that fails.
  if (lookupIpv4Addresses("localhost", addresses) == kNameFound) {
    for (const tString& a : addresses) loopback = loopback || std::string(a.cStr()) == "127.0.0.1";
  }
  if (!loopback) GTEST_SKIP() << "the system resolver has no 127.0.0.1 for \"localhost\" here";
  tStatus status;
  std::unique_ptr<tDeviceAccessCheck> check(
      tDeviceAccessCheck::create(tString("-*;+localhost"), status));
  ASSERT_NE(nullptr, check);
  EXPECT_EQ('+', check->check("127.0.0.1", status));
  EXPECT_EQ('-', check->check("192.0.2.1", status));
  // Both checks share this status. An error from the first would have forced a '-' in the second,
  // so a code of 0 shows that the refusal came from the list.
  EXPECT_EQ(0, status.code);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "TaVelSrv/resource/tResourceStringParser.h"

namespace {

// Index of a device without a number, such as NULL, HOST or an empty name. With all bits set it
// cannot collide with a real index, the largest accepted one being 65535.
constexpr u32 kNone = 0xFFFFFFFFu;

struct Parsed {
  i32 code;
  u32 kind;
  u32 remote;
  std::string scheme, host, port, device;
  u32 index;
  std::string canonical;
};

// Passes the text as a begin and end pair, so zero bytes inside it reach the parser: "NULL\0x"
// arrives with all 6 characters. The fields are copied out by pointer and size for the same
// reason.
Parsed parse(const std::string& text) {
  tResourceStringParser parser;
  tStatus status;
  parser.parse(tString(text.data(), text.data() + text.size()), 0, status);
  Parsed out{status.code,
             parser.getKind(),
             parser.remote,
             std::string(parser.scheme.cStr(), parser.scheme.size()),
             std::string(parser.host.cStr(), parser.host.size()),
             std::string(parser.port.cStr(), parser.port.size()),
             std::string(parser.getDevice().cStr(), parser.getDevice().size()),
             parser.getIndex(),
             ""};
  tString canonical = parser.getCanonicalResourceString();
  out.canonical.assign(canonical.cStr(), canonical.size());
  return out;
}

// The defaults let an error row consist of text and code alone.
struct Case {
  std::string text;
  i32 code;
  // the fields below are checked only when code is not an error
  u32 kind = 0;
  u32 remote = 0;
  const char* scheme = "";
  const char* host = "";
  const char* port = "";
  const char* device = "";
  u32 index = kNone;
  const char* canonical = "";
};

// 70000 characters do not fit a 16-bit length. Both strings must stay defined above kCases, which
// keeps c_str() pointers into them: objects of one file are initialised in order of definition.
const std::string kLongHost(70000, 'h');
const std::string kLongHostResource = "vel://" + kLongHost + "/VEL3";

const Case kCases[] = {
    // local names
    {"VEL0", 0, 3, 0, "", "", "", "VEL0", 0, "VEL0"},
    {"vel7", 0, 3, 0, "", "", "", "VEL7", 7, "VEL7"},
    {"vel7:extra", 0, 3, 0, "", "", "", "VEL7", 7, "VEL7"},
    {"VEL", 0, 3, 0, "", "", "", "VEL0", 0, "VEL0"},
    {"VEL:", 0, 3, 0, "", "", "", "VEL0", 0, "VEL0"},
    {"VEL65535", 0, 3, 0, "", "", "", "VEL65535", 65535, "VEL65535"},
    {"NULL", 0, 2, 0, "", "", "", "NULL", kNone, "NULL"},
    {"null:", 0, 2, 0, "", "", "", "NULL", kNone, "NULL"},
    {"nullify", 0, 2, 0, "", "", "", "NULL", kNone, "NULL"},
    {"HOST", 0, 1, 0, "", "", "", "HOST", kNone, "HOST"},
    {"HOSTS", 0, 1, 0, "", "", "", "HOST", kNone, "HOST"},
    {std::string("NULL\0x", 6), 0, 2, 0, "", "", "", "NULL", kNone, "NULL"},
    {"", 0, 0, 0, "", "", "", "", kNone, ""},
    {":VEL1", -63192},  // the name before the first colon is empty
    // remote prefixes
    {"VEL://server:8000/VEL2", 0, 3, 1, "vel", "server", "8000", "VEL2", 2,
     "vel://server:8000/VEL2"},
    {"vel://host/VEL1", 0, 3, 1, "vel", "host", "", "VEL1", 1, "vel://host/VEL1"},
    {"visa://host:3580/VEL1", 0, 3, 1, "visa", "host", "3580", "VEL1", 1, "vel://host:3580/VEL1"},
    {"visa://server/VEL2", 0, 3, 1, "visa", "server", "", "VEL2", 2, "vel://server/VEL2"},
    {"vel://server/", 0, 0, 1, "vel", "server", "", "", kNone, "vel://server/"},
    {"vel://server:/null", 0, 2, 1, "vel", "server", "", "NULL", kNone, "vel://server/NULL"},
    {"vel://h:65535/VEL1", 0, 3, 1, "vel", "h", "65535", "VEL1", 1, "vel://h:65535/VEL1"},
    {"vel://a/vel://b/VEL1", 0, 3, 1, "vel", "a", "", "VEL0", 0, "vel://a/VEL0"},  // name "vel"
    {"vel://h\xc3\xa9/VEL4", 0, 3, 1, "vel", "h\xc3\xa9", "", "VEL4", 4, "vel://h\xc3\xa9/VEL4"},
    {kLongHostResource, 0, 3, 1, "vel", kLongHost.c_str(), "", "VEL3", 3,
     kLongHostResource.c_str()},
    // errors
    {"VEL007", -63192},
    {"VEL00", -63192},
    {"VEL65536", -63192},
    {"VEL99999", -63192},
    {"VEL4294967296", -63192},
    {"VEL18446744073709551617", -63192},
    {"VEL" + std::string(100000, '1'), -63192},
    {"VEL1x", -63192},
    {"VEL-1", -63192},
    {"VEL+1", -63192},
    {"VEL 1", -63192},
    {std::string("VEL1\0"
                 "2",
                 6),
     -63192},
    {"VEL\xff", -63192},
    {"\xc3\xa9", -63192},
    {"myalias", -63192},
    {std::string(100000, 'x'), -63192},
    {"velx://h/VEL1", -63192},
    {"vel://", -63192},
    {"vel://server", -63192},
    {"vel://host:80", -63192},
    {"vel://:80/VEL1", -63192},
    {"vel:///VEL1", -63192},
    {"vel://server:8a/VEL1", -63192},
    {"vel://server:-1/VEL1", -63192},
    // a port that names no endpoint
    {"vel://h:65536/VEL1", -63192},
    {"vel://127.0.0.1:419390/VEL0", -63192},
    {"vel://10.0.0.1:99999999999999999999/VEL1", -63192},
    {"vel://server/bogus", -63192},
};

TEST(ResourceStrings, ParseEveryFormIntoItsFieldsOrItsCode) {
  for (const Case& c : kCases) {
    // Some texts are 100000 characters long, so failure messages show 60 at most.
    const std::string label = c.text.size() > 60 ? c.text.substr(0, 60) + "..." : c.text;
    Parsed p = parse(c.text);
    EXPECT_EQ(c.code, p.code) << label;
    if (c.code < 0) continue;
    EXPECT_EQ(c.kind, p.kind) << label;
    EXPECT_EQ(c.remote, p.remote) << label;
    EXPECT_EQ(c.scheme, p.scheme) << label;
    EXPECT_EQ(c.host, p.host) << label;
    EXPECT_EQ(c.port, p.port) << label;
    EXPECT_EQ(c.device, p.device) << label;
    EXPECT_EQ(c.index, p.index) << label;
    EXPECT_EQ(c.canonical, p.canonical) << label;
  }
}

// On its own "VEL1" would give kind 3 and index 1; here the parser must keep its initial state and
// the older code.
TEST(ResourceStrings, DoNothingOverAnEarlierError) {
  tResourceStringParser parser;
  tStatus status;
  status.code = -52005;
  parser.parse(tString("VEL1"), 0, status);
  EXPECT_EQ(-52005, status.code);
  EXPECT_EQ(0u, parser.getKind());
  EXPECT_EQ(kNone, parser.getIndex());
}

// The first text fills host, port and index 9, while the second is local and names none of them,
// so a leftover would show in the fields or as a prefix of the canonical text.
TEST(ResourceStrings, AReusedParserForgetsItsPreviousResult) {
  tResourceStringParser parser;
  tStatus first;
  parser.parse(tString("vel://a:1/VEL9"), 0, first);
  ASSERT_EQ(0, first.code);
  tStatus second;
  parser.parse(tString("NULL"), 0, second);
  EXPECT_EQ(0, second.code);
  EXPECT_EQ(0u, parser.remote);
  EXPECT_TRUE(parser.host.empty());
  EXPECT_TRUE(parser.port.empty());
  EXPECT_STREQ("NULL", parser.getCanonicalResourceString().cStr());
}

}  // namespace

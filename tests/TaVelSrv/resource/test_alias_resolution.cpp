#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TaVelSrv/resource/tResourceStringParser.h"

namespace {

// What one host answers: the text it writes and the code it reports.
struct Answer {
  std::string text;
  // A negative code does not keep the text from being written: {"VEL6", -52005} leaves "VEL6" in
  // the buffer and still reports the failure.
  i32 code;
};

struct HostPlan {
  i32 openCode = 0;                     // the opener's code for this prefix
  std::map<std::string, Answer> names;  // missing names answer -63181
};

std::map<std::string, HostPlan> gHosts;
std::vector<std::string> gOpened;  // prefixes, in order
std::vector<std::string> gAsked;   // names, in order
std::vector<u32> gBufferSizes;

class tPlannedHost : public iAliasHost {
 public:
  explicit tPlannedHost(const HostPlan& plan) : plan_(plan) {}
  void resolveAlias(const char* name, char* buffer, u32 bufferSize, u32* needed, u8,
                    tStatus& status) override {
    gAsked.push_back(name);
    gBufferSizes.push_back(bufferSize);
    auto it = plan_.names.find(name);
    if (it == plan_.names.end()) {
      TAVEL_SET_STATUS(status, -63181);
      return;
    }
    const std::string& text = it->second.text;
    // Equality counts as too small because the terminating NUL needs a byte: 64 characters fit in
    // 65 bytes, 65 do not. The size reported back leaves out that NUL, so the caller has to add
    // one.
    if (text.size() >= bufferSize) {
      *needed = static_cast<u32>(text.size());
      TAVEL_SET_STATUS(status, -63080);
      return;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    TAVEL_SET_STATUS(status, it->second.code);
  }

 private:
  HostPlan plan_;
};

iAliasHost* openPlannedHost(const char* prefix, tStatus& status) {
  gOpened.push_back(prefix);
  // An unplanned prefix gets a default plan here, so its host opens normally and answers -63181 to
  // every name.
  const HostPlan& plan = gHosts[prefix];
  if (plan.openCode) {
    TAVEL_SET_STATUS(status, plan.openCode);
    if (plan.openCode < 0) return nullptr;
  }
  return new tPlannedHost(plan);
}

// The planned hosts as the parser's opener.
class tPlannedHosts : public iAliasHostOpener {
 public:
  iAliasHost* openAliasHost(const char* prefix, tStatus& status) override {
    return openPlannedHost(prefix, status);
  }
};
tPlannedHosts gPlannedHosts;

class AliasResolution : public ::testing::Test {
 protected:
  void TearDown() override {
    gHosts.clear();
    gOpened.clear();
    gAsked.clear();
    gBufferSizes.clear();
  }
  i32 parse(const char* text, u8 resolve = 1) {
    tStatus status;
    parser.parse(tString(text), resolve, status);
    return status.code;
  }
  std::string canonical() const {
    tString s = parser.getCanonicalResourceString();
    return std::string(s.cStr(), s.size());
  }
  tResourceStringParser parser{&gPlannedHosts};
};

TEST_F(AliasResolution, ALocalAliasLeadsToTheDeviceItNames) {
  gHosts[""].names["bench"] = {"vel3", 0};
  EXPECT_EQ(0, parse("bench:ignored"));
  EXPECT_EQ(std::vector<std::string>{"bench"}, gAsked);
  // The parser's own field stays 0; getKind() gives 3 because it takes the nested alias result
  // into account.
  EXPECT_EQ(0u, parser.kind);
  ASSERT_NE(nullptr, parser.alias);
  EXPECT_EQ(3u, parser.getKind());
  EXPECT_EQ(3u, parser.getIndex());
  EXPECT_STREQ("VEL3", parser.getDevice().cStr());
  EXPECT_EQ(0, parser.isRemote());
  EXPECT_EQ("VEL3", canonical());
}

TEST_F(AliasResolution, WithoutResolutionTheSameTextIsNoResource) {
  gHosts[""].names["bench"] = {"VEL3", 0};
  EXPECT_EQ(-63192, parse("bench", 0));
  EXPECT_TRUE(gOpened.empty());
}

TEST_F(AliasResolution, AnAliasForAnotherHostMakesTheResultRemote) {
  gHosts[""].names["far"] = {"visa://other:81/VEL2", 0};
  EXPECT_EQ(0, parse("far"));
  EXPECT_EQ(0u, parser.remote);
  EXPECT_EQ(1, parser.isRemote());
  EXPECT_STREQ("other", parser.getHost().cStr());
  EXPECT_STREQ("81", parser.getPort().cStr());
  EXPECT_EQ("vel://other:81/VEL2", canonical());
}

TEST_F(AliasResolution, ARemoteNameIsResolvedByThatHost) {
  // The answer names no host, so the canonical string keeps the one that was asked.
  gHosts["vel://srv:9/"].names["rig"] = {"VEL4", 0};
  EXPECT_EQ(0, parse("vel://srv:9/rig"));
  EXPECT_EQ(std::vector<std::string>{"vel://srv:9/"}, gOpened);
  EXPECT_EQ(1, static_cast<i32>(parser.remote));
  EXPECT_EQ("vel://srv:9/VEL4", canonical());
}

TEST_F(AliasResolution, ALongAnswerGrowsTheBufferFrom65Bytes) {
  // This makes 6 + 300 + 5 = 311 characters, so the first call fails with 65 bytes and the second
  // must offer 312.
  const std::string target = "vel://" + std::string(300, 'h') + "/VEL1";
  gHosts[""].names["long"] = {target, 0};
  EXPECT_EQ(0, parse("long"));
  EXPECT_EQ(target, canonical());
  ASSERT_EQ(2u, gBufferSizes.size());
  EXPECT_EQ(65u, gBufferSizes[0]);
  EXPECT_EQ(target.size() + 1, gBufferSizes[1]);
}

TEST_F(AliasResolution, HostAnswersDecideHowThePlainNameIsTaken) {
  struct Case {
    const char* text;
    Answer answer;  // what the local host says for the name
    i32 code;
    u32 kind;
    bool nested;
  } cases[] = {
      {"VEL5", {"", -63181}, 0, 3, false},          // no such alias: a plain device name
      {"VEL5", {"", -63180}, 0, 3, false},          // not an alias name: still a device
      {"my-rig", {"", -63181}, -63192, 0, false},   // neither alias nor device
      {"my rig", {"", -63180}, -63180, 0, false},   // the host refused the name itself
      {"NULLish", {"", -63180}, 0, 2, false},       // a keyword beats the refusal
      {"rig", {"VEL6", 63188}, 63188, 3, true},     // a warning keeps the answer
      {"rig", {"VEL6", -52005}, -52005, 0, false},  // a failure drops what the buffer holds
      {"rig", {"VEL6", -63040}, -63040, 0, false},
      {"rig", {"bogus", 0}, -63192, 0, true},  // the answer itself is no resource
  };
  for (const Case& c : cases) {
    gHosts.clear();
    const char* name = c.text;
    gHosts[""].names[name] = c.answer;
    tResourceStringParser fresh(&gPlannedHosts);
    tStatus status;
    fresh.parse(tString(c.text), 1, status);
    EXPECT_EQ(c.code, status.code) << c.text << " " << c.answer.code;
    EXPECT_EQ(c.nested, fresh.alias != nullptr) << c.text << " " << c.answer.code;
    if (status.code >= 0) {
      EXPECT_EQ(c.kind, fresh.getKind()) << c.text;
    }
  }
}

TEST_F(AliasResolution, AServerWithoutHostServicesSkipsTheResolution) {
  // This code lets parsing go on without aliases, whereas -63040 in the next test stops even a
  // valid device name.
  gHosts["vel://old/"].openCode = -63194;
  EXPECT_EQ(-63192, parse("vel://old/myalias"));
  EXPECT_EQ(0, parse("vel://old/VEL2"));
  EXPECT_EQ("vel://old/VEL2", canonical());
  EXPECT_TRUE(gAsked.empty());
}

TEST_F(AliasResolution, AHostThatCannotBeOpenedEndsTheParse) {
  gHosts["vel://down/"].openCode = -63040;
  EXPECT_EQ(-63040, parse("vel://down/VEL2"));
  EXPECT_EQ(nullptr, parser.alias);
}

TEST_F(AliasResolution, ANameWithANulIsNeverAskedFor) {
  gHosts[""].names["ab"] = {"VEL1", 0};
  tStatus status;
  // "ab" is planned, so a name cut at the NUL would resolve to VEL1 and show up here.
  const char text[] = "ab\0cd";
  parser.parse(tString(text, text + 5), 1, status);
  EXPECT_EQ(-63180, status.code);
  EXPECT_TRUE(gAsked.empty());
}

TEST_F(AliasResolution, TheEmptyNameIsNotResolved) {
  EXPECT_EQ(0, parse("vel://srv/"));
  EXPECT_EQ(0, parse(""));
  EXPECT_TRUE(gOpened.empty());
}

}  // namespace

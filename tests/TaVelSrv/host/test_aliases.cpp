// Aliases through the host object over the simulated boards: device-kept and
// stored aliases, secondary names, moves, absent devices and the change report.
#include <string>
#include <vector>

#include "TaVelSrv/host/tAliasManager.h"
#include "TaVelSrv/settings/settings_test_support.h"
#include "tHostFixture.h"

using hosttest::HostFixture;

namespace {

class Aliases : public HostFixture {
 protected:
  // Entries read alias=resource. A device without an alias appears under its secondary name, which
  // is why rack-b turns up in tests that never set it.
  std::string list() {
    i32 code = 0;
    std::string text = allAliases(&code);
    EXPECT_EQ(0, code);
    return text;
  }
  // Replaces the whole settings file under the running host, so the next list() also shows that
  // the host picks up the change.
  void writeSettings(const std::string& aliasSections) {
    tabexatest::writeFile(host->iniPath().cStr(),
                          settingstest::crlf(settingstest::generalSection() + aliasSections));
  }
};

TEST_F(Aliases, ADeviceKeptAliasWinsOverOneStoredForItsToken) {
  // Stored aliases belong to tokens, not to VEL numbers: TOKEN-A is VEL0 here. TOKEN-C is VEL2,
  // whose own "bench" hides "stored".
  writeSettings(settingstest::aliasSection(0, "alpha", "TOKEN-A", true) +
                settingstest::aliasSection(1, "stored", "TOKEN-C", true));
  EXPECT_EQ("alpha=VEL0;rack-b=VEL1;bench=VEL2", list());
}

TEST_F(Aliases, SecondaryNamesResolveBothWays) {
  i32 code = 0;
  EXPECT_EQ("VEL1", resolve("RACK-B", 0, &code));
  EXPECT_EQ(0, code);
  EXPECT_EQ("rack-b", resolve("vel1", 1, &code));
  EXPECT_EQ(0, code);
  // An alias beats another device's secondary name.
  EXPECT_EQ("VEL1", rename("VEL0", "rack-b", 1, &code));  // it named VEL1 before
  EXPECT_EQ(0, code);
  EXPECT_EQ("VEL0", resolve("rack-b", 0, &code));
  // An alias equal to the device's own secondary name is not stored.
  EXPECT_EQ("", rename("VEL0", "rack-a", 1, &code));
  // The resolve below would give rack-a in either case, so only the file shows that nothing was
  // stored.
  EXPECT_EQ(std::string::npos, iniText().find("rack-a"));
  EXPECT_EQ("rack-a", resolve("VEL0", 1, &code));
}

struct tMoveCase {
  const char* what;
  const char* first;   // resource that gets "shared" first
  const char* second;  // resource that then asks for it
  // 0 refuses an alias that is in use; 1 takes it from its holder.
  u32 flags;
  i32 code;
  // The holder is named on a refusal as well as on a move.
  const char* previous;
  const char* listAfter;
};

// A device that loses "shared" falls back to its secondary name. In the third case VEL2 ends as
// rack-c, not bench, because taking "shared" first replaced the alias it kept itself.
const tMoveCase kMoves[] = {
    {"stored to stored refused", "VEL0", "VEL1", 0, -52013, "VEL0",
     "shared=VEL0;rack-b=VEL1;bench=VEL2"},
    {"stored to stored moved", "VEL0", "VEL1", 1, 0, "VEL0", "rack-a=VEL0;shared=VEL1;bench=VEL2"},
    {"device-kept to stored moved", "VEL2", "VEL0", 1, 0, "VEL2",
     "shared=VEL0;rack-b=VEL1;rack-c=VEL2"},
    {"stored to device-kept moved", "VEL0", "VEL2", 1, 0, "VEL0",
     "rack-a=VEL0;rack-b=VEL1;shared=VEL2"},
};

// WithParamInterface is used because TestWithParam would bring in a second ::testing::Test beside
// the fixture's own.
class AliasMoves : public Aliases, public ::testing::WithParamInterface<tMoveCase> {};

TEST_P(AliasMoves, TheAliasHasOneHolder) {
  const tMoveCase& c = GetParam();
  i32 code = 0;
  rename(c.first, "shared", 1, &code);
  ASSERT_EQ(0, code);
  EXPECT_EQ(c.previous, rename(c.second, "shared", c.flags, &code));
  EXPECT_EQ(c.code, code);
  EXPECT_EQ(c.listAfter, list());
}

INSTANTIATE_TEST_SUITE_P(Moves, AliasMoves, ::testing::ValuesIn(kMoves),
                         [](const ::testing::TestParamInfo<tMoveCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += *p == ' ' || *p == '-' ? '_' : *p;
                           return name;
                         });

TEST_F(Aliases, AResourceNameCountsAsInUse) {
  i32 code = 0;
  EXPECT_EQ("VEL1", rename("VEL0", "vel1", 0, &code));
  EXPECT_EQ(-52013, code);
  // Its own resource name as alias means no alias.
  rename("VEL0", "mine", 1, &code);
  // This needs no takeover flag, as the name is VEL0's own. The effect is to drop "mine", so
  // rack-a shows again.
  rename("VEL0", "VEL0", 0, &code);
  EXPECT_EQ(0, code);
  EXPECT_EQ("rack-a=VEL0;rack-b=VEL1;bench=VEL2", list());
}

TEST_F(Aliases, AnAbsentDevicesAliasStaysInTheFileAndComesBack) {
  i32 code = 0;
  rename("VEL1", "keep", 1, &code);
  ASSERT_EQ(0, code);
  loadBoards("[VEL0]\ntoken = TOKEN-A\nsecondary = rack-a\n");
  EXPECT_EQ("rack-a=VEL0", list());
  EXPECT_NE(std::string::npos, iniText().find("keep"));
  resolve("keep", 0, &code);
  EXPECT_EQ(-63181, code);
  // Back under another number: the token finds it.
  loadBoards("[VEL0]\ntoken = TOKEN-A\nsecondary = rack-a\n[VEL7]\ntoken = TOKEN-B\n");
  EXPECT_EQ("rack-a=VEL0;keep=VEL7", list());
  // The alias follows TOKEN-B from VEL1 to VEL7 and now to VEL4.
  ASSERT_EQ(0, HOSTTEST_SIM(renumberDevice)(7, 4));
  EXPECT_EQ("VEL4", resolve("keep", 0, &code));
}

TEST_F(Aliases, RemoteAliasesAreListedButNeverReported) {
  i32 code = 0;
  rename("VEL://server:8000/VEL2", "far", 1, &code);
  ASSERT_EQ(0, code);
  EXPECT_EQ("rack-a=VEL0;rack-b=VEL1;bench=VEL2;far=vel://server:8000/VEL2", list());
  EXPECT_EQ("vel://server:8000/VEL2", resolve("FAR", 0, &code));
  EXPECT_EQ("VEL2", rename("VEL0", "bench", 0, &code));  // the present holder is named
  EXPECT_EQ(-52013, code);
}

struct tSetAllCase {
  const char* text;
  i32 code;
  const char* listAfter;
};

// Empty entries and entries without "=" are skipped. A refused alias, such as "x y" or HOST, stops
// the work there: a=VEL0 before it stays, and b=VEL2 after it is not applied. An absent local
// device such as VEL9 is no error but is not listed, while a remote resource is.
const tSetAllCase kSetAll[] = {
    {"", 0, "rack-a=VEL0;rack-b=VEL1;rack-c=VEL2"},
    {"a=VEL0;;bad;b=vel1", 0, "a=VEL0;b=VEL1;rack-c=VEL2"},
    {"a=VEL0;x y=VEL1;b=VEL2", -63180, "a=VEL0;rack-b=VEL1;rack-c=VEL2"},
    {"a=VEL0;HOST=VEL1;b=VEL2", -63180, "a=VEL0;rack-b=VEL1;rack-c=VEL2"},
    {"a=vel://far/VEL3;b=VEL9", 0, "rack-a=VEL0;rack-b=VEL1;rack-c=VEL2;a=vel://far/VEL3"},
};

TEST_F(Aliases, SettingAllAliasesClearsThenAppliesEachEntry) {
  for (const tSetAllCase& c : kSetAll) {
    // New for each case, since the refused texts leave an error in it.
    tStatus status;
    // Gives each text something to clear: "old" has to be gone afterwards even when the text is
    // refused halfway.
    host->setString(0, "old=VEL1", status);
    host->setString(0, c.text, status);
    EXPECT_EQ(c.code, status.code) << c.text;
    EXPECT_EQ(c.listAfter, list()) << c.text;
  }
}

TEST_F(Aliases, TheChangeReportNamesAppearedGoneAndRenamedDevices) {
  // Built over the host's own file and the device list, as the host builds it.
  tStatus opening;
  tVelIniFile file(host->iniPath().cStr(), opening);
  ASSERT_EQ(0, opening.code);
  tAliasManager aliases(&file, &(*root_)->deviceList());
  auto report = [&]() {
    tVector<tString> names;
    tStatus status;
    aliases.getChangedAliases(names, status);
    EXPECT_EQ(0, status.code);
    std::string text;
    for (const tString& n : names) text += std::string(n.cStr()) + ";";
    return text;
  };
  EXPECT_EQ("VEL0;VEL1;VEL2;", report());
  EXPECT_EQ("", report());
  i32 code = 0;
  rename("VEL0", "lab", 1, &code);
  ASSERT_EQ(0, HOSTTEST_SIM(plugDevices)("[VEL3]\ntoken = TOKEN-D\n"));
  EXPECT_EQ("VEL0;VEL3;", report());
  rename("VEL0", "LAB", 1, &code);  // only the letter case
  EXPECT_EQ("VEL0;", report());
  ASSERT_EQ(0, HOSTTEST_SIM(unplugDevice)(1));
  EXPECT_EQ("VEL1;", report());
  rename("vel://far/VEL1", "remote", 1, &code);
  EXPECT_EQ("", report());
}

}  // namespace

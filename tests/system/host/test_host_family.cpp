// The host family through the exports of the real libtavelsrv.so: every
// attribute, the refusals, the cached list getters and texts longer than the
// first buffer. The settings folder is fresh for each run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tavelsrv/tavelsrv.h"

namespace {

// A malloc'd result as a string (and freed); "<null>" for none.
std::string take(char* text) {
  // A null result gets its own text, so it can be told from an empty string.
  std::string out = text ? text : "<null>";
  // The text is copied first, as the pointer is dead after this call. A result can therefore be
  // taken only once.
  TaVelSrv_freeString(text);
  return out;
}

class HostFamily : public ::testing::Test {
 protected:
  // Runs once before the first test, not before each one. Settings changed by a test stay in force
  // for the later ones unless that test puts them back.
  static void SetUpTestSuite() {
    // The settings of an earlier run would leak into this one.
    const char* folder = getenv("TAVEL_COMMON_APPDATA");
    // Without this folder the calls below would not work on the settings meant for the tests.
    ASSERT_NE(nullptr, folder);
    int32_t word = 0;
    TaVelSrv_host_setAliases(nullptr, "", &word);
    TaVelSrv_setRecentDevices(nullptr, "", &word);
    TaVelSrv_host_setDeviceAccess(nullptr, "+127.0.0.1", &word);
    TaVelSrv_host_set32(nullptr, 7, 128, &word);
    ASSERT_EQ(0, word);
  }
};

// First, while no session exists: the table takes its segment size from the
// settings at its first use.
TEST_F(HostFamily, AAA_TheSessionTableReadsItsSegmentSizeFromTheSettings) {
  int32_t word = 0;
  // A segment of two makes the limit reachable with three opens instead of 129.
  TaVelSrv_host_set32(nullptr, 7, 2, &word);
  ASSERT_EQ(0, word);
  uint32_t handles[3];
  int32_t codes[3];
  for (int i = 0; i < 3; ++i) {
    codes[i] = 0;
    handles[i] = TaVelSrv_device_open("NULL", &codes[i]);
  }
  EXPECT_EQ(0, codes[0]);
  EXPECT_EQ(0, codes[1]);
  // The code is positive, unlike the refusals in this file, which are negative; the third handle
  // is closed along with the others.
  EXPECT_EQ(63186, codes[2]);  // beyond a first segment of two
  for (uint32_t h : handles) TaVelSrv_device_close(h, nullptr);
  // Back to the value from the suite's setup.
  TaVelSrv_host_set32(nullptr, 7, 128, &word);
}

// Asking for index 0 loads the list, and higher indexes only read what was loaded. Index 1 thus
// finds nothing at first, although two devices are set, and finds VEL0 after index 0 was read.
// This works only as long as no earlier test has asked for index 0.
TEST_F(HostFamily, AAB_RecentDevicesBeforeAnyFirstIndexAreEmpty) {
  int32_t word = 0;
  TaVelSrv_setRecentDevices(nullptr, "VEL1;VEL0", &word);
  EXPECT_EQ("<null>", take(TaVelSrv_getRecentDevices(nullptr, 1, &word)));
  EXPECT_EQ(-52012, word);
  word = 0;
  EXPECT_EQ("VEL1", take(TaVelSrv_getRecentDevices(nullptr, 0, &word)));
  EXPECT_EQ("VEL0", take(TaVelSrv_getRecentDevices(nullptr, 1, &word)));
  EXPECT_EQ(0, word);
}

TEST_F(HostFamily, EveryNumberIsReadAndWritten) {
  // These attributes can be written. The ones read below with fixed values are not in the table: 0
  // and 5 refuse a write in the next test.
  struct {
    uint32_t attribute;
    uint32_t value;
  } const kNumbers[] = {{2, 4100}, {3, 20}, {4, 11}, {6, 600}, {7, 256}, {9, 2000}};
  for (const auto& n : kNumbers) {
    int32_t word = 0;
    TaVelSrv_host_set32(nullptr, n.attribute, n.value, &word);
    EXPECT_EQ(n.value, TaVelSrv_host_get32(nullptr, n.attribute, &word)) << n.attribute;
    EXPECT_EQ(0, word) << n.attribute;
  }
  int32_t word = 0;
  EXPECT_EQ(0x1100C000u, TaVelSrv_host_get32(nullptr, 0, &word));
  EXPECT_EQ(0x0200C000u, TaVelSrv_host_get32("", 1, &word));
  EXPECT_EQ(1u, TaVelSrv_host_get32(nullptr, 5, &word));
  EXPECT_EQ(0, word);
  // Only the segment size is put back; the other attributes keep the table's values.
  TaVelSrv_host_set32(nullptr, 7, 128, &word);
}

TEST_F(HostFamily, RefusalsCarryTheirCodes) {
  struct {
    const char* what;
    // Each call has a status of its own that starts at 0 and is returned, so a code cannot come
    // from the row before. The lambdas capture nothing and fit a plain function pointer.
    int32_t (*call)();
    int32_t code;
  } const kCalls[] = {
      {"get32 8",
       [] {
         int32_t w = 0;
         // A refused read still returns a defined value, 0, next to its code.
         EXPECT_EQ(0u, TaVelSrv_host_get32(nullptr, 8, &w));
         return w;
       },
       -63193},
      {"get32 12",
       [] {
         int32_t w = 0;
         EXPECT_EQ(0u, TaVelSrv_host_get32(nullptr, 12, &w));
         return w;
       },
       -63196},
      {"set32 0",
       [] {
         int32_t w = 0;
         TaVelSrv_host_set32(nullptr, 0, 1, &w);
         return w;
       },
       -63196},
      {"set32 5",
       [] {
         int32_t w = 0;
         TaVelSrv_host_set32(nullptr, 5, 1, &w);
         return w;
       },
       -63196},
      {"segment size",
       [] {
         int32_t w = 0;
         TaVelSrv_host_set32(nullptr, 7, 70000, &w);
         return w;
       },
       -63197},
      {"reserved port",
       [] {
         int32_t w = 0;
         TaVelSrv_host_set32(nullptr, 2, 3580, &w);
         return w;
       },
       -63183},
      {"getString 1",
       [] {
         int32_t w = 0;
         take(TaVelSrv_host_getString(nullptr, 1, &w));
         return w;
       },
       -63196},
      {"getString 4",
       [] {
         int32_t w = 0;
         take(TaVelSrv_host_getString(nullptr, 4, &w));
         return w;
       },
       -63193},
      {"bad access list",
       [] {
         int32_t w = 0;
         // The entry "+*" is accepted in the access list test below; here the empty entry after
         // the semicolon spoils the whole list.
         TaVelSrv_host_setDeviceAccess(nullptr, "+*;", &w);
         return w;
       },
       -63182},
      {"alias for a device name",
       [] {
         int32_t w = 0;
         TaVelSrv_host_setAlias(nullptr, "x", "HOST", &w);
         return w;
       },
       -63192},
      {"reserved alias",
       [] {
         int32_t w = 0;
         TaVelSrv_host_setAlias(nullptr, "NULL", "VEL0", &w);
         return w;
       },
       -63180},
      {"alias with a blank",
       [] {
         int32_t w = 0;
         TaVelSrv_host_setAlias(nullptr, "a b", "VEL0", &w);
         return w;
       },
       -63180},
      {"no such alias",
       [] {
         int32_t w = 0;
         take(TaVelSrv_host_resolveAlias(nullptr, "nobody", 0, &w));
         return w;
       },
       -63181},
      {"resolve HOST",
       [] {
         int32_t w = 0;
         // A reserved name is refused as such and not reported as an alias that was not found.
         take(TaVelSrv_host_resolveAlias(nullptr, "HOST", 0, &w));
         return w;
       },
       -63180},
      {"device as host",
       [] {
         int32_t w = 0;
         TaVelSrv_host_get32("VEL0", 3, &w);
         return w;
       },
       -63192},
      {"null alias output",
       [] {
         int32_t w = 0;
         char* r = nullptr;
         // One missing output is enough for a refusal, even with the other one present.
         EXPECT_FALSE(TaVelSrv_host_getAliases(nullptr, 0, nullptr, &r, &w));
         return w;
       },
       -52005},
      {"earlier error kept",
       [] {
         // An error already in the status comes back unchanged, so a chain of calls can be checked
         // once at its end.
         int32_t w = -7;
         TaVelSrv_host_set32(nullptr, 3, 1, &w);
         return w;
       },
       -7},
  };
  for (const auto& c : kCalls) EXPECT_EQ(c.code, c.call()) << c.what;
}

TEST_F(HostFamily, AliasesAreHandedOutOneEntryAtATime) {
  int32_t word = 0;
  // The second device is given in small letters and comes back as VEL1, while the alias keeps its
  // spelling.
  TaVelSrv_host_setAliases(nullptr, "a=VEL0;b=vel1", &word);
  ASSERT_EQ(0, word);
  char* alias = nullptr;
  char* resource = nullptr;
  const char* const kExpected[][2] = {{"a", "VEL0"}, {"b", "VEL1"}};
  for (uint32_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(TaVelSrv_host_getAliases(nullptr, i, &alias, &resource, &word));
    EXPECT_EQ(kExpected[i][0], take(alias));
    EXPECT_EQ(kExpected[i][1], take(resource));
  }
  // Both pointers were freed by take, so they are cleared to make the null check after the failed
  // call mean something.
  alias = resource = nullptr;
  EXPECT_FALSE(TaVelSrv_host_getAliases(nullptr, 2, &alias, &resource, &word));
  EXPECT_EQ(-52012, word);
  EXPECT_EQ(nullptr, alias);
  // Index 1 reads the cached list; another server text refreshes it.
  word = 0;
  TaVelSrv_host_setAliases(nullptr, "c=VEL0;d=VEL1", &word);
  ASSERT_TRUE(TaVelSrv_host_getAliases(nullptr, 1, &alias, &resource, &word));
  // The stored list is already "c=VEL0;d=VEL1", but index 1 still answers from the list loaded
  // before.
  EXPECT_EQ("b", take(alias));
  take(resource);
  // "HOST" and null name the same machine. What counts is that the text differs from the last
  // call's.
  ASSERT_TRUE(TaVelSrv_host_getAliases("HOST", 1, &alias, &resource, &word));
  EXPECT_EQ("d", take(alias));
  take(resource);
  // The comma operator runs both writes before the read. Alias a takes the place of c on VEL0, and
  // the empty alias gives VEL1 the name rack-b in place of d.
  EXPECT_EQ("a=VEL0;rack-b=VEL1", (TaVelSrv_host_setAlias(nullptr, "a", "VEL0", &word),
                                   TaVelSrv_host_setAlias(nullptr, "", "VEL1", &word),
                                   take(TaVelSrv_host_getString(nullptr, 0, &word))));
  EXPECT_EQ(0, word);
  // Aliases are found in either case. The last argument sets the direction: 0 goes from alias to
  // device, 1 from device to alias.
  EXPECT_EQ("VEL0", take(TaVelSrv_host_resolveAlias(nullptr, "A", 0, &word)));
  EXPECT_EQ("rack-b", take(TaVelSrv_host_resolveAlias(nullptr, "VEL1", 1, &word)));
  EXPECT_EQ(0, word);
}

TEST_F(HostFamily, RenamingReportsThePreviousHolder) {
  int32_t word = 0;
  TaVelSrv_host_setAliases(nullptr, "lab=VEL0", &word);
  // Without permission to take the name over, the call fails but still tells who holds it. The
  // next call gets the same holder, so nothing was moved.
  EXPECT_EQ("VEL0", take(TaVelSrv_host_renameAlias(nullptr, "VEL1", "lab", 0, &word)));
  EXPECT_EQ(-52013, word);
  word = 0;
  EXPECT_EQ("VEL0", take(TaVelSrv_host_renameAlias(nullptr, "VEL1", "lab", 1, &word)));
  EXPECT_EQ(0, word);
  // Nobody held this name, so there is no previous holder to report.
  EXPECT_EQ("<null>", take(TaVelSrv_host_renameAlias(nullptr, "VEL0", "other", 1, &word)));
  EXPECT_EQ("other=VEL0;lab=VEL1", take(TaVelSrv_host_getString(nullptr, 0, &word)));
  // A device opens by its alias.
  const uint32_t session = TaVelSrv_device_open("LAB", &word);
  EXPECT_EQ(0, word);
  EXPECT_NE(0u, session);
  TaVelSrv_device_close(session, &word);
  EXPECT_EQ(0, word);
}

TEST_F(HostFamily, TheDeviceAccessListIsHandedOutWithItsSigns) {
  int32_t word = 0;
  TaVelSrv_host_setDeviceAccess(nullptr, "+*;-10.0.0.*;+lab-pc", &word);
  ASSERT_EQ(0, word);
  const char kSigns[] = {'+', '-', '+'};
  const char* const kPatterns[] = {"*", "10.0.0.*", "lab-pc"};
  for (uint32_t i = 0; i < 3; ++i) {
    char sign = 0;
    // The sign comes through its own output and is cut off the returned pattern.
    EXPECT_EQ(kPatterns[i], take(TaVelSrv_host_getDeviceAccess(nullptr, i, &sign, &word)));
    EXPECT_EQ(kSigns[i], sign);
  }
  char sign = 'x';
  EXPECT_EQ("<null>", take(TaVelSrv_host_getDeviceAccess(nullptr, 3, &sign, &word)));
  EXPECT_EQ(-52012, word);
  // Past the end the output is left alone.
  EXPECT_EQ('x', sign);
  word = 0;
  // Restores the list from the suite's setup for the tests that follow.
  TaVelSrv_host_setDeviceAccess(nullptr, "+127.0.0.1", &word);
}

TEST_F(HostFamily, TextsLongerThanTheFirstBufferComeWhole) {
  // The 300 entries add up to 5589 characters: 15 fixed ones each, 790 digits and 299 semicolons.
  std::string recent;
  for (int i = 0; i < 300; ++i)
    recent += (i ? ";vel://host" : "vel://host") + std::to_string(i) + "/VEL1";
  int32_t word = 0;
  TaVelSrv_setRecentDevices(nullptr, recent.c_str(), &word);
  EXPECT_EQ(recent, take(TaVelSrv_host_getString(nullptr, 3, &word)));
  // Index 0 has to come first, as it loads the list that index 299 is read from.
  EXPECT_EQ("vel://host0/VEL1", take(TaVelSrv_getRecentDevices(nullptr, 0, &word)));
  EXPECT_EQ("vel://host299/VEL1", take(TaVelSrv_getRecentDevices(nullptr, 299, &word)));
  // One single name of 216 characters, since a lookup returns one entry and not the whole list.
  const std::string far = "vel://" + std::string(200, 'h') + ":3537/VEL1";
  TaVelSrv_host_setAlias(nullptr, "far", far.c_str(), &word);
  EXPECT_EQ(far, take(TaVelSrv_host_resolveAlias(nullptr, "far", 0, &word)));
  EXPECT_EQ(0, word);
  TaVelSrv_setRecentDevices(nullptr, "", &word);
}

TEST_F(HostFamily, ResourceNamesByIndexAndIntoACallersBuffer) {
  int32_t word = 0;
  EXPECT_EQ("VEL1", take(TaVelSrv_host_getResourceString(nullptr, nullptr, 1, &word)));
  EXPECT_EQ("VEL0", take(TaVelSrv_host_getResourceString(nullptr, "", 0, &word)));
  EXPECT_EQ(0, word);
  // The simulated machine has two devices, so index 2 is the first one past the end.
  EXPECT_EQ("<null>", take(TaVelSrv_host_getResourceString(nullptr, nullptr, 2, &word)));
  EXPECT_EQ(-52012, word);
  // Exactly enough room: four characters and the terminator.
  char buffer[5] = "####";
  uint32_t required = 0;
  word = 0;
  EXPECT_TRUE(TaVelSrv_getRsrcString(0, buffer, 5, &required, &word));
  EXPECT_STREQ("VEL0", buffer);
  // The length comes without the terminator, so a caller has to allocate one more than this.
  EXPECT_EQ(4u, required);
  EXPECT_EQ(63188, word);
  word = 0;
  // Four bytes hold the name but not its terminator. The call fails, still reports the length and
  // leaves the buffer as it was.
  char small[4] = "##";
  EXPECT_FALSE(TaVelSrv_getRsrcString(1, small, 4, &required, &word));
  EXPECT_EQ(-63080, word);
  EXPECT_EQ(4u, required);
  EXPECT_STREQ("##", small);
}

// Does nothing, because the test needs only its address for registering.
void ignore(uint32_t, const char*, void*) {}

TEST_F(HostFamily, HandlersRegisterOnceAndOutliveTheCall) {
  int32_t word = 0;
  TaVelSrv_host_registerNotificationHandler(nullptr, ignore, &word, 0, &word);
  EXPECT_EQ(0, word);
  // Null and the empty text mean the same host, so this is a second registration of the same
  // handler and is refused.
  TaVelSrv_host_registerNotificationHandler("", ignore, &word, 0, &word);
  EXPECT_EQ(-63151, word);
  word = 0;
  // With 1 instead of 0 the call removes the handler. A second removal finds none and gets a code
  // of its own.
  TaVelSrv_host_registerNotificationHandler(nullptr, ignore, &word, 1, &word);
  EXPECT_EQ(0, word);
  TaVelSrv_host_registerNotificationHandler(nullptr, ignore, &word, 1, &word);
  EXPECT_EQ(-63152, word);
}

}  // namespace

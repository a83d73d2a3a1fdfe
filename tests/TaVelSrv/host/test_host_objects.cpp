// The host object's attributes and codes, and the host objects that the
// client manager hands out: full for this process and granted peers,
// restricted for the others.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "TaVelSrv/host/tHostLocal.h"
#include "tavelsrv/iAccessChecker.h"
#include "tHostFixture.h"

using hosttest::HostFixture;

namespace {

class HostObjects : public HostFixture {};

TEST_F(HostObjects, NumbersThatNeedNoFileAndNumbersThatAreRefused) {
  // A refused read answers 0xFFFFFFFF together with a negative code. Attribute 8 is refused with
  // another code than 5 and 10, so the two cases must stay apart.
  struct {
    u32 attribute;
    u32 value;
    i32 code;
  } const kReads[] = {
      {0, 0x1100C000, 0},
      {1, 0x0200C000, 0},
      {8, 0xFFFFFFFF, -63193},
      {5, 0xFFFFFFFF, -63196},
      {10, 0xFFFFFFFF, -63196},
      {7, 128, 0},
      {3, 15, 0},
      {6, 300, 0},
  };
  for (const auto& r : kReads) {
    tStatus status;
    EXPECT_EQ(r.value, host->get32(r.attribute, status)) << r.attribute;
    EXPECT_EQ(r.code, status.code) << r.attribute;
  }
  // The version words do not touch the settings file.
  unlink(host->iniPath().cStr());
  // A folder in place of the file makes each read of it fail. Attribute 7, which gave 128 in the
  // table above, now gives 0xFFFFFFFF and an error, while attribute 0 still answers.
  ASSERT_EQ(0, mkdir(host->iniPath().cStr(), 0755));
  tStatus status;
  EXPECT_EQ(0x1100C000u, host->get32(0, status));
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0xFFFFFFFFu, host->get32(7, status));
  EXPECT_GT(0, status.code);
  rmdir(host->iniPath().cStr());
}

TEST_F(HostObjects, RefusedAttributesAndTexts) {
  // Each row wraps one call in a lambda, so calls with different signatures share one loop. The
  // reads pass a null buffer of size 0, so the code comes from the attribute or the name and not
  // from a buffer that is too small.
  struct {
    const char* what;
    std::function<void(tStatus&)> call;
    i32 code;
  } const kCalls[] = {
      {"getString 1", [&](tStatus& s) { host->getString(1, nullptr, 0, nullptr, s); }, -63196},
      {"getString 4", [&](tStatus& s) { host->getString(4, nullptr, 0, nullptr, s); }, -63193},
      {"getString 9", [&](tStatus& s) { host->getString(9, nullptr, 0, nullptr, s); }, -63196},
      {"setString 4", [&](tStatus& s) { host->setString(4, "x", s); }, -63196},
      {"set32 0", [&](tStatus& s) { host->set32(0, 1, s); }, -63196},
      {"set32 5", [&](tStatus& s) { host->set32(5, 1, s); }, -63196},
      {"set32 8", [&](tStatus& s) { host->set32(8, 1, s); }, -63196},
      {"segment size too large", [&](tStatus& s) { host->set32(7, 65536, s); }, -63197},
      {"one alias without '='", [&](tStatus& s) { host->setString(1, "bench", s); }, -52003},
      {"one alias for no device", [&](tStatus& s) { host->setString(1, "x=HOST", s); }, -63192},
      {"one alias reserved", [&](tStatus& s) { host->setString(1, "null=VEL0", s); }, -63180},
      {"a bad access list", [&](tStatus& s) { host->setString(2, "+*;", s); }, -63182},
      {"resolve HOST", [&](tStatus& s) { host->resolveAlias("HOST", nullptr, 0, nullptr, 0, s); },
       -63180},
      {"resolve no text",
       [&](tStatus& s) { host->resolveAlias(nullptr, nullptr, 0, nullptr, 0, s); }, -52005},
      {"resolve an unknown alias",
       [&](tStatus& s) { host->resolveAlias("nobody", nullptr, 0, nullptr, 0, s); }, -63181},
      {"reverse of no resource",
       [&](tStatus& s) { host->resolveAlias("bench", nullptr, 0, nullptr, 1, s); }, -63192},
      {"rename without alias",
       [&](tStatus& s) { TaVelSrv_freeString(host->renameAlias("VEL0", nullptr, 0, s)); }, -52005},
  };
  for (const auto& c : kCalls) {
    // A new status per row is needed: an error left by one row would otherwise hide the code of
    // the next.
    tStatus status;
    c.call(status);
    EXPECT_EQ(c.code, status.code) << c.what;
  }
}

TEST_F(HostObjects, TextsFollowTheBufferProtocol) {
  tStatus status;
  // The required size leaves out the terminator: 11 + 1 + 11 + 1 + 10 = 34 characters for the
  // three aliases. A buffer of 34 is therefore refused and one of 35 is enough.
  u32 required = 0;
  host->getString(0, nullptr, 0, &required, status);
  const std::string expected = "rack-a=VEL0;rack-b=VEL1;bench=VEL2";
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(expected.size(), required);
  // The filler shows whether a refused call wrote anything; all 34 marks must survive.
  std::string buffer(required, '#');
  host->getString(0, &buffer[0], required, &required, status);
  EXPECT_EQ(-63080, status.code);
  EXPECT_EQ(std::string(required, '#'), buffer);
  // The first status now holds -63080, so the successful call needs one of its own.
  tStatus again;
  buffer.assign(required + 1, '#');
  host->getString(0, &buffer[0], required + 1, nullptr, again);
  EXPECT_EQ(0, again.code);
  // c_str() compares up to the terminator, which the call must have written into the 35th byte.
  EXPECT_EQ(expected, buffer.c_str());
  i32 code = 0;
  // The first argument has no influence on the result: a text that names no device still yields
  // the full list.
  EXPECT_EQ("VEL0;VEL1;VEL2",
            text([&](char* b, u32 n, u32* r,
                     tStatus& s) { host->getResourceString("ignored", b, n, r, s); },
                 &code));
}

TEST_F(HostObjects, SettingsAreWrittenAndReadBack) {
  tStatus status;
  host->set32(2, 4000, status);
  host->set32(7, 512, status);
  host->setString(3, "VEL1;vel://far/VEL0", status);
  host->setString(2, "+127.0.0.1;+10.0.0.*", status);
  ASSERT_EQ(0, status.code);
  EXPECT_EQ(4000u, host->get32(2, status));
  EXPECT_EQ(512u, host->get32(7, status));
  i32 code = 0;
  EXPECT_EQ(
      "VEL1;vel://far/VEL0",
      text([&](char* b, u32 n, u32* r, tStatus& s) { host->getString(3, b, n, r, s); }, &code));
  EXPECT_EQ(
      "+127.0.0.1;+10.0.0.*",
      text([&](char* b, u32 n, u32* r, tStatus& s) { host->getString(2, b, n, r, s); }, &code));
  // Looks into the file itself, since reading through the host alone would not prove that the
  // value was written out. Attribute 7 is stored under this key.
  EXPECT_NE(std::string::npos, iniText().find("TableSegmentSize=512"));
}

TEST_F(HostObjects, ARestrictedObjectRefusesEveryChangeAndServesReads) {
  tStatus setting;
  host->setString(2, "+127.0.0.1", setting);
  ASSERT_EQ(0, setting.code);
  nTAVELSRV200::iClientManager* manager = nTAVELSRV200::iClientManager::getInstance();
  struct {
    const char* peer;
    u32 fullAccess;
  } const kPeers[] = {{nullptr, 1}, {"127.0.0.1", 1}, {"10.0.0.9", 0}, {"::1", 0}};
  for (const auto& p : kPeers) {
    tStatus status;
    // The caller owns the object from openHost, so it is deleted at the end of each round.
    std::unique_ptr<iHost> object(manager->openHost(p.peer, "", status));
    ASSERT_EQ(0, status.code) << (p.peer ? p.peer : "in process");
    // Attribute 5 tells full access from restricted on these objects; the plain host object
    // refuses to read it, as the table of numbers above shows.
    EXPECT_EQ(p.fullAccess, object->get32(5, status));
    EXPECT_EQ(15u, object->get32(3, status));
    i32 code = 0;
    EXPECT_EQ(
        "rack-a=VEL0;rack-b=VEL1;bench=VEL2",
        text([&](char* b, u32 n, u32* r, tStatus& s) { object->getString(0, b, n, r, s); }, &code));
    EXPECT_EQ("VEL2", text([&](char* b, u32 n, u32* r,
                               tStatus& s) { object->resolveAlias("bench", b, n, r, 0, s); },
                           &code));
    EXPECT_EQ(0, status.code);
    // Objects with full access skip the changes below, because theirs would go through and spoil
    // the comparison after the loop.
    if (p.fullAccess) continue;
    // One status per call, so each of the four refusals is proved by itself and none is masked by
    // the one before.
    tStatus a, b, c, d;
    object->setString(3, "VEL0", a);
    object->set32(3, 99, b);
    EXPECT_EQ(nullptr, object->renameAlias("VEL0", "x", 1, c));
    object->setString(0, "", d);
    for (const tStatus* s : {&a, &b, &c, &d}) EXPECT_EQ(-63033, s->code);
  }
  tStatus status;
  // Reads through the full host object that the refused calls left no trace: attribute 3 is still
  // 15 and not 99, and the aliases are the ones from the start.
  EXPECT_EQ(15u, host->get32(3, status));
  EXPECT_EQ("rack-a=VEL0;rack-b=VEL1;bench=VEL2", [&] {
    i32 code = 0;
    return allAliases(&code);
  }());
}

TEST_F(HostObjects, TheClientManagerRefusesDevicesAsHosts) {
  nTAVELSRV200::iClientManager* manager = nTAVELSRV200::iClientManager::getInstance();
  // A device, the reserved null name and an alias of a device all get the same code. "HOST" below
  // and the empty resource in the test above do open a host.
  for (const char* resource : {"VEL0", "NULL", "bench"}) {
    tStatus status;
    EXPECT_EQ(nullptr, manager->openHost(nullptr, resource, status)) << resource;
    EXPECT_EQ(-63192, status.code) << resource;
  }
  tStatus status;
  std::unique_ptr<iHost> object(manager->openHost(nullptr, "HOST", status));
  EXPECT_EQ(0, status.code);
  EXPECT_NE(nullptr, object);
}

TEST_F(HostObjects, AnAccessListLongerThanTheFirstBufferIsReadWhole) {
  // The list grows to 662 characters: 2 for "-*", 10 entries of 10, 50 entries of 11 and a last
  // one of 10.
  std::string list = "-*";
  for (int i = 0; i < 60; ++i) list += ";+10.0." + std::to_string(i) + ".*";
  list += ";+10.1.2.3";
  tStatus status;
  host->setString(2, list.c_str(), status);
  ASSERT_EQ(0, status.code);
  // getAccessChecker hands over ownership, as openHost does.
  std::unique_ptr<iAccessChecker> checker(
      nTAVELSRV200::iClientManager::getInstance()->getAccessChecker(nullptr, status));
  ASSERT_NE(nullptr, checker);
  // This address is granted only by the very last entry, so a list cut short would fail here. It
  // also shows that a later grant overrides the leading "-*", which still decides for 10.1.2.4.
  EXPECT_EQ('+', checker->check("10.1.2.3", status));
  EXPECT_EQ('+', checker->check("10.0.59.1", status));
  EXPECT_EQ('-', checker->check("10.1.2.4", status));
  EXPECT_EQ(0, status.code);
}

}  // namespace

/*
 * Checks the settings object through the file it leaves on disk: defaults, layout, value checks,
 * aliases, repairs, and the copies kept before a rewrite. The fixture gives each test a scratch
 * folder and one object on it; most tests write a file, call a getter or setter, and compare the
 * code, the value and the exact bytes. The object stays open while a test replaces the file
 * beneath it, so these tests also rely on each operation seeing the file's present contents. Other
 * tests cover the lock path, the settings folder, failing saves and a lock that cannot be taken.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "TaVelSrv/settings/tSettingsPaths.h"
#include "TaVelSrv/settings/tVelIniFile.h"
#include "settings_test_support.h"
#include "tabexa/internal/tSafeFileWriter.h"

namespace {

using namespace settingstest;

// Takes the size from the string, so a zero byte inside it would show up in a comparison instead
// of cutting the text short.
std::string text(const tString& s) { return std::string(s.cStr(), s.size()); }

class SettingsFile : public ::testing::Test {
 protected:
  SettingsFile() : file(folder.path().c_str(), status) {}
  // The constructor's status is checked here because ASSERT_EQ returns from the function it is in,
  // which a constructor does not allow.
  void SetUp() override { ASSERT_EQ(0, status.code); }

  // This and the helpers below use a new status for each call, so an error from one call cannot
  // colour the result of the next.
  i32 set32(u32 attribute, u32 value) {
    tStatus s;
    file.set32(attribute, value, s);
    return s.code;
  }
  i32 setString(u32 attribute, const char* value) {
    tStatus s;
    file.setString(attribute, tString(value), s);
    return s.code;
  }
  std::string getString(u32 attribute, i32* code = nullptr) {
    tStatus s;
    tString out;
    file.getString(attribute, out, s);
    if (code) *code = s.code;
    return text(out);
  }
  i32 get32Code(u32 attribute, u32* value = nullptr) {
    tStatus s;
    u32 v = file.get32(attribute, s);
    if (value) *value = v;
    return s.code;
  }
  // The token travels in text2 and the Local flag in present; the record's name stays empty. The
  // previous token is handed out whatever the code is, since a refused change reports the holder
  // through it.
  i32 setAlias(const char* alias, const char* token, bool local, u32 flags = 0,
               std::string* previous = nullptr) {
    tStatus s;
    tDeviceRecord record = deviceRecord("", token);
    record.present = local ? 1 : 0;
    tString previousToken;
    file.setAlias(tString(alias), record, flags, previousToken, s);
    if (previous) *previous = text(previousToken);
    return s.code;
  }
  // Token and Local flag of an alias, or the code.
  std::string aliasOf(const char* alias, i32* code = nullptr) {
    tStatus s;
    tDeviceRecord out;
    file.getAliasByName(tString(alias), out, s);
    if (code) *code = s.code;
    return s.isError() ? "" : text(out.text2) + (out.present ? "/local" : "/remote");
  }

  // The order of these members matters: they are built in the order declared, and the file's
  // constructor uses both the folder's path and the status.
  SettingsFolder folder;
  tStatus status;
  tVelIniFile file;
};

TEST_F(SettingsFile, WithoutAFileReadsTheDefaultsAndWritesNothing) {
  // Numbers and strings have separate attribute numbers: 2 is the server port when read as a
  // number, and the access list when read as a string. The port's 0 stands for a key that is not
  // in the file.
  const struct {
    u32 attribute;
    u32 value;
  } numbers[] = {{3, 15}, {6, 300}, {4, 10}, {7, 128}, {9, 1000}, {2, 0}};
  for (const auto& n : numbers) {
    u32 value = 0;
    EXPECT_EQ(0, get32Code(n.attribute, &value)) << n.attribute;
    EXPECT_EQ(n.value, value) << n.attribute;
  }
  // Peers on this machine only: a fresh install opens no device to the network.
  EXPECT_EQ("+127.0.0.1", getString(2));
  EXPECT_EQ("", getString(3));
  EXPECT_EQ("<missing>", folder.contents());
}

// The aliases come out sorted by name and not in the order they were set: "Alpha" was stored
// second but becomes Alias0. Keys without a value are left out, so RecentDevices and RpcServerPort
// appear here only because they were set. Quotes and backslashes are escaped on writing and must
// read back unchanged.
TEST_F(SettingsFile, AChangeWritesTheWholeLayoutInOrder) {
  ASSERT_EQ(0, setAlias("zeta", "tok-z", true));
  ASSERT_EQ(0, setAlias("Alpha", "vel://h/VEL1", false));
  ASSERT_EQ(0, setString(3, "VEL0;VEL\"1\\"));
  ASSERT_EQ(0, set32(2, 5000));
  EXPECT_EQ(crlf("[General]\nMajorVersion=17\nMinorVersion="
                 "0\noldestCompatibleMajorVersion=15\n"
                 "oldestCompatibleMinorVersion=0\nDeviceAccess=\"+127.0.0.1\"\n"
                 "RecentDevices=\"VEL0;VEL\\\"1\\\\\"\nRpcTimeout="
                 "15\nRpcSessionTimeout=300\n"
                 "DeviceDiscoveryTimeout=10\nTableSegmentSize="
                 "128\nDriverInitializeTimeout=1000\n"
                 "RpcServerPort=5000\n\n") +
                crlf(aliasSection(0, "Alpha", "vel://h/VEL1", false)) +
                crlf(aliasSection(1, "zeta", "tok-z", true)),
            folder.contents());
  EXPECT_EQ("VEL0;VEL\"1\\", getString(3));
}

TEST_F(SettingsFile, AnEmptyAccessListIsNotWrittenAndReadsBackEmpty) {
  ASSERT_EQ(0, setString(2, ""));
  EXPECT_EQ(crlf(generalSection("")), folder.contents());
  EXPECT_EQ("", getString(2));
}

TEST_F(SettingsFile, StoredListsAreReadAsTheyAre) {
  folder.write("[General]\nDeviceAccess=\"+*\"\n");
  EXPECT_EQ("+*", getString(2));
}

TEST_F(SettingsFile, NumbersAreCheckedBeforeTheyAreStored) {
  // The rows sit on the edges of the ranges: 65535 is accepted as a segment size and 65536 is not,
  // while port 3580 is refused and 3581 is taken. 0xFFFFFFFF is a valid timeout and also what
  // get32 returns for the unknown attribute 5, so only the code tells a value from a failure.
  const struct {
    u32 attribute;
    u32 value;
    i32 code;
    u32 readBack;
  } cases[] = {
      {7, 65535, 0, 65535},  {7, 65536, -63197, 128},     {2, 3580, -63183, 0},
      {2, 65536, -63183, 0}, {2, 3581, 0, 3581},          {3, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
      {9, 0, 0, 0},          {5, 1, -63196, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    // A folder for each row, so that a refused value can be shown to have created no file at all.
    SettingsFolder scratch;
    tStatus s;
    tVelIniFile one(scratch.path().c_str(), s);
    one.set32(c.attribute, c.value, s);
    EXPECT_EQ(c.code, s.code) << c.attribute << "=" << c.value;
    tStatus read;
    EXPECT_EQ(c.readBack, one.get32(c.attribute, read)) << c.attribute << "=" << c.value;
    if (c.code != 0) {
      EXPECT_EQ("<missing>", scratch.contents()) << c.attribute;
    }
  }
}

// A read of one setting goes through General only; the other sections still
// count, so a file without General reads an empty access list, not the default.
TEST_F(SettingsFile, AReadOfOneSettingSeesGeneralWhereverItIs) {
  // In the third row two General sections, spelled differently, count as one and the later
  // RpcTimeout wins: 9, not 7. The 8 under Alias0 is ignored, and so is the unreadable "x" in the
  // row after it. The same "x" inside General gives -6.
  const struct {
    const char* file;
    i32 code;
    u32 rpcTimeout;
    const char* access;
  } cases[] = {
      {"", 0, 15, "+127.0.0.1"},
      {"[Alias0]\nAlias=\"a\"\nPersistentToken=\"t\"\nLocal=True\n", 0, 15, ""},
      {"[general]\nRpcTimeout=7\n[Alias0]\nRpcTimeout=8\n[ GENERAL ]\nRpcTimeout=9\n"
       "DeviceAccess=\"+*\"\n",
       0, 9, "+*"},
      {"[Alias0]\nRpcTimeout=x\n[General]\nRpcTimeout=4\n", 0, 4, ""},
      {"[Alias0]\n[General]\nRpcTimeout=x\n", -6, 0xFFFFFFFFu, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    folder.write(c.file);
    u32 value = 0;
    EXPECT_EQ(c.code, get32Code(3, &value));
    EXPECT_EQ(c.rpcTimeout, value);
    i32 code = 0;
    const std::string access = getString(2, &code);
    // When General does not read there is no access list to compare, so the last row checks only
    // the number.
    if (c.code == 0) {
      EXPECT_EQ(c.access, access);
    }
  }
}

// The setter refuses port 3580, but a file may already hold it. The read then gives both the error
// code and the stored number, so a caller must look at the code even when the value seems usable.
TEST_F(SettingsFile, AStoredReservedPortIsReportedAndStillReturned) {
  folder.write("[General]\nRpcServerPort=3580\n");
  u32 value = 0;
  EXPECT_EQ(-63183, get32Code(2, &value));
  EXPECT_EQ(3580u, value);
  EXPECT_EQ(-63196, get32Code(5));
  i32 code = 0;
  getString(0, &code);
  EXPECT_EQ(-63196, code);
}

TEST_F(SettingsFile, AliasSectionsEndAtAGapAndTheFirstOfTwoSpellingsWins) {
  folder.write(aliasSection(0, "dev", "t0", true) + aliasSection(1, "DEV", "t1", true) +
               "[Alias2]\nAlias=\"bad name\"\nPersistentToken=\"t2\"\nLocal=True\n\n" +
               "[Alias3]\nAlias=\"nolocal\"\nPersistentToken=\"t3\"\nLocal=Maybe\n\n" +
               aliasSection(4, "four", "t4", true) + aliasSection(6, "six", "t6", false));
  // Alias1 loses to Alias0 because the two names differ only in case. Alias2 and Alias3 do not
  // read and are skipped, yet they still fill their numbers, so Alias4 is reached. Alias5 does not
  // exist, which ends the list before Alias6.
  EXPECT_EQ("t0/local", aliasOf("Dev"));
  EXPECT_EQ("t4/local", aliasOf("four"));
  i32 code = 0;
  aliasOf("six", &code);
  EXPECT_EQ(-63181, code);
  aliasOf("nolocal", &code);
  EXPECT_EQ(-63181, code);
  // "NULL" is refused as a name, with -63180, where a proper name that is merely unknown gives
  // -63181.
  aliasOf("NULL", &code);
  EXPECT_EQ(-63180, code);
}

TEST_F(SettingsFile, AnAliasHeldByAnotherTokenMovesOnlyWhenAsked) {
  ASSERT_EQ(0, setAlias("lab", "t1", true));
  std::string previous;
  // Without the move flag the change is refused and nothing is stored, but the caller learns which
  // token holds the alias and can then ask for the move.
  EXPECT_EQ(-52013, setAlias("LAB", "t2", true, 0, &previous));
  EXPECT_EQ("t1", previous);
  EXPECT_EQ("t1/local", aliasOf("lab"));
  EXPECT_EQ(0, setAlias("lab", "t2", true, kSetAliasMove, &previous));
  EXPECT_EQ("t2/local", aliasOf("lab"));
  tStatus s;
  tString alias;
  // After the move the old token must have no alias left, otherwise one alias would lead to two
  // tokens.
  file.getAliasByToken(deviceRecord("", "t1"), alias, s);
  EXPECT_EQ(-63181, s.code);
  // The same token again renames; an empty alias removes the token's alias.
  EXPECT_EQ(0, setAlias("lab2", "t2", true));
  i32 code = 0;
  aliasOf("lab", &code);
  EXPECT_EQ(-63181, code);
  EXPECT_EQ(0, setAlias("", "t2", true));
  aliasOf("lab2", &code);
  EXPECT_EQ(-63181, code);
  // The dot makes this name invalid, so it is refused before the token matters.
  EXPECT_EQ(-63180, setAlias("bad.name", "t3", true));
}

TEST_F(SettingsFile, AliasMapsSplitPresentDevicesAndRemoteResources) {
  ASSERT_EQ(0, setAlias("here", "tok-here", true));
  ASSERT_EQ(0, setAlias("gone", "tok-gone", true));
  ASSERT_EQ(0, setAlias("far", "vel://h/VEL2", false));
  // Maps the tokens of the devices now present to their resource names. The differing case of
  // "TOK-HERE" shows that tokens match without regard to case.
  tCaseInsensitiveStringMap tokens;
  ASSERT_TRUE(tokens.insert(tString("TOK-HERE"), tString("VEL3")).inserted);
  tCaseInsensitiveStringMap resources;
  tCaseInsensitiveStringMap remotes;
  // An entry from earlier must be gone after the call: the maps are refilled, not added to.
  ASSERT_TRUE(remotes.insert(tString("stale"), tString("x")).inserted);
  tStatus s;
  file.readAliasMaps(tokens, resources, remotes, s);
  ASSERT_EQ(0, s.code);
  // "here" is found under VEL3, the resource its token leads to. "gone" is local but its token is
  // not among the present ones, so it appears in neither map.
  ASSERT_EQ(1u, resources.count());
  EXPECT_EQ("here", text(resources.find(tString("vel3"))->value));
  ASSERT_EQ(1u, remotes.count());
  EXPECT_EQ("far", text(remotes.find(tString("vel://h/VEL2"))->value));
  tStatus clear;
  file.clearAliases(clear);
  // Clearing removes the alias sections and leaves General as it was.
  EXPECT_EQ(crlf(generalSection()), folder.contents());
}

// The lock must never be the settings file itself, so a path already ending in ".lck" gets a
// second one. The comparison is exact, which is why ".LCK" is replaced like any other extension. A
// name without a folder gets ".lck" appended, and the dot in "/x.d/y" belongs to the folder and is
// no extension.
TEST(LockFilePath, ReplacesTheExtensionWithLck) {
  const struct {
    const char* path;
    const char* lock;
  } cases[] = {
      {"/x/y.ini", "/x/y.lck"}, {"/x/y.lck", "/x/y.lck.lck"},     {"y.ini", "y.ini.lck"},
      {"/x.d/y", "/x.d/y.lck"}, {"C:\\x\\y.ini", "C:\\x\\y.lck"}, {"/x/y.LCK", "/x/y.lck"},
      {"/x/.ini", "/x/.lck"},
  };
  for (const auto& c : cases) {
    tStatus s;
    tString out;
    lockFilePath(c.path, out, s);
    EXPECT_EQ(c.lock, text(out)) << c.path;
  }
}

TEST(SettingsFolderPath, IsBelowTheCommonApplicationDataFolder) {
  ScratchFolder base;
  setenv("TAVEL_COMMON_APPDATA", base.path().c_str(), 1);
  tStatus s;
  tString out;
  getSettingsFolderPath(out, s);
  // Unset before the checks, so that the variable does not reach later tests in this process.
  unsetenv("TAVEL_COMMON_APPDATA");
  EXPECT_EQ(0, s.code);
  EXPECT_EQ(base.path() + "/Tamsell/TA-VEL/", text(out));
  // The folder did not exist before the call, so getting the path also creates it.
  EXPECT_EQ(0755u, tabexatest::modeOf(text(out)));
}

// A rewrite keeps what other readers keep in the file.
TEST_F(SettingsFile, AChangeKeepsKeysAndSectionsItDoesNotOwn) {
  folder.write(
      "[Custom]\nX = \"  spaced  \"\n\n[General]\nFpgaChildPollMs=5000\n"
      "DeviceAccess=\"+*\"\nmajorversion=16\nUnknown=\\x41\n\n" +
      aliasSection(0, "a", "ta", true) + aliasSection(2, "past-gap", "tp", true) +
      "[Aliases]\nold=VEL0\n\n");
  ASSERT_EQ(0, set32(3, 20));
  // "majorversion" is matched without regard to case and replaced, not kept beside the new key.
  // Unknown keys follow the known ones in General, with "\x41" left undecoded, and foreign
  // sections follow the aliases in their old order. Alias2 lies after a gap, so it was never read
  // and is dropped.
  EXPECT_EQ(crlf("[General]\nMajorVersion=17\nMinorVersion="
                 "0\noldestCompatibleMajorVersion=15\n"
                 "oldestCompatibleMinorVersion=0\nDeviceAccess=\"+*\"\nRpcTimeout=20\n"
                 "RpcSessionTimeout=300\nDeviceDiscoveryTimeout=10\nTableSegmentSize="
                 "128\n"
                 "DriverInitializeTimeout=1000\nFpgaChildPollMs=5000\nUnknown="
                 "\\x41\n\n") +
                crlf(aliasSection(0, "a", "ta", true)) +
                crlf("[Custom]\nX=\"  spaced  \"\n\n[Aliases]\nold=VEL0\n\n"),
            folder.contents());
}

// A newer program's file is not read: reads give the defaults and leave it
// alone; a change rewrites it in this version's format, keeping it beside.
TEST_F(SettingsFile, ANewerFileIsReadAsTheDefaultsAndKeptBeforeAChange) {
  // Both oldest compatible versions, 18.0 and 17.1, lie above the 17.0 this class writes, so the
  // second row shows that the minor number counts too.
  const char* newer[] = {"oldestCompatibleMajorVersion=18\n",
                         "oldestCompatibleMajorVersion=17\noldestCompatibleMinorVersion=1\n"};
  const struct {
    const char* name;
    std::function<i32()> change;
  } changes[] = {
      {"set32", [this] { return set32(3, 1); }},
      {"setString", [this] { return setString(3, "VEL0"); }},
      {"setAlias", [this] { return setAlias("new", "tn", true); }},
      {"clearAliases",
       [this] {
         tStatus s;
         file.clearAliases(s);
         return s.code;
       }},
  };
  const std::string backup = folder.path() + ".bak";
  for (const char* versions : newer) {
    for (const auto& c : changes) {
      // Removes the copy of the round before, so each change has to make its own.
      unlink(backup.c_str());
      folder.write(std::string("[General]\nMajorVersion=19\n") + versions +
                   "DeviceAccess=\"-*\"\nRpcTimeout=99\n\n" + aliasSection(0, "keep", "tk", true));
      const std::string before = folder.contents();
      EXPECT_EQ("+127.0.0.1", getString(2));
      u32 value = 0;
      EXPECT_EQ(0, get32Code(3, &value));
      EXPECT_EQ(15u, value);
      tDeviceRecordMap devices;
      tStatus upgrade;
      file.upgrade(devices, upgrade);
      // Leaving a newer file alone is no error for an upgrade.
      EXPECT_EQ(0, upgrade.code);
      EXPECT_EQ(before, folder.contents()) << "a read rewrote it";
      EXPECT_EQ("<missing>", readFile(backup));

      EXPECT_EQ(0, c.change()) << c.name;
      EXPECT_EQ(before, readFile(backup)) << c.name << " " << versions;
      EXPECT_NE(before, folder.contents()) << c.name;
      tStatus current;
      EXPECT_TRUE(file.isCurrentFormat(current)) << c.name;
      // The rewrite started from the defaults, so the alias survives only in the copy.
      EXPECT_EQ("", aliasOf("keep")) << "its values were not read";
    }
  }
}

// A current file that the read could not take over whole loses the rest on a
// change, so the change keeps it beside first; a file as this class writes it
// needs no copy, so the one copy is not replaced by a later change.
TEST_F(SettingsFile, AChangeKeepsACurrentFileItCouldNotReadWhole) {
  // The version keys make the file a current one, so any copy below comes from its unreadable part
  // and not from a migration.
  const std::string current =
      "[General]\nMajorVersion=17\nMinorVersion=0\noldestCompatibleMajorVersion=15\n"
      "oldestCompatibleMinorVersion=0\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a comment", current + "; the bench of lab 2\nRpcTimeout=20\n"},
      {"an alias header without its bracket",
       current + "\n[Alias0\nAlias=\"a\"\nPersistentToken=\"ta\"\nLocal=True\n\n" +
           aliasSection(1, "b", "tb", false)},
      {"an alias section that does not read",
       current + "\n" + aliasSection(0, "a", "ta", true) +
           "[Alias1]\nAlias=\"b\"\nPersistentToken=\"tb\"\nLocal=maybe\n"},
      {"aliases after a gap",
       current + "\n" + aliasSection(0, "a", "ta", true) + aliasSection(2, "c", "tc", true)},
  };
  const std::string backup = folder.path() + ".bak";
  for (const auto& c : cases) {
    unlink(backup.c_str());
    folder.write(c.text);
    const std::string before = folder.contents();
    EXPECT_EQ(0, set32(3, 1)) << c.name;
    EXPECT_EQ(before, readFile(backup)) << c.name;
    // The first change has left a file in this class's own form. A copy taken again now would hold
    // that rewritten text, and the only record of the lost lines would be gone.
    EXPECT_EQ(0, set32(3, 2)) << c.name;
    EXPECT_EQ(before, readFile(backup)) << c.name << ": the copy was replaced";
  }
}

// One bad value must not lock out the setter that repairs it.
TEST_F(SettingsFile, TheSetterOfABadValueRepairsOnlyThatKey) {
  // Each row breaks one key of General and names the setter that owns it. An empty access list and
  // port 0 are repairs as well: they remove the line, which is why their repaired line is null.
  const struct {
    const char* badLine;
    i32 code;
    bool isString;
    u32 attribute;
    u32 goodNumber;
    const char* goodText;
    const char* repairedLine;  // null: the key is removed
    u32 badNumber;             // a repair its own check refuses; 0: none
  } cases[] = {
      {"DeviceAccess=\"+*;\"", -63182, true, 2, 0, "+10.0.0.1", "DeviceAccess=\"+10.0.0.1\"", 0},
      {"DeviceAccess=\"+ *\"", -63182, true, 2, 0, "", nullptr, 0},
      {"TableSegmentSize=70000", -63197, false, 7, 256, nullptr, "TableSegmentSize=256", 65536},
      {"RpcTimeout=soon", -6, false, 3, 30, nullptr, "RpcTimeout=30", 0},
      {"RpcServerPort=-1", -6, false, 2, 0, nullptr, nullptr, 3580},
  };
  for (const auto& c : cases) {
    // Builds the file before and after the repair from the same text, so the comparison at the end
    // proves that just this one line changed. A null line leaves the key out.
    auto fixture = [&](const char* line) {
      std::string general = std::string("[General]\nFpgaChildPollMs=7\n") +
                            (line ? std::string(line) + "\n" : std::string()) +
                            "RecentDevices=\"VEL0\"\n";
      return general + "\n" + aliasSection(0, "lab", "t0", true) + "[Other]\nk=v\n\n";
    };
    folder.write(fixture(c.badLine));
    const std::string before = folder.contents();
    // Attribute 4 has no fault of its own, but one bad value in General makes every read here fail
    // with that value's code, aliases included.
    EXPECT_EQ(c.code, get32Code(4)) << c.badLine;
    i32 code = 0;
    aliasOf("lab", &code);
    EXPECT_EQ(c.code, code) << c.badLine;
    // Another setter is refused and changes nothing.
    EXPECT_EQ(c.code, setAlias("other", "t9", true)) << c.badLine;
    EXPECT_EQ(c.code, setString(3, "VEL1")) << c.badLine;
    EXPECT_EQ(before, folder.contents()) << c.badLine;
    // A repair that is itself bad is refused too.
    if (c.isString) {
      EXPECT_EQ(-63182, setString(c.attribute, "+a b")) << c.badLine;
    }
    // 65536 is still too large for the segment size, and 3580 is a port the check refuses; neither
    // may replace the bad line.
    if (c.badNumber) {
      EXPECT_NE(0, set32(c.attribute, c.badNumber)) << c.badLine;
    }
    EXPECT_EQ(before, folder.contents()) << c.badLine;

    EXPECT_EQ(0, c.isString ? setString(c.attribute, c.goodText) : set32(c.attribute, c.goodNumber))
        << c.badLine;
    EXPECT_EQ(crlf(fixture(c.repairedLine)), folder.contents()) << c.badLine;
    EXPECT_EQ("t0/local", aliasOf("lab")) << c.badLine;
  }
}

// Fails the chosen step of every safe save while installed.
tSafeSaveStep gFailingStep = tSafeSaveStep::kDone;
// Steps other than the chosen one get 0 and go ahead, so each round fails at a different depth of
// the save.
int failChosenStep(tSafeSaveStep step) { return step == gFailingStep ? EIO : 0; }

TEST_F(SettingsFile, AFailedSaveLeavesTheFileAsItWas) {
  ASSERT_EQ(0, setAlias("lab", "t0", true));
  const std::string before = folder.contents();
  for (tSafeSaveStep step :
       {tSafeSaveStep::kCreateTemporary, tSafeSaveStep::kWrite, tSafeSaveStep::kReplace}) {
    gFailingStep = step;
    setSafeSaveFaultHook(failChosenStep);
    const i32 code = set32(3, 99);
    // Taken out before the checks, so that a failing check cannot leave the fault in place for
    // later saves.
    setSafeSaveFaultHook(nullptr);
    EXPECT_EQ(-6, code) << static_cast<u32>(step);
    EXPECT_EQ(before, folder.contents()) << static_cast<u32>(step);
    // The temporary file must be gone after a failure at any of these steps, including the last,
    // where it was already written.
    EXPECT_EQ(2u, tabexatest::listFolder(folder.folder()).size()) << "only the file and its lock";
  }
}

TEST_F(SettingsFile, ASaveRemovesWhatInterruptedSavesLeft) {
  // The two names differ only in their middle part, six characters against seven. Only the first
  // has the form of a save's temporary file, so the other must survive.
  const std::string leftover = folder.folder() + "/tavel.ini.Ab12cd.TMP";
  const std::string unrelated = folder.folder() + "/tavel.ini.notmine.TMP";
  writeFile(leftover, "half");
  writeFile(unrelated, "keep");
  u32 value = 0;
  ASSERT_EQ(0, get32Code(3, &value));
  EXPECT_EQ("half", readFile(leftover)) << "a read leaves the folder alone";
  ASSERT_EQ(0, set32(3, 16));
  EXPECT_EQ("<missing>", readFile(leftover));
  EXPECT_EQ("keep", readFile(unrelated));
}

TEST_F(SettingsFile, AFileThatCannotBeReadFailsEveryOperation) {
  // A missing file gives the defaults, but something that exists and cannot be read must give an
  // error; otherwise a change would put defaults in place of settings that are merely out of
  // reach.
  ASSERT_EQ(0, mkdir(folder.path().c_str(),
                     0755));  // a folder where the file should be
  EXPECT_EQ(-6, get32Code(3));
  EXPECT_EQ(-6, set32(3, 1));
  tStatus s;
  // False alone does not mean an old format: it is also the answer on failure, so the code has to
  // be checked with it.
  EXPECT_FALSE(file.isCurrentFormat(s));
  EXPECT_EQ(-6, s.code);
}

TEST(SettingsLock, ALockFileThatCannotBeMadeFailsWithoutReading) {
  ScratchFolder scratch;
  const std::string blocker = scratch / "file";
  writeFile(blocker, "x");
  tStatus s;
  tVelIniFile file((blocker + "/tavel.ini").c_str(), s);
  // Opening succeeds because the constructor does not need the lock yet; the failure comes with
  // the first operation.
  ASSERT_EQ(0, s.code);
  EXPECT_EQ(0xFFFFFFFFu, file.get32(3, s));
  EXPECT_EQ(-6, s.code);
  tStatus again;  // the lock was left: a second operation is not stuck
  file.set32(3, 1, again);
  EXPECT_EQ(-6, again.code);
}

}  // namespace

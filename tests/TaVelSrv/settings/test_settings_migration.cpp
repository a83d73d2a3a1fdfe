#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "TaVelSrv/settings/tVelIniFile.h"
#include "settings_test_support.h"

namespace {

using namespace settingstest;

// The devices present while the migration runs: resource name, device string 2
// (the token of the current layout) and device string 1 (that of 1 to 14).
void presentDevices(tDeviceRecordMap& devices) {
  // An alias stored under s1-0 must come out under tok0; the migration finds the new token through
  // this record.
  ASSERT_TRUE(devices.insert(tString("VEL0"), deviceRecord("VEL0", "tok0", "s1-0")).inserted);
  ASSERT_TRUE(devices.insert(tString("VEL1"), deviceRecord("VEL1", "tok1", "s1-1")).inserted);
}

const char kUnchanged[] = "<unchanged>";

struct MigrationCase {
  const char* name;
  std::string fixture;  // empty: no file
  bool current;         // isCurrentFormat before the upgrade
  i32 code;
  std::string expected;  // kUnchanged: the file is left byte for byte
  bool kept;             // the file as it was is kept beside, byte for byte
};

TEST(SettingsMigration, RewritesEachOlderLayoutInTheCurrentOne) {
  const MigrationCase cases[] = {
      {"no file", "", false, 0, generalSection(), false},
      {"no version keys",
       "[General]\nRpcTimeout=20\nDeviceAccess=\"+*\"\nFpgaChildPollMs=900\n\n"
       "[Aliases]\na=VEL0\nabsent=VEL7\nfar=vel://host/"
       "VEL1\nbad.name=VEL0\nhostly=HOST\n"
       "lower=vel1\n\n",
       false, 0,
       "[General]\nMajorVersion=17\nMinorVersion="
       "0\noldestCompatibleMajorVersion=15\n"
       "oldestCompatibleMinorVersion=0\nDeviceAccess=\"+*\"\nRpcTimeout=20\n"
       "RpcSessionTimeout=300\nDeviceDiscoveryTimeout=10\nTableSegmentSize="
       "128\n"
       "DriverInitializeTimeout=1000\nFpgaChildPollMs=900\n\n" +
           aliasSection(0, "a", "tok0", true) + aliasSection(1, "far", "vel://host/VEL1", false) +
           aliasSection(2, "lower", "tok1", true),
       true},
      // Any section makes a missing list the empty one.
      {"no version keys, no list", "[Aliases]\na=VEL0\n", false, 0,
       generalSection("") + aliasSection(0, "a", "tok0", true), true},
      // A header without its bracket hides General and its version keys:
      // the rest migrates as a file without them.
      {"broken General header",
       "[General\nMajorVersion=17\noldestCompatibleMajorVersion=15\nRpcTimeout=30\n\n" +
           aliasSection(0, "a", "tok0", true),
       false, 0, generalSection(""), true},
      {"version 14",
       "[General]\nMajorVersion=14\nMinorVersion=2\nDeviceAccess=\"-*;+10.0.0."
       "1\"\n\n" +
           aliasSection(0, "one", "s1-1", true) + aliasSection(1, "far", "vel://h/VEL3", false) +
           aliasSection(2, "gone", "s1-9", true) + aliasSection(3, "zero", "s1-0", true),
       false, 0,
       generalSection("\"-*;+10.0.0.1\"") + aliasSection(0, "far", "vel://h/VEL3", false) +
           aliasSection(1, "one", "tok1", true) + aliasSection(2, "zero", "tok0", true),
       true},
      {"version 16.0",
       "[General]\nMajorVersion=16\nMinorVersion=0\nRpcTimeout=7\n\n" +
           aliasSection(0, "a", "tok0", true),
       false, 0,
       "[General]\nMajorVersion=17\nMinorVersion="
       "0\noldestCompatibleMajorVersion=15\n"
       "oldestCompatibleMinorVersion=0\nRpcTimeout=7\nRpcSessionTimeout=300\n"
       "DeviceDiscoveryTimeout=10\nTableSegmentSize="
       "128\nDriverInitializeTimeout=1000\n\n" +
           aliasSection(0, "a", "tok0", true),
       true},
      {"version 15.3", "[General]\nMajorVersion=15\nMinorVersion=3\nDeviceAccess=\"+*\"\n", false,
       0, generalSection("\"+*\""), true},
      {"current", "[General]\nMajorVersion = 17\noldestCompatibleMajorVersion = 15\n", true, 0,
       kUnchanged, false},
      // A value that does not read: the defaults take the old file's place,
      // which is kept beside them, and the code is reported once.
      {"old, segment too large",
       "[General]\nTableSegmentSize=70000\nDeviceAccess=\"-*\"\n[Aliases]\na="
       "VEL0\n",
       false, -63197, generalSection(), true},
      {"old, bad list", "[General]\nDeviceAccess=\"-*;\"\n[Aliases]\na=VEL0\n", false, -63182,
       generalSection(), true},
      {"version 14, bad number",
       "[General]\nMajorVersion=14\nRpcTimeout=soon\n\n" + aliasSection(0, "one", "s1-1", true),
       false, -6, generalSection(), true},
      // A read never rewrites a newer program's file.
      {"newer", "[General]\nMajorVersion=18\noldestCompatibleMajorVersion=18\n", false, 0,
       kUnchanged, false},
      {"newer minor",
       "[General]\nMajorVersion=17\noldestCompatibleMajorVersion=17\n"
       "oldestCompatibleMinorVersion=1\n",
       true, 0, kUnchanged, false},
  };
  tDeviceRecordMap devices;
  presentDevices(devices);
  for (const MigrationCase& c : cases) {
    SettingsFolder folder;
    if (!c.fixture.empty()) folder.write(c.fixture);
    const std::string before = folder.contents();
    tStatus status;
    tVelIniFile file(folder.path().c_str(), status);
    EXPECT_EQ(c.current, file.isCurrentFormat(status)) << c.name;
    file.upgrade(devices, status);
    EXPECT_EQ(c.code, status.code) << c.name;
    const std::string expected = c.expected == kUnchanged ? before : crlf(c.expected);
    EXPECT_EQ(expected, folder.contents()) << c.name;
    EXPECT_EQ(c.kept ? before : "<missing>", readFile(folder.path() + ".bak")) << c.name;
    if (c.expected != kUnchanged) {
      tStatus again;
      EXPECT_TRUE(file.isCurrentFormat(again)) << c.name;
    }
  }
}

// The fall-back is written once: later operations read the defaults.
TEST(SettingsMigration, AfterAFailedMigrationTheDefaultsAreReadWithoutAnError) {
  SettingsFolder folder;
  folder.write("[General]\nTableSegmentSize=70000\nRpcTimeout=44\n");
  tStatus status;
  tVelIniFile file(folder.path().c_str(), status);
  tDeviceRecordMap devices;
  file.upgrade(devices, status);
  EXPECT_EQ(-63197, status.code);
  tStatus read;
  EXPECT_EQ(15u, file.get32(3, read));
  EXPECT_EQ(0, read.code);
  EXPECT_EQ(crlf("[General]\nTableSegmentSize=70000\nRpcTimeout=44\n"),
            readFile(folder.path() + ".bak"));
}

// A second rewrite replaces the copy whole, and a copy that cannot be made
// stops the rewrite: the file stays as it was.
TEST(SettingsMigration, TheCopyIsReplacedAndWithoutItNothingIsRewritten) {
  SettingsFolder folder;
  tDeviceRecordMap devices;
  const std::string backup = folder.path() + ".bak";
  for (const char* old : {"[Aliases]\na=VEL0\n", "[General]\nMajorVersion=3\n"}) {
    folder.write(old);
    tStatus status;
    tVelIniFile file(folder.path().c_str(), status);
    file.upgrade(devices, status);
    EXPECT_EQ(0, status.code);
    EXPECT_EQ(crlf(old), readFile(backup));
  }
  unlink(backup.c_str());
  ASSERT_EQ(0, mkdir(backup.c_str(), 0755));
  folder.write("[Aliases]\na=VEL0\n");
  const std::string before = folder.contents();
  tStatus status;
  tVelIniFile file(folder.path().c_str(), status);
  file.upgrade(devices, status);
  EXPECT_EQ(-6, status.code);
  EXPECT_EQ(before, folder.contents());
}

// The copy is no more readable than the file it keeps, and as writable for the
// users who share the folder, whatever a copy made before had.
TEST(SettingsMigration, TheCopyTakesTheFilesMode) {
  const struct {
    const char* name;
    mode_t file;
    mode_t earlierCopy;  // 0: none
  } cases[] = {
      {"a private file", 0600, 0},
      {"a file the group shares, over an earlier copy", 0664, 0644},
  };
  tDeviceRecordMap devices;
  for (const auto& c : cases) {
    SettingsFolder folder;
    const std::string backup = folder.path() + ".bak";
    if (c.earlierCopy) {
      writeFile(backup, "earlier");
      ASSERT_EQ(0, chmod(backup.c_str(), c.earlierCopy));
    }
    folder.write("[Aliases]\na=VEL0\n");
    ASSERT_EQ(0, chmod(folder.path().c_str(), c.file));
    tStatus status;
    tVelIniFile file(folder.path().c_str(), status);
    file.upgrade(devices, status);
    EXPECT_EQ(0, status.code) << c.name;
    EXPECT_EQ(crlf("[Aliases]\na=VEL0\n"), readFile(backup)) << c.name;
    EXPECT_EQ(c.file, modeOf(backup)) << c.name;
  }
}

// A save replaces the file by a new one, which has another inode. The number thus shows a rewrite
// even where the contents are the same; 0 means that the file could not be examined.
ino_t inodeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Each child reports its upgrade's code and the file's inode after it.
struct ChildResult {
  i32 code;
  ino_t inode;
};

// Both processes find the file old before either migrates; the second to take
// the lock finds it migrated and leaves it.
TEST(SettingsMigration, TwoProcessesOnOneOldFileMigrateItOnce) {
  SettingsFolder folder;
  folder.write("[Aliases]\na=VEL0\n");
  // checked and results lead from the children to the parent, go leads from the parent to the
  // children. Both children share each pipe.
  int checked[2];
  int go[2];
  int results[2];
  ASSERT_EQ(0, pipe(checked));
  ASSERT_EQ(0, pipe(go));
  ASSERT_EQ(0, pipe(results));
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      tDeviceRecordMap devices;
      if (!devices.insert(tString("VEL0"), deviceRecord("VEL0", "tok0")).inserted) _exit(2);
      tStatus status;
      tVelIniFile file(folder.path().c_str(), status);
      const char current = file.isCurrentFormat(status) ? 1 : 0;
      char token = 0;
      // Reports what it saw, then blocks until the parent sends a byte. A failed assertion would
      // not end the child, so errors leave through exit code 2.
      if (write(checked[1], &current, 1) != 1 || read(go[0], &token, 1) != 1) _exit(2);
      file.upgrade(devices, status);
      ChildResult result{status.code, inodeOf(folder.path())};
      if (write(results[1], &result, sizeof result) != sizeof result) _exit(2);
      _exit(0);
    }
  }
  // Both reports are read before the first go, so neither child can have migrated the file while
  // the other was still checking it.
  for (int i = 0; i < 2; ++i) {
    char current = 1;
    ASSERT_EQ(1, read(checked[0], &current, 1));
    EXPECT_EQ(0, current);
  }
  // One at a time, so the second surely meets the file the first migrated.
  ChildResult first{};
  ChildResult second{};
  // One byte releases one child, whichever reads it first; first and second therefore mean the
  // order of release, not an index in children.
  ASSERT_EQ(1, write(go[1], "g", 1));
  // Waiting for the result here keeps the second child blocked until the first migration is
  // complete.
  ASSERT_EQ(static_cast<ssize_t>(sizeof first), read(results[0], &first, sizeof first));
  const std::string migrated = folder.contents();
  ASSERT_EQ(1, write(go[1], "g", 1));
  ASSERT_EQ(static_cast<ssize_t>(sizeof second), read(results[0], &second, sizeof second));
  for (pid_t child : children) {
    int wstatus = 0;
    ASSERT_EQ(child, waitpid(child, &wstatus, 0));
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  }
  EXPECT_EQ(0, first.code);
  EXPECT_EQ(0, second.code);
  EXPECT_EQ(first.inode, second.inode) << "the second process rewrote the file";
  // The old file has a section but no DeviceAccess, so the migrated list is empty and not the
  // default.
  EXPECT_EQ(crlf(generalSection("") + aliasSection(0, "a", "tok0", true)), migrated);
  EXPECT_EQ(migrated, folder.contents());
}

}  // namespace

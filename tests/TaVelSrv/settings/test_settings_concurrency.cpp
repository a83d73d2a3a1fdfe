/*
 * Runs one settings file under several processes and threads at once and checks that no change is
 * lost. Two forked children each open the file once and share that object among three threads,
 * which store aliases and overwrite one number each. The parent waits for both children, then
 * checks the result through an object of its own and through the raw ini text. A second test makes
 * the lock impossible to take and expects the same error code from each parallel call.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "TaVelSrv/settings/tVelIniFile.h"
#include "settings_test_support.h"
#include "tavelshared/ini/tIniText.h"

namespace {

using namespace settingstest;

constexpr int kProcesses = 2;
constexpr int kThreads = 3;
constexpr int kRounds = 8;
// One number per thread, so every last write must survive.
constexpr u32 kAttributes[kProcesses][kThreads] = {{2, 3, 4}, {6, 7, 9}};

// The three numbers make each alias unique, such as "p1t2r0" with the token "token-p1t2r0", so no
// thread meets an alias that another token holds.
std::string aliasName(int process, int thread, int round) {
  return "p" + std::to_string(process) + "t" + std::to_string(thread) + "r" + std::to_string(round);
}
// Process 1, thread 2 ends on 1012. The results lie well above the interim values 100 to 106, so a
// last write that was overwritten by an earlier state shows up.
u32 finalValue(int process, int thread) { return 1000 + 10 * process + thread; }

// Threads of one process share one object, as the host does.
int runProcess(const std::string& path, int process) {
  tStatus status;
  tVelIniFile file(path.c_str(), status);
  // Failures leave the child as its exit code, 3 for opening and 4 for a thread, because a failed
  // expectation inside a forked child would not reach the parent's test result.
  if (status.isError()) return 3;
  std::vector<std::thread> threads;
  // Each thread changes its own element only, and the vector is read after the joins, so the
  // counters need no lock.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        tStatus s;
        tDeviceRecord record;
        record.text2 = tString(("token-" + aliasName(process, t, r)).c_str());
        tString previous;
        file.setAlias(tString(aliasName(process, t, r).c_str()), record, 0, previous, s);
        const u32 value = r + 1 == kRounds ? finalValue(process, t) : 100 + r;
        file.set32(kAttributes[process][t], value, s);
        if (s.isError()) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int f : failures)
    if (f) return 4;
  return 0;
}

TEST(SettingsConcurrency, ChangesFromTwoProcessesAndTheirThreadsAreAllKept) {
  SettingsFolder folder;
  pid_t children[kProcesses];
  for (int p = 0; p < kProcesses; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    // _exit ends the child without running exit handlers or the destructors of the fixtures it
    // copied from the parent.
    if (children[p] == 0) _exit(runProcess(folder.path(), p));
  }
  for (pid_t child : children) {
    int wstatus = 0;
    ASSERT_EQ(child, waitpid(child, &wstatus, 0));
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(0, WEXITSTATUS(wstatus));
  }

  // The raw text is loaded before the object below is used, so it shows what the children left
  // behind.
  tAutoIniText ini;
  ASSERT_EQ(0, ini->load(folder.path().c_str()));
  tStatus status;
  tVelIniFile file(folder.path().c_str(), status);
  for (int p = 0; p < kProcesses; ++p) {
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(finalValue(p, t), file.get32(kAttributes[p][t], status)) << p << "/" << t;
      for (int r = 0; r < kRounds; ++r) {
        tDeviceRecord out;
        file.getAliasByName(tString(aliasName(p, t, r).c_str()), out, status);
        EXPECT_EQ("token-" + aliasName(p, t, r), std::string(out.text2.cStr()));
      }
    }
  }
  EXPECT_EQ(0, status.code);
  // 2 * 3 * 8 = 48 aliases are numbered from 0, so the last section is Alias47.
  EXPECT_NE(nullptr, ini->findSection(
                         ("Alias" + std::to_string(kProcesses * kThreads * kRounds - 1)).c_str()));
}

// Every operation fails when the lock cannot be taken (here the lock file's
// folder is a plain file); the failing threads must not touch what the lock
// guards either, or they race each other.
TEST(SettingsConcurrency, OperationsThatCannotLockTouchNothingTheLockGuards) {
  ScratchFolder scratch;
  const std::string blocker = scratch / "file";
  writeFile(blocker, "x");
  tStatus opening;
  tVelIniFile file((blocker + "/tavel.ini").c_str(), opening);
  ASSERT_EQ(0, opening.code);
  struct tOperationCase {
    const char* name;
    i32 (*run)(tVelIniFile& file);
  };
  static const tOperationCase kOperations[] = {
      {"get32 rereads General",
       [](tVelIniFile& f) {
         tStatus s;
         (void)f.get32(3, s);
         return s.code;
       }},
      {"getAliasByName rereads the aliases",
       [](tVelIniFile& f) {
         tStatus s;
         tDeviceRecord out;
         f.getAliasByName(tString("lab"), out, s);
         return s.code;
       }},
      {"isCurrentFormat reads the versions",
       [](tVelIniFile& f) {
         tStatus s;
         (void)f.isCurrentFormat(s);
         return s.code;
       }},
      {"upgrade falls back to the defaults",
       [](tVelIniFile& f) {
         tStatus s;
         f.upgrade(tDeviceRecordMap(), s);
         return s.code;
       }},
  };
  std::vector<std::thread> threads;
  // One string for each thread, for the same reason as the counters above: the threads share
  // nothing of the test's own that they write.
  std::vector<std::string> wrong(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        for (const tOperationCase& c : kOperations) {
          const i32 code = c.run(file);
          // The operation's name goes into the text, so a failure tells which call gave which
          // code.
          if (code != -6) wrong[t] += std::string(c.name) + ": " + std::to_string(code) + "; ";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& w : wrong) EXPECT_EQ("", w);
}

}  // namespace

/*
 * Runs real monitors on a scratch settings folder and checks that a change reaches the listener,
 * that a stop or a failed start leaves no thread behind, and that a second start does not add one.
 * Two observations carry the tests: the listener's call count, shared between threads under its
 * mutex, and the number of threads in this process. In the tests that use tVelIniFileMonitored the
 * listener is declared before the file, so it is destroyed after it and a late call cannot reach a
 * dead object.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "TaVelSrv/settings/tFileChangeMonitor.h"
#include "TaVelSrv/settings/tVelIniFileMonitored.h"
#include "settings_test_support.h"

namespace {

using namespace settingstest;

// Guards a wait that would hang if the monitor were broken.
constexpr auto kHangGuard = std::chrono::seconds(10);

class CountingListener : public iChangeListener {
 public:
  void onChange() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++calls_;
    changed_.notify_all();
  }
  // The predicate is tested under the lock before sleeping, so a call that came before the wait
  // still counts. Returns false once kHangGuard has passed without a call.
  bool waitForCall() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, kHangGuard, [this] { return calls_ > 0; });
  }
  int calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
};

// Each thread of the process has one entry in this folder. If the folder cannot be opened the
// result is 0, and the checks for before + 1 then fail.
int threadCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

TEST(FileChangeMonitor, ARewriteByAnotherProcessCallsTheListener) {
  SettingsFolder folder;
  CountingListener listener;
  tStatus status;
  tVelIniFileMonitored file(&listener, folder.folder().c_str(), folder.path().c_str(), status);
  file.startMonitor(status);
  ASSERT_EQ(0, status.code);
  ASSERT_TRUE(file.isMonitoring());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the forking thread exists in the child, so no monitor runs here; the child writes
    // through an object of its own.
    tStatus s;
    tVelIniFile other(folder.path().c_str(), s);
    other.set32(3, 42, s);
    // _exit skips the destructors and exit handlers inherited from the parent; the exit code
    // carries the outcome of the write.
    _exit(s.isError() ? 1 : 0);
  }
  int wstatus = 0;
  ASSERT_EQ(child, waitpid(child, &wstatus, 0));
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_TRUE(listener.waitForCall());
  tStatus read;
  // Without a stored value attribute 3 reads 15, so 42 can only have come from the child.
  EXPECT_EQ(42u, file.get32(3, read));
  file.stopMonitor();
  EXPECT_FALSE(file.isMonitoring());
}

TEST(FileChangeMonitor, AStopEndsTheWaitWithoutAListenerCall) {
  SettingsFolder folder;
  CountingListener listener;
  const int before = threadCount();
  tStatus status;
  tFileChangeMonitor* monitor =
      tFileChangeMonitor::create(folder.folder().c_str(), &listener, status);
  ASSERT_EQ(0, status.code);
  ASSERT_NE(nullptr, monitor);
  EXPECT_EQ(before + 1, threadCount());
  tFileChangeMonitor::destroy(monitor);  // joins: returns only once the thread ended
  EXPECT_EQ(0, listener.calls());
  EXPECT_EQ(before, threadCount());
}

TEST(FileChangeMonitor, AMissingFolderReportsTheErrorAndLeavesNoThread) {
  SettingsFolder folder;
  CountingListener listener;
  const std::string missing = folder.folder() + "/missing";
  const int before = threadCount();
  tStatus status;
  // Construction does not report the missing folder; the error first appears when the monitor is
  // started.
  tVelIniFileMonitored file(&listener, missing.c_str(), (missing + "/tavel.ini").c_str(), status);
  ASSERT_EQ(0, status.code);
  file.startMonitor(status);
  EXPECT_EQ(-52008, status.code);
  EXPECT_FALSE(file.isMonitoring());
  EXPECT_EQ(before, threadCount());

  tStatus direct;
  EXPECT_EQ(nullptr, tFileChangeMonitor::create(missing.c_str(), &listener, direct));
  EXPECT_EQ(-52008, direct.code);
  EXPECT_EQ(before, threadCount());
}

TEST(FileChangeMonitor, ARestartReplacesTheRunningMonitor) {
  SettingsFolder folder;
  CountingListener listener;
  const int before = threadCount();
  tStatus status;
  tVelIniFileMonitored file(&listener, folder.folder().c_str(), folder.path().c_str(), status);
  file.startMonitor(status);
  file.startMonitor(status);
  ASSERT_EQ(0, status.code);
  EXPECT_EQ(before + 1, threadCount());
  file.set32(4, 11, status);  // a change in this process is heard too
  EXPECT_TRUE(listener.waitForCall());
}

}  // namespace

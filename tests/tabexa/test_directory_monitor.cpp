/*
 * Changes real scratch folders and checks whether a blocked DirectoryMonitorImpl::wait returns,
 * and with what. A test builds the monitor first, starts a Waiter that blocks on a second thread,
 * then acts through a shell process or wake() and collects the outcome with finish(). The three
 * outcomes are a change (true, index 0), a wake (false, code 0) and a failure (false, code -52008
 * with an errno in the description). The monitor must exist before the change is made and must
 * outlive its Waiter.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "tabexa/internal/DirectoryMonitorImpl.h"
#include "tabexa/internal/FileLockImpl.h"
#include "tabexa_test_support.h"

// Passed to posix_spawn so that the shell gets this process's environment, including the PATH it
// needs to find touch, mv and chmod.
extern char** environ;

namespace {

using tabexatest::describedErrno;
using tabexatest::ScratchFolder;
using tabexatest::writeFile;

// Reached only when a wait fails to end; a passing test does not spend this time.
constexpr auto kHangGuard = std::chrono::seconds(10);
// Room for a wait that should stay asleep to wake, if it were broken.
constexpr auto kQuietGrace = std::chrono::milliseconds(200);

// Runs a shell command in another process and returns its exit code.
int runInAnotherProcess(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t child;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // Exit codes run from 0 to 255, so -1 cannot be mistaken for one. It stands for a failed spawn,
  // a failed waitpid or a shell ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The outcome of one wait, copied out of the thread because its tJsonStatus dies there. error is
// -1 when the status describes no errno.
struct WaitResult {
  bool changed;
  u32 index;
  i32 code;
  int error;
};

// One wait on its own thread, as the settings-folder monitor runs it.
class Waiter {
 public:
  explicit Waiter(DirectoryMonitorImpl& monitor) : monitor_(monitor) {
    // launch::async is needed: a deferred task would run inside get(), and wait_for would report
    // it as deferred instead of timing it. The constructor can return before the thread has
    // reached wait(), so a change or wake in between must not be lost by the monitor.
    result_ = std::async(std::launch::async, [this] {
      tJsonStatus status;
      // A mark that shows whether wait wrote the index; a reported change replaces it with 0.
      u32 index = 99;
      const bool changed = monitor_.wait(index, status);
      return WaitResult{changed, index, status.code, describedErrno(status)};
    });
  }
  // Leaves the result in place, so finish() can still be called afterwards.
  bool endsWithin(std::chrono::milliseconds time) {
    return result_.wait_for(time) == std::future_status::ready;
  }
  // Wakes the monitor when the wait has not ended in time, so a broken
  // monitor fails the test instead of hanging it.
  WaitResult finish() {
    if (result_.wait_for(kHangGuard) != std::future_status::ready) {
      ADD_FAILURE() << "wait did not end";
      monitor_.wake();
    }
    // get() empties the future, so finish() may be called once per Waiter.
    return result_.get();
  }

 private:
  DirectoryMonitorImpl& monitor_;
  // A future from std::async blocks in its destructor until the thread ends. Declaring the monitor
  // before the Waiter therefore keeps it alive for as long as the thread uses it.
  std::future<WaitResult> result_;
};

TEST(DirectoryMonitor, ChangesByAnotherProcessWakeTheWait) {
  const char* commands[] = {
      "printf new > tavel.ini",    // rewrite
      "printf more >> tavel.ini",  // append
      "touch fresh",               // create
      "rm tavel.ini",              // delete
      "mv tavel.ini renamed",      // move within
      "chmod 600 tavel.ini",       // attributes
      "mkdir sub",                 // a folder appears
  };
  for (const char* command : commands) {
    // Each command gets its own folder, because some of them remove or rename the tavel.ini that
    // the others need.
    ScratchFolder folder;
    writeFile(folder / "tavel.ini", "old");
    tJsonStatus status;
    DirectoryMonitorImpl monitor(folder.path().c_str(), status);
    ASSERT_EQ(0, status.code);
    Waiter waiter(monitor);
    ASSERT_EQ(0, runInAnotherProcess("cd '" + folder.path() + "' && " + command)) << command;
    const WaitResult result = waiter.finish();
    EXPECT_TRUE(result.changed) << command;
    EXPECT_EQ(0u, result.index) << command;
    EXPECT_EQ(0, result.code) << command;
  }
}

TEST(DirectoryMonitor, ReadingAndLockingDoNotWakeTheWait) {
  ScratchFolder folder;
  writeFile(folder / "tavel.ini", "settings");
  writeFile(folder / "tavel.lck", "");
  tJsonStatus status;
  DirectoryMonitorImpl monitor(folder.path().c_str(), status);
  ASSERT_EQ(0, status.code);
  Waiter waiter(monitor);
  ASSERT_EQ(0, runInAnotherProcess("cd '" + folder.path() +
                                   "' && cat tavel.ini > /dev/null && ls -l > /dev/null"));
  {
    // The block closes the descriptor and ends the lock before the quiet period is measured, so
    // opening, locking, unlocking and closing all count among the things that must not wake the
    // wait.
    tFileDescriptor fd;
    openLockFile((folder / "tavel.lck").c_str(), fd, status);
    FileLockImpl lock(fd.get(), status);
    lock.lock(status);
    ASSERT_EQ(0, status.code);
  }
  EXPECT_FALSE(waiter.endsWithin(kQuietGrace));
  // The wait is still asleep as intended; without this wake, finish() would run into the hang
  // guard and record a failure.
  monitor.wake();
  const WaitResult result = waiter.finish();
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(0, result.code);
}

TEST(DirectoryMonitor, AWakeEndsThisAndEveryLaterWait) {
  ScratchFolder folder;
  tJsonStatus status;
  DirectoryMonitorImpl monitor(folder.path().c_str(), status);
  ASSERT_EQ(0, status.code);
  Waiter waiter(monitor);
  monitor.wake();
  const WaitResult result = waiter.finish();
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(0, result.code);

  // Still woken, even with a change pending.
  writeFile(folder / "later", "x");
  // This wait runs on the test's own thread, so it has to return at once. The index keeps its 99,
  // which shows that a wake leaves it unwritten.
  u32 index = 99;
  EXPECT_FALSE(monitor.wait(index, status));
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(99u, index);
}

TEST(DirectoryMonitor, AFolderThatCannotBeWatchedFailsTheConstruction) {
  ScratchFolder folder;
  writeFile(folder / "file", "x");
  struct Case {
    std::string path;
    int error;
  } cases[] = {{folder / "missing", ENOENT}, {folder / "file", ENOTDIR}, {"", ENOENT}};
  for (const Case& c : cases) {
    tJsonStatus status;
    DirectoryMonitorImpl monitor(c.path.c_str(), status);
    EXPECT_EQ(-52008, status.code) << c.path;
    EXPECT_EQ(c.error, describedErrno(status)) << c.path;
    EXPECT_FALSE(monitor.isOpen()) << c.path;
    // Waiting on a monitor that failed to open must report the failure again instead of blocking.
    // A fresh status makes sure that the code comes from this call.
    u32 index;
    tJsonStatus later;
    EXPECT_FALSE(monitor.wait(index, later)) << c.path;
    EXPECT_EQ(-52008, later.code) << c.path;
  }
}

TEST(DirectoryMonitor, AVanishingFolderEndsTheWaitWithAnError) {
  // The watched folder lies inside the scratch folder, so it can be removed or renamed as a whole.
  // The rename leaves the folder in existence, yet the wait must report ENOENT because nothing is
  // left at the watched path.
  const char* commands[] = {"rm -rf watched", "mv watched elsewhere"};
  for (const char* command : commands) {
    ScratchFolder parent;
    const std::string path = parent / "watched";
    ASSERT_EQ(0, mkdir(path.c_str(), 0755));
    tJsonStatus status;
    DirectoryMonitorImpl monitor(path.c_str(), status);
    ASSERT_EQ(0, status.code);
    Waiter waiter(monitor);
    ASSERT_EQ(0, runInAnotherProcess("cd '" + parent.path() + "' && " + command));
    const WaitResult result = waiter.finish();
    EXPECT_FALSE(result.changed) << command;
    EXPECT_EQ(-52008, result.code) << command;
    EXPECT_EQ(ENOENT, result.error) << command;

    // No later wait blocks on a folder that is gone.
    tJsonStatus later;
    u32 index;
    EXPECT_FALSE(monitor.wait(index, later)) << command;
    EXPECT_EQ(-52008, later.code) << command;
  }
}

}  // namespace

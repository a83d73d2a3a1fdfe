/*
 * Checks that the lock file is created with the right modes and that FileLockImpl excludes other
 * holders, both between threads and between processes. Exclusion works between separate opens, so
 * each contender opens the file itself, through LockFile or in the forked child. Pipes and an
 * atomic flag report who got through. Silence for 200 ms is taken as being blocked, and the ten
 * second limit only keeps a broken lock from hanging the run. A descriptor must stay open for as
 * long as a FileLockImpl uses it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "tabexa/internal/FileLockImpl.h"
#include "tabexa_test_support.h"

namespace {

using tabexatest::describedErrno;
using tabexatest::modeOf;
using tabexatest::ScratchFolder;

// True when fd becomes readable within the time; only a guard against hangs.
bool readableWithin(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  // poll returns 0 on a timeout and -1 on failure. An end of file also counts as ready, so a
  // caller still has to check what read returns.
  return poll(&p, 1, milliseconds) == 1;
}

// Room for a locker that should not get through, if the lock were broken.
constexpr int kBlockedGraceMs = 200;
constexpr int kHangGuardMs = 10000;

TEST(FileLock, OpeningCreatesTheFileAndItsFoldersReadable) {
  ScratchFolder folder;
  const std::string path = folder / "Tamsell/TA-VEL/tavel.lck";
  // This mask would cut new files to 0600 and new folders to 0700. The modes expected below
  // therefore show that opening does not leave them to the caller's mask.
  const mode_t oldMask = umask(077);
  tJsonStatus status;
  tFileDescriptor fd;
  openLockFile(path.c_str(), fd, status);
  // Restored before the first assertion, since a failed ASSERT leaves the test and the mask would
  // stay for the whole process.
  umask(oldMask);
  ASSERT_EQ(0, status.code);
  ASSERT_TRUE(fd.valid());
  EXPECT_EQ(0644u, modeOf(path));
  EXPECT_EQ(0755u, modeOf(folder / "Tamsell"));
  EXPECT_EQ(0755u, modeOf(folder / "Tamsell/TA-VEL"));
  EXPECT_EQ(O_RDONLY, fcntl(fd.get(), F_GETFL) & O_ACCMODE);
  EXPECT_EQ(FD_CLOEXEC, fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);

  // An existing file opens as it is.
  tFileDescriptor again;
  openLockFile(path.c_str(), again, status);
  EXPECT_TRUE(again.valid());
}

TEST(FileLock, OpenAndLockFailuresAreDescribed) {
  ScratchFolder folder;
  tabexatest::writeFile(folder / "file", "x");
  struct Case {
    std::string path;
    int error;
  } cases[] = {{folder / "file/tavel.lck", ENOTDIR}, {"", ENOENT}};
  for (const Case& c : cases) {
    tJsonStatus status;
    tFileDescriptor fd;
    openLockFile(c.path.c_str(), fd, status);
    EXPECT_EQ(-52008, status.code) << c.path;
    EXPECT_EQ(c.error, describedErrno(status)) << c.path;
    EXPECT_FALSE(fd.valid()) << c.path;
  }
  tJsonStatus status;
  // A descriptor of -1 is reported at construction as EBADF. The later lock call must leave the
  // object unlocked.
  FileLockImpl closed(-1, status);
  EXPECT_EQ(EBADF, describedErrno(status));
  closed.lock(status);
  EXPECT_FALSE(closed.isLocked());
}

// Opens the file for one contender and owns the descriptor. It is declared before the FileLockImpl
// that borrows fd.get(), so it is destroyed after it.
struct LockFile {
  explicit LockFile(const std::string& path) {
    tJsonStatus status;
    openLockFile(path.c_str(), fd, status);
    EXPECT_EQ(0, status.code);
  }
  tFileDescriptor fd;
};

TEST(FileLock, TwoOpensInOneProcessExcludeEachOther) {
  ScratchFolder folder;
  LockFile first(folder / "tavel.lck");
  LockFile second(folder / "tavel.lck");
  tJsonStatus status;
  FileLockImpl held(first.fd.get(), status);
  held.lock(status);
  ASSERT_TRUE(held.isLocked());

  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  std::atomic<bool> got{false};
  std::thread other([&] {
    tJsonStatus otherStatus;
    FileLockImpl waiting(second.fd.get(), otherStatus);
    waiting.lock(otherStatus);
    // Set before the byte is written, so once the byte has arrived the flag is known to be true.
    got = true;
    const char byte = 'L';
    EXPECT_EQ(1, write(pipeFds[1], &byte, 1));
  });
  EXPECT_FALSE(readableWithin(pipeFds[0], kBlockedGraceMs));
  EXPECT_FALSE(got);
  held.unlock();
  EXPECT_TRUE(readableWithin(pipeFds[0], kHangGuardMs));
  other.join();
  EXPECT_TRUE(got);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// Child: opens the lock file, reports 'W' before locking and 'L' once it holds
// the lock, then waits for its pipe to close and exits.
pid_t startLockingChild(const std::string& path, int& fromChild, int& toChild) {
  // up carries the child's reports. Nothing is written to down; closing its write end is the
  // message to exit.
  int up[2];
  int down[2];
  if (pipe(up) != 0 || pipe(down) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(up[0]);
    // If the child kept its own copy of this write end, its read below would wait forever, because
    // end of file comes only when every copy is closed.
    close(down[1]);
    tJsonStatus status;
    tFileDescriptor fd;
    // A descriptor inherited through fork shares the parent's open file, so the child needs an
    // open of its own to contend for the lock.
    openLockFile(path.c_str(), fd, status);
    FileLockImpl lock(fd.get(), status);
    // 'W' tells the parent that the child has reached the lock, so the silence that follows means
    // blocked and not slow to start. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    if (write(up[1], "W", 1) != 1) _exit(2);
    lock.lock(status);
    if (status.code != 0 || write(up[1], "L", 1) != 1) _exit(3);
    char byte;
    while (read(down[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(up[1]);
  close(down[0]);
  fromChild = up[0];
  toChild = down[1];
  return child;
}

// Returns 0 on a timeout, an end of file or an error, which matches neither 'W' nor 'L'.
char readByte(int fd) {
  char byte = 0;
  if (!readableWithin(fd, kHangGuardMs) || read(fd, &byte, 1) != 1) return 0;
  return byte;
}

TEST(FileLock, TwoProcessesExcludeEachOther) {
  ScratchFolder folder;
  const std::string path = folder / "tavel.lck";
  LockFile mine(path);
  tJsonStatus status;
  FileLockImpl held(mine.fd.get(), status);
  held.lock(status);
  ASSERT_TRUE(held.isLocked());

  int fromChild = -1;
  int toChild = -1;
  const pid_t child = startLockingChild(path, fromChild, toChild);
  ASSERT_GT(child, 0);
  EXPECT_EQ('W', readByte(fromChild));
  EXPECT_FALSE(readableWithin(fromChild, kBlockedGraceMs));
  held.unlock();
  EXPECT_EQ('L', readByte(fromChild));

  // Now the child holds it and this process waits.
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    tJsonStatus waiterStatus;
    held.lock(waiterStatus);
    got = waiterStatus.code == 0;
  });
  usleep(kBlockedGraceMs * 1000);
  EXPECT_FALSE(got);
  // Ends the child's read loop. The child exits, its lock goes with it, and the waiting thread can
  // get through.
  close(toChild);
  int exitStatus = 0;
  ASSERT_EQ(child, waitpid(child, &exitStatus, 0));
  EXPECT_EQ(0, WEXITSTATUS(exitStatus));
  waiter.join();
  EXPECT_TRUE(got);
  close(fromChild);
}

TEST(FileLock, AKilledHoldersLockIsDropped) {
  ScratchFolder folder;
  const std::string path = folder / "tavel.lck";
  int fromChild = -1;
  int toChild = -1;
  const pid_t child = startLockingChild(path, fromChild, toChild);
  ASSERT_GT(child, 0);
  EXPECT_EQ('W', readByte(fromChild));
  // The kill must wait for 'L', or the child might die before it holds anything.
  EXPECT_EQ('L', readByte(fromChild));
  kill(child, SIGKILL);
  // Reaping the child makes sure that it has ended and its descriptors are closed before the lock
  // is tried.
  ASSERT_EQ(child, waitpid(child, nullptr, 0));

  LockFile mine(path);
  std::atomic<bool> got{false};
  std::thread locker([&] {
    tJsonStatus status;
    FileLockImpl lock(mine.fd.get(), status);
    lock.lock(status);
    got = lock.isLocked() && status.code == 0;
  });
  // Looks every 10 ms, up to 1000 times, which makes ten seconds. Calling join directly would hang
  // if the lock were still kept.
  for (int i = 0; i < kHangGuardMs / 10 && !got; ++i) usleep(10000);
  ASSERT_TRUE(got) << "the dead holder's lock was kept";
  locker.join();
  close(fromChild);
  close(toChild);
}

}  // namespace

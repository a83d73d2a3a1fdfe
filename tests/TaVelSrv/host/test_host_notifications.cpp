// Notification handlers: changes made by another process in the settings
// folder, hot-plugged boards, handlers that register and remove from inside,
// and no thread left once the last handler is gone.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "TaVelSrv/settings/tVelIniFile.h"
#include "tHostFixture.h"

using hosttest::HostFixture;

namespace {

// What the handler heard, for the test thread to wait on.
struct tHeard {
  // Handlers write and tests read under this lock, since the handler may run on a library thread
  // while the test thread waits.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> texts;
  std::vector<u32> kinds;

  // The predicate scans the whole history, so a text that arrived before the call counts at once
  // and a spurious wake-up is not taken for a hit. The result is false when 20 seconds pass
  // without an exact match.
  bool waitFor(const std::string& text) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(20), [&] {
      for (const std::string& t : texts)
        if (t == text) return true;
      return false;
    });
  }
};

// The context must be a tHeard that lives until the handler is removed. The text is copied into a
// std::string here, so nothing relies on the pointer after the call.
void record(u32 kind, const char* text, void* context) {
  tHeard* heard = static_cast<tHeard*>(context);
  std::lock_guard<std::mutex> hold(heard->lock);
  heard->texts.push_back(text);
  heard->kinds.push_back(kind);
  heard->changed.notify_all();
}

// Threads of this process named like the library's workers.
int libraryThreads() {
  // Linux lists each thread of the process as a folder under /proc/self/task, and its comm file
  // holds the thread's name. A folder that cannot be opened counts as no threads.
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      // Skips "." and "..", which are no threads.
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name == "TaVelSrv") ++count;
    }
    closedir(tasks);
  }
  return count;
}

class Notifications : public HostFixture {
 protected:
  // Uses a fresh status per call, so an error from one registration cannot colour the code of the
  // next. With remove 0 the pair of callback and context is added, with 1 it is taken out.
  i32 reg(tHostNotificationHandler callback, void* context, u8 remove) {
    tStatus status;
    host->registerNotificationHandler(callback, context, remove, status);
    return status.code;
  }
};

TEST_F(Notifications, AnotherProcessChangingAnAliasIsHeard) {
  tHeard heard;
  ASSERT_EQ(0, reg(record, &heard, 0));
  const std::string path = host->iniPath().cStr();
  const pid_t child = fork();
  // The child opens the settings file through an object of its own instead of the inherited host,
  // so the parent can learn of the change only from the file. Its outcome travels back as the exit
  // code.
  if (child == 0) {
    tStatus status;
    tVelIniFile file(path.c_str(), status);
    tDeviceRecord device;
    device.name = tString("VEL1");
    device.text2 = tString("TOKEN-B");
    tString previous;
    file.setAlias(tString("elsewhere"), device, 1, previous, status);
    // _exit skips the exit handlers and static destructors that the child inherited from the test
    // process; running them here would tear down copies of the parent's state.
    _exit(status.code == 0 ? 0 : 1);
  }
  int exitStatus = -1;
  ASSERT_EQ(child, waitpid(child, &exitStatus, 0));
  // The raw wait status is 0 only for a normal exit with code 0, so a child killed by a signal
  // fails here too.
  ASSERT_EQ(0, exitStatus);
  EXPECT_TRUE(heard.waitFor("VEL1;"));
  EXPECT_EQ(3u, heard.kinds.front());
  EXPECT_EQ(0, reg(record, &heard, 1));
}

TEST_F(Notifications, AHotPluggedBoardIsHeardAndEveryChangeOnce) {
  tHeard heard;
  ASSERT_EQ(0, reg(record, &heard, 0));
  {
    // Both changes land before either notification can look.
    tMutexLock hold((*root_)->deviceList().lock());
    ASSERT_EQ(0, HOSTTEST_SIM(plugDevices)("[VEL3]\ntoken = TOKEN-D\n"));
    tStatus status;
    TaVelSrv_freeString(host->renameAlias("VEL0", "lab", 1, status));
    ASSERT_EQ(0, status.code);
  }
  EXPECT_TRUE(heard.waitFor("VEL0;VEL3;"));
  ASSERT_EQ(0, HOSTTEST_SIM(unplugDevice)(3));
  EXPECT_TRUE(heard.waitFor("VEL3;"));
  EXPECT_EQ(0, reg(record, &heard, 1));
  std::lock_guard<std::mutex> hold(heard.lock);
  EXPECT_EQ((std::vector<std::string>{"VEL0;VEL3;", "VEL3;"}), heard.texts);
}

TEST_F(Notifications, RegistrationCodesAndTheThreadsTheyStartAndStop) {
  tHeard a, b;
  ASSERT_EQ(0, libraryThreads());
  EXPECT_EQ(0, reg(record, &a, 0));
  const int listening = libraryThreads();
  EXPECT_EQ(2, listening);
  // The pair of callback and context is the identity of a registration: the same pair again is
  // refused, while the same callback with &b is accepted below.
  EXPECT_EQ(-63151, reg(record, &a, 0));
  EXPECT_EQ(0, reg(record, &b, 0));  // the same callback with another context
  EXPECT_EQ(listening, libraryThreads());
  EXPECT_EQ(0, reg(record, &a, 1));
  // One handler is still left, so the threads must stay; only the removal of b brings the count to
  // 0.
  EXPECT_EQ(listening, libraryThreads());
  EXPECT_EQ(-63152, reg(record, &a, 1));
  EXPECT_EQ(0, reg(record, &b, 1));
  EXPECT_EQ(0, libraryThreads());
}

TEST_F(Notifications, ARemovalGoesThroughWhenTheSettingsCannotBeRead) {
  tHeard heard;
  ASSERT_EQ(0, reg(record, &heard, 0));
  // A folder where the file should be: every read fails.
  unlink(host->iniPath().cStr());
  ASSERT_EQ(0, mkdir(host->iniPath().cStr(), 0755));
  // Any negative code passes. The removal reports the failed read and still takes effect, which
  // the thread count on the next line shows.
  EXPECT_GT(0, reg(record, &heard, 1));
  EXPECT_EQ(0, libraryThreads());
  EXPECT_GT(0, reg(record, &heard, 1));
  rmdir(host->iniPath().cStr());
}

// A handler that registers a second one, then removes both, itself last.
struct tSelfRemoving {
  tHost* host;
  std::mutex lock;
  std::condition_variable done;
  // Empty until the handler has finished, so it doubles as the flag that the test waits for.
  std::vector<i32> codes;
};

void second(u32, const char*, void*) {}

void selfRemoving(u32, const char*, void* context) {
  tSelfRemoving* self = static_cast<tSelfRemoving*>(context);
  // The codes are gathered locally and published in one go under the lock, so the waiting test
  // cannot see a list with only one or two of them.
  std::vector<i32> codes;
  for (std::pair<tHostNotificationHandler, u8> step :
       {std::make_pair(second, u8{0}), std::make_pair(second, u8{1}),
        std::make_pair(selfRemoving, u8{1})}) {
    tStatus status;
    self->host->registerNotificationHandler(step.first, context, step.second, status);
    codes.push_back(status.code);
  }
  std::lock_guard<std::mutex> hold(self->lock);
  self->codes = codes;
  self->done.notify_all();
}

TEST_F(Notifications, HandlersMayRegisterAndRemoveButNotJoinTheirOwnThread) {
  tSelfRemoving self;
  self.host = host;
  ASSERT_EQ(0, reg(selfRemoving, &self, 0));
  ASSERT_EQ(0, HOSTTEST_SIM(plugDevices)("[VEL5]\ntoken = TOKEN-E\n"));
  std::unique_lock<std::mutex> hold(self.lock);
  ASSERT_TRUE(
      self.done.wait_for(hold, std::chrono::seconds(20), [&] { return !self.codes.empty(); }));
  // The last step, removing itself from its own thread, gives -52003. The handler is gone all the
  // same: removing it again below gives -63152, the code for an unknown pair.
  EXPECT_EQ((std::vector<i32>{0, 0, -52003}), self.codes);
  // Released before the registration calls below, because selfRemoving takes the same lock and
  // must not be blocked by the test.
  hold.unlock();
  // The next registration change from outside stops the idle threads.
  tHeard heard;
  EXPECT_EQ(-63152, reg(selfRemoving, &self, 1));
  EXPECT_EQ(0, reg(record, &heard, 0));
  EXPECT_EQ(0, reg(record, &heard, 1));
  EXPECT_EQ(0, libraryThreads());
}

TEST_F(Notifications, DestroyingTheHostWithHandlersLeftStopsBothThreads) {
  tHeard heard;
  ASSERT_EQ(0, reg(record, &heard, 0));
  EXPECT_EQ(2, libraryThreads());
  stop();
  EXPECT_EQ(0, libraryThreads());
  // Changes after the host is gone reach nobody.
  start(hosttest::kThreeBoards);
  ASSERT_EQ(0, HOSTTEST_SIM(plugDevices)("[VEL6]\ntoken = TOKEN-F\n"));
}

}  // namespace

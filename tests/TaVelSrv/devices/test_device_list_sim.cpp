// The device list over the simulated boards, found beside the binary by the
// list's own search (no path set), and its change thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TaVelSrv/devices/tDeviceList.h"
#include "tSimControl.h"
#include "tavelsrv/device/tFpgaSession.h"

namespace {

constexpr auto kGuard = std::chrono::seconds(20);  // only ends a hung test

std::string names(tDeviceList* list) {
  tString out;
  tStatus status;
  list->getDeviceNames(tString(""), out, status);
  EXPECT_EQ(0, status.code);
  return out.cStr();
}

// Counts its calls and remembers the thread and what the list said then.
class tRecordingListener : public iChangeListener {
 public:
  explicit tRecordingListener(tDeviceList* list) : list_(list) {}
  void onChange() override {
    // Linux thread names have at most 15 characters and a NUL, so 16 bytes hold any of them.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Asks the list from inside the call: the change thread holds no list lock.
    std::string seen = names(list_);
    // Taken only after the list has answered, so this lock is never held while waiting for the
    // list. The fields change together under it: whoever sees the new count also sees the thread
    // and text of that call.
    std::lock_guard<std::mutex> hold(lock_);
    ++calls_;
    thread_ = pthread_self();
    threadName_ = name;
    seen_ = seen;
    changed_.notify_all();
  }
  // Waits for the call count to pass `count`.
  bool waitBeyond(int count) {
    // The condition is tested before the first wait, so a call that came earlier is not missed.
    // The result is false only if the count has still not passed when the guard time ends.
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kGuard, [&] { return calls_ > count; });
  }
  int calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  std::string threadName() {
    std::lock_guard<std::mutex> hold(lock_);
    return threadName_;
  }
  pthread_t thread() {
    std::lock_guard<std::mutex> hold(lock_);
    return thread_;
  }
  std::string seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }

 private:
  tDeviceList* list_;
  std::mutex lock_;
  std::condition_variable changed_;
  int calls_ = 0;
  pthread_t thread_{};
  std::string threadName_, seen_;
};

class DeviceListOverSim : public ::testing::Test {
 protected:
  void SetUp() override {
    tStatus status;
    owned.reset(new tDeviceList());
    owned->initialize(status);
    ASSERT_EQ(0, status.code);
    list = owned.get();
    // Also checks that the test starts from the one board VEL0, which is why the tests unplug
    // whatever they plugged before they end.
    ASSERT_EQ("VEL0", names(list));  // loads the library: one board without a configuration
    sim.reset(new tSimControl(TAVELDEVENUM_BESIDE));
    ASSERT_TRUE(sim->loaded());
  }
  void TearDown() override {
    sim.reset();
    owned.reset();
  }
  std::unique_ptr<tDeviceList> owned;
  tDeviceList* list = nullptr;
  std::unique_ptr<tSimControl> sim;
};

TEST_F(DeviceListOverSim, SeesDevicesAppearAndDisappear) {
  // Plugged as 7 then 3 and added to VEL0; the names still come out in ascending number order.
  ASSERT_EQ(0, sim->plugDevices("[VEL7]\n[VEL3]\n"));
  EXPECT_EQ("VEL0;VEL3;VEL7", names(list));
  ASSERT_EQ(0, sim->unplugDevice(3));
  EXPECT_EQ("VEL0;VEL7", names(list));
  // Hides the board without removing it: it leaves the names and cannot be opened, yet the unplug
  // at the end still finds it.
  ASSERT_EQ(0, sim->setPresent(7, 0));
  EXPECT_EQ("VEL0", names(list));
  tStatus absent;
  EXPECT_EQ(nullptr, list->openSession(7, absent));
  EXPECT_EQ(-63192, absent.code);
  ASSERT_EQ(0, sim->unplugDevice(7));
}

TEST_F(DeviceListOverSim, OpensAnAdapterAroundTheDeviceSession) {
  tStatus status;
  tFpgaSession* session = list->openSession(0, status);
  ASSERT_EQ(0, status.code);
  ASSERT_NE(nullptr, session);
  // Opening passes through a typed session that is released before openSession returns. Only the
  // device session stays alive, held by the adapter until releaseSession below.
  EXPECT_EQ(0u, sim->liveObjects(TAVELDEVENUM_SIM_LIVE_TYPED_SESSIONS));  // given back at once
  EXPECT_EQ(1u, sim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS));
  // Set on the board from outside and read through the adapter, which shows that the adapter
  // reaches this very device.
  ASSERT_EQ(0, sim->setAttribute(0, 25, 0x5A5A));
  EXPECT_EQ(0x5A5Au, session->get32(25, status));
  releaseSession(session);
  EXPECT_EQ(0u, sim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS));
}

TEST_F(DeviceListOverSim, ADeviceWithoutSessionReportsItsCodeAndLeaksNothing) {
  struct Case {
    i32 fault;
    // A fault of 1 is expected as -52005, while the negative code -63900 is passed on as it is.
    // Either way no session object may stay behind.
    i32 code;
  } cases[] = {{1, -52005}, {-63900, -63900}};
  for (const Case& c : cases) {
    ASSERT_EQ(0, sim->setSessionFault(0, c.fault));
    tStatus status;
    EXPECT_EQ(nullptr, list->openSession(0, status));
    EXPECT_EQ(c.code, status.code);
    EXPECT_EQ(0u, sim->liveObjects(TAVELDEVENUM_SIM_LIVE_TYPED_SESSIONS));
    EXPECT_EQ(0u, sim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS));
  }
  // The board VEL0 is used by the other tests too, so its fault has to be cleared.
  ASSERT_EQ(0, sim->setSessionFault(0, 0));
}

TEST_F(DeviceListOverSim, ListenersAreCalledOnTheChangeThread) {
  tRecordingListener listener(list);
  tStatus status;
  list->startChangeNotification(&listener, status);
  ASSERT_EQ(0, status.code);
  ASSERT_EQ(0, sim->plugDevices("[VEL12]\n"));
  ASSERT_TRUE(listener.waitBeyond(0));
  EXPECT_EQ("TaVelSrv", listener.threadName());
  EXPECT_FALSE(pthread_equal(pthread_self(), listener.thread()));
  // The text was read inside the callback, so the new board is already in the list by the time a
  // listener is told.
  EXPECT_EQ("VEL0;VEL12", listener.seen());
  // The listener is a local and must be stopped before it goes out of scope; stopping before the
  // unplug also spares it a second call.
  list->stopChangeNotification();
  ASSERT_EQ(0, sim->unplugDevice(12));
}

TEST_F(DeviceListOverSim, NoCallReachesAListenerOnceItIsStoppedOrReplaced) {
  tRecordingListener first(list), second(list), third(list);
  tStatus status;
  list->startChangeNotification(&first, status);
  list->startChangeNotification(&second, status);  // replaces the first
  ASSERT_EQ(0, status.code);
  // Read once the replacement is done. The final check compares with this count and not with 0, so
  // a call that came while the first listener was still registered would not fail the test.
  const int firstCalls = first.calls();
  ASSERT_EQ(0, sim->plugDevices("[VEL20]\n"));
  ASSERT_TRUE(second.waitBeyond(0));

  list->stopChangeNotification();
  const int secondCalls = second.calls();
  // The third listener is the witness for the unplug: once it has been called, that change has
  // been delivered, and the counts of the other two can be judged.
  list->startChangeNotification(&third, status);
  ASSERT_EQ(0, status.code);
  ASSERT_EQ(0, sim->unplugDevice(20));
  ASSERT_TRUE(third.waitBeyond(0));
  list->stopChangeNotification();

  // The library tells its listeners in order, so a late call to an old one
  // would have arrived by now.
  EXPECT_EQ(firstCalls, first.calls());
  EXPECT_EQ(secondCalls, second.calls());
}

// The four threads replace and stop each other's listeners at will, and still each start must
// succeed. The listeners are created before the threads and destroyed after the last stop, so no
// call can meet a dead one.
TEST_F(DeviceListOverSim, StartAndStopFromManyThreadsLeaveOneNotifierAtMost) {
  std::vector<std::unique_ptr<tRecordingListener>> listeners;
  for (int i = 0; i < 4; ++i) listeners.emplace_back(new tRecordingListener(list));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value, since the loop variable moves on while the thread runs.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        tStatus status;
        list->startChangeNotification(listeners[i].get(), status);
        EXPECT_EQ(0, status.code);
        // Stops in rounds 0, 3, up to 18, but not in the last round, 19. A notifier can therefore
        // still be running when the threads are joined; the first stop after the join ends it, and
        // the second must cope with finding none.
        if (round % 3 == 0) list->stopChangeNotification();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  list->stopChangeNotification();
  list->stopChangeNotification();
}

}  // namespace

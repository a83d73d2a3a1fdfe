// The library as the device list sees it: entry points, the device set from a
// configuration, the enumerator, hot-plug notifications and object lifetimes.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tSimTestLibrary.h"

namespace {

// Counts this process's threads through Linux's /proc/self/task, which has one entry per thread;
// names that start with a dot (the directory itself and its parent) are skipped. The result is 0
// if the directory can't be opened. Tests compare the count before and after a failed initialize
// to show that no thread was left running.
u32 threadCount() {
  u32 n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

// Waits on the notification count the library keeps; no fixed sleeps.
bool waitForNotifications(const tSimApi& sim, u64 atLeast) {
  // Polls up to 5000 times, 1 ms apart, so a wait that fails takes at least five seconds. Callers
  // read the count before they cause the event and pass that value plus one; read afterwards, it
  // could already include the event and the wait would run out.
  for (int i = 0; i < 5000 && sim.notificationCount() < atLeast; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return sim.notificationCount() >= atLeast;
}

// Records how often and on which thread it was called, and can hold a call open for delayMs. calls
// goes up before inCall is cleared, so anyone who sees inCall false after a call has begun also
// finds calls above zero.
class tCountingListener : public iChangeListener {
 public:
  void onChange() override {
    inCall = true;
    thread = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ++calls;
    inCall = false;
  }
  std::atomic<int> calls{0};
  std::atomic<bool> inCall{false};
  std::atomic<int> delayMs{0};
  // Not atomic, unlike the other fields: read it only once the call has been waited for.
  std::thread::id thread;
};

TEST(taveldevenumEntryPoints, theBrokenBuildLacksOnlyTheListing) {
  void* module = dlopen(TAVEL_DEVENUM_BROKEN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, module) << dlerror();
  EXPECT_NE(nullptr, dlsym(module, kDevEnumInitializeName));
  EXPECT_NE(nullptr, dlsym(module, kDevEnumFinalizeName));
  // The one entry point that must be absent. The module itself still loads, so a caller finds the
  // gap only when it looks the name up.
  EXPECT_EQ(nullptr, dlsym(module, kDevEnumGetAllVelDevicesName));
  dlclose(module);
}

TEST(taveldevenumEntryPoints, onlyTheEntryPointsAndTestControlAreExported) {
  // A name of the platform layer linked into the library must stay inside it.
  void* module = dlopen(TAVEL_DEVENUM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(nullptr, dlsym(module, "TaVelSrv_freeString"));
  // The mangled C++ name of allocateMemory(unsigned long); the line before it checks a plain C
  // name, so both kinds of linkage are covered.
  EXPECT_EQ(nullptr, dlsym(module, "_Z14allocateMemorym"));
  dlclose(module);
}

class taveldevenumLibrary : public tSimTest {};

TEST_F(taveldevenumLibrary, withoutConfigurationThereIsOneDeviceVel0) {
  start("");
  ASSERT_EQ(1u, enumerator->count());
  iDevice* d = deviceNumbered(0);
  ASSERT_NE(nullptr, d);
  EXPECT_TRUE(d->isPresent());
  // The default token must differ from the resource name, the same rule that makes a configuration
  // with "token = VEL1" fail.
  EXPECT_STRNE("VEL0", d->getString(2));
  EXPECT_EQ(nullptr, d->alias());
  tFpgaSession* s = openSession(0);
  tStatus status;
  // Without a "registers" key the window is 262144 bytes.
  EXPECT_EQ(256u * 1024, s->getRegisterWindowSize(status));
  releaseSession(s);
}

TEST_F(taveldevenumLibrary, configurationGivesEveryDeviceItsIdentity) {
  start(
      "# two boards and one that is unplugged\n"
      "[VEL3]\n"
      "  string1 = Board three\n"
      "  token = SERIAL-0003\n"
      "  secondary = rack-a\n"
      "  alias = bench\n"
      "  registers = 0x2000\n"
      "  window = off\n"
      "  target = Sim-200;Sim-210\n"
      "[VEL1]\n"
      "token=SERIAL-0001\n"
      "\n"
      "[VEL7]\n"
      "present = no\n");
  // VEL7 is counted although it is marked as not present: such a device stays in the list and only
  // isPresent tells it apart.
  ASSERT_EQ(3u, enumerator->count());
  iDevice* three = deviceNumbered(3);
  ASSERT_NE(nullptr, three);
  EXPECT_STREQ("Board three", three->getString(1));
  EXPECT_STREQ("SERIAL-0003", three->getString(2));
  EXPECT_STREQ("rack-a", three->secondaryName());
  EXPECT_STREQ("bench", three->alias());
  // "token=SERIAL-0001" has no blanks around the equals sign and VEL3's keys are indented; both
  // forms must give the same clean values.
  EXPECT_STREQ("SERIAL-0001", deviceNumbered(1)->getString(2));
  EXPECT_FALSE(deviceNumbered(7)->isPresent());

  tFpgaSession* s = openSession(3);
  tStatus status;
  // "window = off" makes the reported size 0 but leaves the registers reachable through peek32, as
  // the reads below show.
  EXPECT_EQ(0u, s->getRegisterWindowSize(status));
  char text[64];
  u32 needed = 0;
  s->getString(4, text, sizeof text, &needed, status);
  EXPECT_STREQ("Sim-200;Sim-210", text);
  // Index 2 asks a session for its resource name, while on a device object the same index gives
  // the token.
  s->getString(2, text, sizeof text, &needed, status);
  EXPECT_STREQ("VEL3", text);
  // With 0x2000 bytes of registers the last 32-bit word is at 0x1FFC. The next address, 0x2000, is
  // the first one outside and gives -63036.
  s->peek32(0x2000 - 4, status);
  EXPECT_EQ(0, status.code);
  s->peek32(0x2000, status);
  EXPECT_EQ(-63036, status.code);
  releaseSession(s);
}

TEST_F(taveldevenumLibrary, malformedConfigurationsAreRefusedWithTheirLine) {
  struct tCase {
    const char* text;
    u32 line;
  } cases[] = {
      {"key = value\n", 1},                    // before any section
      {"[VEL1]\ncolour = red\n", 2},           // unknown key
      {"[VEL1]\ntoken = VEL1\n", 2},           // token that is a resource name
      {"[VEL1]\ntoken = vel42\n", 2},          // in any case
      {"[VEL1]\ntoken =\n", 2},                // empty token
      {"[VEL1]\n[VEL1]\n", 2},                 // same number twice
      {"[VEL01]\n", 1},                        // leading zero
      {"[VEL65536]\n", 1},                     // beyond the number range
      {"[VEL2\n", 1},                          // unclosed section
      {"[VEL2]\nregisters = 5000\n", 2},       // not whole pages
      {"[VEL2]\nregisters = 0x8000000\n", 2},  // above the bound
      {"[VEL2]\nregisters = 99999999999999999999\n", 2},
      {"[VEL2]\nwindow = maybe\n", 2},
      {"[VEL2]\npresent = yes\npresent = no\n", 3},  // a key twice
      {"[VEL2]\nstring1 broken\n", 2},
      {"[VEL2]\nloopback = 1\n", 2},  // a FIFO without its partner
      {"[VEL2]\nloopback = 1:2 x:3\n", 2},
      {"[VEL2]\nloopback = 1:2 1:2 1:2 1:2 1:2 1:2 1:2 1:2 1:2\n", 2},  // nine pairs
      {"[VEL2]\nirqOnRun = 0\n", 2},
  };
  for (const tCase& c : cases) {
    tTempConfig file(c.text);
    EXPECT_EQ(-52005, simApi().loadConfig(file.path())) << c.text;
    EXPECT_EQ(c.line, simApi().configErrorLine()) << c.text;
  }
  // The second line is 5010 characters long, which is more than the reader accepts.
  std::string longLine = "[VEL2]\nstring1 = " + std::string(5000, 'x') + "\n";
  tTempConfig file(longLine);
  EXPECT_EQ(-52005, simApi().loadConfig(file.path()));
  EXPECT_EQ(-52008, simApi().loadConfig("/nonexistent/taveldevenum.conf"));
  // A file that can't be opened has no offending line, so the line left by the previous failure
  // must be reset to 0.
  EXPECT_EQ(0u, simApi().configErrorLine());
  // Nothing refused above took effect: the default set comes up.
  start("");
  EXPECT_EQ(1u, enumerator->count());
}

TEST_F(taveldevenumLibrary, theEnvironmentNamesTheFileAndABadOneFailsInitializeCleanly) {
  tTempConfig good("[VEL5]\ntoken = T5\n");
  tTempConfig bad("[VEL5]\nnonsense\n");
  u32 threadsBefore = threadCount();
  setenv("TAVEL_DEVENUM_CONFIG", bad.path(), 1);
  // Entry points return the code as unsigned, so -52005 arrives as 4294915291 and the expected
  // value needs the cast.
  EXPECT_EQ(static_cast<u32>(-52005), sim.initialize());
  EXPECT_EQ(threadsBefore, threadCount());
  EXPECT_EQ(0u, sim.liveObjects(TAVELDEVENUM_SIM_LIVE_BOARDS));
  setenv("TAVEL_DEVENUM_CONFIG", good.path(), 1);
  // The variable is read at every initialize: the same process now succeeds with the other file,
  // and the failed attempt needs no finalize first.
  ASSERT_EQ(0u, sim.initialize());
  ASSERT_EQ(0u, sim.getAllVelDevices(0, &enumerator));
  tStatus status;
  // The listing is refreshed before it is counted, as this test doesn't go through start.
  enumerator->refresh(status);
  ASSERT_EQ(1u, enumerator->count());
  EXPECT_EQ(5u, enumerator->device(0, 0, status)->number());
  sim.finalize();
  // The environment belongs to the whole process, so a value left here would reach later tests.
  unsetenv("TAVEL_DEVENUM_CONFIG");
}

// Each library fault is set once and hits a single call. The next call of that kind succeeds
// without clearing anything, which is why start works right after the failed initialize.
TEST_F(taveldevenumLibrary, injectedLibraryFaultsComeBackOnce) {
  u32 threadsBefore = threadCount();
  ASSERT_EQ(0, sim.setLibraryFault(TAVELDEVENUM_SIM_FAULT_INITIALIZE, -52008));
  EXPECT_EQ(static_cast<u32>(-52008), sim.initialize());
  EXPECT_EQ(threadsBefore, threadCount());

  start(kOneBoard);
  iDeviceEnumerator* second = nullptr;
  ASSERT_EQ(0, sim.setLibraryFault(TAVELDEVENUM_SIM_FAULT_LISTING, -63152));
  EXPECT_EQ(static_cast<u32>(-63152), sim.getAllVelDevices(0, &second));
  EXPECT_EQ(nullptr, second);
  EXPECT_EQ(0u, sim.getAllVelDevices(0, &second));
  // Listing again hands out the same enumerator, not a new one; the failed attempt before it left
  // the output null.
  EXPECT_EQ(enumerator, second);

  ASSERT_EQ(0, sim.setLibraryFault(TAVELDEVENUM_SIM_FAULT_REFRESH, -52000));
  tStatus status;
  enumerator->refresh(status);
  EXPECT_EQ(-52000, status.code);
  // A null output pointer is refused with a code of its own kind, with no fault injected.
  EXPECT_EQ(static_cast<u32>(-52005), sim.getAllVelDevices(0, nullptr));
}

TEST_F(taveldevenumLibrary, hotPlugNotifiesFromTheLibrarysThreadAndRefreshShowsIt) {
  start(kOneBoard);
  tCountingListener listener;
  tStatus status;
  enumerator->addChangeListener(&listener, status);
  ASSERT_EQ(0, status.code);
  enumerator->addChangeListener(&listener, status);
  // The same listener can't be registered twice. The status is replaced afterwards so that this
  // expected error doesn't reach the calls that follow.
  EXPECT_EQ(-63151, status.code);
  status = tStatus();
  EXPECT_FALSE(enumerator->hasChanged());

  u64 before = sim.notificationCount();
  ASSERT_EQ(0, sim.plugDevices("[VEL4]\ntoken = PLUGGED\n"));
  ASSERT_TRUE(waitForNotifications(sim, before + 1));
  EXPECT_NE(std::this_thread::get_id(), listener.thread);
  // hasChanged stays true from the hot-plug until a refresh takes the change over; only then does
  // the count go from 1 to 2.
  EXPECT_TRUE(enumerator->hasChanged());
  enumerator->refresh(status);
  EXPECT_FALSE(enumerator->hasChanged());
  ASSERT_EQ(2u, enumerator->count());
  EXPECT_STREQ("PLUGGED", deviceNumbered(4)->getString(2));

  // Renumbering keeps the token, so aliases kept with it still find the board.
  before = sim.notificationCount();
  ASSERT_EQ(0, sim.renumberDevice(4, 9));
  ASSERT_TRUE(waitForNotifications(sim, before + 1));
  enumerator->refresh(status);
  EXPECT_EQ(nullptr, deviceNumbered(4));
  EXPECT_STREQ("PLUGGED", deviceNumbered(9)->getString(2));
  // Number 0 belongs to the board from the start configuration, so the move is refused and the
  // board stays at 9. Number 4 is free since the renumbering, so there is nothing to unplug there.
  EXPECT_EQ(-52013, sim.renumberDevice(9, 0));
  EXPECT_EQ(-63192, sim.unplugDevice(4));

  ASSERT_EQ(0, sim.unplugDevice(9));
  // No wait is needed here: refresh reads the current device set itself and doesn't depend on the
  // notification having been delivered.
  enumerator->refresh(status);
  EXPECT_EQ(1u, enumerator->count());
  // The listener is a local object and must be removed before it goes out of scope.
  enumerator->removeChangeListener(&listener);
}

TEST_F(taveldevenumLibrary, noListenerCallAfterRemoveReturns) {
  start(kOneBoard);
  tCountingListener slow;
  slow.delayMs = 50;
  tCountingListener witness;
  tStatus status;
  enumerator->addChangeListener(&slow, status);
  ASSERT_EQ(0, sim.setPresent(0, 1));
  // Remove while the slow call is (very likely) in progress: remove must wait
  // for it.
  while (!slow.inCall && slow.calls == 0) std::this_thread::yield();
  enumerator->removeChangeListener(&slow);
  EXPECT_FALSE(slow.inCall);
  // The count is taken after remove has returned; from here on it must not move.
  int calls = slow.calls;

  // The witness shows that the second change really was delivered, so an unchanged count in slow
  // means it was left out and not that nothing was sent. Checking for exactly one call relies on
  // the notification count rising after the listeners have run.
  enumerator->addChangeListener(&witness, status);
  u64 before = sim.notificationCount();
  ASSERT_EQ(0, sim.setPresent(0, 0));
  ASSERT_TRUE(waitForNotifications(sim, before + 1));
  EXPECT_EQ(1, witness.calls);
  EXPECT_EQ(calls, slow.calls);
  enumerator->removeChangeListener(&witness);
  enumerator->refresh(status);
  EXPECT_FALSE(deviceNumbered(0)->isPresent());
}

TEST_F(taveldevenumLibrary, textsStayValidUntilTheNextRefresh) {
  start("[VEL2]\nstring1 = first text\ntoken = TOKEN-2\nalias = keep\n");
  iDevice* d = deviceNumbered(2);
  const char* string1 = d->getString(1);
  const char* token = d->getString(2);
  const char* alias = d->alias();
  ASSERT_EQ(0, sim.unplugDevice(2));
  ASSERT_EQ(0, sim.plugDevices("[VEL2]\nstring1 = second\ntoken = OTHER\n"));
  // Number 2 now belongs to another board, but no refresh has run, so the pointers taken earlier
  // must still read the old texts.
  EXPECT_STREQ("first text", string1);
  EXPECT_STREQ("TOKEN-2", token);
  EXPECT_STREQ("keep", alias);
  EXPECT_EQ(nullptr, d->getString(3));
}

TEST_F(taveldevenumLibrary, setAliasMovesItAndNamesThePreviousHolder) {
  start("[VEL1]\ntoken = A\nalias = lab\n[VEL2]\ntoken = B\n");
  iDevice* one = deviceNumbered(1);
  iDevice* two = deviceNumbered(2);
  const char* old = one->alias();
  iDevice* previous = nullptr;
  tStatus status;
  two->setAlias("LAB", 0, &previous, status);
  EXPECT_EQ(0, status.code);
  // "LAB" takes the alias from the holder of "lab", so aliases are compared without regard to case
  // but stored as given.
  EXPECT_EQ(one, previous);
  EXPECT_EQ(nullptr, one->alias());
  EXPECT_STREQ("LAB", two->alias());
  EXPECT_STREQ("lab", old);  // an earlier answer is not overwritten
  two->setAlias(nullptr, 0, &previous, status);
  // previous still held the first device from the call above; clearing an alias that nobody else
  // has must overwrite it with null.
  EXPECT_EQ(nullptr, previous);
  EXPECT_EQ(nullptr, two->alias());
}

// The session has a lifetime of its own: it keeps its registers after the typed object is released
// and even after finalize. Only its own release brings the live object counts to zero.
TEST_F(taveldevenumLibrary, aDeviceSessionOutlivesItsTypedObjectAndTheLibrary) {
  start(kOneBoard);
  tStatus status;
  IFpgaSession* typed = deviceNumbered(0)->openFpgaSession(0, status);
  ASSERT_NE(nullptr, typed);
  // Every other slot of the typed object is refused.
  typed->run(0, nullptr, status);
  EXPECT_EQ(-52002, status.code);
  status = tStatus();
  EXPECT_EQ(0u, typed->reserved());
  tFpgaSession* session = typed->getDeviceSession(0, status);
  ASSERT_NE(nullptr, session);
  typed->release();
  session->poke32(16, 0x1234, status);
  EXPECT_EQ(0x1234u, session->peek32(16, status));
  sim.finalize();
  EXPECT_EQ(0x1234u, session->peek32(16, status));
  EXPECT_EQ(0, status.code);
  releaseSession(session);
  for (u32 kind = 0; kind < 4; ++kind) EXPECT_EQ(0u, sim.liveObjects(kind)) << kind;
  ASSERT_EQ(0u, sim.initialize());  // balances the fixture's finalize
}

// Fault 1 gives a null session while the status stays 0; -52000 gives null with that code. A
// caller must therefore test the pointer, as the status alone doesn't show every refusal. The
// typed object exists in both cases and still has to be released.
TEST_F(taveldevenumLibrary, aRefusedSessionIsNullWithOrWithoutACode) {
  start(kOneBoard);
  struct {
    i32 fault;
    i32 code;
  } cases[] = {{1, 0}, {-52000, -52000}};
  for (auto c : cases) {
    ASSERT_EQ(0, sim.setSessionFault(0, c.fault));
    tStatus status;
    IFpgaSession* typed = deviceNumbered(0)->openFpgaSession(0, status);
    EXPECT_EQ(nullptr, typed->getDeviceSession(0, status));
    EXPECT_EQ(c.code, status.code);
    typed->release();
  }
  sim.clearFaults(0);
  tFpgaSession* s = openSession(0);
  EXPECT_NE(nullptr, s);
  releaseSession(s);
}

}  // namespace

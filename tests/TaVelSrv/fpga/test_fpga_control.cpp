// The control register protocol, the configure sequence and the child wait
// against a simulated board: the code, the outputs and the calls it saw.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "TaVelSrv/compilation/buildScanInterfaceCompilationResults.h"
#include "TaVelSrv/fpga/tFpgaControl.h"
#include "TaVelSrv/fpgasession/tRegisterArrays.h"
#include "TaVelSrv/seams/tFpgaSettings.h"
#include "tafpga/tSessionInfo.h"
#include "taorda/quarks/tClock.h"
#include "tests/TaVelSrv/fpga/tFpgaBoardTest.h"
#include "tests/fixtures/session_bitfile.h"
#include "tests/support/tTestLibrary.h"

namespace {

// Runs the control register protocol, the configure sequence and the wait for child devices on one
// simulated board, and compares return codes, outputs and the exact list of logged calls. A test
// first puts state into the board (control value, attributes, run timing, faults), then calls the
// function and reads the log back through calls(). Expected lists are compared in order, so a
// swapped pair of writes fails as surely as a missing one. Several tests go through many steps on
// one session, and there each step starts from what the step before left loaded or set.
constexpr u32 kViControl = 0x100;
constexpr u32 kInterruptEnable = 0x200;
constexpr u32 kPoke32 = TAVELDEVENUM_SIM_OP_POKE32;
constexpr u32 kSet32 = TAVELDEVENUM_SIM_OP_SET32;

class FpgaControl : public tFpgaBoardTest {
 protected:
  // The configure sequence normally stores the control register's address in attribute 39. These
  // tests call startVi and runVi without it, so the fixture sets the address by hand and then
  // empties the log again.
  void SetUp() override {
    tFpgaBoardTest::SetUp();
    ASSERT_EQ(0, sim.setAttribute(0, 39, kViControl));
    sim.clearLog(0);
  }
};

// What startVi sends for an idle program or one that may run again: 4 then 0 to the control
// register, the same pair an abort writes, then the interrupt enable address and the switch in
// attributes 17 and 35, and 2 last. Interrupts are therefore set up before the program starts.
const std::vector<tCall> kRestart = {{kPoke32, kViControl, 4},
                                     {kPoke32, kViControl, 0},
                                     {kSet32, 17, kInterruptEnable},
                                     {kSet32, 35, 1},
                                     {kPoke32, kViControl, 2}};

TEST_F(FpgaControl, ViControlValuesGiveTheirCodesOutputsAndWrites) {
  struct Case {
    const char* reason;
    u32 state, errorBits;
    u8 restrictions, implicitRemoval;
    i32 readCode;
    u8 running;
    i32 viState;
    i32 startCode;
    std::vector<tCall> writes;
  };
  const Case cases[] = {
      {"bit 6 with the program running", 2, 0x40, 0, 0, -61083, 9, 9, -61083, {}},
      {"bit 4", 0, 0x10, 0, 0, -61046, 9, 9, -61046, {}},
      {"bit 7", 0, 0x80, 0, 0, -61216, 9, 9, -61216, {}},
      {"bit 6 before 4 before 7", 0, 0xD0, 0, 0, -61083, 9, 9, -61083, {}},
      {"bit 4 before 7", 0, 0x90, 0, 0, -61046, 9, 9, -61046, {}},
      {"invalid", 1, 0, 0, 0, -63150, 0, -1, -63150, {}},
      {"running: interrupts only",
       2,
       0,
       0,
       0,
       0,
       1,
       1,
       0,
       {{kSet32, 17, kInterruptEnable}, {kSet32, 35, 1}}},
      {"stopped with implicit enable removal", 3, 0, 1, 1, 0, 0, 2, -61215, {}},
      {"stopped with run restrictions", 3, 0, 1, 0, 0, 0, 2, -61254, {}},
      {"stopped without restrictions runs again", 3, 0, 0, 0, 0, 0, 2, 0, kRestart},
      {"idle", 0, 0, 0, 0, 0, 0, 0, 0, kRestart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_EQ(0, sim.setControl(0, c.state, c.errorBits));
    u8 running = 9;
    i32 viState = 9;
    EXPECT_EQ(c.readCode, codeOf(readViControlState, session, kViControl, &running, &viState));
    EXPECT_EQ(c.running, running);
    EXPECT_EQ(c.viState, viState);
    sim.clearLog(0);
    EXPECT_EQ(c.startCode, codeOf(startVi, session, kInterruptEnable, kViControl, c.restrictions,
                                  c.implicitRemoval));
    EXPECT_EQ(c.writes, calls(false));
    ASSERT_EQ(0, sim.setControl(0, 0, 0));
  }
}

TEST_F(FpgaControl, RunWaitsForTheProgram) {
  // Already running: nothing is written and the caller hears of it.
  ASSERT_EQ(0, sim.setControl(0, 2, 0));
  u8 already = 0;
  tStatus status;
  EXPECT_EQ(0, runVi(session, kInterruptEnable, kViControl, 0, 0, 0, &already, status));
  EXPECT_EQ(1, already);
  EXPECT_TRUE(calls(false).empty());

  // Wait until done: the program stops by itself after 20 ms.
  ASSERT_EQ(0, sim.setControl(0, 0, 0));
  ASSERT_EQ(0, sim.setRunTiming(0, 0, 20));
  already = 0;
  const u64 start = clockNowNs();
  EXPECT_EQ(0, runVi(session, kInterruptEnable, kViControl, 1, 0, 0, &already, status));
  EXPECT_GE(clockNowNs() - start, 15000000u);
  EXPECT_EQ(0, already);
  u8 running = 9;
  i32 state = 9;
  EXPECT_EQ(0, codeOf(readViControlState, session, kViControl, &running, &state));
  EXPECT_EQ(kViStateStopped, state);

  // A program that takes longer than 50 ms to start.
  ASSERT_EQ(0, sim.setControl(0, 0, 0));
  ASSERT_EQ(0, sim.setRunTiming(0, 80, 0));
  EXPECT_EQ(-61499, codeOf(startVi, session, kInterruptEnable, kViControl, 0, 0));
  ASSERT_EQ(0, sim.setRunTiming(0, 0, 0));

  // An error bit ends the run at once.
  ASSERT_EQ(0, sim.setControl(0, 0, 0x40));
  tStatus failed;
  EXPECT_EQ(-61083, runVi(session, kInterruptEnable, kViControl, 1, 0, 0, &already, failed));
}

// However long the program takes to start, the board is asked a few times
// at once and then at most once a millisecond, never in a tight loop.
TEST_F(FpgaControl, TheWaitForTheProgramIsNoTightLoop) {
  struct Case {
    const char* reason;
    u32 startMs;
    i32 code;
  };
  const Case cases[] = {
      {"starts at once", 0, 0},
      {"starts after 20 ms", 20, 0},
      {"does not start within 50 ms", 80, -61499},
  };
  ASSERT_EQ(0, sim.logReads(0, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_EQ(0, sim.setControl(0, 0, 0));
    ASSERT_EQ(0, sim.setRunTiming(0, c.startMs, 0));
    sim.clearLog(0);
    const u64 start = clockNowNs();
    EXPECT_EQ(c.code, codeOf(startVi, session, kInterruptEnable, kViControl, 0, 0));
    const u64 elapsedMs = (clockNowNs() - start) / 1000000;
    EXPECT_GE(elapsedMs, c.startMs < 50 ? c.startMs : 50);
    u64 looks = 0;
    for (const tCall& call : calls()) looks += call.operation == TAVELDEVENUM_SIM_OP_PEEK32;
    // The state read of startVi itself and the last look at the limit come on top.
    EXPECT_LE(looks, kWaitUntilRunningQuickLooks + 2 + elapsedMs);
  }
  ASSERT_EQ(0, sim.setRunTiming(0, 0, 0));
  ASSERT_EQ(0, sim.logReads(0, 0));
}

// calls() keeps the reads here, so the list also shows that the abort asks the board nothing
// first. All DMA is stopped before the program is aborted.
TEST_F(FpgaControl, AbortWritesFourThenZero) {
  tStatus status;
  stopDmaAndAbortVi(session, kViControl, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ((std::vector<tCall>{{TAVELDEVENUM_SIM_OP_FIFO_STOP_ALL, 0, 0},
                                {kPoke32, kViControl, 4},
                                {kPoke32, kViControl, 0}}),
            calls());
}

// Only the text up to the first line break counts, and it must match exactly: case and a trailing
// blank both matter. "interactive\nother;Quendra" is judged as "interactive" and gives -61203. An
// unknown or empty first line gives the general code -61141.
TEST(PersonalityBusyCode, TheFirstLineTellsWhoHoldsTheDevice) {
  struct Case {
    const char* personality;
    i32 code;
  };
  const Case cases[] = {
      {"other;Quendra\ninteractive", -61200},
      {"other;configuration", -61252},
      {"other;The chassis is in Scan Interface programming mode. In order to run FPGA VIs, you "
       "must go to the chassis properties page, select FPGA programming mode, and deploy settings",
       -61201},
      {"other;someone", -61141},
      {"FPGAInterface", -61202},
      {"interactive\nother;Quendra", -61203},
      {"emulation", -61204},
      {"Emulation", -61141},
      {"other;Quendra ", -61141},
      {"", -61141},
      {"\nFPGAInterface", -61141},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.code, personalityBusyCode(c.personality)) << c.personality;
}

struct tBitfile {
  explicit tBitfile(const fixture::tSessionBitfileRecipe& recipe)
      : text(fixture::sessionBitfile(recipe)),
        info(text.c_str(), 1, 0x08000000, &code),
        channels(info.dmaChannels(&code)) {}
  // The member order matters, because members are initialised in this order: info needs the
  // finished text and writes into code, and channels asks info. If code came after info, its
  // initialiser would wipe out the error of a failed parse.
  std::string text;
  i32 code = 0;
  tSessionInfo info;
  tAutoArray channels;
};

// Number 3 and 255 elements come back as the {3, 255} of the added output in configured(). Version
// 1 is the one that gets a reset after its download.
fixture::tSessionBitfileRecipe oneChannel() {
  fixture::tSessionBitfileRecipe recipe;
  recipe.bitstreamVersion = "1";
  recipe.channels.resize(1);
  recipe.channels[0].name = "In";
  recipe.channels[0].number = "3";
  recipe.channels[0].elements = "255";
  return recipe;
}

class Configure : public tFpgaBoardTest {
 protected:
  // No host settings: the child wait's default.
  tDefaultFpgaSettings defaults;
  // Phase 2 is written before everything else, so a sequence that fails later leaves attribute 23
  // at 2. The addresses follow before any download, and they are written even when nothing is
  // downloaded.
  std::vector<tCall> header(const tSessionInfo& info) {
    return {{kSet32, 23, 2},
            {kSet32, 37, info.diagramResetAddress()},
            {kSet32, 38, info.busWidth()},
            {kSet32, 39, info.viControlAddress()},
            {kSet32, 45, info.bitstreamVersion()}};
  }
  // loaded adds the abort of the program already on the board, which has to come before the
  // download; reset adds the reset after it. bits is the length of the bitstream in bytes.
  std::vector<tCall> download(bool loaded, bool reset, u64 bits) {
    std::vector<tCall> out = {{TAVELDEVENUM_SIM_OP_FIFO_STOP_ALL, 0, 0}};
    if (loaded) out.insert(out.end(), {{kPoke32, 0x8010, 4}, {kPoke32, 0x8010, 0}});
    out.push_back({TAVELDEVENUM_SIM_OP_DOWNLOAD, 1, bits});
    if (reset) out.push_back({TAVELDEVENUM_SIM_OP_RESET, 0, 0});
    return out;
  }
  // The compilation results go to the device as the scan-interface rewriter leaves them.
  std::vector<tCall> configured(tSessionInfo& info) {
    tString rewritten("");
    (void)buildScanInterfaceCompilationResults(tString(info.compilationResultsTreeText()),
                                               rewritten);
    // The log keeps a string's length and not its text, so only the size of the rewritten results
    // is compared. The last entry commits the channels, and its value 1 is their number.
    return {{TAVELDEVENUM_SIM_OP_SET_STRING, 3, rewritten.size()},
            {kSet32, 17, info.interruptEnableAddress()},
            {kSet32, 35, 1},
            {TAVELDEVENUM_SIM_OP_CONFIG_ADD_OUTPUT, 3, 255},
            {TAVELDEVENUM_SIM_OP_CONFIG_SET, 0, 1}};
  }
  // The personality is logged by its length, 13, and phase 4 comes after it as the mark of a
  // completed sequence.
  std::vector<tCall> finished() {
    return {{TAVELDEVENUM_SIM_OP_SET_STRING, 1, strlen("FPGAInterface")}, {kSet32, 23, 4}};
  }
  static std::vector<tCall> join(std::initializer_list<std::vector<tCall>> parts) {
    std::vector<tCall> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  // Asks the simulator directly and not through the session. A failed read leaves 0, which matches
  // neither phase the tests expect.
  u32 phase() {
    u32 value = 0;
    sim.getAttribute(0, 23, &value);
    return value;
  }
};

TEST_F(Configure, EachCaseOfTheDecisionWritesWhatItMust) {
  tBitfile first(oneChannel());
  ASSERT_EQ(0, first.code);
  u8 autoRan = 9;
  // Nothing loaded: download (with the reset of old bitstreams) and configure.
  EXPECT_EQ(0,
            codeOf(configureFpga, first.info, session, defaults, first.channels, 0, 0, &autoRan));
  EXPECT_EQ(1, autoRan);
  EXPECT_EQ(
      join({header(first.info), download(false, true, 4), configured(first.info), finished()}),
      calls(false));
  EXPECT_EQ(4u, phase());
  EXPECT_EQ(1u, sim.downloadCount(0));

  // Loaded with the same signature: configured, not downloaded.
  sim.clearLog(0);
  EXPECT_EQ(0,
            codeOf(configureFpga, first.info, session, defaults, first.channels, 0, 0, &autoRan));
  EXPECT_EQ(0, autoRan);
  EXPECT_EQ(join({header(first.info), configured(first.info), finished()}), calls(false));
  EXPECT_EQ(1u, sim.downloadCount(0));

  // Forced: downloaded again, the loaded program aborted first.
  sim.clearLog(0);
  EXPECT_EQ(0,
            codeOf(configureFpga, first.info, session, defaults, first.channels, 1, 0, &autoRan));
  EXPECT_EQ(join({header(first.info), download(true, true, 4), configured(first.info), finished()}),
            calls(false));

  // Never: only the addresses, the personality and the phase.
  sim.clearLog(0);
  EXPECT_EQ(0,
            codeOf(configureFpga, first.info, session, defaults, first.channels, 0, 1, &autoRan));
  EXPECT_EQ(join({header(first.info), finished()}), calls(false));

  // Loaded with another signature.
  fixture::tSessionBitfileRecipe other = oneChannel();
  other.signature = "FFFFFFFF00000000FFFFFFFF00000000";
  tBitfile second(other);
  sim.clearLog(0);
  EXPECT_EQ(0,
            codeOf(configureFpga, second.info, session, defaults, second.channels, 0, 0, &autoRan));
  EXPECT_EQ(
      join({header(second.info), download(true, true, 4), configured(second.info), finished()}),
      calls(false));

  // A signature that cannot be read means "download", and is nobody's error.
  ASSERT_EQ(0, sim.injectFault(0, TAVELDEVENUM_SIM_OP_READ_BLOCK, TAVELDEVENUM_SIM_ANY_ATTRIBUTE,
                               -52008, 1));
  sim.clearLog(0);
  EXPECT_EQ(0,
            codeOf(configureFpga, second.info, session, defaults, second.channels, 0, 0, &autoRan));
  EXPECT_EQ(
      join({header(second.info), download(true, true, 4), configured(second.info), finished()}),
      calls(false));
}

TEST_F(Configure, NewerBitstreamsAndAutoRunAreNotReset) {
  fixture::tSessionBitfileRecipe recipe = oneChannel();
  recipe.bitstreamVersion = "2";
  tBitfile v2(recipe);
  u8 autoRan = 0;
  EXPECT_EQ(0, codeOf(configureFpga, v2.info, session, defaults, v2.channels, 0, 0, &autoRan));
  EXPECT_EQ(join({header(v2.info), download(false, false, 4), configured(v2.info), finished()}),
            calls(false));

  recipe.bitstreamVersion = "1";
  recipe.autoRun = "true";
  recipe.signature = "11111111111111111111111111111111";
  tBitfile autoRun(recipe);
  sim.clearLog(0);
  EXPECT_EQ(
      0, codeOf(configureFpga, autoRun.info, session, defaults, autoRun.channels, 0, 0, &autoRan));
  EXPECT_EQ(1, autoRan);
  EXPECT_EQ(
      join({header(autoRun.info), download(true, false, 4), configured(autoRun.info), finished()}),
      calls(false));
  u32 control = 0;
  ASSERT_EQ(0, sim.readRegisters(0, autoRun.info.viControlAddress(), &control, 4));
  EXPECT_EQ(2u, control & 3);
}

TEST_F(Configure, BusyDevicesAndFailedStepsLeaveThePhaseAtTwo) {
  tBitfile bitfile(oneChannel());
  u8 autoRan = 0;
  // Attribute 58 reads 0: only the first line of the personality counts.
  ASSERT_EQ(0, sim.setStringAttribute(0, 1, "other;Quendra\ninteractive"));
  ASSERT_EQ(0, sim.setAttribute(0, 58, 0));
  EXPECT_EQ(-61200, codeOf(configureFpga, bitfile.info, session, defaults, bitfile.channels, 0, 0,
                           &autoRan));
  EXPECT_EQ((std::vector<tCall>{{kSet32, 23, 2}}), calls(false));
  EXPECT_EQ(2u, phase());

  // A download is due and attribute 36 forbids it.
  ASSERT_EQ(0, sim.setAttribute(0, 58, 1));
  ASSERT_EQ(0, sim.setAttribute(0, 36, 0));
  ASSERT_EQ(0, sim.setStringAttribute(0, 1, "emulation"));
  sim.clearLog(0);
  EXPECT_EQ(-61204, codeOf(configureFpga, bitfile.info, session, defaults, bitfile.channels, 0, 0,
                           &autoRan));
  EXPECT_EQ((std::vector<tCall>{{kSet32, 23, 2}}), calls(false));
  EXPECT_EQ(2u, phase());

  // A failed download stops the sequence there.
  ASSERT_EQ(0, sim.setAttribute(0, 36, 1));
  ASSERT_EQ(0, sim.injectFault(0, TAVELDEVENUM_SIM_OP_DOWNLOAD, TAVELDEVENUM_SIM_ANY_ATTRIBUTE,
                               -61070, 1));
  sim.clearLog(0);
  EXPECT_EQ(-61070, codeOf(configureFpga, bitfile.info, session, defaults, bitfile.channels, 0, 0,
                           &autoRan));
  EXPECT_EQ(0, autoRan);
  EXPECT_EQ(join({header(bitfile.info), {{TAVELDEVENUM_SIM_OP_FIFO_STOP_ALL, 0, 0}}}),
            calls(false));
  EXPECT_EQ(2u, phase());
}

// A settings folder of the test's own, for FpgaChildPollMs.
class ChildWait : public tFpgaBoardTest {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tavel-childwait-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    folder = name;
    setenv("TAVEL_COMMON_APPDATA", folder.c_str(), 1);
    library.reset(new tTestLibrary());
    ASSERT_EQ(0, library->status().code);
    tFpgaBoardTest::SetUp();
  }
  void TearDown() override {
    tFpgaBoardTest::TearDown();
    library.reset();
    unsetenv("TAVEL_COMMON_APPDATA");
    std::string command = "rm -rf '" + folder + "'";
    ASSERT_EQ(0, system(command.c_str()));
  }
  void settings(const std::string& text) {
    std::string dir = folder + "/Tamsell/TA-VEL";
    ASSERT_EQ(0, system(("mkdir -p '" + dir + "'").c_str()));
    std::ofstream(dir + "/tavel.ini") << text;
  }
  // What the library reads from the settings file.
  iFpgaSettings& hostSettings() { return (**library).fpgaSettings(); }
  std::string folder;
  std::unique_ptr<tTestLibrary> library;
};

TEST_F(ChildWait, FpgaChildPollMsFromTheSettingsFile) {
  struct Case {
    const char* text;
    u32 value;
  };
  const Case cases[] = {
      {nullptr, 20000},
      {"[General]\nFpgaChildPollMs = 150\n", 150},
      {"[General]\nFpgaChildPollMs = 0\n", 0},
      {"[General]\nFpgaChildPollMs = soon\n", 20000},
      {"[General]\nFpgaChildPollMs =\n", 20000},
      {"[Other]\nFpgaChildPollMs = 5\n", 20000},
  };
  for (const Case& c : cases) {
    if (c.text) settings(c.text);
    tStatus status;
    EXPECT_EQ(c.value, hostSettings().fpgaChildPollMs(status)) << (c.text ? c.text : "no file");
    EXPECT_EQ(0, status.code);
  }
}

TEST_F(ChildWait, ChildrenComeBackAfterAReset) {
  settings("[General]\nFpgaChildPollMs = 2000\n");
  ASSERT_EQ(0, sim.setChildDelay(0, 30));
  tStatus status;
  session->reset(status);
  const u64 start = clockNowNs();
  waitForChildDevices(session, hostSettings(), status);
  EXPECT_EQ(0, status.code);
  EXPECT_GE(clockNowNs() - start, 20000000u);

  // The children's own code ends the wait.
  ASSERT_EQ(0, sim.setAttribute(0, 81, static_cast<u32>(-61999)));
  session->reset(status);
  waitForChildDevices(session, hostSettings(), status);
  EXPECT_EQ(-61999, status.code);
  ASSERT_EQ(0, sim.setAttribute(0, 81, 0));

  // A limit of 0 gives up at the first poll that finds them missing.
  settings("[General]\nFpgaChildPollMs = 0\n");
  ASSERT_EQ(0, sim.setChildDelay(0, 1000));
  tStatus late;
  session->reset(late);
  waitForChildDevices(session, hostSettings(), late);
  EXPECT_EQ(-63184, late.code);
}

// Counts the times it is asked; no time at all for the children.
class tNoChildPollTime : public iFpgaSettings {
 public:
  u32 fpgaChildPollMs(tStatus&) override {
    ++reads;
    return 0;
  }
  u32 reads = 0;
};

// The settings handed in are the only source: without host settings the
// default stands whatever the file says, and every wait asks its settings
// again.
TEST_F(ChildWait, EachWaitAsksTheSettingsItIsHanded) {
  settings("[General]\nFpgaChildPollMs = 150\n");
  library.reset();
  tDefaultFpgaSettings defaults;
  tStatus read;
  EXPECT_EQ(20000u, defaults.fpgaChildPollMs(read));

  tNoChildPollTime noTime;
  ASSERT_EQ(0, sim.setChildDelay(0, 1000));
  for (u32 wait = 1; wait <= 2; ++wait) {
    tStatus status;
    session->reset(status);
    waitForChildDevices(session, noTime, status);
    EXPECT_EQ(-63184, status.code);
    EXPECT_EQ(wait, noTime.reads);
  }
}

TEST_F(FpgaControl, ViControlTimeoutsThroughTheAccessTable) {
  for (bool direct : {false, true}) {
    tBoardEntry board(session, direct);
    ASSERT_EQ(0, board.status.code);
    tReadLockGuard hold(board.entry.entryLock());
    ASSERT_EQ(0, sim.setControl(0, 2, 0));
    tStatus status;
    checkViControlTimeout(&board.entry, kViControl | 0x80000000u, status);
    EXPECT_EQ(0, status.code);
    ASSERT_EQ(0, sim.setControl(0, 2, 0x10));
    checkViControlTimeout(&board.entry, kViControl | 0x80000000u, status);
    EXPECT_EQ(-61046, status.code);
    ASSERT_EQ(0, sim.setControl(0, 0, 0));
  }
}

// Uses no fixture: the lock must be usable with no board or session started, and each call must
// return the same object.
TEST(RunLock, IsOneLockReadyBeforeAnyCode) {
  tStaticMutex& lock = fpgaRunLock();
  EXPECT_EQ(&lock, &fpgaRunLock());
  tStaticMutexLock hold(lock);
}

}  // namespace

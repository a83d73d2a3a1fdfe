// The typed session end to end: TaVelSrv_open_IFpgaSession on a handle of the
// session-handle library, then open, run, abort, reset, download and close
// against the simulated board.
#include <chrono>
#include <cstring>

#include "tavelsrv/device/tFpgaSession.h"
#include "tavelsrv/iClientManager.h"
#include "tests/system/fpgasession/tTypedSessionSuite.h"

namespace tavel_system {
namespace {

// The codes are written as literals, so a value that changes in the library fails here instead of
// being followed silently.
constexpr int32_t kInvalidArgument = -52005;
constexpr int32_t kInternal = -52003;
constexpr int32_t kNotOpened = -52010;
constexpr int32_t kNotAvailable = -63193;
constexpr int32_t kInvalidSession = -63195;
// The kAttribute numbers are used with setAttribute and numeric(), the kText numbers with
// setStringAttribute and text(); a number from one group must not be passed to the calls of the
// other.
constexpr uint32_t kAttributeResetOnClose = 40;
constexpr uint32_t kAttributeOpenAttribute = 87;
constexpr uint32_t kAttributeKeepsBitfile = 82;
constexpr uint32_t kTextPersonality = 1;
constexpr uint32_t kTextBitfile = 14;

class TypedSession : public tTypedSessionSuite {};

// The tag sits in the low twelve bits and the index in the upper sixteen. Masking with ~0xFFF
// therefore keeps a real index and takes away only the tag, which must be enough for a refusal.
TEST_F(TypedSession, ExportRefusesMissingArgumentsAndTouchesNothing) {
  // The marker is never dereferenced. It only shows whether a refused call wrote to its output.
  IFpgaSession* out = reinterpret_cast<IFpgaSession*>(0x1);
  EXPECT_EQ(kInvalidArgument, TaVelSrv_open_IFpgaSession(nullptr, handle, &out));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_open_IFpgaSession("VEL0", handle, nullptr));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_open_IFpgaSession("VEL0", 0, &out));
  // Tag 0 is never a handle.
  EXPECT_EQ(kInvalidArgument, TaVelSrv_open_IFpgaSession("VEL0", handle & ~0xFFFu, &out));
  // The marker went into three of the calls above, so one check covers them: a refused argument
  // leaves the output as it was. A failure after the argument checks sets it to null instead, as
  // the next two tests show.
  EXPECT_EQ(reinterpret_cast<IFpgaSession*>(0x1), out);
  EXPECT_EQ(kInvalidArgument, TaVelSrv_populate_traditionalSession(handle, nullptr));
}

// A handle from TaVelSrv_device_open already has a session bound to it. The typed open must refuse
// it without replacing that session, closing the handle or leaving a session of its own behind.
TEST_F(TypedSession, OccupiedHandleLeavesTheOtherCallersSessionWorking) {
  int32_t status = 0;
  uint32_t other = TaVelSrv_device_open("VEL0", &status);
  ASSERT_EQ(0, status);
  // Counted after the first open, so the other caller's session is included and an unchanged count
  // means the refused open left nothing alive.
  const uint32_t sessions = gSim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS);
  IFpgaSession* out = reinterpret_cast<IFpgaSession*>(0x1);
  EXPECT_EQ(kInternal, TaVelSrv_open_IFpgaSession("VEL0", other, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(sessions, gSim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS));
  // Reading an attribute needs a bound session, so this fails if the refused open had unbound the
  // entry.
  TaVelSrv_device_get32(other, 2, &status);
  EXPECT_EQ(0, status) << "the other caller's session still answers";
  TaVelSrv_device_close(other, &status);
  EXPECT_EQ(0, status) << "and its handle is still open";
}

// Unlike the refusal of an occupied handle, a failed open on a free one uses the handle up: the
// caller must not release it again.
TEST_F(TypedSession, FailedOpenGivesTheHandleBack) {
  IFpgaSession* out = nullptr;
  // This only asks for a negative code; which one it is does not matter here.
  EXPECT_GT(0, TaVelSrv_open_IFpgaSession("VEL77", handle, &out));
  EXPECT_EQ(nullptr, out);
  uint32_t again = 0;
  ASSERT_EQ(0, tavelsession_GetSessionHandle(&again));
  // Only the upper sixteen bits are compared, because the tag below them may differ when an index
  // is handed out again.
  EXPECT_EQ(handle >> 16, again >> 16) << "the index is free again";
  // The old value was given back by the failed open, so the member has to name the live handle
  // from here on.
  handle = again;
}

TEST_F(TypedSession, OpenDownloadsChecksRunsAndASecondOpenDownloadsNothing) {
  const uint32_t downloads = gSim->downloadCount(0);
  ASSERT_EQ(0, openWith(boardRecipe()));
  EXPECT_EQ(downloads + 1, gSim->downloadCount(0));
  EXPECT_EQ(1u, runs());
  EXPECT_EQ(uint32_t{TAVELDEVENUM_SIM_STATE_RUNNING}, controlState());
  EXPECT_EQ(4u, numeric(23)) << "the download phase ends";

  // runs() counts from the log, so clearing it leaves only the second open in the next count. The
  // download counter is not reset by this, which is why it is still compared with downloads + 1.
  ASSERT_EQ(0, gSim->clearLog(0));
  ASSERT_EQ(0, openWith(boardRecipe()));
  EXPECT_EQ(downloads + 1, gSim->downloadCount(0)) << "the same signature is loaded";
  EXPECT_EQ(0u, runs()) << "a running program is not started again";
}

TEST_F(TypedSession, SignatureTextIsReadInEitherCaseAndOnlyUpToItsEnd) {
  EXPECT_EQ(0, openWith(boardRecipe(), 0, "0123456789abcdef0123456789ABCDEF"));
  // A short text in a buffer of exactly its size: nothing past its end is read.
  const std::string sixteen(kSignature, 16);
  std::vector<char> shortText(sixteen.begin(), sixteen.end());
  shortText.push_back('\0');
  // A matching beginning is not enough: the first sixteen digits are right and the text is still
  // refused as a mismatch.
  EXPECT_EQ(-63106, openWith(boardRecipe(), 0, shortText.data()));
  // Only the first eight digits differ from the text accepted at the top.
  EXPECT_EQ(-63106, openWith(boardRecipe(), 0, "FFFFFFFF89ABCDEF0123456789ABCDEF"));
  // A missing signature counts as a mismatch, not as a wish to skip the check; only bit 31 does
  // that.
  EXPECT_EQ(-63106, openWith(boardRecipe(), 0, nullptr));
  EXPECT_EQ(0, openWith(boardRecipe(), 0x80000000u, nullptr)) << "bit 31 skips the check";
}

// Each row brings the board into a known state, opens once with its attribute and compares what
// that single open did. The preparation is repeated per row because downloads, program state and
// personality text would otherwise carry over from the row before.
TEST_F(TypedSession, OpenAttributeBits) {
  struct tRow {
    const char* name;
    uint32_t attribute;
    bool loaded;  // the board holds this bitfile already
    // How many downloads the tested open adds, not the board's total.
    uint32_t downloads;
    size_t runs;
    const char* personality;
  };
  // A personality is either a single word or "other;" followed by a text.
  const char* scan =
      "other;The chassis is in Scan Interface programming mode. In order to run FPGA VIs, you "
      "must go to the chassis properties page, select FPGA programming mode, and deploy settings";
  // Bits 26 to 28 form a selector from 0 to 7: 0x04000000 is 1, 0x0C000000 is 3 and 0x18000000 is
  // 6. The values 0, 6 and 7 all give the board's own text. Bit 25 only spares a download when the
  // bitfile is already there, so with nothing loaded the open still downloads once. Bit 29
  // downloads even when the signature matches.
  const tRow rows[] = {
      {"plain", 0, false, 1, 1, "other;Quendra"},
      {"no run", 0x1, false, 1, 0, "other;Quendra"},
      {"never download, loaded", 0x02000000, true, 0, 1, "other;Quendra"},
      {"never download, nothing loaded", 0x02000000, false, 1, 1, "other;Quendra"},
      {"force download, loaded", 0x20000000, true, 1, 1, "other;Quendra"},
      {"scan interface", 0x04000000, false, 1, 1, scan},
      {"FPGA interface", 0x08000000, false, 1, 1, "FPGAInterface"},
      {"interactive", 0x0C000000, false, 1, 1, "interactive"},
      {"emulation", 0x10000000, false, 1, 1, "emulation"},
      {"configuration", 0x14000000, false, 1, 1, "other;configuration"},
      {"selector 6", 0x18000000, false, 1, 1, "other;Quendra"},
      {"selector 7", 0x1C000000, false, 1, 1, "other;Quendra"},
  };
  for (const tRow& row : rows) {
    SCOPED_TRACE(row.name);
    // With attribute 48 at 0 the board counts as holding no bitfile, so the open below starts from
    // the same point in each row.
    ASSERT_EQ(0, gSim->setAttribute(0, 48, 0));
    // Bit 0 loads the bitfile without starting the program.
    ASSERT_EQ(0, openWith(boardRecipe(), 0x1));
    // A program still running from the row before would not be started again, and the rows that
    // expect one run would count none.
    ASSERT_EQ(0, gSim->setControl(0, TAVELDEVENUM_SIM_STATE_IDLE, 0));
    if (!row.loaded) {
      ASSERT_EQ(0, gSim->setAttribute(0, 48, 0));
    }
    // The marker shows that the open really wrote the text, even where the result equals the one
    // of an earlier row.
    ASSERT_EQ(0, gSim->setStringAttribute(0, kTextPersonality, "before"));
    ASSERT_EQ(0, gSim->clearLog(0));
    // Log and counter are taken after the preparation, so its own download and writes stay out of
    // the comparison.
    const uint32_t downloads = gSim->downloadCount(0);
    EXPECT_EQ(0, openWith(boardRecipe(), row.attribute));
    EXPECT_EQ(downloads + row.downloads, gSim->downloadCount(0));
    EXPECT_EQ(row.runs, runs());
    EXPECT_EQ(row.personality, text(kTextPersonality));
  }
}

// Under AddressSanitizer: the session keeps a text of its own, so the caller
// may let go of its text once open returns.
TEST_F(TypedSession, BitfileTextInsteadOfAPath) {
  tStatus status;
  ASSERT_NE(nullptr, typed());
  const std::string contents = fixture::sessionBitfile(boardRecipe());
  std::vector<char> given(contents.begin(), contents.end());
  given.push_back('\0');
  session->open(given.data(), kSignature, 0x40000000u, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1u, runs());
  given.assign(given.size(), 'x');
  given = std::vector<char>();
  const char* kept = session->getBitfileContents(status);
  EXPECT_TRUE(kept && contents == kept);
  uint32_t offset = 0;
  session->findRegister("ViControl", -1, &offset, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(kViControl - kBase, offset) << "the offset of the register list";
}

TEST_F(TypedSession, DeviceThatKeepsTheBitfileGetsItAndIsNotRun) {
  ASSERT_EQ(0, gSim->setAttribute(0, kAttributeKeepsBitfile, 1));
  // The value has neither bit 0 nor any of bits 24 to 31 set. The missing run below thus comes
  // from the device keeping the bitfile and not from the no-run bit, and the value can be
  // recognised when it is read back.
  const uint32_t attribute = 0x00ABCD00u;
  EXPECT_EQ(0, openWith(boardRecipe(), attribute));
  EXPECT_EQ(fixture::sessionBitfile(boardRecipe()), text(kTextBitfile));
  EXPECT_EQ(attribute, numeric(kAttributeOpenAttribute));
  EXPECT_EQ(0u, runs());
}

TEST_F(TypedSession, OpenCodes) {
  struct tRow {
    const char* name;
    fixture::tSessionBitfileRecipe recipe;
    int32_t code;
  };
  fixture::tSessionBitfileRecipe otherTarget = boardRecipe();
  otherTarget.targetClass = "Kestrel-700";
  // Not the board's target either: the patch check comes first.
  fixture::tSessionBitfileRecipe zynq = boardRecipe();
  // This target fails both checks, so its code tells which one is made first: -63107 without the
  // patch, and -61024 once the patch is there and only the target is wrong.
  zynq.targetClass = "Zerrow-620";
  fixture::tSessionBitfileRecipe patched = zynq;
  patched.zynqPatch = true;
  const tRow rows[] = {
      {"target mismatch", otherTarget, -61024},
      {"Zynq target without its patch", zynq, -63107},
      {"Zynq target with its patch reaches the target check", patched, -61024},
  };
  for (const tRow& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(0, gSim->clearLog(0));
    EXPECT_EQ(row.code, openWith(row.recipe));
    // A refused open must not start whatever program the board holds.
    EXPECT_EQ(0u, runs());
  }
  tStatus status;
  // openWith takes a recipe, so a null path can only go in by a direct call.
  session->open(nullptr, kSignature, 0, status);
  EXPECT_EQ(kInvalidArgument, status.code);
}

TEST_F(TypedSession, RunWaitsUntilTheProgramStops) {
  // Opened without running, so that the first run below is the one that starts the program.
  ASSERT_EQ(0, openWith(boardRecipe(), 0x1));
  // The program now stops about 30 ms after its start. The check below asks for 25 ms, which
  // leaves some room for timer inaccuracy.
  ASSERT_EQ(0, gSim->setRunTiming(0, 0, 30));
  tStatus status;
  // 7 is neither of the values run writes, so an untouched output can be told from a 0.
  uint8_t alreadyRunning = 7;
  const auto start = std::chrono::steady_clock::now();
  // A first argument of 1 waits for the program to stop; 0 returns once it is started.
  session->run(1, &alreadyRunning, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(7, alreadyRunning) << "written only when the program was running";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_EQ(uint32_t{TAVELDEVENUM_SIM_STATE_STOPPED}, controlState());

  // With both times at 0 the program keeps running, so the first of the next two calls starts it
  // and the second finds it running. That is reported through the flag, not as an error.
  ASSERT_EQ(0, gSim->setRunTiming(0, 0, 0));
  session->run(0, &alreadyRunning, status);
  session->run(0, &alreadyRunning, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, alreadyRunning);
  // The output is required even though run writes it only in one case.
  session->run(0, nullptr, status);
  EXPECT_EQ(kInvalidArgument, status.code);
}

TEST_F(TypedSession, AbortStopsTheProgram) {
  ASSERT_EQ(0, openWith(boardRecipe()));
  ASSERT_EQ(uint32_t{TAVELDEVENUM_SIM_STATE_RUNNING}, controlState());
  // Drops what the open itself wrote, so the counts below belong to the abort.
  ASSERT_EQ(0, gSim->clearLog(0));
  tStatus status;
  session->abort(status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(uint32_t{TAVELDEVENUM_SIM_STATE_IDLE}, controlState());
  // Stopping the state machine is not all: the FIFOs are stopped too, once for all of them, and
  // the control register gets exactly one write of 4.
  EXPECT_EQ(1u, count(TAVELDEVENUM_SIM_OP_FIFO_STOP_ALL, 0, 0));
  EXPECT_EQ(1u, count(TAVELDEVENUM_SIM_OP_POKE32, kViControl, 4));
}

TEST_F(TypedSession, ResetWaitsForTheChildrenAndGivesTheWindowBack) {
  ASSERT_EQ(0, openWith(boardRecipe()));
  // The children now need 30 ms to come back, and a reset that returned without waiting for them
  // would finish well before the 25 ms asked for below.
  ASSERT_EQ(0, gSim->setChildDelay(0, 30));
  ASSERT_EQ(0, gSim->clearLog(0));
  tStatus status;
  const auto start = std::chrono::steady_clock::now();
  session->reset(status);
  EXPECT_EQ(0, status.code);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_EQ(1u, count(TAVELDEVENUM_SIM_OP_RESET, 0, 0));
  EXPECT_EQ(1u, numeric(79));

  // The mapped window again: a poke lands in the board without a session call.
  ASSERT_EQ(0, gSim->clearLog(0));
  int32_t word = 0;
  TaVelSrv_device_poke32(handle, kScratchRegister, 0x5A5A1234u, &word);
  EXPECT_EQ(0, word);
  uint32_t value = 0;
  // Read from the simulator and not through the session, so the value cannot come from the path
  // under test.
  gSim->readRegisters(0, kScratchRegister, &value, 4);
  EXPECT_EQ(0x5A5A1234u, value);
  // A poke that goes through a session call appears in the log, one through the mapped window does
  // not. A count of one would mean that the reset left the register path on the slower calls.
  EXPECT_EQ(0u, count(TAVELDEVENUM_SIM_OP_POKE32, kScratchRegister, 0x5A5A1234u));
}

TEST_F(TypedSession, DownloadAndAFailedDownloadKeepAWorkingRegisterPath) {
  ASSERT_EQ(0, openWith(boardRecipe(), 0x1));
  const uint32_t downloads = gSim->downloadCount(0);
  tStatus status;
  // As 7 is neither result, both a 0 and a 1 show that download wrote the flag.
  uint8_t failed = 7;
  session->download(&failed, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0, failed);
  EXPECT_EQ(downloads + 1, gSim->downloadCount(0));
  EXPECT_EQ(0u, runs()) << "download does not run the program";

  ASSERT_EQ(0, gSim->injectFault(0, TAVELDEVENUM_SIM_OP_DOWNLOAD, TAVELDEVENUM_SIM_ANY_ATTRIBUTE,
                                 -61070, 1));
  session->download(&failed, status);
  EXPECT_EQ(-61070, status.code);
  EXPECT_EQ(1, failed);
  int32_t word = 0;
  // Writing and then reading back 77 proves the path in both directions; a failed download must
  // not leave the handle without register access.
  TaVelSrv_device_poke32(handle, kScratchRegister, 77, &word);
  EXPECT_EQ(0, word) << "the path was chosen again after the failure";
  EXPECT_EQ(77u, TaVelSrv_device_peek32(handle, kScratchRegister, &word));

  // A separate status, since the one above still holds -61070.
  tStatus nullFailed;
  session->download(nullptr, nullFailed);
  EXPECT_EQ(kInvalidArgument, nullFailed.code);
}

// close does not just succeed or fail: it also leaves its decision in an attribute. Bit 0 of its
// argument asks for no reset. Without that bit, a bitfile that forbids the reset makes close
// report an error and write 0.
TEST_F(TypedSession, CloseWritesTheResetDecision) {
  struct tRow {
    const char* name;
    bool resetNotSupported;
    // Null leaves the recipe's own setting as it is.
    const char* implicitRemoval;
    uint32_t attribute;
    int32_t code;
    uint32_t reset;
  };
  // The last row has both restrictions and still gives 0, because they are only looked at when a
  // reset is wanted.
  const tRow rows[] = {
      {"reset", false, nullptr, 0, 0, 1},
      {"no reset", false, nullptr, 1, 0, 0},
      {"reset not supported", true, nullptr, 0, -61253, 0},
      {"implicit enable removal", false, "true", 0, -61213, 0},
      {"no reset wanted, nothing refused", true, "true", 1, 0, 0},
  };
  for (const tRow& row : rows) {
    SCOPED_TRACE(row.name);
    fixture::tSessionBitfileRecipe recipe = boardRecipe();
    recipe.resetNotSupported = row.resetNotSupported;
    if (row.implicitRemoval) recipe.allowImplicitEnableRemoval = std::string(row.implicitRemoval);
    ASSERT_EQ(0, openWith(recipe, 0x1));
    // 9 is neither decision, so a 0 read afterwards was written by close and is not a leftover.
    ASSERT_EQ(0, gSim->setAttribute(0, kAttributeResetOnClose, 9));
    tStatus status;
    session->close(row.attribute, status);
    // With the pointer cleared, the next openWith cannot pick up the closed object.
    session = nullptr;
    EXPECT_EQ(row.code, status.code);
    EXPECT_EQ(row.reset, numeric(kAttributeResetOnClose));
  }
}

TEST_F(TypedSession, RunRestrictionCodes) {
  fixture::tSessionBitfileRecipe removal = boardRecipe();
  removal.allowImplicitEnableRemoval = std::string("true");
  fixture::tSessionBitfileRecipe noReset = boardRecipe();
  noReset.resetNotSupported = true;
  fixture::tSessionBitfileRecipe noAbort = boardRecipe();
  noAbort.abortNotSupported = true;
  struct tRow {
    const char* name;
    fixture::tSessionBitfileRecipe recipe;
    // A plain function pointer is enough, because none of the lambdas below captures anything.
    void (*act)(IFpgaSession*, tStatus&);
    int32_t code;
  };
  auto reset = [](IFpgaSession* s, tStatus& st) { s->reset(st); };
  auto abort = [](IFpgaSession* s, tStatus& st) { s->abort(st); };
  // Setting the state from the simulator imitates a program that ended by itself, without an
  // abort. Running it again needs a restart that the bitfile may forbid.
  auto runAfterSelfStop = [](IFpgaSession* s, tStatus& st) {
    gSim->setControl(0, TAVELDEVENUM_SIM_STATE_STOPPED, 0);
    uint8_t running = 0;
    s->run(0, &running, st);
  };
  // Kept out of the table because it needs an open that leaves the program stopped, while the rows
  // open with the program running.
  auto share = [](IFpgaSession* s, tStatus& st) {
    gSim->setControl(0, TAVELDEVENUM_SIM_STATE_IDLE, 0);
    IFpgaSession* shared = s->openSharedSession(st);
    EXPECT_EQ(nullptr, shared);
    releaseSession(shared);
  };
  // The same restart has two codes: -61215 when the bitfile allows implicit enable removal, -61254
  // when reset is not supported.
  const tRow rows[] = {
      {"reset with implicit enable removal", removal, reset, -61211},
      {"abort with implicit enable removal", removal, abort, -61212},
      {"reset not supported", noReset, reset, kNotAvailable},
      {"abort not supported", noAbort, abort, kNotAvailable},
      {"stopped by itself, implicit enable removal", removal, runAfterSelfStop, -61215},
      {"stopped by itself, run restrictions", noReset, runAfterSelfStop, -61254},
  };
  for (const tRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows may leave the program stopped or running, and from idle each open starts it afresh.
    ASSERT_EQ(0, gSim->setControl(0, TAVELDEVENUM_SIM_STATE_IDLE, 0));
    ASSERT_EQ(0, openWith(row.recipe));
    tStatus status;
    row.act(session, status);
    EXPECT_EQ(row.code, status.code);
  }
  // Not running and enable removal allowed: the program's enable is gone.
  ASSERT_EQ(0, gSim->setControl(0, TAVELDEVENUM_SIM_STATE_IDLE, 0));
  ASSERT_EQ(0, openWith(removal, 0x1));
  tStatus status;
  share(session, status);
  EXPECT_EQ(-61214, status.code);
}

TEST_F(TypedSession, ReopeningWithAnotherBitfileForgetsItsRunRestrictions) {
  fixture::tSessionBitfileRecipe removal = boardRecipe();
  removal.allowImplicitEnableRemoval = std::string("true");
  ASSERT_EQ(0, openWith(removal));
  ASSERT_EQ(0, gSim->setControl(0, TAVELDEVENUM_SIM_STATE_IDLE, 0));
  // This recipe has no restriction. If the first bitfile's setting were still remembered, the run
  // below would end with -61215, as in the table of the test before.
  ASSERT_EQ(0, openWith(boardRecipe(), 0x1));
  ASSERT_EQ(0, gSim->setControl(0, TAVELDEVENUM_SIM_STATE_STOPPED, 0));
  tStatus status;
  uint8_t running = 0;
  session->run(0, &running, status);
  EXPECT_EQ(0, status.code) << "a program that stopped by itself runs again";
  EXPECT_EQ(uint32_t{TAVELDEVENUM_SIM_STATE_RUNNING}, controlState());
}

TEST_F(TypedSession, SharedSessionRefusesControlAndClosesItsHandle) {
  ASSERT_EQ(0, openWith(boardRecipe()));
  // Taking and returning a handle shows which index is handed out next. The shared session should
  // get that one, and when it is released the index must come up again. A leaked handle would make
  // the last request return a different index.
  uint32_t probe = 0;
  ASSERT_EQ(0, tavelsession_GetSessionHandle(&probe));
  ASSERT_EQ(0, tavelsession_ReleaseSessionHandle(probe));
  tStatus status;
  IFpgaSession* shared = session->openSharedSession(status);
  ASSERT_EQ(0, status.code);
  ASSERT_NE(nullptr, shared);
  ASSERT_EQ(0, gSim->clearLog(0));
  uint8_t flag = 0;
  // One status per call, so a refusal by one cannot stand in for another.
  tStatus run, abort, reset, download;
  shared->run(0, &flag, run);
  shared->abort(abort);
  shared->reset(reset);
  shared->download(&flag, download);
  for (const tStatus* s : {&run, &abort, &reset, &download}) EXPECT_EQ(kNotAvailable, s->code);
  // The refusals must also leave the board alone, as the primary session's program is still
  // running on it.
  EXPECT_EQ(0u, count(TAVELDEVENUM_SIM_OP_POKE32, kViControl, 4));
  EXPECT_EQ(0u, count(TAVELDEVENUM_SIM_OP_RESET, 0, 0));
  shared->release();
  uint32_t again = 0;
  ASSERT_EQ(0, tavelsession_GetSessionHandle(&again));
  EXPECT_EQ(probe >> 16, again >> 16) << "the shared session's handle was closed";
  EXPECT_EQ(0, tavelsession_ReleaseSessionHandle(again));
}

// Under AddressSanitizer: the shared session holds the information it was
// made from, through a reopen of the primary with another bitfile and after
// the primary is gone.
TEST_F(TypedSession, ASharedSessionOutlivesWhatThePrimaryLetsGo) {
  fixture::tSessionBitfileRecipe first = boardRecipe();
  first.registers.push_back({"Scratch", std::to_string(kScratchRegister)});
  fixture::tSessionBitfileRecipe second = boardRecipe();
  second.registers.push_back({"Other", std::to_string(kScratchRegister + 4)});
  ASSERT_EQ(0, openWith(first, 0x1));
  tStatus status;
  IFpgaSession* shared = session->openSharedSession(status);
  ASSERT_EQ(0, status.code);
  ASSERT_NE(nullptr, shared);
  const std::string firstText = fixture::sessionBitfile(first);
  auto expectFirstBitfile = [&](const char* when) {
    SCOPED_TRACE(when);
    tStatus st;
    ASSERT_EQ(0, gSim->writeRegisters(0, kScratchRegister, "\x34\x12\0\0", 4));
    EXPECT_EQ(0x1234u, shared->readU16(kScratchRegister, 0, st));
    uint32_t offset = 0;
    shared->findRegister("Scratch", -1, &offset, st);
    EXPECT_EQ(kScratchRegister, offset);
    const char* text = shared->getBitfileContents(st);
    EXPECT_TRUE(text && firstText == text);
    EXPECT_EQ(0, st.code);
  };

  ASSERT_EQ(0, openWith(second, 0x1));
  expectFirstBitfile("after the primary opened another bitfile");
  uint32_t offset = 0;
  tStatus primary;
  session->findRegister("Other", -1, &offset, primary);
  EXPECT_EQ(0, primary.code) << "the primary has the new one";

  dropSession();
  expectFirstBitfile("after the primary was released");
  shared->release();
}

TEST_F(TypedSession, ClosingTheHandleFirstDetachesTheObject) {
  ASSERT_EQ(0, openWith(boardRecipe()));
  int32_t word = 0;
  // The object is still alive here and has to notice that its handle is gone.
  TaVelSrv_device_close(handle, &word);
  ASSERT_EQ(0, word);
  // The index comes back to another session, which the object leaves alone.
  uint32_t other = TaVelSrv_device_open("VEL0", &word);
  ASSERT_EQ(0, word);
  // Both handles share an index and differ only below it. An object that looked at the index alone
  // would now run and close the other caller's session.
  EXPECT_EQ(handle >> 16, other >> 16);
  tStatus status;
  uint8_t running = 0;
  session->run(0, &running, status);
  EXPECT_EQ(kNotOpened, status.code);
  // Dropping the object comes before the checks on other, since its destruction must not unbind or
  // close that entry either.
  dropSession();
  TaVelSrv_device_get32(other, 2, &word);
  EXPECT_EQ(0, word);
  TaVelSrv_device_close(other, &word);
  EXPECT_EQ(0, word);
  // Already closed above, so the fixture must not see it as a live handle.
  handle = 0;
}

// The reverse order of the test before: the object takes its binding with it, but the handle stays
// allocated until its caller closes it.
TEST_F(TypedSession, ReleasingTheObjectFirstLeavesTheHandleToItsCaller) {
  ASSERT_EQ(0, openWith(boardRecipe()));
  dropSession();
  int32_t word = 0;
  TaVelSrv_device_get32(handle, 2, &word);
  EXPECT_EQ(kInvalidSession, word) << "the entry was unbound";
  // Cleared so that the close is judged by its own result.
  word = 0;
  TaVelSrv_device_close(handle, &word);
  EXPECT_EQ(0, word);
  handle = 0;
}

TEST_F(TypedSession, OtherSlotsAndTheDeviceSession) {
  ASSERT_NE(nullptr, typed());
  EXPECT_EQ(0u, session->reserved());
  tStatus status;
  EXPECT_EQ(nullptr, session->getDeviceSession(0, status));
  EXPECT_EQ(kInternal, status.code);
  tStatus before;
  uint8_t flag = 0;
  // A typed session exists, but no bitfile has been opened on it, so run has nothing to start.
  session->run(0, &flag, before);
  EXPECT_EQ(kNotOpened, before.code) << "nothing opened yet";
}

TEST_F(TypedSession, TraditionalSessionsBindAndUnbindWithoutOwnership) {
  tStatus status;
  // This session comes straight from the client manager and belongs to the test; the handle only
  // borrows it.
  tFpgaSession* device =
      nTAVELSRV200::iClientManager::getInstance()->openSession("VEL0", 1, 0, status);
  ASSERT_EQ(0, status.code);
  // Unbinding an empty entry is an error, not a no-op.
  EXPECT_EQ(kInternal, TaVelSrv_unpopulate_traditionalSession(handle));
  ASSERT_EQ(0, TaVelSrv_populate_traditionalSession(handle, device));
  // A second binding is refused even when it is the same session.
  EXPECT_EQ(kInternal, TaVelSrv_populate_traditionalSession(handle, device));
  IFpgaSession* out = nullptr;
  // Refused as well, and the read below shows that neither refusal disturbed the existing binding.
  EXPECT_EQ(kInternal, TaVelSrv_open_IFpgaSession("VEL0", handle, &out));
  int32_t word = 0;
  TaVelSrv_device_get32(handle, 2, &word);
  EXPECT_EQ(0, word);
  ASSERT_EQ(0, TaVelSrv_unpopulate_traditionalSession(handle));
  TaVelSrv_device_get32(handle, 2, &word);
  EXPECT_EQ(kInvalidSession, word);
  tStatus still;
  device->get32(2, still);
  EXPECT_EQ(0, still.code) << "unbinding leaves the session alive";
  // Ownership never moved to the handle, so the test has to release the session itself.
  releaseSession(device);
}

}  // namespace
}  // namespace tavel_system

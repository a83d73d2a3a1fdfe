// The typed session's locks under ThreadSanitizer: a reset against register
// reads of other threads, against a close of its handle, and against an open
// that replaces the session information; run, abort and data operations at
// once; and a long run on one board that holds up nothing on another.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "tests/system/fpgasession/tTypedSessionSuite.h"

namespace tavel_system {
namespace {

constexpr int32_t kNotOpened = -52010;
constexpr int kResets = 20;

class TypedSessionThreads : public tTypedSessionSuite {};

fixture::tSessionBitfileRecipe removalRecipe() {
  fixture::tSessionBitfileRecipe recipe = boardRecipe();
  recipe.allowImplicitEnableRemoval = std::string("true");
  recipe.registers.push_back({"Scratch", std::to_string(kScratchRegister)});
  return recipe;
}

fixture::tSessionBitfileRecipe noResetRecipe() {
  fixture::tSessionBitfileRecipe recipe = boardRecipe();
  recipe.resetNotSupported = true;
  recipe.registers.push_back({"Scratch", std::to_string(kScratchRegister)});
  return recipe;
}

long long msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// A typed session of its own on another board.
class tOtherBoard {
 public:
  explicit tOtherBoard(uint32_t device) : device_(device) {
    EXPECT_EQ(0, gSim->clearFaults(device));
    EXPECT_EQ(0, gSim->setControl(device, TAVELDEVENUM_SIM_STATE_IDLE, 0));
    EXPECT_EQ(0, gSim->setAttribute(device, 48, 0));
    EXPECT_EQ(0, tavelsession_GetSessionHandle(&handle_));
    const std::string resource = "VEL" + std::to_string(device);
    EXPECT_EQ(0, TaVelSrv_open_IFpgaSession(resource.c_str(), handle_, &session));
  }
  ~tOtherBoard() {
    releaseSession(session);
    int32_t status = 0;
    TaVelSrv_device_close(handle_, &status);
    gSim->setRunTiming(device_, 0, 0);
  }
  tOtherBoard(const tOtherBoard&) = delete;
  tOtherBoard& operator=(const tOtherBoard&) = delete;

  IFpgaSession* session = nullptr;

 private:
  uint32_t device_;
  uint32_t handle_ = 0;
};

TEST_F(TypedSessionThreads, RegisterReadsWaitOutAResetAndNeverSeeTheWindowGone) {
  ASSERT_EQ(0, openWith(boardRecipe()));
  std::atomic<bool> done{false};
  // The threads only count, and the main thread does the checking after they are joined.
  std::atomic<int> failures{0}, reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done.load()) {
        int32_t status = 0;
        (void)TaVelSrv_device_peek32(handle, kScratchRegister, &status);
        // A read that meets a reset has to wait and then succeed; any error code means it saw the
        // window while it was unmapped.
        if (status != 0) failures.fetch_add(1);
        reads.fetch_add(1);
      }
    });
  }
  // On a loaded machine the resets could all finish before a reader runs.
  while (reads.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < kResets; ++i) {
    tStatus status;
    session->reset(status);
    EXPECT_EQ(0, status.code);
  }
  // Set only after the last reset, so the readers stay busy during all of them.
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_LT(0, reads.load());
}

TEST_F(TypedSessionThreads, ClosingTheHandleDuringResetsEndsCleanly) {
  ASSERT_EQ(0, openWith(boardRecipe()));
  // Twenty resets of at least 2 ms each take about 40 ms, so a close after 5 ms falls among them.
  ASSERT_EQ(0, gSim->setChildDelay(0, 2));
  std::atomic<int> unexpected{0};
  std::thread resetter([&] {
    for (int i = 0; i < kResets; ++i) {
      tStatus status;
      session->reset(status);
      // Both results are right, depending on which side of the close a reset lands. Anything else
      // means that a reset saw a half-closed session.
      if (status.code != 0 && status.code != kNotOpened) unexpected.fetch_add(1);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int32_t word = 0;
  TaVelSrv_device_close(handle, &word);
  EXPECT_EQ(0, word);
  resetter.join();
  EXPECT_EQ(0, unexpected.load());
  tStatus after;
  session->reset(after);
  // With the close finished and the thread joined, only one answer is left.
  EXPECT_EQ(kNotOpened, after.code);
  dropSession();
  handle = 0;
}

TEST_F(TypedSessionThreads, AResetReadsTheInformationThatAnOpenReplaces) {
  ASSERT_EQ(0, openWith(boardRecipe(), 0x1));
  // The file is written once before the thread starts, so the loop repeats just the open.
  const std::string path = bitfileFile(boardRecipe());
  std::atomic<int> unexpected{0};
  std::thread opener([&] {
    for (int i = 0; i < 10; ++i) {
      tStatus status;
      session->open(path.c_str(), kSignature, 0x1, status);
      if (status.code != 0) unexpected.fetch_add(1);
    }
  });
  for (int i = 0; i < kResets; ++i) {
    tStatus status;
    session->reset(status);
    if (status.code != 0) unexpected.fetch_add(1);
  }
  opener.join();
  EXPECT_EQ(0, unexpected.load());
}

TEST_F(TypedSessionThreads, SharedSessionsComeAndGoWhileThePrimaryRuns) {
  // With this recipe, sharing is refused with -61214 when the program is not running. The loop
  // below therefore also checks that the program stays up while the other thread calls run.
  fixture::tSessionBitfileRecipe removal = boardRecipe();
  removal.allowImplicitEnableRemoval = std::string("true");
  ASSERT_EQ(0, openWith(removal));
  std::atomic<int> unexpected{0};
  std::thread runner([&] {
    for (int i = 0; i < kResets; ++i) {
      tStatus status;
      uint8_t running = 0;
      // The program already runs, so each call only finds that out and changes nothing.
      session->run(0, &running, status);
      if (status.code != 0) unexpected.fetch_add(1);
    }
  });
  for (int i = 0; i < 5; ++i) {
    tStatus status;
    IFpgaSession* shared = session->openSharedSession(status);
    if (status.code != 0 || !shared) unexpected.fetch_add(1);
    releaseSession(shared);
  }
  runner.join();
  EXPECT_EQ(0, unexpected.load());
}

// The run lock is taken by run alone: an open, a download and a shared open
// of bitfiles with run restrictions on VEL0 go through while a run on VEL1
// waits for its program, holding that lock.
TEST_F(TypedSessionThreads, ALongRunOnOneBoardHoldsUpNothingOnAnother) {
  constexpr uint32_t kRunMs = 1500;
  constexpr long long kBoundMs = 500;
  tOtherBoard other(1);
  ASSERT_NE(nullptr, other.session);
  tStatus opened;
  other.session->open(bitfileFile(noResetRecipe()).c_str(), kSignature, 0x1, opened);
  ASSERT_EQ(0, opened.code);
  ASSERT_EQ(0, gSim->setRunTiming(1, 0, kRunMs));
  std::future<int32_t> run = std::async(std::launch::async, [&] {
    tStatus status;
    uint8_t running = 0;
    other.session->run(1, &running, status);
    return status.code;
  });
  const auto waitStart = std::chrono::steady_clock::now();
  uint32_t word = 0;
  while ((word & 3) != TAVELDEVENUM_SIM_STATE_RUNNING && msSince(waitStart) < kRunMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gSim->readRegisters(1, kViControl, &word, 4);
  }
  ASSERT_EQ(uint32_t{TAVELDEVENUM_SIM_STATE_RUNNING}, word & 3) << "the long run started";

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, openWith(noResetRecipe()));
  const long long openMs = msSince(start);
  tStatus status;
  uint8_t failed = 0;
  session->download(&failed, status);
  EXPECT_EQ(0, status.code);
  IFpgaSession* shared = session->openSharedSession(status);
  EXPECT_EQ(0, status.code);
  releaseSession(shared);
  const long long allMs = msSince(start);
  EXPECT_GT(kBoundMs, openMs) << "the open waited for the other board's run";
  EXPECT_GT(kBoundMs, allMs) << "the download or the shared open waited for it";
  EXPECT_EQ(std::future_status::timeout, run.wait_for(std::chrono::milliseconds(0)))
      << "the bound is not met because the run was over";
  EXPECT_EQ(0, run.get());
}

// Run writes the cached program state while abort and the data operations of
// the session and of a shared session read it.
TEST_F(TypedSessionThreads, RunAbortAndDataOperationsAtOnce) {
  struct tCase {
    const char* why;
    fixture::tSessionBitfileRecipe recipe;
    // The codes run may meet from the interleaving.
    std::vector<int32_t> runCodes;
    int32_t abortCode;
  };
  const tCase cases[] = {
      {"implicit enable removal: the data operations check the cache",
       removalRecipe(),
       {0},
       -61212},
      // An abort between the run write and the running state leaves the
      // program idle: the start then times out.
      {"reset not supported: aborts stop the program between runs",
       noResetRecipe(),
       {0, -61499},
       0},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(0, gSim->setControl(0, TAVELDEVENUM_SIM_STATE_IDLE, 0));
    ASSERT_EQ(0, openWith(c.recipe));
    tStatus status;
    IFpgaSession* shared = session->openSharedSession(status);
    ASSERT_EQ(0, status.code);
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0}, reads{0};
    auto expect = [&](bool ok) {
      if (!ok) unexpected.fetch_add(1);
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      for (int i = 0; i < kResets; ++i) {
        tStatus st;
        uint8_t running = 0;
        session->run(0, &running, st);
        bool known = false;
        for (int32_t code : c.runCodes) known = known || st.code == code;
        expect(known);
      }
    });
    threads.emplace_back([&] {
      while (!done.load()) {
        tStatus st, refused;
        session->abort(st);
        expect(st.code == c.abortCode);
        shared->abort(refused);
        expect(refused.code == -63193);
      }
    });
    for (IFpgaSession* s : {session, shared}) {
      threads.emplace_back([&, s] {
        while (!done.load()) {
          tStatus st;
          s->writeU32(kScratchRegister, 0x5A, 0, st);
          (void)s->readU32(kScratchRegister, 0, st);
          // One register: the board's block reads copy the window
          // without the atomics of the mapped path.
          uint8_t flags[16] = {1, 0, 1};
          s->readArrayBool(kScratchRegister, flags, 16, 0, st);
          uint32_t offset = 0;
          s->findRegister("Scratch", -1, &offset, st);
          uint64_t size = 0;
          tStatus xml;
          s->getBitfileXml(nullptr, &size, xml);
          expect(st.code == 0 && xml.code == -52005);
          reads.fetch_add(1);
        }
      });
    }
    threads[0].join();
    // Data operations went on during the runs and go on a little after them.
    while (reads.load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done.store(true);
    for (size_t i = 1; i < threads.size(); ++i) threads[i].join();
    EXPECT_EQ(0, unexpected.load());
    releaseSession(shared);
  }
}

}  // namespace
}  // namespace tavel_system

// Many threads on one board and on the enumerator at once: register traffic,
// a loopback stream, interrupts, sessions coming and going and hot-plugs with
// listeners. Run under ThreadSanitizer.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tSimTestLibrary.h"
#include "tavelsrv/device/tFifoElementType.h"

namespace {

// One element description shared by both FIFOs and by every read and write, so the two ends agree
// on 32-bit words.
constexpr tFifoElementType kU32 = {kFifoTypeU32, 32, 0};

// Called from the library's thread while the test runs, hence the atomic counter.
class tQuietListener : public iChangeListener {
 public:
  void onChange() override { ++calls; }
  std::atomic<int> calls{0};
};

class taveldevenumThreads : public tSimTest {};

// All setup is done on one thread before any other starts. Workers don't assert; they set failed,
// which is checked after the joins.
TEST_F(taveldevenumThreads, everythingAtOnceKeepsDataIntact) {
  start("[VEL0]\ntoken = STRESS\n");
  tFpgaSession* session = openSession(0);
  ASSERT_NE(nullptr, session);
  tStatus status;
  session->configAddFifoInputEx(0, 0, 64, &kU32, 1, status);
  session->configAddFifoOutputEx(1, 0, 64, &kU32, 1, status);
  session->configSet(0, status);
  // The interrupt waiter acknowledges at 0x200 + 12, so this value and that address belong
  // together.
  session->set32(17, 0x200, status);
  session->set32(35, 1, status);
  // What is written to FIFO 1 comes back from FIFO 0, which is how the writer and reader threads
  // below meet.
  ASSERT_EQ(0, sim.setLoopback(0, 1, 0));
  ASSERT_EQ(0, status.code);

  constexpr u32 kWords = 20000;
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  // The device list holds its own lock around refresh and every use of the
  // device objects; openSession looks the device up among them.
  std::mutex listLock;
  auto openLocked = [&] {
    std::lock_guard<std::mutex> hold(listLock);
    return openSession(0);
  };
  // Registers: each thread owns its own word, so every read must see its own
  // write.
  for (u32 t = 0; t < 4; ++t) {
    // Thread t uses address 0x800 + 4 * t, so thread 3 has 0x80C, and item 100 + t. A wrong value
    // can then only come from mixed-up accesses.
    threads.emplace_back([&, t] {
      tFpgaSession* mine = openLocked();
      tStatus s;
      for (u32 i = 0; i < 2000; ++i) {
        mine->poke32(0x800 + 4 * t, i, s);
        if (mine->peek32(0x800 + 4 * t, s) != i) failed = true;
        mine->set32(100 + t, i, s);
      }
      if (s.code != 0) failed = true;
      releaseSession(mine);
    });
  }
  threads.emplace_back([&] {
    tStatus s;
    u32 empty = 0;
    // 800 writes of 25 words against 1000 reads of 20: the chunk borders meet only every 100
    // words, so reads have to join parts of different writes.
    for (u32 i = 0; i < kWords; i += 25) {
      u32 chunk[25];
      for (u32 j = 0; j < 25; ++j) chunk[j] = i + j;
      session->fifoWrite(1, chunk, 25, &kU32, 10000, &empty, s);
    }
    if (s.code != 0) failed = true;
  });
  threads.emplace_back([&] {
    tStatus s;
    u32 got = 0;
    u32 remaining = 0;
    for (u32 i = 0; i < kWords; i += 20) {
      u32 chunk[20];
      session->fifoRead(0, chunk, 20, &kU32, 10000, &got, &remaining, s);
      // The words count up from 0, so a lost, doubled or swapped word shows at once: with i = 40
      // and j = 3 the value must be 43.
      for (u32 j = 0; j < 20; ++j)
        if (chunk[j] != i + j) failed = true;
    }
    if (s.code != 0) failed = true;
  });
  std::atomic<bool> waiting{true};
  threads.emplace_back([&] {
    tFpgaSession* waiter = openLocked();
    tStatus s;
    waiter->irqReserve(s);
    u32 seen = 0;
    while (seen < 200) {
      // A fresh status for each wait keeps the rounds apart. A wait that returns without bit 0 and
      // without an error is simply repeated.
      tStatus w;
      if (waiter->irqWait(1, 1000, w) & 1) {
        ++seen;
        waiter->poke32(0x200 + 12, 1, w);  // acknowledge
      }
      if (w.isError()) failed = true;
    }
    // Ends the raising thread, which keeps going until the waiter has seen its 200 interrupts.
    waiting = false;
    releaseSession(waiter);
  });
  threads.emplace_back([&] {
    while (waiting) {
      sim.raiseIrq(0, 1);
      std::this_thread::yield();
    }
  });
  tQuietListener listener;
  enumerator->addChangeListener(&listener, status);
  threads.emplace_back([&] {
    for (u32 i = 0; i < 200; ++i) {
      // Runs without listLock on purpose: plugging has to be safe against a refresh by the
      // library's own locking.
      sim.plugDevices("[VEL5]\ntoken = HOT\n");
      sim.unplugDevice(5);
    }
  });
  threads.emplace_back([&] {
    for (u32 i = 0; i < 200; ++i) {
      // Held from the refresh to the last use of a device, since another refresh in between could
      // end the life of the texts. A device may have no alias, but it must have a token.
      std::lock_guard<std::mutex> hold(listLock);
      tStatus s;
      enumerator->refresh(s);
      for (u32 d = 0; d < enumerator->count(); ++d) {
        iDevice* device = enumerator->device(d, 0, s);
        if (device && !device->getString(2)) failed = true;
        if (device) (void)device->alias();
      }
    }
  });
  for (std::thread& t : threads) t.join();
  enumerator->removeChangeListener(&listener);
  EXPECT_FALSE(failed);
  EXPECT_GT(listener.calls, 0);
  releaseSession(session);
}

// Block reads that pass the board's mutex must never show part of a block
// write or of a reset, while faults, the read log and a waiting thread turn
// that path off and on again.
TEST_F(taveldevenumThreads, aBlockReadSeesAWholeWriteOrNone) {
  start(kOneBoard);
  constexpr u32 kWords = 4096;
  constexpr u32 kRounds = 4000;
  tFpgaSession* sessions[3] = {openSession(0), openSession(0), openSession(0)};
  for (tFpgaSession* s : sessions) ASSERT_NE(nullptr, s);
  std::atomic<bool> done{false}, failed{false};
  std::atomic<u32> torn{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    std::vector<u32> block(kWords);
    tStatus s;
    for (u32 round = 1; round <= kRounds; ++round) {
      std::fill(block.begin(), block.end(), round);
      sessions[0]->writeBlock(0, kWords, block.data(), 4, s);
      if (round % 100 == 0) sessions[0]->reset(s);
    }
    if (s.code != 0) failed = true;
    done = true;
  });
  for (u32 r = 1; r < 3; ++r) {
    threads.emplace_back([&, r] {
      std::vector<u32> block(kWords);
      while (!done) {
        tStatus s;
        sessions[r]->readBlock(0, kWords, block.data(), 4, s);
        if (s.code != 0) failed = true;
        if (static_cast<u32>(std::count(block.begin(), block.end(), block[0])) != kWords) ++torn;
      }
    });
  }
  threads.emplace_back([&] {
    while (!done) {
      sim.logReads(0, 1);
      sim.logReads(0, 0);
      sim.clearLog(0);
      sim.injectFault(0, TAVELDEVENUM_SIM_OP_GET32, TAVELDEVENUM_SIM_ANY_ATTRIBUTE, -61070, 0);
      sim.clearFaults(0);
      tStatus s;
      sessions[0]->irqWait(1, 1, s);  // gives the mutex up for a while
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(0u, torn.load());
  for (tFpgaSession* s : sessions) releaseSession(s);
}

}  // namespace

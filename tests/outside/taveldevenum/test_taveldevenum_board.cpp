// One simulated board through its device session, checked against the test
// control and the mapped register window.
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "tSimTestLibrary.h"
#include "tavelsrv/device/tFifoElementType.h"

namespace {

// Drives a simulated board through tFpgaSession and checks every effect from a second side: the
// test control in sim, the mapped register window or another session. The fixture starts two
// boards, VEL0 with a register window and VEL1 without, and opens a session on the first. Tests
// that use FIFOs call declareFifos() before starting, feeding or reading a channel. A negative
// code left in a tStatus turns later calls into no-ops, so tests assign a fresh tStatus after each
// expected failure.
constexpr tFifoElementType kU32 = {kFifoTypeU32, 32, 0};
constexpr tFifoElementType kI16 = {kFifoTypeI16, 16, 0};
constexpr tFifoElementType kU64 = {kFifoTypeU64, 64, 0};
constexpr u32 kViControl = 0x100;
constexpr u32 kInterruptEnable = 0x200;
// The status register lies 12 bytes after the enable register, here at 0x20C, and moves along with
// it.
constexpr u32 kInterruptStatus = kInterruptEnable + 12;

class taveldevenumBoard : public tSimTest {
 protected:
  void SetUp() override {
    start("[VEL0]\ntoken = BOARD-0\n[VEL1]\ntoken = BOARD-1\nwindow = off\n");
    session = openSession(0);
    ASSERT_NE(nullptr, session);
  }
  // The session goes back before the base class finalizes the library it came from.
  void TearDown() override {
    releaseSession(session);
    tSimTest::TearDown();
  }
  // Input 0 (target to host), output 1 (host to target), both U32; input 2 of
  // I16.
  void declareFifos() {
    // The configAdd calls describe the channels and configSet puts them into effect. The depths
    // asked for are rounded up to a power of two, so channels 0 and 1 get 128 elements and channel
    // 2 gets 16.
    tStatus status;
    session->configAddFifoInputEx(0, 0x1000, 100, &kU32, 1, status);
    session->configAddFifoOutputEx(1, 0x1100, 100, &kU32, 1, status);
    session->configAddFifoInputEx(2, 0x1200, 16, &kI16, 1, status);
    session->configSet(0, status);
    ASSERT_EQ(0, status.code);
  }
  std::vector<taveldevenum_sim_log_record> log() {
    // With no buffer the call returns the number of records, which sizes the vector for the second
    // call. No board operation may run between the two.
    u32 n = sim.readLog(0, nullptr, 0);
    std::vector<taveldevenum_sim_log_record> records(n);
    sim.readLog(0, records.data(), n);
    return records;
  }
  // Maps the whole register space. The pointer reaches the registers without a session call, so
  // tests can act as a program that bypasses the session.
  u8* window() {
    tStatus status;
    u32 size = session->getRegisterWindowSize(status);
    return reinterpret_cast<u8*>(session->mapRegisterWindow(size, status));
  }
  tFpgaSession* session = nullptr;
};

TEST_F(taveldevenumBoard, attributesAreSharedBySessionsAndAnswerPlausibly) {
  tStatus status;
  EXPECT_EQ(1u, session->get32(36, status));  // download permitted
  EXPECT_EQ(1u, session->get32(79, status));  // children ready
  EXPECT_EQ(0u, session->get32(48, status));  // nothing loaded yet
  EXPECT_NE(0u, session->get32(58, status));
  tFpgaSession* other = openSession(0);
  // Written through one session and read through the other: attributes belong to the board, not to
  // the session that set them.
  session->set32(45, 7, status);
  EXPECT_EQ(7u, other->get32(45, status));
  other->setString(1, "FPGAInterface\nsecond", status);
  EXPECT_EQ(0, status.code);
  char text[32];
  u32 length = 0;
  ASSERT_EQ(0, sim.getStringAttribute(0, 1, text, sizeof text, &length));
  EXPECT_STREQ("FPGAInterface\nsecond", text);
  releaseSession(other);
}

TEST_F(taveldevenumBoard, getStringNeedsRoomForTheTerminator) {
  ASSERT_EQ(0, sim.setStringAttribute(0, 3, "results"));  // 7 characters
  // The length reported is 7 without the terminator, even when the call fails, so a caller can
  // retry with one byte more. A size of 7 is therefore refused and 8 is the smallest that works.
  struct {
    u32 size;
    i32 code;
  } cases[] = {{0, -63080}, {1, -63080}, {7, -63080}, {8, 0}, {64, 0}};
  for (auto c : cases) {
    char buffer[64];
    // The fill shows whether a refused call has written to the buffer.
    memset(buffer, 'x', sizeof buffer);
    u32 needed = 0;
    tStatus status;
    session->getString(3, buffer, c.size, &needed, status);
    EXPECT_EQ(c.code, status.code) << c.size;
    EXPECT_EQ(7u, needed) << c.size;
    if (c.code == 0) {
      EXPECT_STREQ("results", buffer);
    } else {
      EXPECT_EQ('x', buffer[0]) << "nothing copied";
    }
  }
}

TEST_F(taveldevenumBoard, everyRegisterWidthAgreesBetweenSessionAndWindow) {
  u8* regs = window();
  ASSERT_NE(nullptr, regs);
  tStatus status;
  // Each offset is aligned to its width and no two values overlap: 0x10 takes one byte, 0x12 two,
  // 0x14 four and 0x18 eight.
  session->poke8(0x10, 0xA5, status);
  session->poke16(0x12, 0xBEEF, status);
  session->poke32(0x14, 0x01234567u, status);
  session->poke64(0x18, 0x0123456789ABCDEFull, status);
  ASSERT_EQ(0, status.code);
  u8 v8;
  u16 v16;
  u32 v32;
  u64 v64;
  memcpy(&v8, regs + 0x10, 1);
  memcpy(&v16, regs + 0x12, 2);
  memcpy(&v32, regs + 0x14, 4);
  memcpy(&v64, regs + 0x18, 8);
  EXPECT_EQ(0xA5, v8);
  EXPECT_EQ(0xBEEF, v16);
  EXPECT_EQ(0x01234567u, v32);
  EXPECT_EQ(0x0123456789ABCDEFull, v64);
  // Little-endian, byte by byte.
  EXPECT_EQ(0x67, regs[0x14]);

  // In little-endian order the lowest byte, 0x88, lies at 0x40, so each narrower read at that
  // offset returns the low end of the pattern.
  u64 pattern = 0x1122334455667788ull;
  memcpy(regs + 0x40, &pattern, 8);
  EXPECT_EQ(0x88u, session->peek8(0x40, status));
  EXPECT_EQ(0x7788u, session->peek16(0x40, status));
  EXPECT_EQ(0x55667788u, session->peek32(0x40, status));
  EXPECT_EQ(pattern, session->peek64(0x40, status));
  // The may-time-out flag in bit 31 of an offset names the same register.
  EXPECT_EQ(0x55667788u, session->peek32(0x80000040u, status));
  u32 raw = 0;
  ASSERT_EQ(0, sim.readRegisters(0, 0x14, &raw, 4));
  EXPECT_EQ(0x01234567u, raw);
  EXPECT_EQ(0, status.code);
}

TEST_F(taveldevenumBoard, accessesPastTheEndAreRefusedAndTouchNothing) {
  // The window is 0x40000 bytes. An access is refused when its last byte falls outside: 8 bytes at
  // size - 4 end four bytes too far, and 2 bytes at size - 1 end one byte too far. The last two
  // offsets are so large that adding the width could wrap in 32 bits.
  const u32 size = 256 * 1024;
  struct {
    u32 offset;
    u32 width;
  } cases[] = {{size - 4, 8}, {size - 1, 2}, {size, 1}, {0x7FFFFFFF, 4}, {0xFFFFFFFC, 8}};
  for (auto c : cases) {
    tStatus poke;
    tStatus peek;
    switch (c.width) {
      case 1:
        session->poke8(c.offset, 1, poke);
        session->peek8(c.offset, peek);
        break;
      case 2:
        session->poke16(c.offset, 1, poke);
        session->peek16(c.offset, peek);
        break;
      case 4:
        session->poke32(c.offset, 1, poke);
        session->peek32(c.offset, peek);
        break;
      default:
        session->poke64(c.offset, 1, poke);
        session->peek64(c.offset, peek);
        break;
    }
    EXPECT_EQ(-63036, poke.code) << c.offset;
    EXPECT_EQ(-63036, peek.code) << c.offset;
  }
  tStatus status;
  // In 32 bits 0x40000001 * 4 wraps to 4, so a check made there would see a harmless 4-byte write
  // at offset 16.
  u32 words[4] = {1, 2, 3, 4};
  // count * width overflows 32 bits; the check must be made in 64.
  session->writeBlock(16, 0x40000001u, words, 4, status);
  EXPECT_EQ(-63036, status.code);
  // The refused 8-byte poke at size - 4 began inside the window. A zero here shows that its lower
  // half was not written either.
  u32 tail = 0;
  ASSERT_EQ(0, sim.readRegisters(0, size - 4, &tail, 4));
  EXPECT_EQ(0u, tail);
}

TEST_F(taveldevenumBoard, blocksMoveEachWidthAndRefuseOthers) {
  u8 regs[64];
  for (u32 width : {1u, 2u, 4u, 8u}) {
    u8 out[32];
    // The data differs for each width, so bytes left over from the previous round cannot pass the
    // comparison.
    for (u32 i = 0; i < sizeof out; ++i) out[i] = static_cast<u8>(width * 31 + i);
    tStatus status;
    session->writeBlock(0x400, sizeof out / width, out, width, status);
    u8 in[32] = {};
    // The element width sits in the low four bits of the flags; width | 0x30 still means the same
    // width.
    session->readBlock(0x400, sizeof out / width, in, width | 0x30,
                       status);  // high flag bits ignored
    EXPECT_EQ(0, status.code) << width;
    EXPECT_EQ(0, memcmp(out, in, sizeof out)) << width;
    ASSERT_EQ(0, sim.readRegisters(0, 0x400, regs, sizeof out));
    EXPECT_EQ(0, memcmp(out, regs, sizeof out)) << width;
  }
  // None of these has 1, 2, 4 or 8 in its low four bits. 16 counts as width 0, because its set bit
  // lies above them.
  for (u32 flags : {0u, 3u, 5u, 7u, 16u, 15u}) {
    tStatus status;
    u8 buffer[16] = {};
    session->readBlock(0x400, 2, buffer, flags, status);
    EXPECT_EQ(-52005, status.code) << flags;
    // With the error from the read still standing, writeBlock would do nothing and the check below
    // would pass without testing it.
    status = tStatus();
    session->writeBlock(0x400, 2, buffer, flags, status);
    EXPECT_EQ(-52005, status.code) << flags;
  }
}

TEST_F(taveldevenumBoard, withTheWindowOffNothingIsMapped) {
  tFpgaSession* noWindow = openSession(1);
  tStatus status;
  EXPECT_EQ(0u, noWindow->getRegisterWindowSize(status));
  EXPECT_EQ(0u, noWindow->mapRegisterWindow(4096, status));
  EXPECT_EQ(-63193, status.code);
  releaseSession(noWindow);
  status = tStatus();
  // The last argument limits the fault to one call. Board 0 does have a window, so the failure
  // below comes from the injected code alone.
  ASSERT_EQ(0, sim.injectFault(0, TAVELDEVENUM_SIM_OP_MAP_WINDOW, TAVELDEVENUM_SIM_ANY_ATTRIBUTE,
                               -52008, 1));
  EXPECT_EQ(0u, session->mapRegisterWindow(4096, status));
  EXPECT_EQ(-52008, status.code);
}

TEST_F(taveldevenumBoard, fifoConfigGrantsADepth) {
  declareFifos();
  // The granted depth is the next power of two, with 16 as the least: 1 gives 16, 100 gives 128
  // and 128 stays. Zero and 2^40 are refused.
  struct {
    u64 asked;
    u64 granted;
    i32 code;
  } cases[] = {{1, 16, 0}, {100, 128, 0}, {128, 128, 0}, {0, 0, -63197}, {1ull << 40, 0, -63197}};
  for (auto c : cases) {
    tStatus status;
    u64 granted = 0;
    u64 second = 99;
    session->fifoConfig(0, c.asked, &granted, &second, status);
    EXPECT_EQ(c.code, status.code) << c.asked;
    if (c.code == 0) {
      EXPECT_EQ(c.granted, granted) << c.asked;
    }
  }
  tStatus status;
  // Channel 9 was not declared, which is reported with a different code from a bad depth.
  session->fifoConfig(9, 16, nullptr, nullptr, status);
  EXPECT_EQ(-52006, status.code);
}

TEST_F(taveldevenumBoard, loopbackCarriesHostDataBackToTheHost) {
  declareFifos();
  // Joins output 1 to input 0 on board 0, so what the host writes comes back on its read side.
  ASSERT_EQ(0, sim.setLoopback(0, 1, 0));
  tStatus status;
  session->fifoStart(0, status);
  session->fifoStart(1, status);
  // 300 elements divide evenly into six reads of 50 and five writes of 60, so neither loop runs
  // past the end of its vector.
  std::vector<u32> out(300);
  for (u32 i = 0; i < out.size(); ++i) out[i] = 0xC0DE0000u + i;
  // More than one ring of data: the reader drains while the writer waits for
  // room.
  std::thread reader([&] {
    std::vector<u32> in(out.size());
    tStatus readStatus;
    u32 got = 0;
    u32 remaining = 0;
    for (u32 done = 0; done < in.size(); done += 50) {
      // Each side waits up to 5 seconds for the other. Both threads have to run at once, since 300
      // elements do not fit in a ring of 128.
      session->fifoRead(0, in.data() + done, 50, &kU32, 5000, &got, &remaining, readStatus);
      ASSERT_EQ(0, readStatus.code);
      ASSERT_EQ(50u, got);
    }
    EXPECT_EQ(out, in);
  });
  u32 empty = 0;
  for (u32 done = 0; done < out.size(); done += 60) {
    session->fifoWrite(1, out.data() + done, 60, &kU32, 5000, &empty, status);
    ASSERT_EQ(0, status.code);
  }
  // The reader uses out and session by reference, so it has to end before they go away.
  reader.join();
}

TEST_F(taveldevenumBoard, readsAreAllOrNothingAndTimeOutWithCounts) {
  declareFifos();
  u32 fed[3] = {7, 8, 9};
  ASSERT_EQ(0, sim.feedFifo(0, 0, fed, 3));
  tStatus status;
  u32 buffer[10] = {};
  u32 got = 99;
  u32 remaining = 0;
  // Ten elements are asked for and three are there. The read takes none of them, and remaining
  // still reports the three, which the next read then gets.
  session->fifoRead(0, buffer, 10, &kU32, 20, &got, &remaining, status);
  EXPECT_EQ(-50400, status.code);
  EXPECT_EQ(0u, got);
  EXPECT_EQ(3u, remaining);
  status = tStatus();
  session->fifoRead(0, buffer, 3, &kU32, 0, &got, &remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(3u, got);
  EXPECT_EQ(0u, remaining);
  EXPECT_EQ(0, memcmp(fed, buffer, sizeof fed));

  // Scripted time-outs end at once, whatever the timeout asked for.
  ASSERT_EQ(0, sim.feedFifo(0, 0, fed, 3));
  // The next two transfers on channel 1 are to time out. The writes below ask for the longest wait
  // there is and would otherwise succeed at once, as the ring is empty.
  ASSERT_EQ(0, sim.timeOutFifo(0, 1, 2));
  u32 empty = 0;
  for (int i = 0; i < 2; ++i) {
    status = tStatus();
    session->fifoWrite(1, fed, 3, &kU32, 0xFFFFFFFFu, &empty, status);
    EXPECT_EQ(-50400, status.code);
    EXPECT_EQ(16u * 8, empty);  // 100 rounded up to 128, all free
  }
  status = tStatus();
  session->fifoWrite(1, fed, 3, &kU32, 0, &empty, status);
  EXPECT_EQ(0, status.code);
  // Of 128 elements three are now taken. The two timed-out writes queued nothing, or fewer would
  // be free.
  EXPECT_EQ(125u, empty);
  u32 drained[8] = {};
  u32 n = 0;
  ASSERT_EQ(0, sim.drainFifo(0, 1, drained, 8, &n));
  EXPECT_EQ(3u, n);
  EXPECT_EQ(9u, drained[2]);
}

TEST_F(taveldevenumBoard, fifoMisuseIsRefused) {
  declareFifos();
  u32 buffer[4] = {};
  u32 got = 0;
  u32 remaining = 0;
  const tFifoElementType u32Device = {kFifoTypeU32, 32, 32};  // the third word does not count
  // Each row breaks one rule, except the last, which reads zero elements and succeeds. A count of
  // 129 is refused outright instead of timing out, because a ring of 128 could not satisfy it
  // however long the wait.
  struct {
    u32 channel;
    const tFifoElementType* type;
    u32 count;
    i32 code;
  } cases[] = {
      {2, &kU32, 1, -63196},                             // declared I16
      {0, &kI16, 1, -63196},   {1, &kU32, 1, -52005},    // a host-to-target FIFO is not read
      {5, &kU32, 1, -52006},                             // never declared
      {0, nullptr, 1, -52005}, {0, &kU32, 129, -63197},  // more than the ring holds
      {0, &u32Device, 0, 0},
  };
  for (auto c : cases) {
    tStatus status;
    session->fifoRead(c.channel, buffer, c.count, c.type, 0, &got, &remaining, status);
    EXPECT_EQ(c.code, status.code) << c.channel << " " << c.count;
  }
  tStatus status;
  // The opposite direction is refused as well: channel 0 runs from target to host and cannot be
  // written.
  session->fifoWrite(0, buffer, 1, &kU32, 0, &remaining, status);
  EXPECT_EQ(-52005, status.code);
}

TEST_F(taveldevenumBoard, acquiredRegionsAreContiguousAndCommittedOnRelease) {
  declareFifos();
  tStatus status;
  u64 depth = 0;
  // Shrinks the ring from 128 to 16 elements so that the wrap is reached with little data.
  session->fifoConfig(1, 16, &depth, nullptr, status);
  ASSERT_EQ(16u, depth);
  u32 filler[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  u32 empty = 0;
  session->fifoWrite(1, filler, 10, &kU32, 0, &empty, status);
  u32 drained[10];
  u32 n = 0;
  ASSERT_EQ(0, sim.drainFifo(0, 1, drained, 10, &n));  // the ring now starts at 10
  void* region = nullptr;
  u32 acquired = 0;
  u32 remaining = 0;
  // Ten of 16 positions have been passed, which leaves 6 up to the end of the ring. The request
  // for 8 is cut to those 6 instead of failing, and of the 16 free elements 10 remain.
  session->fifoAcquireElements(1, &region, 8, &kU32, true, 0, &acquired, &remaining, status);
  ASSERT_EQ(0, status.code);
  EXPECT_EQ(6u, acquired);  // up to the wrap
  EXPECT_EQ(10u, remaining);
  u32* words = static_cast<u32*>(region);
  for (u32 i = 0; i < acquired; ++i) words[i] = 100 + i;
  // A plain write may not land inside the region handed out.
  session->fifoWrite(1, filler, 1, &kU32, 0, &empty, status);
  EXPECT_EQ(-52003, status.code);
  status = tStatus();
  // Releasing more than the 6 acquired is refused and leaves the region held, so the correct
  // release afterwards still works.
  session->fifoReleaseElements(1, 7, status);
  EXPECT_EQ(-52005, status.code);
  status = tStatus();
  session->fifoReleaseElements(1, 6, status);
  ASSERT_EQ(0, status.code);
  // Releasing is what hands the words to the target; they come out in order, 100 to 105.
  ASSERT_EQ(0, sim.drainFifo(0, 1, drained, 10, &n));
  ASSERT_EQ(6u, n);
  EXPECT_EQ(105u, drained[5]);

  // Read side: test-fed data read in place.
  u32 fed[4] = {41, 42, 43, 44};
  ASSERT_EQ(0, sim.feedFifo(0, 0, fed, 4));
  session->fifoAcquireElements(0, &region, 4, &kU32, false, 0, &acquired, &remaining, status);
  ASSERT_EQ(4u, acquired);
  EXPECT_EQ(0, memcmp(region, fed, sizeof fed));
  // All four elements are held by the first acquire, so another one finds nothing and times out.
  // They leave the FIFO at the release, after which filled is 0.
  session->fifoAcquireElements(0, &region, 1, &kU32, false, 0, &acquired, &remaining, status);
  EXPECT_EQ(-50400, status.code);
  status = tStatus();
  session->fifoReleaseElements(0, 4, status);
  taveldevenum_sim_fifo_info info;
  ASSERT_EQ(0, sim.getFifoInfo(0, 0, &info));
  EXPECT_EQ(0u, info.filled);
}

TEST_F(taveldevenumBoard, theCounterFeederFillsTargetToHostFifos) {
  tStatus status;
  session->configAddFifoInputEx(3, 0, 16, &kU64, 1, status);
  session->configSet(0, status);
  // Starts the feeder on channel 3 at 1000. The 26 elements read below exceed the depth of 16, so
  // the count has to carry on without a gap while the ring is refilled.
  ASSERT_EQ(0, sim.setCounterFeeder(0, 3, 1, 1000));
  u64 values[40];
  u32 got = 0;
  u32 remaining = 0;
  session->fifoRead(3, values, 10, &kU64, 100, &got, &remaining, status);
  session->fifoRead(3, values + 10, 16, &kU64, 100, &got, &remaining, status);
  ASSERT_EQ(0, status.code);
  for (u32 i = 0; i < 26; ++i) EXPECT_EQ(1000u + i, values[i]);
}

TEST_F(taveldevenumBoard, interruptsAreWaitedForAndClearedByWritingOnes) {
  tStatus status;
  // Attribute 17 tells the board where the interrupt registers lie, and the session has to reserve
  // the interrupts before it may wait for them.
  session->set32(17, kInterruptEnable, status);
  session->irqReserve(status);
  // Off until attribute 35 enables them: a raised interrupt is latched, not
  // seen.
  ASSERT_EQ(0, sim.raiseIrq(0, 0x4));
  EXPECT_EQ(0u, session->irqWait(0x4, 20, status));
  EXPECT_EQ(63073, status.code);
  status = tStatus();
  session->set32(35, 1, status);
  // The wait returns those bits of the mask that are asserted: 0x4 out of 0x6. It does not clear
  // them, so 0x4 is still asserted further down.
  EXPECT_EQ(0x4u, session->irqWait(0x6, 0, status));
  EXPECT_EQ(0, status.code);

  // Raised from another thread while the wait blocks.
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sim.raiseIrq(0, 0x10);
  });
  // The interrupt comes after about 20 ms, well within the 5000 ms allowed, so a return of 0x10
  // means the blocked wait was woken.
  EXPECT_EQ(0x10u, session->irqWait(0x10, 5000, status));
  raiser.join();

  // Write one to clear, through the mapped window as the direct access path
  // does.
  u32 ones = 0x14;
  memcpy(window() + kInterruptStatus, &ones, 4);
  u32 asserted = 0xFF;
  ASSERT_EQ(0, sim.getAssertedIrqs(0, &asserted));
  EXPECT_EQ(0u, asserted);
  EXPECT_EQ(0u, session->irqWait(0x14, 10, status));
  EXPECT_EQ(63073, status.code);
  status = tStatus();
  sim.raiseIrq(0, 0x3);
  // Of the two raised bits in 0x3 the write clears bit 0 and leaves bit 1, so 0x2 remains.
  session->poke32(kInterruptStatus, 0x1, status);
  ASSERT_EQ(0, sim.getAssertedIrqs(0, &asserted));
  EXPECT_EQ(0x2u, asserted);
}

TEST_F(taveldevenumBoard, aSecondSessionCannotReserveOrWaitWhileTheFirstHoldsIt) {
  tFpgaSession* other = openSession(0);
  tStatus status;
  session->irqReserve(status);
  ASSERT_EQ(0, status.code);
  other->irqReserve(status);
  EXPECT_EQ(-63193, status.code);
  status = tStatus();
  // Waiting depends on the session's own reservation, so it is refused even though the interrupts
  // are reserved on this board.
  other->irqWait(1, 0, status);
  EXPECT_EQ(-63193, status.code);
  status = tStatus();
  session->irqUnreserve(status);
  other->irqReserve(status);
  EXPECT_EQ(0, status.code);
  // Releasing a session gives its reservation back.
  releaseSession(other);
  session->irqReserve(status);
  EXPECT_EQ(0, status.code);
}

// Uses a status of its own, so an error standing in the test's status cannot turn the read into a
// no-op.
u32 control(tFpgaSession* s) {
  tStatus status;
  return s->peek32(kViControl, status);
}

TEST_F(taveldevenumBoard, theControlRegisterRunsAbortsAndStopsByItself) {
  tStatus status;
  // Attribute 39 gives the address of the control register. Until it is set, a write to 0x100 has
  // no side effect.
  session->set32(39, kViControl, status);
  EXPECT_EQ(0u, control(session));
  // Writing 2 starts a run and reads back as state 2; writing 4 and then 0 brings the state back
  // to 0.
  session->poke32(kViControl, 2, status);
  EXPECT_EQ(2u, control(session));
  session->poke32(kViControl, 4, status);
  session->poke32(kViControl, 0, status);
  EXPECT_EQ(0u, control(session));

  // With a run delay the state turns only later; with a self-stop it ends in 3.
  ASSERT_EQ(0, sim.setRunTiming(0, 30, 30));
  session->poke32(kViControl, 2, status);
  EXPECT_EQ(0u, control(session));
  auto start = std::chrono::steady_clock::now();
  // The running state lasts about 30 ms, so polling every 2 ms should not miss it. Both loops
  // count their 5 second limit from the same start.
  while (control(session) != 2 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(2u, control(session));
  while (control(session) != 3 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(3u, control(session));

  // Error bits show beside the state; an invalid program does not run.
  ASSERT_EQ(0, sim.setControl(0, TAVELDEVENUM_SIM_STATE_INVALID, 0x40));
  EXPECT_EQ(0x41u, control(session));
  session->poke32(kViControl, 2, status);
  EXPECT_EQ(0x41u, control(session));
  // 0x8 is not accepted as an error bit.
  EXPECT_EQ(-52005, sim.setControl(0, 0, 0x8));
  EXPECT_EQ(0, status.code);

  // A run written straight into the window is taken up as well.
  ASSERT_EQ(0, sim.setControl(0, 0, 0));
  ASSERT_EQ(0, sim.setRunTiming(0, 0, 0));
  // With both delays back at zero the run can show in the very next read. The memcpy makes no
  // session call, so the board has to notice the new word itself.
  u32 run = 2;
  memcpy(window() + kViControl, &run, 4);
  EXPECT_EQ(2u, control(session));
}

TEST_F(taveldevenumBoard, resetReturnsRegistersAndDropsTheChildrenForAWhile) {
  declareFifos();
  tStatus status;
  session->set32(39, kViControl, status);
  session->set32(17, kInterruptEnable, status);
  session->set32(35, 1, status);
  session->poke32(0x500, 0xFFFF, status);
  session->poke32(kViControl, 2, status);
  sim.raiseIrq(0, 1);
  u32 fed[2] = {1, 2};
  sim.feedFifo(0, 0, fed, 2);
  // Keeps the children away for 40 ms after the reset, long enough for the check of attribute 79
  // to find them not ready.
  ASSERT_EQ(0, sim.setChildDelay(0, 40));
  session->reset(status);
  ASSERT_EQ(0, status.code);
  EXPECT_EQ(0u, session->peek32(0x500, status));
  EXPECT_EQ(0u, control(session));
  u32 asserted = 1;
  sim.getAssertedIrqs(0, &asserted);
  EXPECT_EQ(0u, asserted);
  taveldevenum_sim_fifo_info info;
  sim.getFifoInfo(0, 0, &info);
  EXPECT_EQ(0u, info.filled);
  EXPECT_EQ(0u, session->get32(79, status));
  auto start = std::chrono::steady_clock::now();
  while (session->get32(79, status) == 0 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(1u, session->get32(79, status));
  // The child status code is whatever the test sets in attribute 81.
  sim.setAttribute(0, 81, static_cast<u32>(-61000));
  EXPECT_EQ(static_cast<u32>(-61000), session->get32(81, status));

  // The diagram-reset register (attribute 37) resets the registers too.
  session->set32(37, 0x300, status);
  session->poke32(0x500, 0xAB, status);
  session->poke32(0x300, 1, status);
  EXPECT_EQ(0u, session->peek32(0x500, status));
  EXPECT_EQ(0u, session->peek32(0x300, status));
}

// A small bitfile with one %s for the auto-run flag. The signature's address is the base 4096 plus
// the offset 64. Offsets appear in both hexadecimal and decimal, and the signature in both letter
// cases, so the parser meets each form.
constexpr char kBitfile[] =
    "<Bitfile><SignatureRegister>0123456789abcdefFEDCBA9876543210</"
    "SignatureRegister>"
    "<AutoRunWhenDownloaded>%s</AutoRunWhenDownloaded>"
    "<CompilationResults><TaFpga><BaseAddressOnDevice>4096</"
    "BaseAddressOnDevice></TaFpga>"
    "</CompilationResults><VI><RegisterList>"
    "<Register><Name>ViControl</Name><Offset>0x100</Offset></Register>"
    "<Register><Name>ViSignature</Name><Offset>64</Offset></Register>"
    "</RegisterList></VI></Bitfile>";

std::string bitfile(bool autoRun) {
  char text[1024];
  snprintf(text, sizeof text, kBitfile, autoRun ? "true" : "false");
  return text;
}

TEST_F(taveldevenumBoard, downloadKeepsTheDataAndShowsTheSignature) {
  tStatus status;
  const u8 bits[] = {0x00, 0xFF, 0x00, 0x42};  // binary, with NULs
  std::string xml = bitfile(false);
  session->download(bits, sizeof bits, xml.data(), static_cast<u32>(xml.size()), 0, status);
  ASSERT_EQ(0, status.code);
  EXPECT_EQ(1u, session->get32(48, status));
  // The 32 hexadecimal digits fill four words, eight digits each with the first digit highest:
  // 01234567 becomes words[0] and 89abcdef becomes words[1].
  u32 words[4] = {};
  session->readBlock(4096 + 64, 4, words, 4, status);
  EXPECT_EQ(0x01234567u, words[0]);
  EXPECT_EQ(0x89ABCDEFu, words[1]);
  EXPECT_EQ(0xFEDCBA98u, words[2]);
  EXPECT_EQ(0x76543210u, words[3]);
  u8 copy[8] = {};
  u32 length = 0;
  ASSERT_EQ(0, sim.getDownload(0, 0, copy, sizeof copy, &length));
  EXPECT_EQ(sizeof bits, length);
  EXPECT_EQ(0, memcmp(bits, copy, sizeof bits));
  // A null buffer of size 0 asks for the length alone; part 1 is the XML text, part 0 the bits.
  ASSERT_EQ(0, sim.getDownload(0, 1, nullptr, 0, &length));
  EXPECT_EQ(xml.size(), length);
  // The signature survives a reset: it belongs to the loaded bitfile.
  session->reset(status);
  session->readBlock(4096 + 64, 4, words, 4, status);
  EXPECT_EQ(0x76543210u, words[3]);

  // A null pointer with a length of 4 is refused, and the refused download neither counts nor
  // replaces the earlier one.
  session->download(nullptr, 4, xml.data(), 0, 0, status);
  EXPECT_EQ(-52005, status.code);
  EXPECT_EQ(1u, sim.downloadCount(0));
}

TEST_F(taveldevenumBoard, anAutoRunBitfileStartsAfterItsDownload) {
  tStatus status;
  // The control register's address is set before the download, so the run can be seen there
  // although no run command is written.
  session->set32(39, kViControl, status);
  std::string xml = bitfile(true);
  const u8 bits[] = {1};
  session->download(bits, 1, xml.data(), static_cast<u32>(xml.size()), 0, status);
  EXPECT_EQ(2u, control(session));
}

TEST_F(taveldevenumBoard, injectedFaultsHitTheirOperationAndAttributeOnly) {
  // The last argument is how many calls fail: two reads of attribute 48 fail and the third
  // succeeds. Attribute 45 is read first to show that it stays unaffected.
  ASSERT_EQ(0, sim.injectFault(0, TAVELDEVENUM_SIM_OP_GET32, 48, -61070, 2));
  tStatus status;
  EXPECT_EQ(0u, session->get32(45, status));
  EXPECT_EQ(0, status.code);
  for (int i = 0; i < 2; ++i) {
    status = tStatus();
    session->get32(48, status);
    EXPECT_EQ(-61070, status.code);
  }
  status = tStatus();
  session->get32(48, status);
  EXPECT_EQ(0, status.code);

  // A count of 0 makes the fault stand until clearFaults. The peek still works, because the fault
  // is tied to poke32, and reads 0, because the failed pokes stored nothing.
  ASSERT_EQ(
      0, sim.injectFault(0, TAVELDEVENUM_SIM_OP_POKE32, TAVELDEVENUM_SIM_ANY_ATTRIBUTE, -52008, 0));
  for (int i = 0; i < 3; ++i) {
    status = tStatus();
    session->poke32(0x20, 5, status);
    EXPECT_EQ(-52008, status.code);
  }
  EXPECT_EQ(0u, session->peek32(0x20, status));
  sim.clearFaults(0);
  status = tStatus();
  session->poke32(0x20, 5, status);
  EXPECT_EQ(5u, session->peek32(0x20, status));
  EXPECT_EQ(-52005, sim.injectFault(0, 37, 0, -1, 1));  // release is no device operation
}

TEST_F(taveldevenumBoard, theCallLogKeepsWritesInOrderAndAStandingErrorDoesNothing) {
  // Opening the session may have left records, and the indexes below rely on an empty log.
  sim.clearLog(0);
  tStatus status;
  session->set32(23, 2, status);
  session->setString(1, "interactive", status);
  session->poke32(0x30, 9, status);
  session->fifoStopAll(status);
  tStatus failed;
  // Calls given a status that already holds an error are skipped: they are not logged, they change
  // nothing and they leave the code at -1.
  failed.code = -1;
  session->set32(23, 4, failed);
  session->poke32(0x30, 10, failed);
  EXPECT_EQ(-1, failed.code);
  std::vector<taveldevenum_sim_log_record> records = log();
  ASSERT_EQ(4u, records.size());
  EXPECT_EQ(TAVELDEVENUM_SIM_OP_SET32, records[0].operation);
  EXPECT_EQ(23u, records[0].argument);
  EXPECT_EQ(2u, records[0].value);
  EXPECT_EQ(TAVELDEVENUM_SIM_OP_SET_STRING, records[1].operation);
  // For a string the log holds its length: "interactive" has 11 characters.
  EXPECT_EQ(11u, records[1].value);
  EXPECT_EQ(TAVELDEVENUM_SIM_OP_POKE32, records[2].operation);
  EXPECT_EQ(0x30u, records[2].argument);
  EXPECT_EQ(TAVELDEVENUM_SIM_OP_FIFO_STOP_ALL, records[3].operation);
  // 9 comes from the successful poke; the skipped one would have left 10.
  EXPECT_EQ(9u, session->peek32(0x30, status));
}

TEST_F(taveldevenumBoard, readsEnterTheLogOnlyWhileAskedFor) {
  tStatus status;
  u32 words[4];
  sim.clearLog(0);
  session->peek32(0x30, status);
  session->readBlock(0x40, 4, words, 4, status);
  EXPECT_TRUE(log().empty());
  // Turns read logging on for board 0. The two reads made before this left no record, and the
  // three after it leave one each.
  ASSERT_EQ(0, sim.logReads(0, 1));
  session->peek8(0x31, status);
  session->peek64(0x38, status);
  session->readBlock(0x40, 4, words, 4, status);
  ASSERT_EQ(0, status.code);
  std::vector<taveldevenum_sim_log_record> records = log();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(TAVELDEVENUM_SIM_OP_PEEK8, records[0].operation);
  EXPECT_EQ(0x31u, records[0].argument);
  EXPECT_EQ(TAVELDEVENUM_SIM_OP_PEEK64, records[1].operation);
  EXPECT_EQ(TAVELDEVENUM_SIM_OP_READ_BLOCK, records[2].operation);
  EXPECT_EQ(0x40u, records[2].argument);
  // A block is logged once, with its offset as the argument and its element count, not its size of
  // 16 bytes, as the value.
  EXPECT_EQ(4u, records[2].value);
  ASSERT_EQ(0, sim.logReads(0, 0));
  sim.clearLog(0);
  session->peek16(0x30, status);
  EXPECT_TRUE(log().empty());
}

// The board finds its side-effect registers without a search on each call, so
// a moved address must be followed and the old one let go.
TEST_F(taveldevenumBoard, sideEffectRegistersFollowTheirAttributes) {
  tStatus status;
  u8* regs = window();
  const u32 run = 2, ones = 0xFFFFFFFFu;
  session->set32(39, kViControl, status);
  // The control register moves from 0x100 to 0x140. A 2 at the old address is now plain data that
  // reads back, while at the new address it starts a run.
  session->set32(39, kViControl + 0x40, status);
  memcpy(regs + kViControl, &run, 4);
  EXPECT_EQ(0u, session->peek32(kViControl + 0x40, status)) << "the old address is not watched";
  EXPECT_EQ(2u, session->peek32(kViControl, status));
  memcpy(regs + kViControl + 0x40, &run, 4);
  EXPECT_EQ(2u, session->peek32(kViControl + 0x40, status)) << "the new address runs";

  // The interrupt status moves with attribute 17.
  session->set32(35, 1, status);
  session->set32(17, kInterruptEnable, status);
  // The enable register moves to 0x300, which takes the status register from 0x20C to 0x30C.
  session->set32(17, kInterruptEnable + 0x100, status);
  ASSERT_EQ(0, sim.raiseIrq(0, 0x5));
  // All ones would clear every interrupt if this address were still the status register.
  memcpy(regs + kInterruptStatus, &ones, 4);
  EXPECT_EQ(0x5u, session->irqWait(0x5, 0, status)) << "the old address acknowledges nothing";
  memcpy(regs + kInterruptStatus + 0x100, &ones, 4);
  EXPECT_EQ(0u, session->irqWait(0x5, 0, status));
  EXPECT_EQ(63073, status.code);
  status = tStatus();

  // DiagramReset at the address in attribute 37; 0 watches nothing.
  const u32 pattern = 0x5A5A5A5Au, resetWord = 1;
  memcpy(regs + 0x600, &pattern, 4);
  // Setting the attribute and then clearing it to 0 leaves no reset register, so the 1 written to
  // 0x500 is ordinary data and the pattern at 0x600 survives.
  session->set32(37, 0x500, status);
  session->set32(37, 0, status);
  memcpy(regs + 0x500, &resetWord, 4);
  EXPECT_EQ(pattern, session->peek32(0x600, status));
  // The 1 is still at 0x500, so pointing the attribute back at it is enough to bring on the reset
  // without another write.
  session->set32(37, 0x500, status);
  EXPECT_EQ(0u, session->peek32(0x600, status)) << "a nonzero word there resets the registers";
  EXPECT_EQ(0, status.code);
}

// A block read on a quiet board copies without the board's mutex; whatever a
// call under it would meet must still decide the result. In order: each case
// leaves the board as the next one expects.
TEST_F(taveldevenumBoard, aBlockReadMeetsFaultsAndSideEffectsAsEveryCallDoes) {
  constexpr u32 kPattern = 0x5A5A5A5Au, kUntouched = 0xEEEEEEEEu, kOnes = 0xFFFFFFFFu;
  constexpr u32 kData = 0x600, kDiagramReset = 0x500;
  u8* regs = window();
  ASSERT_NE(nullptr, regs);
  auto windowWrite = [&](u32 offset, u32 value) { memcpy(regs + offset, &value, 4); };
  struct tCase {
    const char* name;
    std::function<void(tStatus&)> arrange;
    u32 offset;
    i32 code;
    u32 word;
  };
  const tCase cases[] = {
      {"quiet", [](tStatus&) {}, kData, 0, kPattern},
      {"a standing error", [](tStatus& status) { status.code = -1; }, kData, -1, kUntouched},
      {"a fault on block reads",
       [&](tStatus&) {
         sim.injectFault(0, TAVELDEVENUM_SIM_OP_READ_BLOCK, TAVELDEVENUM_SIM_ANY_ATTRIBUTE, -61070,
                         1);
       },
       kData, -61070, kUntouched},
      {"that fault used up", [](tStatus&) {}, kData, 0, kPattern},
      {"a fault elsewhere",
       [&](tStatus&) { sim.injectFault(0, TAVELDEVENUM_SIM_OP_GET32, 48, -61070, 0); }, kData, 0,
       kPattern},
      {"a diagram reset written through the window",
       [&](tStatus& status) {
         sim.clearFaults(0);
         session->set32(37, kDiagramReset, status);
         windowWrite(kDiagramReset, 1);
       },
       kData, 0, 0},
      {"an interrupt acknowledged through the window",
       [&](tStatus& status) {
         session->set32(37, 0, status);
         session->set32(17, kInterruptEnable, status);
         windowWrite(kInterruptStatus, kOnes);
       },
       kInterruptStatus, 0, 0},
  };
  for (const tCase& c : cases) {
    ASSERT_EQ(0, sim.writeRegisters(0, kData, &kPattern, 4));
    tStatus status;
    c.arrange(status);
    u32 word = kUntouched;
    session->readBlock(c.offset, 1, &word, 4, status);
    EXPECT_EQ(c.code, status.code) << c.name;
    EXPECT_EQ(c.word, word) << c.name;
  }
}

TEST_F(taveldevenumBoard, invokeAnswersAFixedFunctionOfItsArguments) {
  tStatus status;
  u64 out0 = 0;
  u64 out1 = 0;
  // Both outputs are 42 here: 40 and 2 have no bit in common, so their exclusive or equals their
  // sum.
  session->invoke0(40, 2, &out0, &out1, status);
  EXPECT_EQ(42u, out0);
  EXPECT_EQ(40u ^ 2u, out1);
  session->invoke1(77, status);
  u32 value = 0;
  ASSERT_EQ(0, sim.lastInvoke1(0, &value));
  EXPECT_EQ(77u, value);
}

TEST_F(taveldevenumBoard, eventsAreWaitedForWhileEnabled) {
  tStatus status;
  // Waiting for an event that has not been enabled fails at once with its own code, not with the
  // time-out code seen below.
  session->eventWait(3, 0, status);
  EXPECT_EQ(-52010, status.code);
  status = tStatus();
  session->eventEnable(3, status);
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sim.signalEvent(0, 3);
  });
  session->eventWait(3, 5000, status);
  EXPECT_EQ(0, status.code);
  signaller.join();
  // The first wait used up the signal, so the second finds none and times out after 10 ms.
  session->eventWait(3, 10, status);
  EXPECT_EQ(-52007, status.code);
  status = tStatus();
  // Event number 32 is outside the accepted range.
  session->eventEnable(32, status);
  EXPECT_EQ(-63197, status.code);
}

}  // namespace

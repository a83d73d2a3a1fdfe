// The cfpga forms, the register fast path, interrupts and the broker through
// the exports of the real libtavelsrv.so, on simulated boards: VEL0 maps its
// registers into the process, VEL1 does not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tBoardControl.h"
#include "taveldevenum_sim.h"
#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

// Runs the fixture's tests once on board 0 and once on board 1, and the broker test once without a
// session. The fixture opens a session on the board by name and clears the board's log, so a test
// can count with boardOperations() which calls got as far as the board. Results are checked from
// two sides: the return codes and outputs of the exports, and the registers, attributes and log
// read through gSim. Tests that need working FIFOs call declareWordLoopback() first, which joins
// the outgoing FIFO to the incoming one so that written words can be read back.
constexpr int32_t kInvalidSession = -63195;
constexpr int32_t kInvalidArgument = -52005;
constexpr int32_t kInternal = -52003;
constexpr int32_t kNotAvailable = -63193;
constexpr uint32_t kToBoard = 0;    // host-to-target FIFO
constexpr uint32_t kFromBoard = 1;  // target-to-host FIFO, fed by kToBoard
constexpr uint32_t kWordType = 7;
// Used as the declared depth and as the depth asked of DMAConfigure2. The round trip writes half
// of it, 32 words, before it reads any, so the write fits without a reader running beside it.
constexpr uint32_t kDepth = 64;

using tavel_system::gSim;

class CfpgaFamily : public tavel_system::tBoardSuite,
                    public ::testing::WithParamInterface<uint32_t> {
 protected:
  // The parameter gives both the resource name for the open and the device number for gSim, so the
  // two sides look at the same board.
  void SetUp() override {
    device = GetParam();
    std::string name = "VEL" + std::to_string(device);
    int32_t status = 0;
    session = TaVelSrv_device_open(name.c_str(), &status);
    ASSERT_EQ(0, status);
    // Cleared after the open, so the counts of boardOperations() leave out whatever opening the
    // session did.
    ASSERT_EQ(0, gSim->clearLog(device));
  }
  // Runs even when an ASSERT has ended the test early, so the session is closed on that path too.
  void TearDown() override {
    int32_t status = 0;
    TaVelSrv_device_close(session, &status);
    EXPECT_EQ(0, status);
  }

  // Declares two word FIFOs and connects them on the board.
  void declareWordLoopback() {
    int32_t status = 0;
    // Inputs and outputs are named from the host's side.
    TaVelSrv_device_configAddFifoOutputEx(session, kToBoard, 0x100, kDepth, 0, &status);
    TaVelSrv_device_configAddFifoInputEx(session, kFromBoard, 0x200, kDepth, 0, &status);
    TaVelSrv_device_configSet(session, 0, &status);
    // One status goes through all three calls and is looked at only here, after configSet.
    ASSERT_EQ(0, status);
    auto setLoopback =
        gSim->get<decltype(taveldevenum_sim_setLoopback)>("taveldevenum_sim_setLoopback");
    ASSERT_EQ(0, setLoopback(device, kToBoard, kFromBoard));
    for (uint32_t channel : {kToBoard, kFromBoard}) {
      uint64_t granted = 0;
      ASSERT_EQ(0, TaVelSrv_cfpga_DMAConfigure2(session, channel, kDepth, &granted));
      // The call may grant more than was asked, so this is a lower bound and not an equality.
      EXPECT_GE(granted, kDepth);
      ASSERT_EQ(0, TaVelSrv_fpga_DMAStart(session, channel));
    }
  }

  uint32_t boardOperations(uint32_t operation) {
    return tavel_system::boardOperations(device, operation);
  }

  uint32_t device = 0;
  uint32_t session = 0;
};

TEST_P(CfpgaFamily, ScalarWordsGoRoundTheBoardAndComeBackUnchanged) {
  declareWordLoopback();
  std::vector<uint32_t> sent(kDepth / 2), received(kDepth / 2, 0);
  // Distinct values, 0xC0DE0000, 0xC0DE0007 and so on up to 0xC0DE00D9, so a lost, doubled or
  // swapped word breaks the comparison.
  for (uint32_t i = 0; i < sent.size(); ++i) sent[i] = 0xC0DE0000u + i * 7;
  uint32_t remaining = 0;
  ASSERT_EQ(0, TaVelSrv_cfpga_DMAWriteWithScalarType(session, kToBoard, sent.size(), sent.data(),
                                                     kWordType, 32, 1000, &remaining));
  ASSERT_EQ(0, TaVelSrv_cfpga_DMAReadWithScalarType(session, kFromBoard, received.size(), kWordType,
                                                    32, 1000, received.data(), &remaining));
  EXPECT_EQ(sent, received);
  // Both transfers are given the same variable, so this is its value after the read: 32 words went
  // out and 32 were taken back.
  EXPECT_EQ(0u, remaining);
  EXPECT_EQ(0, TaVelSrv_fpga_DMAStop(session, kFromBoard));
  // kFromBoard is already stopped at this point, so stopping all must also succeed when one
  // channel no longer runs.
  EXPECT_EQ(0, TaVelSrv_fpga_DMAStopAll(session));
}

// A width that does not fit the type code's elements would let the device
// write past the caller's buffer: refused before the device is asked.
TEST_P(CfpgaFamily, ATypeCodeAndWidthThatDoNotBelongTogetherMoveNothing) {
  // The FIFOs are declared and started first, so that the pair of type code and width is what is
  // wrong and a refusal cannot come from a missing FIFO.
  declareWordLoopback();
  struct {
    const char* why;
    uint32_t typeCode, bits;
  } const rows[] = {
      {"64-bit width into 4-byte elements", kWordType, 64},
      {"32-bit width into 1-byte elements", 5, 32},
      {"16-bit width into 1-byte signed elements", 1, 16},
      {"no width", kWordType, 0},
      {"type code 0", 0, 8},
      {"type code 9", 9, 8},
  };
  for (const auto& row : rows) {
    // Buffer and remaining start with known values, 0xEE and 77, so a call that touched either
    // before refusing is found out. Four elements of at most 64 bits take 32 bytes, so they would
    // fit in the 64 even if a call went through.
    std::vector<uint8_t> buffer(64, 0xEE);
    uint32_t remaining = 77;
    void* region = nullptr;
    uint32_t acquired = 0;
    EXPECT_EQ(kInvalidArgument,
              TaVelSrv_cfpga_DMAWriteWithScalarType(session, kToBoard, 4, buffer.data(),
                                                    row.typeCode, row.bits, 0, &remaining))
        << row.why;
    EXPECT_EQ(kInvalidArgument,
              TaVelSrv_cfpga_DMAReadWithScalarType(session, kFromBoard, 4, row.typeCode, row.bits,
                                                   0, buffer.data(), &remaining))
        << row.why;
    EXPECT_EQ(kInvalidArgument,
              TaVelSrv_cfpga_AcquireFifoElementsScalar(session, kToBoard, &region, 4, row.typeCode,
                                                       1, row.bits, 0, &acquired, &remaining))
        << row.why;
    EXPECT_EQ(std::vector<uint8_t>(64, 0xEE), buffer) << row.why;
    EXPECT_EQ(77u, remaining) << row.why;
  }
  // The log was last cleared in SetUp, so these zeros cover the whole test, declareWordLoopback()
  // included.
  EXPECT_EQ(0u, boardOperations(TAVELDEVENUM_SIM_OP_FIFO_WRITE));
  EXPECT_EQ(0u, boardOperations(TAVELDEVENUM_SIM_OP_FIFO_READ));
  EXPECT_EQ(0u, boardOperations(TAVELDEVENUM_SIM_OP_FIFO_ACQUIRE));
}

// Each call has one null pointer and is otherwise given usable values, so the refusal can be put
// down to that pointer. No FIFO is declared here: the pointer check has to come before anything
// that would need one.
TEST_P(CfpgaFamily, NullPointersAreRefusedBeforeTheDevice) {
  uint32_t words[2] = {0, 0}, remaining = 0, acquired = 0;
  void* region = nullptr;
  EXPECT_EQ(kInvalidArgument,
            TaVelSrv_cfpga_DMAWriteWithScalarType(session, 0, 2, nullptr, 7, 32, 0, &remaining));
  EXPECT_EQ(kInvalidArgument,
            TaVelSrv_cfpga_DMAWriteWithScalarType(session, 0, 2, words, 7, 32, 0, nullptr));
  EXPECT_EQ(kInvalidArgument,
            TaVelSrv_cfpga_DMAReadWithScalarType(session, 1, 2, 7, 32, 0, nullptr, &remaining));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_cfpga_AcquireFifoElementsScalar(
                                  session, 0, nullptr, 2, 7, 1, 32, 0, &acquired, &remaining));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_cfpga_AcquireFifoElementsScalar(session, 0, &region, 2, 7, 1,
                                                                       32, 0, nullptr, &remaining));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_cfpga_WriteBig(session, 0, 2, nullptr));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_cfpga_ReadBig(session, 0, 2, nullptr));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_fpga_GetP2PEndpoint(session, 0, nullptr));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_fpga_Read32(session, 0, nullptr));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_fpga_Read16(session, 0, nullptr));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_fpga_IndexToResource(session, 0, nullptr));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_cfpga_IrqReserve(session, nullptr));
  // Context 1 was not reserved by this test; the null outputs must be refused before it matters.
  uint32_t ok = 0, asserted = 0, timedOut = 0;
  EXPECT_EQ(kInvalidArgument,
            TaVelSrv_fpga_WaitOnIRQ(session, 1, 1, 0, nullptr, &asserted, &timedOut));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_fpga_WaitOnIRQ(session, 1, 1, 0, &ok, nullptr, &timedOut));
  EXPECT_EQ(kInvalidArgument, TaVelSrv_fpga_WaitOnIRQ(session, 1, 1, 0, &ok, &asserted, nullptr));
  EXPECT_EQ(0u, boardOperations(TAVELDEVENUM_SIM_OP_FIFO_WRITE) +
                    boardOperations(TAVELDEVENUM_SIM_OP_IRQ_WAIT));
}

TEST_P(CfpgaFamily, AcquiredRegionsCarryTheElementsBothWays) {
  declareWordLoopback();
  void* region = nullptr;
  uint32_t acquired = 0, remaining = 0;
  // The 1 after the type code goes with a region the test fills; the acquire on kFromBoard below
  // passes 0 for one it reads.
  ASSERT_EQ(0, TaVelSrv_cfpga_AcquireFifoElementsScalar(session, kToBoard, &region, 8, kWordType, 1,
                                                        32, 1000, &acquired, &remaining));
  ASSERT_EQ(8u, acquired);
  ASSERT_NE(nullptr, region);
  const uint32_t sent[8] = {11, 22, 33, 44, 55, 66, 77, 88};
  memcpy(region, sent, sizeof sent);
  // The copy into region has to come before this call, which gives the eight elements back; region
  // must not be used after it.
  ASSERT_EQ(0, TaVelSrv_cfpga_ReleaseFifoElements(session, kToBoard, 8));

  // Without the reset, a second acquire that left region alone would have memcmp look at the old
  // write region, which may still hold the same words.
  region = nullptr;
  ASSERT_EQ(0, TaVelSrv_cfpga_AcquireFifoElementsScalar(session, kFromBoard, &region, 8, kWordType,
                                                        0, 32, 1000, &acquired, &remaining));
  ASSERT_EQ(8u, acquired);
  EXPECT_EQ(0, memcmp(region, sent, sizeof sent));
  EXPECT_EQ(0, TaVelSrv_cfpga_ReleaseFifoElements(session, kFromBoard, 8));
}

TEST_P(CfpgaFamily, RegistersThroughBothPathsAndBothWidths) {
  ASSERT_EQ(0, TaVelSrv_fpga_Write32(session, 0x1000, 0xA1B2C3D4u));
  ASSERT_EQ(0, TaVelSrv_fpga_Write16(session, 0x1006, 0xBEEF));
  uint8_t onBoard[8] = {};
  ASSERT_EQ(0, gSim->readRegisters(device, 0x1000, onBoard, 8));
  // The low byte comes first, so 0xA1B2C3D4 lies as D4 C3 B2 A1. 0xBEEF at 0x1006 fills bytes 6
  // and 7, and the zeros in bytes 4 and 5 show that the 16-bit write left its neighbour alone.
  const uint8_t expected[8] = {0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0xEF, 0xBE};
  EXPECT_EQ(0, memcmp(expected, onBoard, 8));

  uint32_t word = 0;
  uint16_t half = 0;
  // A 32-bit offset is aligned down to 4; 16-bit offsets are used as given.
  ASSERT_EQ(0, TaVelSrv_fpga_Read32(session, 0x1006, &word));
  // 0x1006 becomes 0x1004, where the bytes are 00 00 EF BE, so the half word turns up in the upper
  // 16 bits.
  EXPECT_EQ(0xBEEF0000u, word);
  ASSERT_EQ(0, TaVelSrv_fpga_Read16(session, 0x1006, &half));
  EXPECT_EQ(0xBEEF, half);
  // Only VEL1 goes through the session (the board logs its pokes).
  const uint32_t sessionCalls =
      boardOperations(TAVELDEVENUM_SIM_OP_POKE32) + boardOperations(TAVELDEVENUM_SIM_OP_POKE16);
  // The two pokes are the one Write32 and the one Write16 above. The count is taken before
  // WriteBig, so the block transfer has no part in it.
  EXPECT_EQ(device == 0 ? 0u : 2u, sessionCalls);

  uint32_t block[4] = {1, 2, 3, 4}, back[4] = {};
  // The count is in 32-bit words, 4 for the 16 bytes of block.
  ASSERT_EQ(0, TaVelSrv_cfpga_WriteBig(session, 0x2000, 4, block));
  ASSERT_EQ(0, TaVelSrv_cfpga_ReadBig(session, 0x2000, 4, back));
  EXPECT_EQ(0, memcmp(block, back, sizeof block));
}

TEST_P(CfpgaFamily, ClosedAndUnknownHandlesReachNothing) {
  int32_t status = 0;
  // Opens board 0 whichever board the fixture uses, so on the first run this is a second session
  // beside the fixture's own.
  uint32_t closed = TaVelSrv_device_open("VEL0", &status);
  TaVelSrv_device_close(closed, &status);
  ASSERT_EQ(0, status);
  uint32_t word = 0;
  for (uint32_t handle : {closed, 0xFFFF0001u, 0u}) {
    EXPECT_EQ(kInvalidSession, TaVelSrv_fpga_Read32(handle, 0, &word)) << handle;
    EXPECT_EQ(kInvalidSession, TaVelSrv_fpga_Write32(handle, 0, 1)) << handle;
    EXPECT_EQ(kInvalidSession, TaVelSrv_fpga_DMAStart(handle, 0)) << handle;
    // Preset to 9 so that the zeros below must have been written by the refused call; asserted is
    // not checked.
    uint32_t ok = 9, asserted = 9, timedOut = 9;
    EXPECT_EQ(kInvalidSession, TaVelSrv_fpga_WaitOnIRQ(handle, 1, 1, 0, &ok, &asserted, &timedOut));
    EXPECT_EQ(0u, ok + timedOut);
  }
}

TEST_P(CfpgaFamily, PeerToPeerEndpointsStopAtChannel255) {
  // The endpoint of a channel is read from attribute 1000 plus the channel number, here 1000 +
  // 255.
  ASSERT_EQ(0, gSim->setAttribute(device, 1255, 0x5EED));
  uint32_t endpoint = 0;
  EXPECT_EQ(0, TaVelSrv_fpga_GetP2PEndpoint(session, 255, &endpoint));
  EXPECT_EQ(0x5EEDu, endpoint);
  EXPECT_EQ(kInvalidArgument, TaVelSrv_fpga_GetP2PEndpoint(session, 256, &endpoint));
  // The one read belongs to channel 255; a second would mean that 256 was looked up as well.
  EXPECT_EQ(1u, boardOperations(TAVELDEVENUM_SIM_OP_GET32)) << "256 reached the board";
}

TEST_P(CfpgaFamily, InterruptWaitsTimeOutAsSuccessAndSeeRaisedInterrupts) {
  uint64_t context = 0;
  ASSERT_EQ(0, TaVelSrv_cfpga_IrqReserve(session, &context));
  EXPECT_NE(0u, context);
  ASSERT_EQ(0, TaVelSrv_fpga_EnableInterrupts(session, 0x20));
  uint32_t value = 0;
  // Attribute 17 takes the mask as it was given, and attribute 35 reads 1 while interrupts are
  // enabled and 0 after DisableInterrupts.
  EXPECT_EQ(0, gSim->getAttribute(device, 17, &value));
  EXPECT_EQ(0x20u, value);
  EXPECT_EQ(0, gSim->getAttribute(device, 35, &value));
  EXPECT_EQ(1u, value);

  uint32_t ok = 9, asserted = 9, timedOut = 9;
  // Nothing has been raised yet, so the wait runs out. That is told through timedOut, while the
  // return code stays 0.
  EXPECT_EQ(0, TaVelSrv_fpga_WaitOnIRQ(session, context, 1, 10, &ok, &asserted, &timedOut));
  EXPECT_EQ(0u, ok);
  EXPECT_EQ(1u, timedOut);

  ASSERT_EQ(0, gSim->raiseIrq(device, 3));
  // The interrupt was raised before the wait begins, so one already pending must be found. The
  // outputs still hold the time-out's values and have to be overwritten.
  EXPECT_EQ(0, TaVelSrv_fpga_WaitOnIRQ(session, context, 1, 1000, &ok, &asserted, &timedOut));
  EXPECT_EQ(1u, ok);
  EXPECT_EQ(0u, timedOut);
  // Only bit 0 is checked; the other bits of the answer are left open.
  EXPECT_EQ(1u, asserted & 1);

  ASSERT_EQ(0, TaVelSrv_fpga_DisableInterrupts(session));
  EXPECT_EQ(0, gSim->getAttribute(device, 35, &value));
  EXPECT_EQ(0u, value);
  EXPECT_EQ(0, TaVelSrv_cfpga_IrqUnreserve(session, context));
}

TEST_P(CfpgaFamily, ResourcesOfASessionWithoutNamedItemsAreTheirOwnNumbers) {
  uint32_t resource = 0;
  EXPECT_EQ(0, TaVelSrv_fpga_IndexToResource(session, 42, &resource));
  EXPECT_EQ(42u, resource);
  // 0x4000 is bit 14 of the handle. With no named items in the session it changes nothing, and 42
  // stays 42.
  EXPECT_EQ(0, TaVelSrv_fpga_IndexToResource(session | 0x4000, 42, &resource));
  EXPECT_EQ(42u, resource);
  // The session is open and valid, so these two refusals are about the functions and not about the
  // handle.
  EXPECT_EQ(kNotAvailable, TaVelSrv_fpga_AddResources(session, 1, 2));
  EXPECT_EQ(kNotAvailable, TaVelSrv_fpga_GetResources(session));
}

// The values are board numbers. Another board would need a name of its own below, since every
// parameter but 0 is called ThroughSession and gtest wants the names to differ.
INSTANTIATE_TEST_SUITE_P(BothRegisterPaths, CfpgaFamily, ::testing::Values(0u, 1u),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("MappedWindow")
                                                  : std::string("ThroughSession");
                         });

TEST(Broker, NamesToIndexesAndBack) {
  const uint32_t a = TaVelSrv_broker_GetResourceIndex("rio:fifo:a");
  const uint32_t b = TaVelSrv_broker_GetResourceIndex("rio:fifo:b");
  const uint32_t upper = TaVelSrv_broker_GetResourceIndex("RIO:FIFO:A");
  ASSERT_NE(0xFFFFFFFFu, a);
  EXPECT_NE(a, b);
  EXPECT_NE(a, upper) << "names are case-sensitive";
  // Asking again gives the same index but takes another reference, which has to be released as
  // well.
  EXPECT_EQ(a, TaVelSrv_broker_GetResourceIndex("rio:fifo:a"));

  const char* name = nullptr;
  ASSERT_EQ(0, TaVelSrv_broker_GetResourceName(b, &name));
  EXPECT_STREQ("rio:fifo:b", name);
  EXPECT_EQ(0, TaVelSrv_broker_GetResourceName(b, &name));

  // The text stays the library's after the name is gone (ASan would see a
  // freed one), and the index is free again.
  TaVelSrv_broker_ReleaseResourceIndex("rio:fifo:b");
  EXPECT_STREQ("rio:fifo:b", name);
  // Preset so that the null below must have been written by the failed look-up.
  const char* none = "x";
  EXPECT_EQ(kInternal, TaVelSrv_broker_GetResourceName(b, &none));
  EXPECT_EQ(nullptr, none);
  // The freed number goes to the next new name. The text fetched earlier must still read
  // "rio:fifo:b", although its index now belongs to another name.
  EXPECT_EQ(b, TaVelSrv_broker_GetResourceIndex("rio:fifo:c"));
  ASSERT_EQ(0, TaVelSrv_broker_GetResourceName(b, &none));
  EXPECT_STREQ("rio:fifo:c", none);
  EXPECT_STREQ("rio:fifo:b", name);

  EXPECT_EQ(kInvalidArgument, TaVelSrv_broker_GetResourceName(a, nullptr));
  EXPECT_EQ(0xFFFFFFFFu, TaVelSrv_broker_GetResourceIndex(nullptr));
  // Neither release returns a status: the test is that null and an unknown name are put up with.
  TaVelSrv_broker_ReleaseResourceIndex(nullptr);
  TaVelSrv_broker_ReleaseResourceIndex("never given");
  // Gives back what is still held: "rio:fifo:a" was looked up twice and is released twice, the
  // other two once. Only then does index a lose its name, as the last check shows.
  for (const char* n : {"rio:fifo:a", "rio:fifo:a", "RIO:FIFO:A", "rio:fifo:c"})
    TaVelSrv_broker_ReleaseResourceIndex(n);
  EXPECT_EQ(kInternal, TaVelSrv_broker_GetResourceName(a, &none));
}

}  // namespace

// Edge cases of the plain device family, called through the exports of the
// real libtavelsrv.so on the simulated board VEL0.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tBoardControl.h"
#include "tDeviceCalls.h"
#include "taveldevenum_sim.h"
#include "tavelsrv/tavelsrv.h"

using namespace tavel_system;

namespace {

constexpr int32_t kInvalidSession = -63195;
constexpr int32_t kInvalidArgument = -52005;
constexpr int32_t kInvalidResource = -63192;
// Positive codes are warnings: calls still do their work with one in the word, unlike with a
// negative code.
constexpr int32_t kSomeWarning = 63186;
constexpr uint32_t kDeviceIdAttribute = 2;
constexpr uint32_t kDeviceId = 0x7A51;

// Spans 0x40 to 0x5F, every register byte that the block and poke rows touch.
constexpr uint32_t kPatternSize = 32;

// The board calls of a log, for a failure message.
std::string describe(const std::vector<taveldevenum_sim_log_record>& log) {
  std::string text;
  for (const auto& r : log)
    text += " op" + std::to_string(r.operation) + "(" + std::to_string(r.argument) + ")";
  return text.empty() ? " none" : text;
}
void clearBoardLog() {
  EXPECT_EQ(0, gSim->get<decltype(taveldevenum_sim_clearLog)>("taveldevenum_sim_clearLog")(0));
}
std::vector<uint8_t> boardRegisters() {
  std::vector<uint8_t> bytes(kPatternSize);
  EXPECT_EQ(0, gSim->readRegisters(0u, kPatternOffset, bytes.data(), kPatternSize));
  return bytes;
}
uint32_t liveDeviceSessions() {
  return gSim->liveObjects(static_cast<uint32_t>(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS));
}

// Gives every test a board with known registers and attributes, one open session and an empty log.
// TearDown closes that session and requires the count of live sessions to be back where it was.
class DeviceEdges : public tBoardSuite {
 protected:
  void SetUp() override {
    // Faults injected by an earlier test would otherwise still be in force during this one.
    ASSERT_EQ(
        0, gSim->get<decltype(taveldevenum_sim_clearFaults)>("taveldevenum_sim_clearFaults")(0u));
    std::vector<uint8_t> pattern(kPatternSize);
    // Bytes 0xA0 to 0xBF: none is zero, so both a peek that wrongly answers 0 and a poke of 0 can
    // be told from the pattern.
    for (uint32_t i = 0; i < kPatternSize; ++i) pattern[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(0, gSim->writeRegisters(0u, kPatternOffset, pattern.data(), kPatternSize));
    ASSERT_EQ(0, gSim->setAttribute(0u, kNumberAttribute, 0x5EEDu));
    ASSERT_EQ(0, gSim->setStringAttribute(0u, kTextAttribute, "kept"));
    // Taken before the open, so tests expect baselineSessions + 1 while the fixture's session is
    // alive.
    baselineSessions = liveDeviceSessions();
    int32_t status = 0;
    session = TaVelSrv_device_open("VEL0", &status);
    ASSERT_EQ(0, status);
    ASSERT_NE(0u, session);
    // Last step, so that the open itself does not appear in the log a test examines.
    clearBoardLog();
  }
  void TearDown() override {
    TaVelSrv_device_close(session, nullptr);
    EXPECT_EQ(baselineSessions, liveDeviceSessions());
  }

  // Returns a handle that was valid a moment ago. The open and close leave records in the board's
  // log, so callers that check the log clear it afterwards.
  uint32_t closedHandle() {
    int32_t status = 0;
    uint32_t h = TaVelSrv_device_open("VEL0", &status);
    EXPECT_EQ(0, status);
    TaVelSrv_device_close(h, &status);
    EXPECT_EQ(0, status);
    return h;
  }

  uint32_t session = 0;
  uint32_t baselineSessions = 0;
};

// Proves that the zeros below are the null session's answer, not the board's.
TEST_F(DeviceEdges, ReadingCallsAnswerTheBoardOnAnOpenHandle) {
  for (const tCall& call : kDeviceCalls) {
    if (!call.reads) continue;
    int32_t status = 0;
    EXPECT_NE(0u, call.run(session, &status)) << call.name;
    EXPECT_EQ(0, status) << call.name;
  }
}

TEST_F(DeviceEdges, EveryCallOnAnInvalidHandleReportsItAndReadsZero) {
  const uint32_t closed = closedHandle();
  std::vector<uint32_t> handles = {
      closed, 0u, 0xFFFFFFFFu, 0xFFFF0FFFu, session ^ 0x0001u, session + 0x10000u};
  std::mt19937 random(1234);
  for (int i = 0; i < 16; ++i) {
    uint32_t h = static_cast<uint32_t>(random());
    // Bits 15-12 are flags the table ignores, so such a value may name the open session.
    if ((h & ~0xF000u) != (session & ~0xF000u)) handles.push_back(h);
  }
  clearBoardLog();
  for (uint32_t h : handles) {
    for (const tCall& call : kDeviceCalls) {
      int32_t status = 0;
      EXPECT_EQ(0u, call.run(h, &status)) << call.name << " 0x" << std::hex << h;
      EXPECT_EQ(kInvalidSession, status) << call.name << " 0x" << std::hex << h;
      call.run(h, nullptr);
    }
    EXPECT_TRUE(boardLog(0).empty()) << std::hex << h << describe(boardLog(0));
    if (h == closed) continue;  // see ClosingAClosedHandleAgainReportsAnInvalidSession
    int32_t status = 0;
    TaVelSrv_device_close(h, &status);
    EXPECT_EQ(kInvalidSession, status) << "close 0x" << std::hex << h;
  }
  EXPECT_EQ(0x5EEDu, TaVelSrv_device_get32(session, kNumberAttribute, nullptr));
}

TEST_F(DeviceEdges, AnErrorInTheCallersWordStaysAndNoDeviceWorkIsDone) {
  const std::vector<uint8_t> before = boardRegisters();
  gContext = 99;
  for (const tCall& call : kDeviceCalls) {
    int32_t status = -1;
    EXPECT_EQ(0u, call.run(session, &status)) << call.name;
    EXPECT_EQ(-1, status) << call.name;
  }
  EXPECT_EQ(0u, gContext) << "irqReserve stores 0 when the word holds an error";
  EXPECT_TRUE(boardLog(0).empty()) << describe(boardLog(0));
  EXPECT_EQ(before, boardRegisters());

  int32_t status = -1;
  EXPECT_EQ(0u, TaVelSrv_device_open("VEL0", &status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(baselineSessions + 1, liveDeviceSessions());
}

// A second close must not hand the released handle to the handle library again.
TEST_F(DeviceEdges, ClosingAClosedHandleAgainReportsAnInvalidSession) {
  const uint32_t closed = closedHandle();
  int32_t status = 0;
  TaVelSrv_device_close(closed, &status);
  EXPECT_EQ(kInvalidSession, status);
}

TEST_F(DeviceEdges, CloseClosesEvenWhenTheCallersWordHoldsAnError) {
  using tClose = void (*)(uint32_t, int32_t*);
  // The two exports share a signature and must behave alike, so both go through the same steps.
  for (tClose close : {&TaVelSrv_device_close, &TaVelSrv_releaseDevice}) {
    int32_t status = 0;
    uint32_t h = TaVelSrv_device_open("VEL0", &status);
    ASSERT_EQ(0, status);
    // Other calls skip their work when the word holds an error. Closing may not, or a caller
    // cleaning up after a failure would leak the session.
    status = -1;
    close(h, &status);
    EXPECT_EQ(-1, status);
    // Cleared so that get32 can report for itself that the handle is gone.
    status = 0;
    TaVelSrv_device_get32(h, 2, &status);
    EXPECT_EQ(kInvalidSession, status);
    // A second close of the same handle is refused, but the word keeps its error.
    status = -1;
    close(h, &status);
    EXPECT_EQ(-1, status);
  }
  EXPECT_EQ(baselineSessions + 1, liveDeviceSessions());
}

TEST_F(DeviceEdges, AWarningInTheWordStaysAfterSuccessAndGivesWayToAnError) {
  auto inject = gSim->get<decltype(taveldevenum_sim_injectFault)>("taveldevenum_sim_injectFault");
  // The fault is tied to attribute 77, so get32 of attribute 2 in the same table still succeeds.
  ASSERT_EQ(0, inject(0, TAVELDEVENUM_SIM_OP_GET32, 77, -61234, 0));
  struct {
    const char* name;
    void (*run)(uint32_t, int32_t*);
    int32_t expected;
  } const cases[] = {
      {"get32", [](uint32_t h, int32_t* s) { TaVelSrv_device_get32(h, 2, s); }, kSomeWarning},
      {"poke32", [](uint32_t h, int32_t* s) { TaVelSrv_device_poke32(h, 0x80, 1, s); },
       kSomeWarning},
      {"getString",
       [](uint32_t h, int32_t* s) { TaVelSrv_freeString(TaVelSrv_device_getString(h, 2, s)); },
       kSomeWarning},
      {"get32 of a failing attribute",
       [](uint32_t h, int32_t* s) { TaVelSrv_device_get32(h, 77, s); }, -61234},
      {"peek32 past the registers",
       [](uint32_t h, int32_t* s) { TaVelSrv_device_peek32(h, 0x7FFFFFF0, s); }, -63036},
      {"readBlock of 3-byte elements",
       [](uint32_t h, int32_t* s) { TaVelSrv_device_readBlock(h, 0, 2, gWords, 3, s); },
       kInvalidArgument},
      {"fifoStart of an unknown channel",
       [](uint32_t h, int32_t* s) { TaVelSrv_device_fifoStart(h, 9, s); }, -52006},
      {"irqWait with no context",
       [](uint32_t h, int32_t* s) { TaVelSrv_device_irqWait(h, 0, 1, 0, s); }, kInvalidArgument},
  };
  for (const auto& c : cases) {
    // Every case starts with the warning in the word: a success must leave it there and a negative
    // code must replace it.
    int32_t status = kSomeWarning;
    c.run(session, &status);
    EXPECT_EQ(c.expected, status) << c.name;
  }
}

TEST_F(DeviceEdges, GetStringReturnsTheWholeTextGrowingOnceWhenNeeded) {
  struct {
    size_t length;
    std::vector<uint64_t> bufferSizes;  // of each getString that reached the board
  } const cases[] = {
      {0, {33}},
      {32, {33}},
      {33, {33, 34}},
      {100, {33, 101}},
  };
  for (const auto& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    ASSERT_EQ(0, gSim->setStringAttribute(0u, kTextAttribute, text.c_str()));
    clearBoardLog();
    int32_t status = 0;
    char* got = TaVelSrv_device_getString(session, kTextAttribute, &status);
    EXPECT_EQ(0, status) << c.length;
    ASSERT_NE(nullptr, got) << c.length;
    EXPECT_EQ(text, std::string(got)) << c.length;
    TaVelSrv_freeString(got);
    std::vector<uint64_t> sizes;
    for (const auto& r : boardLog(0))
      if (r.operation == TAVELDEVENUM_SIM_OP_GET_STRING) sizes.push_back(r.value);
    EXPECT_EQ(c.bufferSizes, sizes) << c.length;
  }
}

TEST_F(DeviceEdges, GetStringOfAFailingAttributeReturnsNull) {
  auto inject = gSim->get<decltype(taveldevenum_sim_injectFault)>("taveldevenum_sim_injectFault");
  // Only getString of the text attribute fails; the injected code must reach the caller unchanged,
  // together with a null result.
  ASSERT_EQ(0, inject(0, TAVELDEVENUM_SIM_OP_GET_STRING, kTextAttribute, -61234, 1));
  int32_t status = 0;
  EXPECT_EQ(nullptr, TaVelSrv_device_getString(session, kTextAttribute, &status));
  EXPECT_EQ(-61234, status);
}

TEST_F(DeviceEdges, LegacyFifoAdditionsTakeTheirAddress0x8000AboveTheBase) {
  struct {
    bool input;
    uint32_t address;
    uint32_t base;
  } const cases[] = {
      {true, 0x8000 + 16, 16},
      {false, 0x8000 + 16, 16},
      {true, 0x8000, 0},
      {true, 0x10, 0xFFFF8010u},  // below 0x8000 wraps around
  };
  auto info = gSim->get<decltype(taveldevenum_sim_getFifoInfo)>("taveldevenum_sim_getFifoInfo");
  for (const auto& c : cases) {
    int32_t status = 0;
    clearBoardLog();
    if (c.input)
      TaVelSrv_device_configAddFifoInput(session, 2, c.address, 64, &status);
    else
      TaVelSrv_device_configAddFifoOutput(session, 2, c.address, 64, &status);
    TaVelSrv_device_configSet(session, 0, &status);
    ASSERT_EQ(0, status) << std::hex << c.address;
    taveldevenum_sim_fifo_info fifo{};
    ASSERT_EQ(0, info(0, 2, &fifo));
    EXPECT_EQ(c.base, fifo.baseAddress) << std::hex << c.address;
    EXPECT_EQ(64u, fifo.depth);
    EXPECT_EQ(7u, fifo.typeCode);
    EXPECT_EQ(32u, fifo.widthBits);
    EXPECT_EQ(c.input ? 0u : 1u, fifo.hostToTarget);
    std::vector<taveldevenum_sim_log_record> log = boardLog(0);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(c.input ? uint32_t(TAVELDEVENUM_SIM_OP_CONFIG_ADD_INPUT)
                      : uint32_t(TAVELDEVENUM_SIM_OP_CONFIG_ADD_OUTPUT),
              log[0].operation);
    EXPECT_EQ(2u, log[0].argument);
    EXPECT_EQ(64u, log[0].value);
  }
}

TEST_F(DeviceEdges, AFailedReservationLeavesNoContextForTheWait) {
  int32_t status = 0;
  uint64_t context = 77;
  TaVelSrv_device_irqReserve(closedHandle(), &context, &status);
  EXPECT_EQ(kInvalidSession, status);
  EXPECT_EQ(0u, context);
  clearBoardLog();
  status = 0;
  EXPECT_EQ(0u, TaVelSrv_device_irqWait(session, context, 1, 0, &status));
  EXPECT_EQ(kInvalidArgument, status);
  EXPECT_TRUE(boardLog(0).empty());
}

// The context is checked before the handle: no wait is made without one.
TEST_F(DeviceEdges, AWaitWithoutAContextIsRefusedWhateverTheHandle) {
  const uint32_t handles[] = {session, closedHandle(), 0u, 0xFFFFFFFFu};
  clearBoardLog();
  for (uint32_t h : handles) {
    for (int32_t before : {0, kSomeWarning}) {
      int32_t status = before;
      EXPECT_EQ(0u, TaVelSrv_device_irqWait(h, 0, 1, 0, &status)) << std::hex << h;
      EXPECT_EQ(kInvalidArgument, status) << std::hex << h;
    }
    int32_t status = -1;
    TaVelSrv_device_irqWait(h, 0, 1, 0, &status);
    EXPECT_EQ(-1, status) << std::hex << h;
    TaVelSrv_device_irqWait(h, 0, 1, 0, nullptr);
  }
  EXPECT_TRUE(boardLog(0).empty()) << describe(boardLog(0));
}

TEST_F(DeviceEdges, NullDataWithACountOrANullContextIsRefusedAndTouchesNothing) {
  int32_t status = 0;
  TaVelSrv_device_configAddFifoInputEx(session, 0, 0x3000, 16, 1, &status);
  TaVelSrv_device_configAddFifoOutputEx(session, 1, 0x3100, 16, 1, &status);
  TaVelSrv_device_configSet(session, 0, &status);
  TaVelSrv_device_fifoStart(session, 0, &status);
  TaVelSrv_device_fifoStart(session, 1, &status);
  const uint32_t fed[4] = {10, 20, 30, 40};
  ASSERT_EQ(0, gSim->feedFifo(0u, 0u, fed, 4u));
  ASSERT_EQ(0, status);
  const std::vector<uint8_t> registers = boardRegisters();
  clearBoardLog();

  struct {
    const char* name;
    void (*run)(uint32_t, int32_t*);
  } const cases[] = {
      {"fifoRead",
       [](uint32_t h, int32_t* s) {
         TaVelSrv_device_fifoRead(h, 0, nullptr, 4, 0, &gCount, &gRemaining, s);
       }},
      {"fifoWrite",
       [](uint32_t h, int32_t* s) {
         TaVelSrv_device_fifoWrite(h, 1, nullptr, 4, 0, &gRemaining, s);
       }},
      {"readBlock",
       [](uint32_t h, int32_t* s) {
         TaVelSrv_device_readBlock(h, kPatternOffset, 4, nullptr, 4, s);
       }},
      {"writeBlock",
       [](uint32_t h, int32_t* s) {
         TaVelSrv_device_writeBlock(h, kPatternOffset, 4, nullptr, 4, s);
       }},
      // The context is an output: without it no reservation is made.
      {"irqReserve", [](uint32_t h, int32_t* s) { TaVelSrv_device_irqReserve(h, nullptr, s); }},
  };
  for (const auto& c : cases) {
    status = 0;
    c.run(session, &status);
    EXPECT_EQ(kInvalidArgument, status) << c.name;
    c.run(session, nullptr);
  }
  EXPECT_TRUE(boardLog(0).empty()) << describe(boardLog(0));
  EXPECT_EQ(registers, boardRegisters());
  auto info = gSim->get<decltype(taveldevenum_sim_getFifoInfo)>("taveldevenum_sim_getFifoInfo");
  taveldevenum_sim_fifo_info toHost{}, fromHost{};
  ASSERT_EQ(0, info(0, 0, &toHost));
  ASSERT_EQ(0, info(0, 1, &fromHost));
  EXPECT_EQ(4u, toHost.filled);
  EXPECT_EQ(0u, fromHost.filled);

  // The counts of a read are optional.
  status = 0;
  uint32_t got[4] = {};
  TaVelSrv_device_fifoRead(session, 0, got, 4, 0, nullptr, nullptr, &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(0, std::memcmp(fed, got, sizeof got));
}

TEST_F(DeviceEdges, NullStatusWordsAreAllowedEverywhere) {
  for (const tCall& call : kDeviceCalls) call.run(session, nullptr);
  uint32_t h = TaVelSrv_device_open("VEL0", nullptr);
  EXPECT_NE(0u, h);
  EXPECT_EQ(kDeviceId, TaVelSrv_device_get32(h, kDeviceIdAttribute, nullptr));
  TaVelSrv_releaseDevice(h, nullptr);
  // With no status word, the value alone must tell: 0 instead of the device id means that the
  // handle was released.
  EXPECT_EQ(0u, TaVelSrv_device_get32(h, kDeviceIdAttribute, nullptr));
  EXPECT_EQ(0u, TaVelSrv_device_open("VEL9", nullptr));
}

TEST_F(DeviceEdges, OpensOfResourcesThatNameNoDeviceFail) {
  using tOpen = uint32_t (*)(const char*, int32_t*);
  const tOpen opens[] = {&TaVelSrv_device_open, &TaVelSrv_getDeviceByRsrcString,
                         &TaVelSrv_device_openNoAliases};
  for (tOpen open : opens) {
    // The cast gives all list elements one type. VEL65536 tests the range of the number: cut to 16
    // bits it would become 0 and name VEL0.
    for (const char* resource : {"VEL9", "VEL65536", "", static_cast<const char*>(nullptr)}) {
      int32_t status = 0;
      // Streaming a null char pointer is undefined, hence the substitute text.
      EXPECT_EQ(0u, open(resource, &status)) << (resource ? resource : "(null)");
      EXPECT_EQ(kInvalidResource, status) << (resource ? resource : "(null)");
    }
  }
  EXPECT_EQ(baselineSessions + 1, liveDeviceSessions());
}

TEST_F(DeviceEdges, EachOpenIsASessionOfItsOwnOnTheSameBoard) {
  using tOpen = uint32_t (*)(const char*, int32_t*);
  const tOpen opens[] = {&TaVelSrv_device_open, &TaVelSrv_getDeviceByRsrcString,
                         &TaVelSrv_device_openNoAliases};
  for (tOpen open : opens) {
    int32_t status = 0;
    // The lower-case name must reach the same board as VEL0.
    uint32_t h = open("vel0", &status);
    ASSERT_EQ(0, status);
    EXPECT_NE(session, h);
    TaVelSrv_device_set32(h, kNumberAttribute, 0xC0DE, &status);
    // Written through h and read through session: the attribute belongs to the board, not to one
    // session.
    EXPECT_EQ(0xC0DEu, TaVelSrv_device_get32(session, kNumberAttribute, &status));
    TaVelSrv_device_close(h, &status);
    EXPECT_EQ(0, status);
    // Closing h must leave the fixture's session working.
    EXPECT_EQ(0xC0DEu, TaVelSrv_device_get32(session, kNumberAttribute, &status));
    EXPECT_EQ(0, status);
  }
}

}  // namespace

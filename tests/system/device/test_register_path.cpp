// The register exports of the plain device family through libtavelsrv.so: a
// board that maps its registers is read and written without a session call,
// one that does not through its session, and both give the same results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tBoardControl.h"
#include "taveldevenum_sim.h"
#include "tavelsrv/tavelsrv.h"

using namespace tavel_system;

namespace {

// The device numbers also index the arrays handles and read, so they have to stay 0 and 1.
constexpr uint32_t kWindowed = 0;  // VEL0 in registers_boards.ini
constexpr uint32_t kThroughSession = 1;
constexpr uint32_t kRegisterBytes = 65536;
constexpr int32_t kOutsideRegisters = -63036;

// Reads through the simulator's own call, not the exports under test, so a fault in an export
// cannot hide itself here.
std::vector<uint8_t> boardBytes(uint32_t device, uint32_t offset, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(0, gSim->readRegisters(device, offset, bytes.data(), size));
  return bytes;
}

// One register access of a width, through the exports.
struct tWidth {
  const char* name;
  uint32_t bytes;
  uint32_t peekOperation;
  uint32_t pokeOperation;
  // Values travel as 64 bits whatever the width, which lets one loop drive all the exports.
  uint64_t (*peek)(uint32_t h, uint32_t offset, int32_t* s);
  void (*poke)(uint32_t h, uint32_t offset, uint64_t value, int32_t* s);
};

// Taking the export as a template argument turns each instantiation into a plain function whose
// address fits tWidth; the unsigned result is widened with zeros.
template <class T, T (*kPeek)(uint32_t, uint32_t, int32_t*)>
uint64_t peekAs(uint32_t h, uint32_t offset, int32_t* s) {
  return kPeek(h, offset, s);
}
// Keeps the low bytes: ~0ull reaches the 8-bit export as 0xFF.
template <class T, void (*kPoke)(uint32_t, uint32_t, T, int32_t*)>
void pokeAs(uint32_t h, uint32_t offset, uint64_t value, int32_t* s) {
  kPoke(h, offset, static_cast<T>(value), s);
}
template <class T, T (*kPeek)(uint32_t, uint32_t, int32_t*),
          void (*kPoke)(uint32_t, uint32_t, T, int32_t*)>
constexpr tWidth widthOf(const char* name, uint32_t peekOperation, uint32_t pokeOperation) {
  return {name, sizeof(T), peekOperation, pokeOperation, peekAs<T, kPeek>, pokeAs<T, kPoke>};
}

const tWidth kWidths[] = {
    widthOf<uint8_t, TaVelSrv_device_peek8, TaVelSrv_device_poke8>("8", TAVELDEVENUM_SIM_OP_PEEK8,
                                                                   TAVELDEVENUM_SIM_OP_POKE8),
    widthOf<uint16_t, TaVelSrv_device_peek16, TaVelSrv_device_poke16>(
        "16", TAVELDEVENUM_SIM_OP_PEEK16, TAVELDEVENUM_SIM_OP_POKE16),
    widthOf<uint32_t, TaVelSrv_device_peek32, TaVelSrv_device_poke32>(
        "32", TAVELDEVENUM_SIM_OP_PEEK32, TAVELDEVENUM_SIM_OP_POKE32),
    widthOf<uint64_t, TaVelSrv_device_peek64, TaVelSrv_device_poke64>(
        "64", TAVELDEVENUM_SIM_OP_PEEK64, TAVELDEVENUM_SIM_OP_POKE64),
};
// Falls back to the 8-bit entry for an unknown size, so a new table row needs a size of 1, 2, 4 or
// 8.
const tWidth& width(uint32_t bytes) {
  for (const tWidth& w : kWidths)
    if (w.bytes == bytes) return w;
  return kWidths[0];
}

// Where an access lands: 32-bit offsets are aligned down to 4, the others are
// used as given.
struct tAccess {
  const char* why;
  uint32_t bytes;
  uint32_t offset;
  uint32_t lands;
};

// Rows overlap, as bytes from 0x1004 to 0x1007 are reached by 32, 16, 8 and 64 bits, so the order
// of writes matters. The last word is asked for at 65535, which aligns down to 65532.
const tAccess kAccesses[] = {
    {"32 bits at 0x1006 reach the word at 0x1004", 4, 0x1006, 0x1004},
    {"32 bits at 0x1001 reach the word at 0x1000", 4, 0x1001, 0x1000},
    {"32 bits on a word", 4, 0x1010, 0x1010},
    {"16 bits at 0x1006 stay there", 2, 0x1006, 0x1006},
    {"16 bits off their alignment stay there", 2, 0x1013, 0x1013},
    {"8 bits at an odd offset", 1, 0x1007, 0x1007},
    {"64 bits off their alignment stay there", 8, 0x1004, 0x1004},
    {"the last word of the registers", 4, kRegisterBytes - 1, kRegisterBytes - 4},
    {"the last 64 bits of the registers", 8, kRegisterBytes - 8, kRegisterBytes - 8},
};

// The lowest offset holds the least significant byte. The pattern at 0x1004 is 1F 26 2D 34, which
// gives 0x342D261F. The cast comes before the shift because shifts reach 56 bits.
uint64_t littleEndian(const std::vector<uint8_t>& bytes, uint32_t at, uint32_t n) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < n; ++i) value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

class RegisterPath : public tBoardSuite {
 protected:
  // Both boards start with the same bytes, which is what makes their results comparable. Read
  // logging is switched on so that peeks show up in the log, and the log is cleared last to leave
  // out the open.
  void SetUp() override {
    pattern.resize(kRegisterBytes);
    for (uint32_t i = 0; i < kRegisterBytes; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
    auto logReads = gSim->get<decltype(taveldevenum_sim_logReads)>("taveldevenum_sim_logReads");
    for (uint32_t device : {kWindowed, kThroughSession}) {
      ASSERT_EQ(0, gSim->writeRegisters(device, 0u, pattern.data(), kRegisterBytes));
      ASSERT_EQ(0, logReads(device, 1));
      int32_t status = 0;
      handles[device] = TaVelSrv_device_open(device == kWindowed ? "VEL0" : "VEL1", &status);
      ASSERT_EQ(0, status);
      ASSERT_EQ(0, gSim->clearLog(device));
    }
  }
  void TearDown() override {
    auto logReads = gSim->get<decltype(taveldevenum_sim_logReads)>("taveldevenum_sim_logReads");
    for (uint32_t device : {kWindowed, kThroughSession}) {
      TaVelSrv_device_close(handles[device], nullptr);
      EXPECT_EQ(0, logReads(device, 0));
    }
  }

  std::vector<uint8_t> pattern;
  uint32_t handles[2] = {};
};

// All reads come before the first write, so overlapping rows still see the pattern.
TEST_F(RegisterPath, AWindowedBoardIsReadAndWrittenWithoutASessionCall) {
  int32_t status = 0;
  for (const tAccess& a : kAccesses) {
    const tWidth& w = width(a.bytes);
    EXPECT_EQ(littleEndian(pattern, a.lands, a.bytes),
              w.peek(handles[kWindowed], a.offset, &status))
        << a.why;
  }
  for (const tAccess& a : kAccesses) width(a.bytes).poke(handles[kWindowed], a.offset, 0, &status);
  // One check is enough for the whole run, because an error in the status word stands and is not
  // overwritten by later calls.
  EXPECT_EQ(0, status);
  for (const tAccess& a : kAccesses)
    EXPECT_EQ(std::vector<uint8_t>(a.bytes), boardBytes(kWindowed, a.lands, a.bytes)) << a.why;
  EXPECT_TRUE(boardLog(kWindowed).empty()) << boardLog(kWindowed).size() << " board calls";
}

TEST_F(RegisterPath, ABoardWithoutAWindowIsReachedThroughItsSessionAtTheAlignedOffset) {
  for (const tAccess& a : kAccesses) {
    const tWidth& w = width(a.bytes);
    // Cleared for each row, so record 0 is the peek and record 1 the poke.
    ASSERT_EQ(0, gSim->clearLog(kThroughSession));
    int32_t status = 0;
    w.peek(handles[kThroughSession], a.offset, &status);
    w.poke(handles[kThroughSession], a.offset, 1, &status);
    EXPECT_EQ(0, status) << a.why;
    const std::vector<taveldevenum_sim_log_record> log = boardLog(kThroughSession);
    ASSERT_EQ(2u, log.size()) << a.why;
    EXPECT_EQ(w.peekOperation, log[0].operation) << a.why;
    EXPECT_EQ(a.lands, log[0].argument) << a.why;
    EXPECT_EQ(w.pokeOperation, log[1].operation) << a.why;
    EXPECT_EQ(a.lands, log[1].argument) << a.why;
  }
}

TEST_F(RegisterPath, BothPathsGiveTheSameValuesAndLeaveTheSameBytes) {
  // A model of the registers, updated after each row's writes. The first row writes 0x55667788 at
  // 0x1004, so the 16-bit row at 0x1006 must read 0x5566 and not the pattern.
  std::vector<uint8_t> expected = pattern;
  uint64_t value = 0x1122334455667788ull;
  for (const tAccess& a : kAccesses) {
    const tWidth& w = width(a.bytes);
    uint64_t read[2];
    for (uint32_t device : {kWindowed, kThroughSession}) {
      int32_t status = 0;
      read[device] = w.peek(handles[device], a.offset, &status);
      EXPECT_EQ(0, status) << a.why;
      w.poke(handles[device], a.offset, value, &status);
      EXPECT_EQ(0, status) << a.why;
    }
    EXPECT_EQ(littleEndian(expected, a.lands, a.bytes), read[kWindowed]) << a.why;
    EXPECT_EQ(read[kWindowed], read[kThroughSession]) << a.why;
    for (uint32_t i = 0; i < a.bytes; ++i)
      expected[a.lands + i] = static_cast<uint8_t>(value >> (8 * i));
    // A new value for each row keeps an earlier write from passing for a later one; the unsigned
    // product wraps, which is well defined.
    value = value * 0x9E3779B97F4A7C15ull + 1;
  }
  // Comparing all 65536 bytes also catches writes that landed outside their row.
  EXPECT_EQ(expected, boardBytes(kWindowed, 0, kRegisterBytes));
  EXPECT_EQ(expected, boardBytes(kThroughSession, 0, kRegisterBytes));
}

TEST_F(RegisterPath, AccessesPastTheRegistersAreRefusedAlikeAndTouchNothing) {
  // The first two start inside the registers and end 4 bytes and 1 byte past them. For the last
  // one, offset plus size wraps to 0 in 32 bits, so an end computed that way would look in range.
  const struct {
    uint32_t bytes;
    uint32_t offset;
  } cases[] = {
      {8, kRegisterBytes - 4}, {2, kRegisterBytes - 1}, {1, kRegisterBytes},
      {4, kRegisterBytes},     {8, 0xFFFFFFF8u},
  };
  for (const auto& c : cases) {
    const tWidth& w = width(c.bytes);
    for (uint32_t device : {kWindowed, kThroughSession}) {
      int32_t status = 0;
      EXPECT_EQ(0u, w.peek(handles[device], c.offset, &status)) << w.name << " " << c.offset;
      EXPECT_EQ(kOutsideRegisters, status) << w.name << " " << c.offset;
      status = 0;
      w.poke(handles[device], c.offset, ~0ull, &status);
      EXPECT_EQ(kOutsideRegisters, status) << w.name << " " << c.offset;
    }
  }
  for (uint32_t device : {kWindowed, kThroughSession})
    EXPECT_EQ(pattern, boardBytes(device, 0, kRegisterBytes)) << device;
}

// The stale handle comes from a second session on a board whose first is still open, so the
// refusal is about the handle and not the board.
TEST_F(RegisterPath, AStandingErrorOrAStaleHandleReachesNeitherPath) {
  for (uint32_t device : {kWindowed, kThroughSession}) {
    int32_t status = 0;
    const uint32_t stale = TaVelSrv_device_open(device == kWindowed ? "VEL0" : "VEL1", &status);
    TaVelSrv_device_close(stale, &status);
    ASSERT_EQ(0, status);
    ASSERT_EQ(0, gSim->clearLog(device));
    for (const tWidth& w : kWidths) {
      // Not reset between the peek and the poke, so both have to leave the -1 alone.
      status = -1;
      EXPECT_EQ(0u, w.peek(handles[device], 0x40, &status)) << w.name;
      w.poke(handles[device], 0x40, 0, &status);
      EXPECT_EQ(-1, status) << w.name;
      status = 0;
      EXPECT_EQ(0u, w.peek(stale, 0x40, &status)) << w.name;
      EXPECT_EQ(-63195, status) << w.name;
      status = 0;
      w.poke(stale, 0x40, 0, &status);
      EXPECT_EQ(-63195, status) << w.name;
    }
    // An empty log settles it for the board reached through its session; the windowed one makes no
    // board calls for register accesses anyway, so there the unchanged bytes are the evidence.
    EXPECT_TRUE(boardLog(device).empty()) << device;
    EXPECT_EQ(pattern, boardBytes(device, 0, kRegisterBytes)) << device;
  }
}

}  // namespace

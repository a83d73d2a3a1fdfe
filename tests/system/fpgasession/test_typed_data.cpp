// The typed session's data operations end to end through libtavelsrv.so:
// typed registers on both register paths and both bus widths, FIFOs of every
// value type through the board's loopback, interrupts, the bitfile questions
// and invoke. The board's call log proves what reached the device.
#include <cstring>
#include <functional>
#include <thread>

#include "tests/system/fpgasession/tTypedDataSuite.h"

namespace tavel_system {
namespace {

constexpr int32_t kInvalidArgument = -52005;
constexpr int32_t kNoSuchName = -52006;
constexpr int32_t kNotOpened = -52010;
constexpr int32_t kNotAvailable = -63193;
constexpr int32_t kAccessTimedOut = -61046;
// Bit 31 of a register offset. findRegister sets it for a register declared as one whose access
// may time out: 0x1300 comes back as 0x80001300.
constexpr uint32_t kMayTimeOut = 0x80000000u;

// Copies the value's own bytes into a zeroed word, without conversion or sign extension: int8_t -1
// gives 0xFF, int16_t -32768 gives 0x8000 and 1.0f gives 0x3F800000. This lets one uint64_t column
// hold the expected result of every type. T must be trivially copyable and at most 8 bytes long.
template <class T>
uint64_t bitsOf(T v) {
  uint64_t bits = 0;
  memcpy(&bits, &v, sizeof v);
  return bits;
}

// The parameter is the board number, so each test here runs once per register path. The override
// replaces the suite's start on board 0.
class TypedRegisters : public tTypedDataSuite, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override { startOn(GetParam()); }
};

// What a typed read gives for the words the register holds.
struct tReadCase {
  // Shown through SCOPED_TRACE, so a failure names its row.
  const char* why;
  uint32_t words[2];
  std::function<uint64_t(IFpgaSession*, uint32_t, tStatus&)> read;
  uint64_t expected;
};

// Pastes the type name onto read, so TYPED_READ(I8) calls readI8. bitsOf sees the method's own
// return type, which is how a result of the wrong width or sign shows up.
#define TYPED_READ(Name) \
  [](IFpgaSession* s, uint32_t offset, tStatus& st) { return bitsOf(s->read##Name(offset, 0, st)); }

TEST_P(TypedRegisters, ReadsKeepTheWidthAndSignOfTheirType) {
  const float sgl = -1.5f;
  const double dbl = 6.25;
  uint32_t sglBits, dblWords[2];
  memcpy(&sglBits, &sgl, 4);
  const uint64_t d = bitsOf(dbl);
  // A 64-bit value lies in two registers with its high word at the lower offset: 6.25 is
  // 0x4019000000000000, so the words are 0x40190000 and 0.
  dblWords[0] = static_cast<uint32_t>(d >> 32);
  dblWords[1] = static_cast<uint32_t>(d);
  // The words carry bits above the type's width to show that they are cut off: 0x1FF read as I8 is
  // 0xFF, or -1, and 0x102 read as Bool is 2, neither 0x102 nor 1.
  const tReadCase cases[] = {
      {"I8 takes the low byte and its sign", {0x1FF, 0}, TYPED_READ(I8), bitsOf(int8_t{-1})},
      {"U8 takes the low byte", {0x1FF, 0}, TYPED_READ(U8), 0xFF},
      {"Bool is not normalised", {0x102, 0}, TYPED_READ(Bool), 2},
      {"U16 keeps the low half of the word", {0x12345, 0}, TYPED_READ(U16), 0x2345},
      {"I16 is signed", {0xFFFF8000u, 0}, TYPED_READ(I16), bitsOf(int16_t{-32768})},
      {"I32 is the word", {0xFFFFFFFBu, 0}, TYPED_READ(I32), bitsOf(int32_t{-5})},
      {"U64 comes high word first", {1, 2}, TYPED_READ(U64), (uint64_t{1} << 32) + 2},
      {"I64 the same", {0xFFFFFFFFu, 0xFFFFFFFEu}, TYPED_READ(I64), bitsOf(int64_t{-2})},
      {"Sgl by its bits", {sglBits, 0}, TYPED_READ(Sgl), bitsOf(sgl)},
      {"Dbl by its bits, high word first", {dblWords[0], dblWords[1]}, TYPED_READ(Dbl), d},
  };
  for (const tReadCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Both words are set for every row, so nothing left by the row before can reach a 64-bit read.
    setWord(kScratchRegister, c.words[0]);
    setWord(kScratchRegister + 4, c.words[1]);
    tStatus status;
    EXPECT_EQ(c.expected, c.read(session, kScratchRegister, status));
    EXPECT_EQ(0, status.code);
  }
}

// The words are what the board must hold at the offset and at offset + 4 after the write.
struct tWriteCase {
  const char* why;
  std::function<void(IFpgaSession*, uint32_t, tStatus&)> write;
  uint32_t words[2];
};

TEST_P(TypedRegisters, WritesFillTheWholeRegisterAndIgnoreTheMayTimeOutBit) {
  // Signed narrow types are widened to 16 bits and no further: I8 -2 leaves 0x0000FFFE in the
  // register, not 0xFFFFFFFE.
  const tWriteCase cases[] = {
      {"I8 -2 is sign-extended to 16 bits only",
       [](IFpgaSession* s, uint32_t o, tStatus& st) { s->writeI8(o, -2, 0, st); },
       {0xFFFE, 0}},
      {"U8 is the byte",
       [](IFpgaSession* s, uint32_t o, tStatus& st) { s->writeU8(o, 0xF0, 0, st); },
       {0xF0, 0}},
      {"Bool is written as given",
       [](IFpgaSession* s, uint32_t o, tStatus& st) { s->writeBool(o, 2, 0, st); },
       {2, 0}},
      {"I16 -1 is the low half",
       [](IFpgaSession* s, uint32_t o, tStatus& st) { s->writeI16(o, -1, 0, st); },
       {0xFFFF, 0}},
      {"U32",
       [](IFpgaSession* s, uint32_t o, tStatus& st) { s->writeU32(o, 0xC0FFEE, 0, st); },
       {0xC0FFEE, 0}},
      {"U64 high word first",
       [](IFpgaSession* s, uint32_t o, tStatus& st) {
         // The high word 1 goes to the offset and the low word 2 to offset + 4.
         s->writeU64(o, 0x0000000100000002ull, 0, st);
       },
       {1, 2}},
      {"Sgl by its bits",
       [](IFpgaSession* s, uint32_t o, tStatus& st) { s->writeSgl(o, 1.0f, 0, st); },
       {0x3F800000u, 0}},
      {"Dbl by its bits",
       [](IFpgaSession* s, uint32_t o, tStatus& st) { s->writeDbl(o, 2.0, 0, st); },
       {0x40000000u, 0}},
  };
  for (const tWriteCase& c : cases) {
    // Each row runs twice. With bit 31 set the offset is 0x80001200, and the data must still land
    // at 0x1200.
    for (uint32_t flag : {0u, kMayTimeOut}) {
      SCOPED_TRACE(testing::Message() << c.why << (flag ? " (offset with bit 31)" : ""));
      // The fill shows that a narrow write replaces the whole register: U8 0xF0 must leave
      // 0x000000F0, not 0xAAAAAAF0. The second word starts at 0, so a narrow write that spilled
      // over would show as well.
      setWord(kScratchRegister, 0xAAAAAAAAu);
      setWord(kScratchRegister + 4, 0);
      tStatus status;
      c.write(session, kScratchRegister | flag, status);
      EXPECT_EQ(0, status.code);
      EXPECT_EQ(c.words[0], word(kScratchRegister));
      EXPECT_EQ(c.words[1], word(kScratchRegister + 4));
    }
  }
}

TEST_P(TypedRegisters, AMayTimeOutRegisterReportsTheTimedOutAccessOfViControl) {
  uint32_t offset = 0;
  tStatus status;
  session->findRegister("Slow", -1, &offset, status);
  ASSERT_EQ(0, status.code);
  // The offset carries the bit with it, and the calls below pass it on unchanged.
  EXPECT_EQ(kSlowRegister | kMayTimeOut, offset);
  setWord(kSlowRegister, 7);
  EXPECT_EQ(7u, session->readU32(offset, 1, status));
  EXPECT_EQ(0, status.code) << "ViControl shows no timed-out access";

  // From here ViControl shows a timed-out access, which the calls that pass 1 as their
  // may-time-out argument must report.
  ASSERT_EQ(0, gSim->setControl(device_, TAVELDEVENUM_SIM_STATE_RUNNING, 0x10));
  // One status per call, so each code checked below comes from its own access.
  tStatus read, write, array;
  // The error does not cost the caller the data: the register's 7 is still returned.
  EXPECT_EQ(7u, session->readU32(offset, 1, read));
  EXPECT_EQ(kAccessTimedOut, read.code);
  session->writeU16(offset, 9, 1, write);
  EXPECT_EQ(kAccessTimedOut, write.code);
  EXPECT_EQ(9u, word(kSlowRegister)) << "the write itself was done";
  uint32_t elements[3] = {0};
  session->readArrayU32(offset, elements, 3, 1, array);
  EXPECT_EQ(kAccessTimedOut, array.code);
  // The offset still has bit 31 set, but the argument is 0. It is the argument that decides
  // whether ViControl is looked at.
  tStatus unflagged;
  (void)session->readU32(offset, 0, unflagged);
  EXPECT_EQ(0, unflagged.code) << "only a may-time-out access looks";
  ASSERT_EQ(0, gSim->setControl(device_, TAVELDEVENUM_SIM_STATE_RUNNING, 0));
}

TEST_P(TypedRegisters, ArraysOfEveryWidthRoundTrip) {
  const uint8_t booleans[5] = {1, 0, 1, 1, 0};
  const int16_t halves[3] = {-1, 2, -3};
  const double doubles[2] = {1.5, -2.5};
  tStatus status;
  // Five Booleans share one register, the first in the highest of the five bits: 1, 0, 1, 1, 0 is
  // binary 10110, which is 22.
  session->writeArrayBool(kScratchRegister, booleans, 5, 0, status);
  EXPECT_EQ(22u, word(kScratchRegister)) << "right-aligned in one register";
  uint8_t b[5] = {0};
  session->readArrayBool(kScratchRegister, b, 5, 0, status);
  EXPECT_EQ(0, memcmp(booleans, b, 5));
  session->writeArrayI16(kScratchRegister, halves, 3, 0, status);
  int16_t h[3] = {0};
  session->readArrayI16(kScratchRegister, h, 3, 0, status);
  EXPECT_EQ(0, memcmp(halves, h, sizeof h));
  session->writeArrayDbl(kScratchRegister, doubles, 2, 0, status);
  double dd[2] = {0, 0};
  session->readArrayDbl(kScratchRegister, dd, 2, 0, status);
  EXPECT_EQ(0, memcmp(doubles, dd, sizeof dd));
  EXPECT_EQ(0, status.code);

  tStatus null;
  session->readArrayU32(kScratchRegister, nullptr, 1, 0, null);
  EXPECT_EQ(kInvalidArgument, null.code);
}

// Parameter 0 is VEL0 with its mapped register window, 1 is VEL1 where every access goes through
// the session. The function below turns the number into a readable test name.
INSTANTIATE_TEST_SUITE_P(BothRegisterPaths, TypedRegisters, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return info.param ? std::string("ThroughSession")
                                             : std::string("MappedWindow");
                         });

// Starts on board 0 through the suite's SetUp, which is why the tests below pass a literal 0 to
// gSim. A test that needs the other board calls restartOn.
class TypedData : public tTypedDataSuite {};

TEST_F(TypedData, SixteenBitBusUsesSixteenBitAccessesForNarrowTypes) {
  // Only the through-session board shows the access width in its log.
  restartOn(1, kSixteenBitTarget);
  // Puts the register reads into the log as well; without them only the write could be checked.
  // TearDown switches this off again.
  ASSERT_EQ(0, gSim->logReads(1, 1));
  setWord(kScratchRegister, 0x1234ABCDu);
  tStatus status;
  EXPECT_EQ(0xABCDu, session->readU16(kScratchRegister, 0, status));
  // The low byte of 0xABCD is 0xCD, or 205, which as a signed byte is 205 - 256 = -51.
  EXPECT_EQ(int8_t{-51}, session->readI8(kScratchRegister, 0, status));
  EXPECT_EQ(0xABCDu, session->readU32(kScratchRegister, 0, status) & 0xFFFF);
  session->writeI8(kScratchRegister, -2, 0, status);
  EXPECT_EQ(0, status.code);
  // Operation and value of each access to the scratch register; entries for other offsets are left
  // out.
  std::vector<std::pair<uint32_t, uint64_t>> accesses;
  for (const tLogged& r : log())
    if (r.argument == kScratchRegister) accesses.push_back({r.operation, r.value});
  // Both narrow reads and the narrow write use 16-bit accesses, while U32 keeps its 32-bit one.
  // The I8 value -2 goes out as 0xFFFE, its 16-bit form. setWord above leaves no entry, as it does
  // not go through the session.
  const std::vector<std::pair<uint32_t, uint64_t>> expected = {
      {TAVELDEVENUM_SIM_OP_PEEK16, 0},
      {TAVELDEVENUM_SIM_OP_PEEK16, 0},
      {TAVELDEVENUM_SIM_OP_PEEK32, 0},
      {TAVELDEVENUM_SIM_OP_POKE16, 0xFFFE}};
  EXPECT_EQ(expected, accesses);
}

TEST_F(TypedData, ThirtyTwoBitBusUsesWordAccessesForNarrowTypes) {
  // The suite's usual target, but on board 1, so the only difference from the test before is the
  // bus width.
  restartOn(1, "SimTarget-100");
  ASSERT_EQ(0, gSim->logReads(1, 1));
  tStatus status;
  (void)session->readU16(kScratchRegister, 0, status);
  session->writeI8(kScratchRegister, -2, 0, status);
  std::vector<uint32_t> operations;
  for (const tLogged& r : log())
    if (r.argument == kScratchRegister) operations.push_back(r.operation);
  EXPECT_EQ((std::vector<uint32_t>{TAVELDEVENUM_SIM_OP_PEEK32, TAVELDEVENUM_SIM_OP_POKE32}),
            operations);
  // The 32-bit write carries the same 0xFFFE, so the upper half of the register becomes 0: the
  // sign stops at 16 bits here too.
  EXPECT_EQ(0xFFFEu, word(kScratchRegister));
}

// Writes four values into the FIFO of a type and reads them back through
// the loopback.
template <class T,
          void (IFpgaSession::*kWrite)(uint32_t, const T*, uint64_t, uint32_t, uint8_t*, uint64_t*,
                                       tStatus&),
          void (IFpgaSession::*kRead)(uint32_t, T*, uint64_t, uint32_t, uint8_t*, uint64_t*,
                                      tStatus&)>
void roundTrip(IFpgaSession* s, uint32_t type) {
  T sent[4], received[4];
  for (int i = 0; i < 4; ++i) {
    // Gives each element its own pattern, of which sizeof(T) bytes are copied, the low ones on a
    // little-endian machine. For U8, type 1, the four are 0x11, 0x21, 0x31 and 0x41. The product
    // may exceed 64 bits; unsigned arithmetic simply wraps.
    uint64_t bits = 0x8070605040302010ull * static_cast<uint64_t>(i + 1) + type;
    memcpy(&sent[i], &bits, sizeof(T));
  }
  memset(received, 0, sizeof received);
  uint8_t timedOut = 0;
  uint64_t remaining = 0;
  tStatus status;
  (s->*kWrite)(toTarget(type), sent, 4, 1000, &timedOut, &remaining, status);
  EXPECT_EQ(0, status.code);
  (s->*kRead)(toHost(type), received, 4, 1000, &timedOut, &remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0, timedOut);
  // The read took all four elements, so nothing may be left in the FIFO.
  EXPECT_EQ(0u, remaining);
  // Compares bytes and not values, since the patterns need not be ordinary numbers when T is a
  // floating-point type.
  EXPECT_EQ(0, memcmp(sent, received, sizeof sent));
}

// A plain function pointer is enough: each row names a finished instance of roundTrip with its
// type and methods already bound.
struct tFifoCase {
  const char* type;
  void (*roundTrip)(IFpgaSession*, uint32_t);
};

TEST_F(TypedData, EveryValueTypeTravelsThroughTheLoopback) {
// Expands to one row per value type and pairs the writeFifo and readFifo methods of the same name.
#define FIFO_CASE(Name, T) \
  {#Name, &roundTrip<T, &IFpgaSession::writeFifo##Name, &IFpgaSession::readFifo##Name>},
  const tFifoCase cases[] = {TAVEL_FPGA_VALUE_TYPES(FIFO_CASE)};
#undef FIFO_CASE
  // The row number is also the type number that selects FIFOs 2i and 2i + 1, so the list must
  // follow the order in which dataRecipe declares the types.
  for (uint32_t i = 0; i < kValueTypes; ++i) {
    SCOPED_TRACE(cases[i].type);
    cases[i].roundTrip(session, i);
  }
}

TEST_F(TypedData, AnEndlessReadIsASeriesOfThreeSecondWaits) {
  const uint32_t sent[2] = {5, 6};
  uint32_t received[2] = {0, 0};
  // A value the call would not produce itself, so the check below can tell an untouched flag from
  // one set to 0.
  uint8_t timedOut = 0x55;
  uint64_t remaining = 99;
  tStatus status;
  session->writeFifoU32(toTarget(3), sent, 2, 1000, &timedOut, &remaining, status);
  // Scripts two time-outs on the reading side. The first two waits find nothing and the third gets
  // the data, hence three entries of 3000 ms in the log.
  ASSERT_EQ(0, gSim->timeOutFifo(0, toHost(3), 2));
  ASSERT_EQ(0, gSim->clearLog(0));
  status.code = 63185;  // a warning carried in is dropped
  session->readFifoU32(toHost(3), received, 2, kForever, &timedOut, &remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0x55, timedOut) << "not touched without a time-out";
  EXPECT_EQ(0, memcmp(sent, received, sizeof sent));
  EXPECT_EQ((std::vector<uint32_t>{3000, 3000, 3000}), timeouts(TAVELDEVENUM_SIM_OP_FIFO_READ));
}

TEST_F(TypedData, AFiniteTimeOutSucceedsWithTheFlagAndTheRemainingCount) {
  const int16_t sent[2] = {-7, 8};
  int16_t received[5] = {0};
  uint8_t timedOut = 0;
  uint64_t remaining = 0;
  tStatus status;
  session->writeFifoI16(toTarget(6), sent, 2, 1000, &timedOut, &remaining, status);
  // Asks for five elements when only two were sent. The time-out is reported through the flag and
  // not as an error, and the 10 ms go to the board as one wait, not in slices.
  session->readFifoI16(toHost(6), received, 5, 10, &timedOut, &remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, timedOut);
  EXPECT_EQ(2u, remaining) << "all or nothing: the two are still there";
  EXPECT_EQ((std::vector<uint32_t>{10}), timeouts(TAVELDEVENUM_SIM_OP_FIFO_READ));

  // A scripted time-out of a write, too.
  timedOut = 0;
  // Makes the next write to this FIFO time out once, without having to fill it.
  ASSERT_EQ(0, gSim->timeOutFifo(0, toTarget(6), 1));
  session->writeFifoI16(toTarget(6), sent, 2, 20, &timedOut, &remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, timedOut);
}

TEST_F(TypedData, RefusedTransfersNeverReachTheBoard) {
  uint32_t data[1] = {0};
  uint8_t timedOut = 0;
  uint64_t remaining = 0;
  tStatus big, bigWrite, noFlag, noFlagWrite;
  // 2^32 is one more than a 32-bit count can hold; cut to 32 bits it would become 0. The buffer
  // has a single element, so the refusal must come before any copying.
  session->readFifoU32(toHost(3), data, 0x100000000ull, 10, &timedOut, &remaining, big);
  EXPECT_EQ(kInvalidArgument, big.code);
  session->writeFifoU32(toTarget(3), data, 0x100000000ull, 10, &timedOut, &remaining, bigWrite);
  EXPECT_EQ(kInvalidArgument, bigWrite.code);
  // A finite wait reports its time-out through the flag, so a null flag is refused instead of
  // losing that answer.
  session->readFifoU32(toHost(3), data, 1, 10, nullptr, &remaining, noFlag);
  EXPECT_EQ(kInvalidArgument, noFlag.code);
  session->writeFifoU32(toTarget(3), data, 1, 10, nullptr, &remaining, noFlagWrite);
  EXPECT_EQ(kInvalidArgument, noFlagWrite.code);
  // The codes alone do not show when a call was refused; the empty log shows that it was before
  // the board was asked.
  EXPECT_EQ(0u, calls(TAVELDEVENUM_SIM_OP_FIFO_READ));
  EXPECT_EQ(0u, calls(TAVELDEVENUM_SIM_OP_FIFO_WRITE));
}

TEST_F(TypedData, AcquiredRegionsCarryTheirBytes) {
  uint32_t* out = nullptr;
  uint8_t timedOut = 0;
  uint64_t acquired = 0, remaining = 0;
  tStatus status;
  // Hands out a pointer to write through instead of copying from a caller's buffer. The elements
  // go on their way only with the release below.
  session->acquireFifoWriteElementsU32(toTarget(3), &out, 4, 1000, &timedOut, &acquired, &remaining,
                                       status);
  ASSERT_EQ(0, status.code);
  ASSERT_NE(nullptr, out);
  ASSERT_EQ(4u, acquired);
  for (uint32_t i = 0; i < 4; ++i) out[i] = 0xA0 + i;
  // Passes the four elements on, and the loopback brings them to the reading FIFO. Without this
  // step the acquire below would find nothing to read.
  session->releaseFifoElements(toTarget(3), 4, status);
  ASSERT_EQ(0, status.code);

  uint32_t* in = nullptr;
  session->acquireFifoReadElementsU32(toHost(3), &in, 4, 1000, &timedOut, &acquired, &remaining,
                                      status);
  ASSERT_EQ(0, status.code);
  ASSERT_NE(nullptr, in);
  ASSERT_EQ(4u, acquired);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(0xA0 + i, in[i]);
  // Gives the four elements back, which leaves the FIFO empty for the time-out that follows.
  session->releaseFifoElements(toHost(3), 4, status);
  EXPECT_EQ(0, status.code);

  // Nothing more to read: the time-out hands out nothing.
  in = reinterpret_cast<uint32_t*>(0x1);
  // Like the pointer above, preset to something other than the expected result, so the null and
  // the 0 checked below must have been written by the call.
  acquired = 9;
  session->acquireFifoReadElementsU32(toHost(3), &in, 1, 5, &timedOut, &acquired, &remaining,
                                      status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, timedOut);
  EXPECT_EQ(nullptr, in);
  EXPECT_EQ(0u, acquired);
}

TEST_F(TypedData, ConfigureStartAndStopReachTheirFifo) {
  uint64_t depth = 0;
  tStatus status;
  // 100 is not a power of two, so the depth is raised to 128, and the caller is told the real
  // figure.
  session->configureFifo(toHost(3), 100, &depth, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(128u, depth) << "the board's power of two";
  session->startFifo(toHost(3), status);
  session->stopFifo(toHost(3), status);
  EXPECT_EQ(0, status.code);
  taveldevenum_sim_fifo_info info{};
  // Asks the board itself, so the depth and the stopped state do not rest on the session's own
  // answers.
  ASSERT_EQ(0, gSim->getFifoInfo(0, toHost(3), &info));
  EXPECT_EQ(128u, info.depth);
  EXPECT_EQ(0u, info.started);
}

TEST_F(TypedData, AnEndlessInterruptWaitIsASeriesOfShortWaitsAndIsAcknowledged) {
  tStatus status;
  session->reserveIrqContext(status);
  ASSERT_EQ(0, status.code);
  // Raises the interrupt 250 ms after the thread starts, well into the series of 100 ms waits. At
  // least two waits are then expected; the exact number depends on how the threads are scheduled.
  std::thread raiser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    gSim->raiseIrq(0, 0x6);
  });
  // Starts at 1, so the 0 checked below shows that this wait clears the flag even when it is
  // endless. An endless FIFO read leaves its flag alone.
  uint8_t timedOut = 1;
  // The raiser sets bits 1 and 2 (0x6) and the wait covers bits 0 and 1 (0x3), so only the common
  // bit 0x2 is answered.
  const uint32_t asserted = session->waitOnIrqs(0x3, kForever, &timedOut, status);
  // Joined before any further check: destroying a thread that is still joinable ends the whole
  // program.
  raiser.join();
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0x2u, asserted);
  EXPECT_EQ(0, timedOut);
  const std::vector<uint32_t> slices = timeouts(TAVELDEVENUM_SIM_OP_IRQ_WAIT);
  EXPECT_LE(2u, slices.size());
  for (uint32_t t : slices) EXPECT_EQ(100u, t);

  // Clears only the bit it names: 0x6 without 0x2 leaves 0x4, which the wait did not cover and
  // must not lose.
  session->acknowledgeIrqs(0x2, status);
  EXPECT_EQ(0, status.code);
  uint32_t left = 0;
  ASSERT_EQ(0, gSim->getAssertedIrqs(0, &left));
  EXPECT_EQ(0x4u, left) << "write one to clear";
  // Clears the last bit so that the interrupt does not stay asserted on the board after this test.
  session->acknowledgeIrqs(0x4, status);
  session->unreserveIrqContext(status);
  EXPECT_EQ(0, status.code);
}

TEST_F(TypedData, AnInterruptWaitThatTimesOutLeavesNoWarning) {
  uint8_t timedOut = 0;
  tStatus status;
  EXPECT_EQ(0u, session->waitOnIrqs(0x1, 5, &timedOut, status));
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, timedOut);
  // A finite wait reaches the board once, with the caller's own 5 ms.
  EXPECT_EQ((std::vector<uint32_t>{5}), timeouts(TAVELDEVENUM_SIM_OP_IRQ_WAIT));

  // A warning carried in neither hides the time-out nor is lost.
  timedOut = 0;
  tStatus carried;
  // A warning is carried through a wait, whereas a FIFO read drops it. The time-out still has to
  // show in the flag even though the status is not 0 on entry.
  carried.code = 63185;
  EXPECT_EQ(0u, session->waitOnIrqs(0x1, 5, &timedOut, carried));
  EXPECT_EQ(1, timedOut);
  EXPECT_EQ(63185, carried.code);

  tStatus noFlag;
  (void)session->waitOnIrqs(0x1, 5, nullptr, noFlag);
  EXPECT_EQ(kInvalidArgument, noFlag.code);
}

TEST_F(TypedData, ASharedSessionRefusesInterruptWaitsAndAcknowledgements) {
  tStatus status;
  IFpgaSession* shared = session->openSharedSession(status);
  ASSERT_EQ(0, status.code);
  ASSERT_NE(nullptr, shared);
  uint8_t timedOut = 0;
  // A status per call, so that the refusals of the first two cannot colour the register read.
  tStatus wait, acknowledge, read;
  EXPECT_EQ(0u, shared->waitOnIrqs(0x1, 5, &timedOut, wait));
  EXPECT_EQ(kNotAvailable, wait.code);
  shared->acknowledgeIrqs(0x1, acknowledge);
  EXPECT_EQ(kNotAvailable, acknowledge.code);
  setWord(kScratchRegister, 41);
  EXPECT_EQ(41u, shared->readU32(kScratchRegister, 0, read)) << "its registers work";
  EXPECT_EQ(0, read.code);
  // The shared session refused the wait on its own, without a call to the board.
  EXPECT_EQ(0u, calls(TAVELDEVENUM_SIM_OP_IRQ_WAIT));
  // Balances openSharedSession. The suite's TearDown releases only its own session.
  shared->release();
}

TEST_F(TypedData, BitfileQuestionsAndInvoke) {
  // Must be built from the recipe the suite opened with, or the comparison of the contents below
  // would fail.
  const std::string text = fixture::sessionBitfile(dataRecipe());
  // Each row makes its own checks inside run and returns the status code, which the loop compares
  // with the expected one.
  struct tCase {
    const char* why;
    std::function<int32_t(IFpgaSession*)> run;
    int32_t code;
  };
  const tCase cases[] = {
      {"the contents are the bitfile's text",
       [&](IFpgaSession* s) {
         tStatus st;
         const char* t = s->getBitfileContents(st);
         EXPECT_TRUE(t && text == t);
         return st.code;
       },
       0},
      {"the XML of a too small buffer tells its size",
       [](IFpgaSession* s) {
         tStatus st;
         // On entry the size of the buffer, on return the size needed. The first call fails but
         // fills in the size, and the second succeeds with a buffer of exactly that length. strstr
         // relies on the terminating zero lying within it.
         uint64_t size = 1;
         char small[1];
         s->getBitfileXml(small, &size, st);
         EXPECT_LT(1u, size);
         std::vector<char> buffer(size);
         tStatus again;
         s->getBitfileXml(buffer.data(), &size, again);
         EXPECT_EQ(0, again.code);
         EXPECT_NE(nullptr, strstr(buffer.data(), "<Bitfile>"));
         return st.code;
       },
       kInvalidArgument},
      {"the XML needs a size",
       [](IFpgaSession* s) {
         tStatus st;
         s->getBitfileXml(nullptr, nullptr, st);
         return st.code;
       },
       kInvalidArgument},
      {"three words are too few, and the count says four",
       [](IFpgaSession* s) {
         tStatus st;
         uint32_t words[4] = {0};
         // One word too few: the count is raised to 4 and the buffer stays untouched, as the 0 in
         // words[0] shows.
         uint64_t count = 3;
         s->getSignature(words, &count, st);
         EXPECT_EQ(4u, count);
         EXPECT_EQ(0u, words[0]);
         return st.code;
       },
       kInvalidArgument},
      {"eight words get the four",
       [](IFpgaSession* s) {
         tStatus st;
         uint32_t words[8] = {0};
         uint64_t count = 8;
         s->getSignature(words, &count, st);
         EXPECT_EQ(4u, count);
         // The 32 hex digits of kSignature make four 32-bit words in reading order; 01234567 is
         // the first and 89ABCDEF the last.
         EXPECT_EQ(0x01234567u, words[0]);
         EXPECT_EQ(0x89ABCDEFu, words[3]);
         return st.code;
       },
       0},
      {"the signature needs its outputs",
       [](IFpgaSession* s) {
         tStatus st;
         uint64_t count = 4;
         s->getSignature(nullptr, &count, st);
         return st.code;
       },
       kInvalidArgument},
      {"a register by name",
       [](IFpgaSession* s) {
         tStatus st;
         uint32_t offset = 0;
         s->findRegister("Scratch", -1, &offset, st);
         EXPECT_EQ(kScratchRegister, offset);
         return st.code;
       },
       0},
      {"an unknown register",
       [](IFpgaSession* s) {
         tStatus st;
         uint32_t offset = 0;
         s->findRegister("Nope", -1, &offset, st);
         return st.code;
       },
       kNoSuchName},
      {"an index other than -1",
       [](IFpgaSession* s) {
         tStatus st;
         uint32_t offset = 0;
         // The name exists, so it is the index alone that is refused.
         s->findRegister("Scratch", 0, &offset, st);
         return st.code;
       },
       kInvalidArgument},
      {"a register name is needed",
       [](IFpgaSession* s) {
         tStatus st;
         uint32_t offset = 0;
         s->findRegister(nullptr, -1, &offset, st);
         return st.code;
       },
       kInvalidArgument},
      {"a FIFO by name",
       [](IFpgaSession* s) {
         tStatus st;
         uint32_t fifo = 0;
         // I16 is value type 6, so its way back is FIFO 2 * 6 + 1 = 13.
         s->findFifo("I16In", -1, &fifo, st);
         EXPECT_EQ(toHost(6), fifo);
         return st.code;
       },
       0},
      {"a FIFO needs its output",
       [](IFpgaSession* s) {
         tStatus st;
         s->findFifo("I16In", -1, nullptr, st);
         return st.code;
       },
       kInvalidArgument},
      {"the endpoint of FIFO 3",
       [](IFpgaSession* s) {
         tStatus st;
         uint32_t endpoint = 0;
         s->getP2PEndpoint(3, &endpoint, st);
         EXPECT_EQ(0x00500003u, endpoint);
         return st.code;
       },
       0},
      {"FIFO 256 has none, and the board is not asked",
       [](IFpgaSession* s) {
         tStatus st;
         uint32_t endpoint = 0;
         s->getP2PEndpoint(256, &endpoint, st);
         return st.code;
       },
       kInvalidArgument},
      {"invoke 0 passes two words each way",
       [](IFpgaSession* s) {
         tStatus st;
         const uint64_t in[2] = {5, 3};
         uint64_t out[2] = {0, 0};
         // The sizes are in bytes: 16 is two 64-bit words in each direction.
         s->invoke(0, 0, in, 16, out, 16, st);
         EXPECT_EQ(8u, out[0]);
         EXPECT_EQ(6u, out[1]);
         return st.code;
       },
       0},
      {"invoke 1 passes one word",
       [](IFpgaSession* s) {
         tStatus st;
         const uint32_t in = 0xFEED;
         s->invoke(0, 1, &in, 4, nullptr, 0, st);
         uint32_t seen = 0;
         // Asks the board which word it received, since operation 1 has no output to check.
         gSim->lastInvoke1(0, &seen);
         EXPECT_EQ(0xFEEDu, seen);
         return st.code;
       },
       0},
      {"invoke 0 with 8 input bytes",
       [](IFpgaSession* s) {
         tStatus st;
         const uint64_t in[2] = {0, 0};
         uint64_t out[2];
         s->invoke(0, 0, in, 8, out, 16, st);
         return st.code;
       },
       kInvalidArgument},
      {"invoke 0 with no output",
       [](IFpgaSession* s) {
         tStatus st;
         const uint64_t in[2] = {0, 0};
         s->invoke(0, 0, in, 16, nullptr, 16, st);
         return st.code;
       },
       kInvalidArgument},
      {"invoke of another kind",
       [](IFpgaSession* s) {
         tStatus st;
         // An unknown kind or operation answers kNotAvailable, while a wrong size for a known
         // operation answers kInvalidArgument.
         s->invoke(1, 0, nullptr, 0, nullptr, 0, st);
         return st.code;
       },
       kNotAvailable},
      {"invoke of an unknown operation",
       [](IFpgaSession* s) {
         tStatus st;
         s->invoke(0, 2, nullptr, 0, nullptr, 0, st);
         return st.code;
       },
       kNotAvailable},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.code, c.run(session));
  }
  // FIFO n's endpoint is attribute 1000 + n, so a question about FIFO 256 would appear in the log
  // as a read of 1256.
  size_t endpointReads = 0;
  for (const tLogged& r : log())
    endpointReads += r.operation == TAVELDEVENUM_SIM_OP_GET32 && r.argument == 1256;
  EXPECT_EQ(0u, endpointReads);
}

// Under AddressSanitizer: each buffer is exactly as long as its size says,
// so a read or write past it is caught; a wrong size touches neither buffer
// and never reaches the board.
TEST_F(TypedData, InvokeTouchesNothingOnceASizeIsWrong) {
  struct tCase {
    const char* why;
    int32_t operation;
    size_t inSize, outSize;
  };
  // Operation 0 takes 16 bytes each way and operation 1 takes 4 bytes in. The sizes 15 and 3 are
  // one byte short, so a check that rounded up to whole words would let them through.
  const tCase cases[] = {
      {"operation 0 with 8 input bytes", 0, 8, 16},
      {"operation 0 with 15 input bytes", 0, 15, 16},
      {"operation 0 with no input bytes", 0, 0, 16},
      {"operation 0 with 8 output bytes", 0, 16, 8},
      {"operation 0 with 15 output bytes", 0, 16, 15},
      {"operation 1 with 2 input bytes", 1, 2, 0},
      {"operation 1 with 3 input bytes", 1, 3, 0},
      {"operation 1 with no input bytes", 1, 0, 0},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.why);
    // With size 0 the vector is empty and data() may be null, so such a row must be refused
    // without reading from the pointer.
    std::vector<uint8_t> in(c.inSize, 0x11);
    std::vector<uint8_t> out(c.outSize, 0xEE);
    tStatus status;
    session->invoke(0, c.operation, in.data(), c.inSize, out.data(), c.outSize, status);
    EXPECT_EQ(kInvalidArgument, status.code);
    // Every byte still holds the fill, so the refusal came before the outputs were cleared. A
    // failure on the device does clear them, as the next test shows.
    EXPECT_EQ(std::vector<uint8_t>(c.outSize, 0xEE), out);
  }
  EXPECT_EQ(0u, calls(TAVELDEVENUM_SIM_OP_INVOKE0));
  EXPECT_EQ(0u, calls(TAVELDEVENUM_SIM_OP_INVOKE1));
}

TEST_F(TypedData, InvokeZeroWritesItsOutputsWhenTheDeviceFails) {
  // Lets the call reach the board and fail there once with -63196, unlike a wrong size, which
  // stops it earlier.
  ASSERT_EQ(0, gSim->injectFault(0, TAVELDEVENUM_SIM_OP_INVOKE0, TAVELDEVENUM_SIM_ANY_ATTRIBUTE,
                                 -63196, 1));
  const uint64_t in[2] = {5, 3};
  // Preset to 77, so the zeros below can only have been written by the failing call.
  uint64_t out[2] = {77, 77};
  tStatus status;
  session->invoke(0, 0, in, 16, out, 16, status);
  EXPECT_EQ(-63196, status.code);
  EXPECT_EQ(0u, out[0]) << "the outputs start at 0";
  EXPECT_EQ(0u, out[1]);
}

// With an endless time-out the flag is never written, so it may be null.
TEST_F(TypedData, EndlessTransfersTakeANullTimeOutFlag) {
  // Three are sent and two read, which leaves the 9 in the FIFO for the acquire further down.
  const uint32_t sent[3] = {7, 8, 9};
  uint32_t received[2] = {0, 0};
  uint64_t remaining = 0;
  tStatus status;
  session->writeFifoU32(toTarget(3), sent, 3, kForever, nullptr, &remaining, status);
  ASSERT_EQ(0, status.code);
  session->readFifoU32(toHost(3), received, 2, kForever, nullptr, &remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(7u, received[0]);
  EXPECT_EQ(8u, received[1]);
  uint32_t* region = nullptr;
  uint64_t acquired = 0;
  session->acquireFifoReadElementsU32(toHost(3), &region, 1, kForever, nullptr, &acquired,
                                      &remaining, status);
  ASSERT_EQ(0, status.code);
  ASSERT_NE(nullptr, region);
  EXPECT_EQ(9u, region[0]);
  session->releaseFifoElements(toHost(3), 1, status);
  EXPECT_EQ(0, status.code);

  tStatus finite;
  session->acquireFifoReadElementsU32(toHost(3), &region, 1, 10, nullptr, &acquired, &remaining,
                                      finite);
  EXPECT_EQ(kInvalidArgument, finite.code) << "a finite wait needs the flag";
}

TEST_F(TypedData, NothingWorksBeforeAnOpen) {
  // The suite has already opened its session with a bitfile, so this test gives it up and takes a
  // new handle whose session has not been opened.
  releaseSession(session);
  // If one of the next asserts fails, control goes to TearDown, which releases whatever session
  // holds; the released pointer must not be found there.
  session = nullptr;
  int32_t word = 0;
  TaVelSrv_device_close(handle, &word);
  ASSERT_EQ(0, tavelsession_GetSessionHandle(&handle));
  ASSERT_EQ(0, TaVelSrv_open_IFpgaSession("VEL0", handle, &session));
  tStatus read, fifo, question, invoke, reserve;
  (void)session->readU32(kScratchRegister, 0, read);
  uint8_t timedOut = 0;
  uint32_t data = 0;
  session->readFifoU32(1, &data, 1, 5, &timedOut, nullptr, fifo);
  (void)session->getBitfileContents(question);
  session->invoke(0, 1, &data, 4, nullptr, 0, invoke);
  for (int32_t code : {read.code, fifo.code, question.code, invoke.code})
    EXPECT_EQ(kNotOpened, code);
  // The guard answers before any pointer is looked at.
  tStatus noFlag, noArray, noRegion, noOutput, noWaitFlag;
  // On an open session a null flag with a finite wait answers kInvalidArgument. Here kNotOpened
  // must win, so the check for an open session has to stay ahead of the argument checks.
  session->writeFifoU32(0, &data, 1, 5, nullptr, nullptr, noFlag);
  session->readArrayU16(kScratchRegister, nullptr, 2, 0, noArray);
  session->acquireFifoWriteElementsU32(0, nullptr, 1, 5, nullptr, nullptr, nullptr, noRegion);
  session->invoke(0, 0, nullptr, 8, nullptr, 0, noOutput);
  (void)session->waitOnIrqs(0x1, 5, nullptr, noWaitFlag);
  for (int32_t code : {noFlag.code, noArray.code, noRegion.code, noOutput.code, noWaitFlag.code})
    EXPECT_EQ(kNotOpened, code);
  session->reserveIrqContext(reserve);
  EXPECT_EQ(0, reserve.code) << "the interrupt context needs no bitfile";
  // Gives back the context reserved above, before TearDown releases the session.
  session->unreserveIrqContext(reserve);
}

}  // namespace
}  // namespace tavel_system
